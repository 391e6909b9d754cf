// The shared harness of the libFuzzer targets: a private working folder
// (tables, profile, scratch directory), connections through the exported
// interface, a reader that fetches every row, column and orientation of a
// statement, and the check that a closed connection left no scratch file.
//
// Each target is one process that runs many inputs: the harness makes its
// folder once (under $TMPDIR or /tmp), points the driver's profile and
// scratch files there, and removes it when the process ends normally. A
// scratch file left after DBCLOSE, or a driver code outside the ones its
// entry point may answer, ends the process with abort() so that libFuzzer
// keeps the input.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorer01.h"

namespace vxfuzz {

// The working folder, made on first use; during an input the current
// directory is its tables folder, so table names such as A.TXT are found.
struct Workspace {
    std::string root;
    std::string tables;   // the current directory
    std::string profile;  // VXX.INI and WIN.INI
    std::string scratch;  // $TMPDIR of the driver
};
const Workspace &Work();

// Writes `bytes` into the file `name` of folder `dir`, replacing it.
void WriteFile(const std::string &dir, const std::string &name, std::string_view bytes);

// The default profile of the targets: ANSI tables, comma-delimited, with a
// header line and type guessing; English collation.
void WriteDefaultProfile();

// A host block and a connection; Close() ends it and checks that no scratch
// file remains. The destructor closes a connection still open.
class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Connection *c() const { return connection_; }
    // Prepares `text`; null when the driver refused it (the error is read).
    Statement *Prepare(const std::string &text);
    void Close();

private:
    uint32_t block_ = 0;
    Connection *connection_ = nullptr;
};

// Every row through every fetch orientation, every column through DBGETDATA
// (also in small pieces), the descriptions, the count, a second execution.
// Bounded: at most a few dozen fetches, and the driver's Escape poll stops
// a statement that runs longer than the input's time budget.
void ReadEverything(Connection *c, Statement *s);

// Reads and discards every error left on the statement (or connection).
void DrainErrors(Connection *c, Statement *s);

// One input: starts its time budget (the Escape poll answers "pressed"
// once it has run out) and makes the tables folder the current directory
// until it ends, so that libFuzzer's own relative paths keep working.
class InputScope {
public:
    InputScope();
    ~InputScope();
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;

private:
    int previous_ = -1;  // a descriptor of the directory to go back to
};

// Aborts when the scratch directory holds any file, or the process still
// holds a scratch file open.
void CheckNoScratchLeft(const char *where);

// Aborts unless `rc` is one of `allowed`.
void CheckCode(const char *call, int rc, std::initializer_list<int> allowed);

}  // namespace vxfuzz
