// Statements: prepare and execute through the driver, describe the result,
// fetch and scroll, read values, parameters and statement attributes.
//
// A statement prepared once is executed by its first fetch (the driver is
// lazy); executing it again prepares the text again, so that every
// execution starts from the first row with the parameter values of that
// moment. Values are read from the driver once per row and column
// (DBGETDATA) and converted here to the C type the client asks for.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/values.h"
#include "odbc/core.h"
#include "host/escapes.h"

namespace vxodbc {

// DriverFetch sets both just before DBFETCH and clears them just after. They are thread-local, so
// a fetch running on another thread has its own flag and deadline.
extern thread_local std::atomic<bool> *runningCancelFlag;
extern thread_local std::optional<std::chrono::steady_clock::time_point> runningDeadline;

namespace {

// A host type the driver stores nothing for: probes parameter numbers.
constexpr uint16_t kHostProbe = 0;

// The widest NUM(w,0) fields described as SQL_INTEGER and SQL_BIGINT.
constexpr SQLULEN kIntegerDigits = 9;
constexpr SQLULEN kBigintDigits = 18;

constexpr int32_t kMessageAborted = 1205;
constexpr const char *kTextAborted = "¡Operación abortado!";

// ---- describing ---------------------------------------------------------------------

ColumnInfo Describe(int16_t typeA, int32_t sizeA) {
    ColumnInfo c;
    c.hostType = typeA;
    c.hostSize = sizeA;
    switch (typeA) {
    case HOST_PACKED:
        c.sqlType = SQL_DECIMAL;
        c.columnSize = static_cast<SQLULEN>(sizeA & 0xFFFF);
        c.decimals = static_cast<SQLSMALLINT>(sizeA >> 16);
        // A field without decimals of up to 9 (18) characters holds only
        // values of 32 (64) bits: clients get integers, not decimals.
        if (c.decimals == 0 && c.columnSize <= kIntegerDigits) {
            c.sqlType = SQL_INTEGER;
            c.columnSize = 10;
        } else if (c.decimals == 0 && c.columnSize <= kBigintDigits) {
            c.sqlType = SQL_BIGINT;
            c.columnSize = 19;
        }
        break;
    case HOST_DOUBLE:
        c.sqlType = SQL_DOUBLE;
        c.columnSize = 15;
        break;
    case HOST_DATE_A:
        c.sqlType = SQL_TYPE_DATE;
        c.columnSize = 10;
        break;
    case HOST_LOGICAL_A:
        c.sqlType = SQL_BIT;
        c.columnSize = 1;
        break;
    default:
        c.sqlType = SQL_VARCHAR;
        c.columnSize = static_cast<SQLULEN>(sizeA > 0 ? sizeA : 1);
        break;
    }
    return c;
}

}  // namespace

SQLRETURN DescribeDriverStatement(Dbc *d, Statement *st, std::vector<ColumnInfo> *columns, Handle *h) {
    const vxhost::DriverApi &api = d->api();
    columns->clear();
    int16_t count = api.DBNUMCOLS(st);
    if (count < 0) return h->Error("HY000", "The driver cannot count the result columns");
    for (uint16_t col = 1; col <= static_cast<uint16_t>(count); ++col) {
        char name[256] = {};
        int16_t nameLength = static_cast<int16_t>(sizeof name - 1);
        int16_t typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        if (api.DBDESCRIBECOL(st, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable) != 0)
            return h->Error("HY000", "The driver cannot describe column " + std::to_string(col));
        ColumnInfo c = Describe(typeA, sizeA);
        if (nameLength > 0) {
            c.name = FromDriverText(std::string(name, static_cast<size_t>(nameLength)), d->utf8Texts);
        } else {
            c.name = "EXPR" + std::to_string(col);
            c.unnamed = true;
        }
        columns->push_back(c);
    }
    return SQL_SUCCESS;
}

namespace {

SQLRETURN DescribeDriverColumns(Stmt *s) { return DescribeDriverStatement(s->dbc, s->statement, &s->columns, s); }

int CountParameters(Stmt *s) {
    const vxhost::DriverApi &api = s->dbc->api();
    int n = 0;
    while (n < 0xFFFF && api.DBSETPARAM(s->statement, 0, static_cast<uint16_t>(n + 1), kHostProbe, 0, 0, 0,
                                        nullptr, 0) != RC_BAD_NUMBER)
        ++n;
    return n;
}

// Trailing blanks, line ends and semicolons are not part of the statement.
std::string TrimStatement(std::string q) {
    while (!q.empty() && std::strchr(" \t\r\n;", q.back()) && q.back() != '\0') q.pop_back();
    return q;
}

// The connection is tested first because api() goes through the session and a closed connection
// has none. The pointer is cleared in either case, so calling this twice ends the statement once.
void EndDriverStatement(Stmt *s) {
    if (s->statement && s->dbc->connected()) s->dbc->api().DBENDSTMT(s->statement, 0);
    s->statement = nullptr;
}

void ForgetRow(Stmt *s) {
    s->rowCells.resize(s->columns.size());
    s->rowCellRead.assign(s->columns.size(), false);
    s->readColumn = 0;
    s->readOffset = 0;
    s->readDone = false;
}

// Replaces the driver's statement by a new one made from s->text. The old one is ended first, so
// after a failure s->statement is null and Execute knows that it has to prepare again.
SQLRETURN PrepareDriverStatement(Stmt *s) {
    EndDriverStatement(s);
    Statement *st = nullptr;
    SQLRETURN rc = PrepareOnDriver(s->dbc, s->text, &st, s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    s->statement = st;
    s->fresh = true;
    return SQL_SUCCESS;
}

// ---- parameters -----------------------------------------------------------------------

struct HostForm {
    uint16_t type;
    // The value as it lies in memory: a text without terminator, or the bytes of a number. It may
    // contain zero bytes, so its size counts and not a terminator.
    std::string bytes;
};

std::string DoubleBytes(double v) {
    std::string b(sizeof v, '\0');
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Builds the driver's date text, for example "2024-02-05 00:00:00.000000" for 2024, 2, 5. The time
// is fixed at zero. The remainders bound the digits of each field, so the text fits the buffer.
std::string Stamp(int y, int m, int d) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 00:00:00.000000", y % 10000, m % 100, d % 100);
    return text;
}

// The driver's logical is a two-byte integer, the same width that ReadDriverCell reads back.
std::string LogicalBytes(bool v) {
    int16_t t = v ? 1 : 0;
    return std::string(reinterpret_cast<const char *>(&t), sizeof t);
}

// The forms a client value can take for the driver, likeliest first; the
// driver refuses those that do not suit the parameter (3924) and the next
// is tried. False with an error on `s` when the value cannot be read.
SQLRETURN ParameterForms(Stmt *s, const ParamBinding &p, std::vector<HostForm> *forms) {
    SQLLEN length = p.indicator ? *p.indicator : SQL_NTS;
    if (p.indicator && *p.indicator == SQL_NULL_DATA) {
        // The driver has no null parameter: an empty text is its null.
        forms->push_back({HOST_CHARS, std::string()});
        forms->push_back({HOST_DOUBLE, DoubleBytes(0)});
        return SQL_SUCCESS;
    }
    if (!p.buffer) return s->Error("HY009", "Invalid use of null pointer: parameter buffer");
    auto addText = [&](const std::string &utf8) -> SQLRETURN {
        std::string ansi;
        if (!ToDriverText(utf8, &ansi, s->dbc->utf8Texts))
            return s->Error("22018", s->dbc->utf8Texts ? "The parameter is not valid UTF-8"
                                                       : "The parameter holds a character that Windows-1252 cannot represent");
        forms->push_back({HOST_CHARS, ansi});
        char *end = nullptr;
        double v = std::strtod(utf8.c_str(), &end);
        if (!utf8.empty() && end && *end == '\0') forms->push_back({HOST_DOUBLE, DoubleBytes(v)});
        unsigned y, m, d;
        char tail;
        if (std::sscanf(utf8.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) == 3)
            forms->push_back({HOST_TIMESTAMP, Stamp(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d))});
        if (utf8 == "1" || utf8 == "0" || utf8 == "T" || utf8 == "F")
            forms->push_back({HOST_INT16, LogicalBytes(utf8 == "1" || utf8 == "T")});
        return SQL_SUCCESS;
    };
    auto addNumber = [&](double v) {
        forms->push_back({HOST_DOUBLE, DoubleBytes(v)});
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", v);
        forms->push_back({HOST_CHARS, text});
    };
    switch (p.cType) {
    case SQL_C_CHAR: {
        std::string utf8;
        if (length == SQL_NTS) utf8 = static_cast<const char *>(p.buffer);
        else if (length < 0) return s->Error("HY090", "Invalid string or buffer length");
        else utf8.assign(static_cast<const char *>(p.buffer), static_cast<size_t>(length));
        return addText(utf8);
    }
    case SQL_C_WCHAR: {
        std::string utf8;
        auto *w = static_cast<const SQLWCHAR *>(p.buffer);
        if (length != SQL_NTS && length < 0) return s->Error("HY090", "Invalid string or buffer length");
        if (!InputTextW(w, length == SQL_NTS ? SQL_NTS : length / static_cast<SQLLEN>(sizeof(SQLWCHAR)), &utf8))
            return s->Error("22018", "The parameter is not valid UTF-16");
        return addText(utf8);
    }
    case SQL_C_SLONG:
    case SQL_C_LONG: addNumber(*static_cast<const SQLINTEGER *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_ULONG: addNumber(*static_cast<const SQLUINTEGER *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_SSHORT:
    case SQL_C_SHORT: addNumber(*static_cast<const SQLSMALLINT *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_USHORT: addNumber(*static_cast<const SQLUSMALLINT *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT: addNumber(*static_cast<const signed char *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_UTINYINT: addNumber(*static_cast<const unsigned char *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_SBIGINT: addNumber(static_cast<double>(*static_cast<const SQLBIGINT *>(p.buffer))); return SQL_SUCCESS;
    case SQL_C_UBIGINT: addNumber(static_cast<double>(*static_cast<const SQLUBIGINT *>(p.buffer))); return SQL_SUCCESS;
    case SQL_C_DOUBLE: addNumber(*static_cast<const SQLDOUBLE *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_FLOAT: addNumber(*static_cast<const SQLREAL *>(p.buffer)); return SQL_SUCCESS;
    case SQL_C_BIT: {
        bool v = *static_cast<const unsigned char *>(p.buffer) != 0;
        forms->push_back({HOST_INT16, LogicalBytes(v)});
        forms->push_back({HOST_DOUBLE, DoubleBytes(v ? 1 : 0)});
        forms->push_back({HOST_CHARS, v ? "1" : "0"});
        return SQL_SUCCESS;
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE: {
        const auto *d = static_cast<const SQL_DATE_STRUCT *>(p.buffer);
        forms->push_back({HOST_TIMESTAMP, Stamp(d->year, d->month, d->day)});
        forms->push_back({HOST_CHARS, Stamp(d->year, d->month, d->day).substr(0, 10)});
        return SQL_SUCCESS;
    }
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
        const auto *t = static_cast<const SQL_TIMESTAMP_STRUCT *>(p.buffer);
        forms->push_back({HOST_TIMESTAMP, Stamp(t->year, t->month, t->day)});
        forms->push_back({HOST_CHARS, Stamp(t->year, t->month, t->day).substr(0, 10)});
        return SQL_SUCCESS;
    }
    default: return s->Error("HYC00", "Optional feature not implemented: parameter C type " + std::to_string(p.cType));
    }
}

SQLRETURN SetParameters(Stmt *s) {
    const vxhost::DriverApi &api = s->dbc->api();
    for (int n = 1; n <= s->paramCount; ++n) {
        if (static_cast<size_t>(n) > s->params.size() || !s->params[n - 1].bound)
            return s->Error("07002", "COUNT field incorrect: parameter " + std::to_string(n) + " is not bound");
        std::vector<HostForm> forms;
        SQLRETURN rc = ParameterForms(s, s->params[n - 1], &forms);
        if (!SQL_SUCCEEDED(rc)) return rc;
        for (const HostForm &f : forms)
            if (f.bytes.size() > 0xFFFF)
                return s->Error("22001", "String data, right truncated: parameter " + std::to_string(n) +
                                             " is longer than 65535 bytes");
        int16_t code = 0;
        for (size_t i = 0; i < forms.size(); ++i) {
            const HostForm &f = forms[i];
            code = api.DBSETPARAM(s->statement, 0, static_cast<uint16_t>(n), f.type, 0,
                                  static_cast<uint32_t>(f.bytes.size()), 0, f.bytes.data(),
                                  static_cast<uint16_t>(f.bytes.size()));
            if (code == RC_OK) break;
            if (code != RC_ERROR_RECORDED) break;
            if (i + 1 < forms.size()) s->dbc->session->Errors(s->statement);  // did not suit: try the next
        }
        if (code == RC_NO_MEMORY) return s->Error("HY001", "Memory allocation error");
        if (code != RC_OK) {
            if (TakeDriverErrors(s->dbc, s->statement, s) == 0)
                s->Error("HY000", "The driver refused parameter " + std::to_string(n));
            return SQL_ERROR;
        }
    }
    return SQL_SUCCESS;
}

// ---- reading values -------------------------------------------------------------------

SQLRETURN ReadDriverCell(Stmt *s, SQLUSMALLINT column, Cell *out) {
    const vxhost::DriverApi &api = s->dbc->api();
    // Reused cell after cell, and reached as one thread-local block.
    struct Buffers {
        std::string bytes;
        std::vector<char> piece = std::vector<char>(65535);
    };
    static thread_local Buffers buffers;
    std::string &bytes = buffers.bytes;
    std::vector<char> &piece = buffers.piece;
    bytes.clear();
    for (;;) {
        int32_t length = static_cast<int32_t>(piece.size());
        int16_t rc = api.DBGETDATA(s->statement, column, piece.data(), &length);
        if (rc == RC_NO_CURRENT_ROW) return s->Error("24000", "Invalid cursor state: no current row");
        if (rc != 0) {
            if (TakeDriverErrors(s->dbc, s->statement, s) == 0)
                s->Error("HY000", "The driver cannot read column " + std::to_string(column));
            return SQL_ERROR;
        }
        if (length == -2) {
            *out = Cell::Null();  // an empty text keeps out's room
            return SQL_SUCCESS;
        }
        if (length == -1) {
            bytes.append(piece.data(), piece.size());
            continue;
        }
        bytes.append(piece.data(), static_cast<size_t>(length));
        break;
    }
    const ColumnInfo &c = s->columns[column - 1];
    // Made in place: the text goes into the room the cell's text had.
    std::string text = std::move(out->text);
    text.clear();
    Cell cell;
    switch (c.hostType) {
    case HOST_PACKED:
        cell.kind = Cell::Kind::Decimal;
        vxhost::AppendPackedText(text, bytes, c.hostSize);
        break;
    case HOST_DOUBLE:
        if (bytes.size() != sizeof(double)) return s->Error("HY000", "The driver delivered a malformed number");
        cell.kind = Cell::Kind::Double;
        std::memcpy(&cell.number, bytes.data(), sizeof(double));
        break;
    case HOST_LOGICAL_A: {
        int16_t v = 0;
        if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
        cell.kind = Cell::Kind::Bit;
        cell.integer = v ? 1 : 0;
        break;
    }
    case HOST_DATE_A: {
        unsigned y = 0, m = 0, d = 0;
        if (std::sscanf(bytes.c_str(), "%4u-%2u-%2u", &y, &m, &d) != 3)
            return s->Error("HY000", "The driver delivered a malformed date");
        cell.kind = Cell::Kind::Date;
        cell.year = static_cast<int>(y);
        cell.month = static_cast<int>(m);
        cell.day = static_cast<int>(d);
        break;
    }
    default:
        cell.kind = Cell::Kind::Text;
        cell.utf8 = s->dbc->utf8Texts;
        text.assign(bytes);
        break;
    }
    cell.text = std::move(text);
    *out = std::move(cell);
    return SQL_SUCCESS;
}

// A warning (01004) for each field that lost values since the execution
// began and was not warned about yet; true when one was given.
bool WarnLosses(Stmt *s) {
    if (!s->statement || s->local) return false;
    const vxhost::DriverApi &api = s->dbc->api();
    const int32_t n = api.VxGetLosses(s->statement, nullptr, 0);
    if (n <= 0) return false;
    std::vector<VxFieldLoss> losses(static_cast<size_t>(n));
    losses.resize(static_cast<size_t>(std::max(0, std::min(n, api.VxGetLosses(s->statement, losses.data(), n)))));
    bool warned = false;
    for (const VxFieldLoss &l : losses) {
        if (!l.cut && !l.unread) continue;
        const uint32_t key = static_cast<uint32_t>(l.table) << 16 | l.field;
        if (std::find(s->lossesWarned.begin(), s->lossesWarned.end(), key) != s->lossesWarned.end()) continue;
        s->lossesWarned.push_back(key);
        std::string what = FromDriverText(l.fieldName, s->dbc->utf8Texts) + " of " + FromDriverText(l.tableName, s->dbc->utf8Texts);
        std::string text = "Values lost in field " + what + ":";
        if (l.cut) text += " " + std::to_string(l.cut) + " cut to its width of " + std::to_string(l.width);
        if (l.cut && l.unread) text += ";";
        if (l.unread) text += " " + std::to_string(l.unread) + " not read as its type (NULL instead)";
        text += (l.flags & VX_LOSS_GUESSED) ? "; declare it wider in the table reference or set FieldSizing=0"
                                            : "; declare it wider in the table reference";
        s->Warn("01004", text);
        warned = true;
    }
    return warned;
}

// The cell of the current row's column (1-based), read once per row.
// SQL_SUCCESS_WITH_INFO when reading it met lost values (WarnLosses).
SQLRETURN CurrentCell(Stmt *s, SQLUSMALLINT column, const Cell **cell) {
    if (s->rowCells.size() != s->columns.size()) {
        s->rowCells.resize(s->columns.size());
        s->rowCellRead.assign(s->columns.size(), false);
    }
    Cell &slot = s->rowCells[column - 1];
    if (!s->rowCellRead[column - 1]) {
        if (s->local) {
            slot = s->local->rows[static_cast<size_t>(s->row - 1)][column - 1];
        } else {
            SQLRETURN rc = ReadDriverCell(s, column, &slot);
            if (!SQL_SUCCEEDED(rc)) return rc;
            s->rowCellRead[column - 1] = true;
            *cell = &slot;
            return WarnLosses(s) ? SQL_SUCCESS_WITH_INFO : rc;
        }
        s->rowCellRead[column - 1] = true;
    }
    *cell = &slot;
    return SQL_SUCCESS;
}

// ---- positioning -----------------------------------------------------------------------

// One driver fetch, with the statement's cancel flag and query timeout
// watched by the abort poll. An abort says which of the two it was.
int16_t DriverFetch(Stmt *s, uint16_t orientation, int32_t row) {
    int32_t fetched = 0;
    s->cancelRequested = false;
    s->timedOut = false;
    runningCancelFlag = &s->cancelRequested;
    if (s->queryTimeout)
        runningDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(s->queryTimeout);
    int16_t rc = s->dbc->api().DBFETCH(s->statement, orientation, 0, 0, row, &fetched);
    runningCancelFlag = nullptr;
    runningDeadline.reset();
    if (rc == RC_ESCAPE && !s->cancelRequested) s->timedOut = true;
    s->cancelRequested = false;
    return rc;
}

SQLRETURN FetchFailed(Stmt *s, int16_t rc) {
    s->row = 0;
    s->driverRow = -1;
    if (rc == RC_ESCAPE && s->timedOut) return s->Error("HYT00", "Timeout expired");
    if (rc == RC_ESCAPE) return s->Error("HY008", kTextAborted, kMessageAborted);
    if (TakeDriverErrors(s->dbc, s->statement, s) == 0)
        s->Error("HY000", "The driver failed to fetch (code " + std::to_string(rc) + ")");
    return SQL_ERROR;
}

// Moves to row `target` (from 1). SQL_NO_DATA leaves the cursor after the last row.
SQLRETURN MoveTo(Stmt *s, int64_t target) {
    if (s->maxRows && static_cast<SQLULEN>(target) > s->maxRows) {
        s->row = -1;
        return SQL_NO_DATA;
    }
    if (s->local) {
        if (target > static_cast<int64_t>(s->local->rows.size())) {
            s->row = -1;
            return SQL_NO_DATA;
        }
        s->row = target;
        return SQL_SUCCESS;
    }
    if (target > INT32_MAX) {
        s->row = -1;
        return SQL_NO_DATA;
    }
    // Forward steps go row by row; anything else asks for the row by number.
    int16_t rc = target == s->driverRow + 1 ? DriverFetch(s, FETCH_NEXT, 0) : DriverFetch(s, FETCH_ABSOLUTE, static_cast<int32_t>(target));
    if (rc == RC_NO_ROW) {
        s->row = -1;
        s->driverRow = -1;
        return SQL_NO_DATA;
    }
    if (rc != 0) {
        s->driverRow = -1;
        return FetchFailed(s, rc);
    }
    s->row = target;
    s->driverRow = target;
    return SQL_SUCCESS;
}

// The number of rows of the result (reads it to its end once).
SQLRETURN CountRows(Stmt *s, int64_t *count) {
    if (s->knownRowCount < 0) {
        if (s->local) {
            s->knownRowCount = static_cast<int64_t>(s->local->rows.size());
        } else {
            int16_t rc = DriverFetch(s, FETCH_LAST, 0);
            if (rc == RC_NO_ROW) s->knownRowCount = 0;
            else if (rc != 0) return FetchFailed(s, rc);
            else s->knownRowCount = s->dbc->api().DBCOUNT(s->statement);
            s->row = s->knownRowCount > 0 ? s->knownRowCount : -1;
            s->driverRow = s->knownRowCount > 0 ? s->knownRowCount : -1;
        }
    }
    *count = s->knownRowCount;
    if (s->maxRows && static_cast<SQLULEN>(*count) > s->maxRows) *count = static_cast<int64_t>(s->maxRows);
    return SQL_SUCCESS;
}

// Fills the bound columns from the current row.
SQLRETURN FillBound(Stmt *s) {
    SQLRETURN result = SQL_SUCCESS;
    SQLLEN shift = s->bindOffsetPtr ? *s->bindOffsetPtr : 0;
    for (size_t i = 0; i < s->bindings.size() && i < s->columns.size(); ++i) {
        const ColumnBinding &b = s->bindings[i];
        if (!b.buffer && !b.indicator) continue;
        const Cell *cell = nullptr;
        SQLRETURN rc = CurrentCell(s, static_cast<SQLUSMALLINT>(i + 1), &cell);
        if (SQL_SUCCEEDED(rc)) {
            const SQLRETURN read = rc;
            SQLSMALLINT type = b.cType == SQL_C_DEFAULT ? DefaultCType(s->columns[i].sqlType) : b.cType;
            size_t offset = 0;
            bool done = false;
            auto *buffer = b.buffer ? static_cast<char *>(b.buffer) + shift : nullptr;
            auto *indicator = b.indicator ? reinterpret_cast<SQLLEN *>(reinterpret_cast<char *>(b.indicator) + shift)
                                          : nullptr;
            rc = ConvertCell(s, *cell, type, buffer, b.bufferLength, indicator, &offset, &done);
            if (rc == SQL_SUCCESS) rc = read;
        }
        if (rc == SQL_ERROR) result = SQL_ERROR;
        else if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
    }
    return result;
}

SQLRETURN Arrived(Stmt *s, SQLRETURN rc) {
    ForgetRow(s);
    if (s->rowsFetchedPtr) *s->rowsFetchedPtr = rc == SQL_SUCCESS ? 1 : 0;
    if (rc != SQL_SUCCESS) {
        if (s->rowStatusPtr && rc == SQL_NO_DATA) s->rowStatusPtr[0] = SQL_ROW_NOROW;
        // The values lost on the way to the end are told all the same.
        if (rc == SQL_NO_DATA) WarnLosses(s);
        return rc;
    }
    SQLRETURN filled = FillBound(s);
    if (WarnLosses(s) && filled == SQL_SUCCESS) filled = SQL_SUCCESS_WITH_INFO;
    if (s->rowStatusPtr)
        s->rowStatusPtr[0] = filled == SQL_ERROR ? SQL_ROW_ERROR
                            : filled == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                              : SQL_ROW_SUCCESS;
    return filled;
}

// The position before the first row, from which SQL_FETCH_NEXT goes to row 1.
SQLRETURN BeforeFirst(Stmt *s) {
    s->row = 0;
    return SQL_NO_DATA;
}

}  // namespace

// ---- lifecycle ---------------------------------------------------------------------------

void DropResult(Stmt *s) {
    // The driver statement goes first, then all that described it. s->text is left alone, but with
    // prepared false Execute refuses to run it until Prepare has succeeded again.
    EndDriverStatement(s);
    s->local.reset();
    s->cursorOpen = false;
    s->prepared = false;
    s->fresh = false;
    s->columns.clear();
    s->paramCount = 0;
    s->row = 0;
    s->knownRowCount = -1;
    ForgetRow(s);
}

SQLRETURN SetLocalResult(Stmt *s, std::unique_ptr<LocalResult> result) {
    if (s->cursorOpen) return s->Error("24000", "Invalid cursor state");
    DropResult(s);
    // The columns are copied before the result is moved into the statement, so describing and
    // fetching use s->columns for driver results and in-memory ones alike.
    s->columns = result->columns;
    s->local = std::move(result);
    s->cursorOpen = true;
    ForgetRow(s);
    return SQL_SUCCESS;
}

SQLRETURN Prepare(Stmt *s, const std::string &text) {
    if (s->cursorOpen) return s->Error("24000", "Invalid cursor state");
    DropResult(s);
    std::string ansi;
    if (!ToDriverText(vxhost::TranslateEscapes(text), &ansi, s->dbc->utf8Texts))
        return s->Error("22018", s->dbc->utf8Texts ? "The statement is not valid UTF-8"
                                                   : "The statement holds a character that Windows-1252 cannot represent");
    s->text = TrimStatement(ansi);
    if (s->text.empty()) return s->Error("42000", "Syntax error or access violation: empty statement");
    SQLRETURN rc = PrepareDriverStatement(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    rc = DescribeDriverColumns(s);
    if (!SQL_SUCCEEDED(rc)) {
        EndDriverStatement(s);
        return rc;
    }
    s->paramCount = CountParameters(s);
    s->prepared = true;
    ForgetRow(s);
    return SQL_SUCCESS;
}

SQLRETURN Execute(Stmt *s) {
    if (!s->prepared) return s->Error("HY010", "Function sequence error: no prepared statement");
    if (s->cursorOpen) return s->Error("24000", "Invalid cursor state");
    if (!s->fresh || !s->statement) {
        // Prepared again: the table files may have changed since.
        SQLRETURN rc = PrepareDriverStatement(s);
        if (SQL_SUCCEEDED(rc)) rc = DescribeDriverColumns(s);
        if (!SQL_SUCCEEDED(rc)) {
            EndDriverStatement(s);  // the text stays: a later execution tries again
            return rc;
        }
        s->paramCount = CountParameters(s);
    }
    SQLRETURN rc = SetParameters(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    s->fresh = false;
    s->cursorOpen = true;
    s->row = 0;
    s->driverRow = 0;
    s->knownRowCount = -1;
    s->lossesWarned.clear();
    ForgetRow(s);
    return SQL_SUCCESS;
}

SQLRETURN ExecDirect(Stmt *s, const std::string &text) {
    SQLRETURN rc = Prepare(s, text);
    if (!SQL_SUCCEEDED(rc)) return rc;
    return Execute(s);
}

SQLRETURN NumResultCols(Stmt *s, SQLSMALLINT *count) {
    if (!s->prepared && !s->local) return s->Error("HY010", "Function sequence error");
    if (count) *count = static_cast<SQLSMALLINT>(s->columns.size());
    return SQL_SUCCESS;
}

SQLRETURN NumParams(Stmt *s, SQLSMALLINT *count) {
    if (!s->prepared) return s->Error("HY010", "Function sequence error");
    if (count) *count = static_cast<SQLSMALLINT>(s->paramCount);
    return SQL_SUCCESS;
}

SQLRETURN DescribeCol(Stmt *s, SQLUSMALLINT column, const TextOut &name, SQLSMALLINT *nameLength,
                      SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *decimals, SQLSMALLINT *nullable) {
    if (!s->prepared && !s->local) return s->Error("HY010", "Function sequence error");
    if (column < 1 || column > s->columns.size()) return s->Error("07009", "Invalid descriptor index");
    const ColumnInfo &c = s->columns[column - 1];
    if (type) *type = c.sqlType;
    if (size) *size = c.columnSize;
    if (decimals) *decimals = c.decimals;
    if (nullable) *nullable = c.nullable;
    SQLLEN n = 0;
    // The numbers above are stored before the name is written, so they reach the client even when
    // the name is cut and PutText answers SQL_SUCCESS_WITH_INFO.
    SQLRETURN rc = PutText(s, c.name, name, &n);
    // The length is given as 16 bits, so longer ones are reported as 32767 instead of wrapping to
    // a negative number.
    if (nameLength) *nameLength = static_cast<SQLSMALLINT>(std::min<SQLLEN>(n, 32767));
    return rc;
}

namespace {

const char *TypeName(SQLSMALLINT t) {
    switch (t) {
    case SQL_DECIMAL: return "DECIMAL";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_BIT: return "BIT";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_SMALLINT: return "SMALLINT";
    default: return "CHAR";
    }
}

SQLLEN DisplaySize(const ColumnInfo &c) {
    switch (c.sqlType) {
    case SQL_DECIMAL: return static_cast<SQLLEN>(c.columnSize) + 2;
    case SQL_DOUBLE: return 24;
    case SQL_TYPE_DATE: return 10;
    case SQL_BIT: return 1;
    case SQL_INTEGER: return 11;
    case SQL_BIGINT: return 20;
    case SQL_SMALLINT: return 6;
    default: return static_cast<SQLLEN>(c.columnSize);
    }
}

SQLLEN OctetLength(const ColumnInfo &c) {
    switch (c.sqlType) {
    case SQL_DECIMAL: return static_cast<SQLLEN>(c.columnSize) + 2;
    case SQL_DOUBLE: return sizeof(double);
    case SQL_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_BIT: return 1;
    case SQL_INTEGER: return 4;
    case SQL_BIGINT: return 8;
    case SQL_SMALLINT: return 2;
    default: return static_cast<SQLLEN>(c.columnSize) * 3;  // UTF-8 of 1252 characters
    }
}

}  // namespace

SQLRETURN ColAttribute(Stmt *s, SQLUSMALLINT column, SQLUSMALLINT field, const TextOut &text,
                       SQLSMALLINT *length, SQLLEN *number) {
    if (!s->prepared && !s->local) return s->Error("HY010", "Function sequence error");
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        if (number) *number = static_cast<SQLLEN>(s->columns.size());
        return SQL_SUCCESS;
    }
    if (column < 1 || column > s->columns.size()) return s->Error("07009", "Invalid descriptor index");
    const ColumnInfo &c = s->columns[column - 1];
    auto putText = [&](const std::string &t) {
        SQLLEN n = 0;
        SQLRETURN rc = PutText(s, t, text, &n);
        if (length) *length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(n, 32767));
        return rc;
    };
    auto putNumber = [&](SQLLEN v) {
        if (number) *number = v;
        return SQL_SUCCESS;
    };
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_COLUMN_NAME: return putText(c.name);
    case SQL_DESC_BASE_COLUMN_NAME: return putText(c.unnamed ? "" : c.name);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: return putText("");
    case SQL_DESC_TYPE_NAME: return putText(TypeName(c.sqlType));
    case SQL_DESC_LOCAL_TYPE_NAME: return putText(TypeName(c.sqlType));
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: return putText(c.sqlType == SQL_VARCHAR ? "'" : "");
    case SQL_DESC_CONCISE_TYPE: return putNumber(c.sqlType);
    case SQL_DESC_TYPE: return putNumber(c.sqlType == SQL_TYPE_DATE ? SQL_DATETIME : c.sqlType);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return putNumber(c.sqlType == SQL_TYPE_DATE ? SQL_CODE_DATE : 0);
    case SQL_DESC_LENGTH: return putNumber(static_cast<SQLLEN>(c.columnSize));
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH: return putNumber(OctetLength(c));
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION: return putNumber(static_cast<SQLLEN>(c.columnSize));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE: return putNumber(c.decimals);
    case SQL_DESC_DISPLAY_SIZE: return putNumber(DisplaySize(c));
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE: return putNumber(c.nullable);
    case SQL_DESC_UNNAMED: return putNumber(c.unnamed ? SQL_UNNAMED : SQL_NAMED);
    case SQL_DESC_UNSIGNED: return putNumber(c.sqlType == SQL_VARCHAR || c.sqlType == SQL_TYPE_DATE ||
                                                     c.sqlType == SQL_BIT
                                                 ? SQL_TRUE
                                                 : SQL_FALSE);
    case SQL_DESC_FIXED_PREC_SCALE: return putNumber(SQL_FALSE);
    case SQL_DESC_AUTO_UNIQUE_VALUE: return putNumber(SQL_FALSE);
    case SQL_DESC_CASE_SENSITIVE: return putNumber(c.sqlType == SQL_VARCHAR ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_SEARCHABLE: return putNumber(SQL_PRED_SEARCHABLE);
    case SQL_DESC_UPDATABLE: return putNumber(SQL_ATTR_READONLY);
    case SQL_DESC_NUM_PREC_RADIX:
        return putNumber(c.sqlType == SQL_DECIMAL || c.sqlType == SQL_INTEGER || c.sqlType == SQL_BIGINT ? 10
                         : c.sqlType == SQL_DOUBLE                                                 ? 2
                                                                                                   : 0);
    default: return s->Error("HY091", "Invalid descriptor field identifier: " + std::to_string(field));
    }
}

SQLRETURN BindCol(Stmt *s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN length,
                  SQLLEN *indicator) {
    if (column == 0) return s->Error("07009", "Invalid descriptor index: bookmarks are not supported");
    if (length < 0) return s->Error("HY090", "Invalid string or buffer length");
    if (buffer || indicator) {
        // Converts a zero into no buffer, just to learn whether the C type is known. The messages
        // go to a scratch handle, so the trial leaves no record on the statement. Errors other
        // than HY003 are passed over: they concern the trial value and may not arise with the real
        // column.
        size_t unused = 0;
        bool done = false;
        Cell probe = Cell::Int(0);
        Handle scratch(Kind::Stmt);
        // A C type the conversions do not know is refused now rather than at every fetch.
        if (ConvertCell(&scratch, probe, cType == SQL_C_DEFAULT ? SQL_C_CHAR : cType, nullptr, 0, nullptr, &unused,
                        &done) == SQL_ERROR &&
            !scratch.diags.empty() && scratch.diags[0].state == "HY003")
            return s->Error("HY003", "Invalid application buffer type");
    }
    // Binding column 5 first makes five entries, the first four unbound. The column may lie beyond
    // the result, or be bound before there is one; FillBound skips what does not match.
    if (s->bindings.size() < column) s->bindings.resize(column);
    s->bindings[column - 1] = ColumnBinding{cType, buffer, length, indicator};
    return SQL_SUCCESS;
}

SQLRETURN FetchScroll(Stmt *s, SQLSMALLINT orientation, SQLLEN offset) {
    // Works out the target row for each orientation; MoveTo goes there and Arrived delivers it.
    // Row numbers start at 1, and s->row is 0 before the first row and -1 after the last.
    if (!s->cursorOpen) return s->Error("24000", "Invalid cursor state: no open cursor");
    if (orientation != SQL_FETCH_NEXT && s->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return s->Error("HY106", "Fetch type out of range: the cursor is forward only");
    int64_t count = 0;
    SQLRETURN rc;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // After the end a further step stays there. Without this test -1 + 1 would ask for row 0.
        if (s->row < 0) return Arrived(s, SQL_NO_DATA);
        return Arrived(s, MoveTo(s, s->row + 1));
    case SQL_FETCH_FIRST: return Arrived(s, MoveTo(s, 1));
    case SQL_FETCH_LAST:
        if ((rc = CountRows(s, &count)) != SQL_SUCCESS) return rc;
        if (count == 0) {
            s->row = -1;
            return Arrived(s, SQL_NO_DATA);
        }
        return Arrived(s, MoveTo(s, count));
    case SQL_FETCH_PRIOR:
        if (s->row == 0) return Arrived(s, SQL_NO_DATA);
        // From after the end, the prior row is the last one, so the rows have to be counted first.
        if (s->row < 0) {
            if ((rc = CountRows(s, &count)) != SQL_SUCCESS) return rc;
            if (count == 0) return Arrived(s, BeforeFirst(s));
            return Arrived(s, MoveTo(s, count));
        }
        if (s->row == 1) return Arrived(s, BeforeFirst(s));
        return Arrived(s, MoveTo(s, s->row - 1));
    case SQL_FETCH_ABSOLUTE:
        if (offset == 0) return Arrived(s, BeforeFirst(s));
        if (offset > 0) return Arrived(s, MoveTo(s, offset));
        if ((rc = CountRows(s, &count)) != SQL_SUCCESS) return rc;
        // Negative offsets count back from the end: with 10 rows, -1 gives row 10, -10 gives row
        // 1, and -11 falls before the first row.
        if (count + offset + 1 < 1) return Arrived(s, BeforeFirst(s));
        return Arrived(s, MoveTo(s, count + offset + 1));
    case SQL_FETCH_RELATIVE: {
        int64_t base = s->row;
        if (base < 0) {
            if (offset >= 0) return Arrived(s, SQL_NO_DATA);
            if ((rc = CountRows(s, &count)) != SQL_SUCCESS) return rc;
            // After the end the base is one past the last row, so with 10 rows an offset of -1
            // gives row 10. From row 5 an offset of -3 gives row 2.
            base = count + 1;
        }
        int64_t target = base + offset;
        if (target < 1) return Arrived(s, BeforeFirst(s));
        return Arrived(s, MoveTo(s, target));
    }
    case SQL_FETCH_BOOKMARK: return s->Error("HYC00", "Optional feature not implemented: bookmarks");
    default: return s->Error("HY106", "Fetch type out of range");
    }
}

SQLRETURN Fetch(Stmt *s) {
    if (!s->cursorOpen) return s->Error("24000", "Invalid cursor state: no open cursor");
    if (s->row < 0) return Arrived(s, SQL_NO_DATA);
    return Arrived(s, MoveTo(s, s->row + 1));
}

SQLRETURN GetData(Stmt *s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN length,
                  SQLLEN *indicator) {
    if (!s->cursorOpen || s->row <= 0) return s->Error("24000", "Invalid cursor state: no current row");
    if (column < 1 || column > s->columns.size()) return s->Error("07009", "Invalid descriptor index");
    if (length < 0) return s->Error("HY090", "Invalid string or buffer length");
    if (cType == SQL_C_DEFAULT) cType = DefaultCType(s->columns[column - 1].sqlType);
    if (cType == SQL_ARD_TYPE) return s->Error("HY003", "Invalid application buffer type");
    if (column != s->readColumn) {
        s->readColumn = column;
        s->readOffset = 0;
        s->readDone = false;
    }
    if (s->readDone) return SQL_NO_DATA;
    const Cell *cell = nullptr;
    SQLRETURN rc = CurrentCell(s, column, &cell);
    if (!SQL_SUCCEEDED(rc)) return rc;
    const SQLRETURN converted = ConvertCell(s, *cell, cType, buffer, length, indicator, &s->readOffset, &s->readDone);
    return converted == SQL_SUCCESS ? rc : converted;
}

// Keeps the client's pointers and reads nothing through them yet. SetParameters reads the values
// at each execution, so buffer and indicator must stay valid until then, and a client can change
// the values between executions without binding again.
SQLRETURN BindParameter(Stmt *s, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                        SQLULEN size, SQLSMALLINT decimals, SQLPOINTER buffer, SQLLEN length,
                        SQLLEN *indicator) {
    if (number < 1) return s->Error("07009", "Invalid descriptor index");
    if (io != SQL_PARAM_INPUT) return s->Error("HY105", "Invalid parameter type: only input parameters");
    if (length < 0) return s->Error("HY090", "Invalid string or buffer length");
    if (!buffer && !indicator) return s->Error("HY009", "Invalid use of null pointer");
    // The default C type is settled here from the SQL type the client names, as ParameterForms has
    // no case for SQL_C_DEFAULT.
    if (cType == SQL_C_DEFAULT) cType = DefaultCType(sqlType);
    if (s->params.size() < number) s->params.resize(number);
    s->params[number - 1] = ParamBinding{true, cType, sqlType, size, decimals, buffer, length, indicator};
    return SQL_SUCCESS;
}

SQLRETURN RowCount(Stmt *s, SQLLEN *count) {
    if (!s->prepared && !s->local) return s->Error("HY010", "Function sequence error");
    if (count) *count = -1;  // a SELECT does not say how many rows it will give
    return SQL_SUCCESS;
}

SQLRETURN MoreResults(Stmt *s) {
    // A statement gives one result, so asking for the next closes this one.
    if (s->cursorOpen) CloseCursor(s, false);
    return SQL_NO_DATA;
}

// Ends the result but keeps a prepared statement with its columns, ready to be described or
// executed again. The driver's statement stays until the next prepare replaces it. With mustBeOpen
// false a closed cursor is no error, as SQL_CLOSE wants it.
SQLRETURN CloseCursor(Stmt *s, bool mustBeOpen) {
    if (!s->cursorOpen) {
        if (mustBeOpen) return s->Error("24000", "Invalid cursor state: no open cursor");
        return SQL_SUCCESS;
    }
    s->cursorOpen = false;
    s->row = 0;
    s->knownRowCount = -1;
    // An in-memory result has no prepared text behind it, so its columns go with it, and
    // describing the statement then answers HY010.
    if (s->local) {
        s->local.reset();
        s->columns.clear();
    }
    ForgetRow(s);
    return SQL_SUCCESS;
}

SQLRETURN FreeStmt(Stmt *s, SQLUSMALLINT option) {
    switch (option) {
    case SQL_CLOSE: return CloseCursor(s, false);
    case SQL_UNBIND: s->bindings.clear(); return SQL_SUCCESS;
    case SQL_RESET_PARAMS: s->params.clear(); return SQL_SUCCESS;
    // Gives up the statement itself; s must not be used after this call.
    case SQL_DROP: return FreeHandle(SQL_HANDLE_STMT, s);
    default: return s->Error("HY092", "Invalid attribute/option identifier");
    }
}

SQLRETURN Cancel(Stmt *s) {
    // May run on another thread than the fetch it is to stop, so it touches nothing but the atomic
    // flag. DriverFetch handed the flag's address to the abort poll.
    s->cancelRequested = true;
    return SQL_SUCCESS;
}

SQLRETURN SetCursorName(Stmt *s, const std::string &name) {
    if (name.empty() || name.size() > 64) return s->Error("34000", "Invalid cursor name");
    s->cursorName = name;
    return SQL_SUCCESS;
}

SQLRETURN GetCursorName(Stmt *s, const TextOut &out, SQLSMALLINT *length) {
    if (s->cursorName.empty()) {
        char name[32];
        // A name made from the statement's address differs between statements alive at the same
        // time. It is stored, so later calls give the same name.
        std::snprintf(name, sizeof name, "SQL_CUR%p", static_cast<void *>(s));
        s->cursorName = name;
    }
    SQLLEN n = 0;
    SQLRETURN rc = PutText(s, s->cursorName, out, &n);
    if (length) *length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(n, 32767));
    return rc;
}

// ---- statement attributes ----------------------------------------------------------------

SQLRETURN SetStmtAttr(Stmt *s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    // For integer attributes the pointer argument is itself the number; the attributes that take
    // an address use `value` directly.
    auto v = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
    auto changed = [&](const char *what) {
        s->Warn("01S02", std::string("Option value changed: ") + what);
        return SQL_SUCCESS_WITH_INFO;
    };
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        if (s->cursorOpen) return s->Error("24000", "Invalid cursor state");
        if (v == SQL_CURSOR_FORWARD_ONLY || v == SQL_CURSOR_STATIC) {
            s->cursorType = v;
            s->scrollable = v == SQL_CURSOR_STATIC ? SQL_SCROLLABLE : SQL_NONSCROLLABLE;
            return SQL_SUCCESS;
        }
        if (v == SQL_CURSOR_KEYSET_DRIVEN || v == SQL_CURSOR_DYNAMIC) {
            // The driver has no such cursors; the client gets a static one and is told so by
            // 01S02. cursorType and scrollable change together here and below, since FetchScroll
            // looks at cursorType alone.
            s->cursorType = SQL_CURSOR_STATIC;
            s->scrollable = SQL_SCROLLABLE;
            return changed("the cursor is static");
        }
        return s->Error("HY024", "Invalid attribute value");
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (s->cursorOpen) return s->Error("24000", "Invalid cursor state");
        if (v != SQL_SCROLLABLE && v != SQL_NONSCROLLABLE) return s->Error("HY024", "Invalid attribute value");
        s->scrollable = v;
        s->cursorType = v == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
        return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
        if (v == SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
        if (v == SQL_CONCUR_LOCK || v == SQL_CONCUR_ROWVER || v == SQL_CONCUR_VALUES)
            return changed("the cursor is read-only");
        return s->Error("HY024", "Invalid attribute value");
    case SQL_ATTR_CURSOR_SENSITIVITY:
        if (v == SQL_INSENSITIVE || v == SQL_UNSPECIFIED) return SQL_SUCCESS;
        if (v == SQL_SENSITIVE) return s->Error("HYC00", "Optional feature not implemented: sensitive cursors");
        return s->Error("HY024", "Invalid attribute value");
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        if (v == 1) return SQL_SUCCESS;
        if (v == 0) return s->Error("HY024", "Invalid attribute value");
        // Each fetch delivers one row, so a larger size is answered with a warning and the client
        // has to read the size back.
        return changed("the row array size is 1");
    case SQL_ATTR_PARAMSET_SIZE:
        if (v == 1) return SQL_SUCCESS;
        if (v == 0) return s->Error("HY024", "Invalid attribute value");
        // An error and not a changed value: the client would otherwise believe that all its
        // parameter sets had been run.
        return s->Error("HYC00", "Optional feature not implemented: arrays of parameters");
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_TYPE:
        if (v != SQL_BIND_BY_COLUMN) return s->Error("HYC00", "Optional feature not implemented: row-wise binding");
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS: s->maxRows = v; return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT: s->queryTimeout = v; return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
        if (v != SQL_NOSCAN_OFF && v != SQL_NOSCAN_ON) return s->Error("HY024", "Invalid attribute value");
        s->noScan = v;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH: s->maxLength = v; return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
        if (v != SQL_RD_ON && v != SQL_RD_OFF) return s->Error("HY024", "Invalid attribute value");
        s->retrieveData = v;
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: s->rowsFetchedPtr = static_cast<SQLULEN *>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR: s->rowStatusPtr = static_cast<SQLUSMALLINT *>(value); return SQL_SUCCESS;
    // The address is kept, not the offset, and FillBound reads it at each fetch. The variable must
    // therefore outlive the fetches; a null pointer switches the offset off.
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: s->bindOffsetPtr = static_cast<SQLLEN *>(value); return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
        if (v != SQL_UB_OFF) return s->Error("HYC00", "Optional feature not implemented: bookmarks");
        return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
        if (v != SQL_ASYNC_ENABLE_OFF) return s->Error("HYC00", "Optional feature not implemented: asynchronous calls");
        return SQL_SUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (v != SQL_FALSE) return s->Error("HYC00", "Optional feature not implemented: automatic parameter descriptions");
        return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
    case SQL_ATTR_ROW_OPERATION_PTR: return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
        return s->Error("HYC00", "Optional feature not implemented: descriptors of the application's own");
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
    case SQL_ATTR_ROW_NUMBER: return s->Error("HY017", "Invalid use of an automatically allocated descriptor handle");
    default: return s->Error("HY092", "Invalid attribute/option identifier: " + std::to_string(attribute));
    }
}

SQLRETURN GetStmtAttr(Stmt *s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER *length) {
    auto put = [&](SQLULEN v) {
        // Integer attributes are written at the full width of SQLULEN, 8 bytes on a 64-bit
        // platform, so the client's variable must be that wide. A null value pointer still gets
        // the length.
        if (value) std::memcpy(value, &v, sizeof v);
        if (length) *length = sizeof v;
        return SQL_SUCCESS;
    };
    auto putPointer = [&](const void *p) {
        if (value) std::memcpy(value, &p, sizeof p);
        if (length) *length = sizeof p;
        return SQL_SUCCESS;
    };
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE: return put(s->cursorType);
    case SQL_ATTR_CURSOR_SCROLLABLE: return put(s->scrollable);
    // Constant answers here and below match what SetStmtAttr accepts: a request for another value
    // was refused or answered with a warning, and not stored.
    case SQL_ATTR_CONCURRENCY: return put(SQL_CONCUR_READ_ONLY);
    case SQL_ATTR_CURSOR_SENSITIVITY: return put(SQL_INSENSITIVE);
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_PARAMSET_SIZE: return put(1);
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_TYPE: return put(SQL_BIND_BY_COLUMN);
    case SQL_ATTR_MAX_ROWS: return put(s->maxRows);
    case SQL_ATTR_QUERY_TIMEOUT: return put(s->queryTimeout);
    case SQL_ATTR_NOSCAN: return put(s->noScan);
    case SQL_ATTR_MAX_LENGTH: return put(s->maxLength);
    case SQL_ATTR_RETRIEVE_DATA: return put(s->retrieveData);
    case SQL_ATTR_USE_BOOKMARKS: return put(SQL_UB_OFF);
    case SQL_ATTR_ASYNC_ENABLE: return put(SQL_ASYNC_ENABLE_OFF);
    case SQL_ATTR_ENABLE_AUTO_IPD: return put(SQL_FALSE);
    case SQL_ATTR_METADATA_ID: return put(SQL_FALSE);
    case SQL_ATTR_KEYSET_SIZE: return put(0);
    case SQL_ATTR_SIMULATE_CURSOR: return put(SQL_SC_UNIQUE);
    case SQL_ATTR_ROW_NUMBER:
        // The row number has no meaning before the first row, after the last or without a cursor,
        // the same condition as in GetData.
        if (!s->cursorOpen || s->row <= 0) return s->Error("24000", "Invalid cursor state: no current row");
        return put(static_cast<SQLULEN>(s->row));
    case SQL_ATTR_ROWS_FETCHED_PTR: return putPointer(s->rowsFetchedPtr);
    case SQL_ATTR_ROW_STATUS_PTR: return putPointer(s->rowStatusPtr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return putPointer(s->bindOffsetPtr);
    case SQL_ATTR_APP_ROW_DESC: return putPointer(s->appRow.get());
    case SQL_ATTR_APP_PARAM_DESC: return putPointer(s->appParam.get());
    case SQL_ATTR_IMP_ROW_DESC: return putPointer(s->impRow.get());
    case SQL_ATTR_IMP_PARAM_DESC: return putPointer(s->impParam.get());
    default: return s->Error("HY092", "Invalid attribute/option identifier: " + std::to_string(attribute));
    }
}

}  // namespace vxodbc
