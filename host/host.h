// The stand-in host: loads libzorer01.so and drives it as a host would.
//
// DriverLibrary resolves every exported entry point by name; Session owns a
// host block and a connection; ErrorList drains DBERROR. Black-box tests and
// vxsql drive the driver only through this (the exported interface); vxsql
// links the file-name code of files/ besides, to show the DOS names that
// queries use (tools/vxsql_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorer01.h"

namespace vxhost {

// The driver's exports, resolved from the loaded module.
struct DriverApi {
#define VXHOST_EXPORT(name) decltype(&::name) name = nullptr;
#include "host/exports.def"
#undef VXHOST_EXPORT
};

class DriverLibrary {
public:
    // Loads the module at `path`; throws std::runtime_error when it cannot.
    explicit DriverLibrary(const std::string &path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;
    const DriverApi &api() const { return api_; }

    // The module built with this tree (compile-time default), or $VXSQL_DRIVER.
    static std::string DefaultPath();

private:
    void *handle_ = nullptr;
    DriverApi api_;
};

// One reported error: its class, code and full text (1252).
struct DriverMessage {
    int16_t errorClass;
    int32_t code;
    std::string text;
};

// A connection with its host block.
class Session {
public:
    // Connects; throws std::runtime_error with the return code when DBCONNECT fails.
    explicit Session(const DriverLibrary &lib);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Connection *connection() const { return connection_; }
    uint32_t hostBlock() const { return hostBlock_; }
    const DriverApi &api() const { return api_; }
    // Every error left on the statement (or the connection when null), oldest first.
    std::vector<DriverMessage> Errors(Statement *s = nullptr, int16_t bufferSize = 1024) const;

private:
    const DriverApi &api_;
    uint32_t hostBlock_ = 0;
    Connection *connection_ = nullptr;
};

}  // namespace vxhost
