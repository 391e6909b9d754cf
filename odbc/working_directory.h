// Runs driver calls with a working directory of the connection's choosing.
//
// The driver resolves relative table names against the working directory of
// the thread that calls it. A connection with a Directory key must see its
// directory as that, while the process's own working directory, shared by
// every thread of the client, stays as it is. RunInDirectory hands the call
// to one helper thread that has a file-system context of its own (Linux
// unshare(CLONE_FS)), changes that thread's directory and runs the call
// there, waiting for it. Calls are serialised, as the driver serialises them
// anyway.
#pragma once

#include <functional>
#include <string>

namespace vxodbc {

// Runs `call` with `directory` as its working directory. False (and
// `call` not run) when the directory cannot be entered or the helper
// thread cannot be had; *reason then says why.
bool RunInDirectory(const std::string &directory, const std::function<void()> &call, std::string *reason);

}  // namespace vxodbc
