// The handles of the ODBC driver: environments, connections, statements and
// descriptors, with their diagnostic records.
//
// Every handle the driver gives out is entered in one registry; a handle the
// client passes in is looked up there before it is used, so a null, freed or
// foreign pointer, or a handle of the wrong kind, answers SQL_INVALID_HANDLE
// without being read. A connection holds a session of the text-file driver
// (host/host.h); a statement holds one prepared driver statement, or an
// in-memory result for the catalog functions.
//
// Threads: a handle is used by one thread at a time, as ODBC asks of its
// clients; the one exception is SQLCancel, which only sets the statement's
// atomic cancel flag. The driver underneath serialises its own calls.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "odbc/convert.h"

namespace vxodbc {

enum class Kind { Env, Dbc, Stmt, Desc };

// One diagnostic record. The message is UTF-8 and already carries the
// driver's prefix.
struct DiagRecord {
    std::string state;  // five characters
    int32_t native = 0;
    std::string message;
};

struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    virtual ~Handle() = default;
    Kind kind;
    std::vector<DiagRecord> diags;
    SQLRETURN lastReturn = SQL_SUCCESS;
    SQLLEN diagRowCount = 0;

    // Appends a record; returns SQL_ERROR so callers can `return Error(...)`.
    SQLRETURN Error(const char *state, const std::string &text, int32_t native = 0);
    // Appends a warning record (the call then answers SQL_SUCCESS_WITH_INFO).
    void Warn(const char *state, const std::string &text, int32_t native = 0);
};

struct Env;
struct Dbc;
struct Stmt;

struct Env : Handle {
    Env() : Handle(Kind::Env) {}
    SQLINTEGER odbcVersion = 0;  // 0 until the client sets it
    std::vector<Dbc *> connections;
};

// Settings of a connection, from the connection string and the DSN.
struct ConnectSettings {
    std::string dsn;
    std::string directory;  // host path; empty: the process's working directory
    std::optional<std::string> charSet, headerLine, delimiter, fieldSizing, fieldGuessing;
    // Confine: 1 keeps file names inside the directory (the default with a
    // Directory), 0 gives the whole file system back.
    std::optional<std::string> confine;
    std::optional<std::string> conventions;  // Classic or Today; absent: VXX.INI's, else Today
};

struct Dbc : Handle {
    explicit Dbc(Env *e) : Handle(Kind::Dbc), env(e) {}
    Env *env;
    std::unique_ptr<vxhost::Session> session;
    ConnectSettings settings;
    std::string outConnectionString;
    std::vector<Stmt *> statements;
    SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
    SQLUINTEGER accessMode = SQL_MODE_READ_ONLY;
    SQLUINTEGER loginTimeout = 0;
    SQLUINTEGER connectionTimeout = 0;
    SQLUINTEGER txnIsolation = 0;
    SQLUINTEGER metadataId = SQL_FALSE;
    // Whether the driver speaks UTF-8 to this connection (Today), else Windows-1252.
    bool utf8Texts = false;
    bool connected() const { return session != nullptr; }
    Connection *connection() const { return session ? session->connection() : nullptr; }
    const vxhost::DriverApi &api() const { return session->api(); }
};

struct Desc : Handle {
    Desc(Stmt *s, SQLINTEGER role) : Handle(Kind::Desc), stmt(s), role(role) {}
    Stmt *stmt;
    SQLINTEGER role;  // SQL_ATTR_APP_ROW_DESC, ...
};

// A result column as ODBC describes it.
struct ColumnInfo {
    std::string name;  // UTF-8; empty for a computed column
    bool unnamed = false;
    int16_t hostType = 0;  // DBDESCRIBECOL type code A; 0 for an in-memory result
    int32_t hostSize = 0;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimals = 0;
    SQLSMALLINT nullable = SQL_NULLABLE;
};

// An in-memory result (catalog functions): rows of cells.
struct LocalResult {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<Cell>> rows;
};

struct ColumnBinding {
    SQLSMALLINT cType = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN *indicator = nullptr;
};

struct ParamBinding {
    bool bound = false;
    SQLSMALLINT cType = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimals = 0;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN *indicator = nullptr;
};

struct Stmt : Handle {
    explicit Stmt(Dbc *d);
    ~Stmt() override;
    Dbc *dbc;
    Statement *statement = nullptr;  // the driver's statement, when prepared
    std::unique_ptr<LocalResult> local;
    std::string text;       // the prepared text (1252)
    bool prepared = false;  // SQLPrepare succeeded (text is kept)
    bool fresh = false;     // `statement` has not been executed yet
    bool cursorOpen = false;
    std::vector<ColumnInfo> columns;
    std::vector<ColumnBinding> bindings;  // index = column number - 1
    std::vector<ParamBinding> params;     // index = parameter number - 1
    int paramCount = 0;

    // Cursor position: 0 before the first row, -1 after the last, else the row.
    int64_t row = 0;
    // The driver statement's own current row as far as known; -1 unknown.
    int64_t driverRow = 0;
    int64_t knownRowCount = -1;
    // The values of the current row (index = column - 1), those read so far
    // marked in rowCellRead; the cells keep their texts' room from row to row.
    std::vector<Cell> rowCells;
    std::vector<bool> rowCellRead;
    // SQLGetData in pieces: the column read last and how far.
    SQLUSMALLINT readColumn = 0;
    size_t readOffset = 0;
    bool readDone = false;

    // The fields whose lost values this execution warned about (01004):
    // table number << 16 | field number, as VxGetLosses numbers them.
    std::vector<uint32_t> lossesWarned;

    std::atomic<bool> cancelRequested{false};
    bool timedOut = false;  // the last abort came from the query timeout

    // Attributes.
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN scrollable = SQL_NONSCROLLABLE;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN sensitivity = SQL_INSENSITIVE;
    SQLULEN maxRows = 0;
    SQLULEN queryTimeout = 0;
    SQLULEN noScan = SQL_NOSCAN_OFF;
    SQLULEN maxLength = 0;
    SQLULEN retrieveData = SQL_RD_ON;
    SQLULEN *rowsFetchedPtr = nullptr;
    SQLUSMALLINT *rowStatusPtr = nullptr;
    SQLLEN *bindOffsetPtr = nullptr;
    std::string cursorName;
    std::unique_ptr<Desc> appRow, appParam, impRow, impParam;
};

// ---- the registry -------------------------------------------------------------

void Register(Handle *h);
void Unregister(Handle *h);
// The live handle of that kind behind `h`, or null.
Handle *Find(SQLHANDLE h, Kind kind);
inline Env *FindEnv(SQLHANDLE h) { return static_cast<Env *>(Find(h, Kind::Env)); }
inline Dbc *FindDbc(SQLHANDLE h) { return static_cast<Dbc *>(Find(h, Kind::Dbc)); }
inline Stmt *FindStmt(SQLHANDLE h) { return static_cast<Stmt *>(Find(h, Kind::Stmt)); }
inline Desc *FindDesc(SQLHANDLE h) { return static_cast<Desc *>(Find(h, Kind::Desc)); }
// Any live handle of the given ODBC handle type (SQL_HANDLE_ENV, ...), or null.
Handle *FindByType(SQLSMALLINT type, SQLHANDLE h);

// ---- driver messages ------------------------------------------------------------

// The SQLSTATE of a driver message number.
const char *StateOfMessage(int32_t id);
// Moves every error the driver left on the statement (or the connection
// when `s` is null) onto `h` as records. Returns the number moved.
int TakeDriverErrors(Dbc *dbc, Statement *s, Handle *h);

// The prefix of every message this driver writes.
inline constexpr const char *kMessagePrefix = "[ZORER01]";

}  // namespace vxodbc
