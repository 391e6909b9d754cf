// The exported SQL* functions, narrow (UTF-8) and wide (UTF-16).
//
// Each finds its handle in the registry (SQL_INVALID_HANDLE for a null,
// dead or wrong kind of handle), clears the handle's diagnostics, converts
// the client's texts and calls the common form in core.h. No exception
// leaves a function: an allocation failure is HY001, anything else HY000.
#include <cstring>
#include <new>

#include "odbc/core.h"

// C linkage keeps the names unmangled, so a driver manager can find the functions by name, and the
// visibility attribute exports them even when the build hides symbols by default.
#define VXODBC_EXPORT extern "C" __attribute__((visibility("default")))

namespace vxodbc {
namespace {

// Runs the body of a call on a handle that has already been found and turns an exception into a
// diagnostic on that handle. The handle must still exist when `f` returns, because its diagnostics
// and lastReturn are touched afterwards; a call that frees its own handle therefore cannot run
// through here.
template <typename F>
SQLRETURN Guarded(Handle *h, F &&f) {
    SQLRETURN rc;
    try {
        rc = f();
    } catch (const std::bad_alloc &) {
        rc = h->Error("HY001", "Memory allocation error");
    } catch (const std::exception &e) {
        rc = h->Error("HY000", std::string("General error: ") + e.what());
    } catch (...) {
        rc = h->Error("HY000", "General error");
    }
    // A body may record a warning and still return SQL_SUCCESS; the client then gets
    // SQL_SUCCESS_WITH_INFO and knows to fetch the record. Other codes, such as SQL_NO_DATA or
    // SQL_ERROR, pass unchanged.
    if (rc == SQL_SUCCESS && !h->diags.empty()) rc = SQL_SUCCESS_WITH_INFO;
    // Kept for SQLGetDiagField, which reports it as SQL_DIAG_RETURNCODE.
    h->lastReturn = rc;
    return rc;
}

// Looks up the environment, empties its diagnostics and runs the body under Guarded. Clearing
// comes first, so the records a client reads afterwards belong to this call alone.
template <typename F>
SQLRETURN OnEnv(SQLHENV handle, F &&f) {
    Env *e = FindEnv(handle);
    if (!e) return SQL_INVALID_HANDLE;
    e->diags.clear();
    return Guarded(e, [&] { return f(e); });
}

// The same path for a connection handle. It does not ask whether the connection is open, since
// SQLConnect and SQLDriverConnect come through here too; a body that needs an open connection has
// to see to that itself.
template <typename F>
SQLRETURN OnDbc(SQLHDBC handle, F &&f) {
    Dbc *d = FindDbc(handle);
    if (!d) return SQL_INVALID_HANDLE;
    d->diags.clear();
    return Guarded(d, [&] { return f(d); });
}

// Statement functions that need a connection still open.
template <typename F>
SQLRETURN OnStmt(SQLHSTMT handle, F &&f) {
    Stmt *s = FindStmt(handle);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    return Guarded(s, [&] {
        // The test sits inside Guarded so that its 08003 is recorded in lastReturn like the result
        // of any other body. A function that must work on a statement without an open connection,
        // as SQLFreeStmt does, has to avoid OnStmt.
        if (!s->dbc->connected()) return s->Error("08003", "Connection not open");
        return f(s);
    });
}

// The narrow functions answer a failed conversion with this one state, whether the length or the
// bytes were at fault. The wide ones use BadWide for the text and keep BadText for a bad length or
// capacity they test themselves.
SQLRETURN BadText(Handle *h) { return h->Error("HY090", "Invalid string or buffer length"); }
SQLRETURN BadWide(Handle *h) { return h->Error("22018", "The text is not valid UTF-16"); }

// These three describe a client's output buffer, and the choice must follow ODBC's rule for the
// function at hand. WideChars serves wide functions whose lengths count characters, such as
// SQLDescribeColW and SQLGetDiagRecW; WideBytes serves those that count bytes, such as SQLGetInfoW
// and SQLColAttributeW. Swapping them would misjudge the buffer by a factor of two: 20 bytes hold
// 10 UTF-16 units, not 20.
TextOut Narrow(void *buffer, SQLLEN capacity) { return TextOut{buffer, capacity, false, true}; }
TextOut WideChars(void *buffer, SQLLEN capacity) { return TextOut{buffer, capacity, true, false}; }
TextOut WideBytes(void *buffer, SQLLEN capacity) { return TextOut{buffer, capacity, true, true}; }

// Writes an optional output argument: a null pointer means that the client does not want the
// value. The cast brings the SQLLEN used internally down to the client's own type, SQLSMALLINT or
// SQLINTEGER.
template <typename T>
void Store(T *target, SQLLEN value) {
    if (target) *target = static_cast<T>(value);
}

// ---- diagnostics -----------------------------------------------------------------------

Handle *DiagHandle(SQLSMALLINT type, SQLHANDLE handle) { return FindByType(type, handle); }

// Serves both widths of SQLGetDiagRec and, through ErrorRec, of SQLError. It leaves the handle's
// list and lastReturn as they are, so a client may read the same record again, for instance with a
// larger buffer.
SQLRETURN DiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, void *state, SQLINTEGER *native,
                  void *message, SQLSMALLINT capacity, SQLSMALLINT *length, bool wide) {
    Handle *h = DiagHandle(type, handle);
    if (!h) return SQL_INVALID_HANDLE;
    // Bad arguments give a bare SQL_ERROR; a record about them would change the very list the
    // client is walking through.
    if (record < 1 || capacity < 0) return SQL_ERROR;
    if (static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
    // Record numbers start at 1 and the vector at 0, so with two records the numbers 1 and 2 are
    // valid and 3 has already returned SQL_NO_DATA.
    const DiagRecord &r = h->diags[static_cast<size_t>(record) - 1];
    // The client's state buffer has no length argument: ODBC fixes it at five characters and a
    // terminator. That is six bytes in the narrow form and six SQLWCHAR units in the wide one. The
    // stored state must be five characters long, since both branches read it on that assumption.
    if (state) {
        if (wide)
            for (int i = 0; i < 6; ++i) static_cast<SQLWCHAR *>(state)[i] = i < 5 ? static_cast<SQLWCHAR>(r.state[i]) : 0;
        else
            std::memcpy(state, r.state.c_str(), 6);
    }
    if (native) *native = r.native;
    // The message must not add its own diagnostic to the list it reads.
    Handle scratch(h->kind);
    SQLLEN n = 0;
    // A truncation is noted on the scratch handle, which is thrown away, so the client learns of
    // it from the return code and the length. The length is stored whatever the code is.
    SQLRETURN rc = PutText(&scratch, r.message, wide ? WideChars(message, capacity) : Narrow(message, capacity), &n);
    Store(length, n);
    return rc;
}

// Answers in two stages: fields of the diagnostic header, for which the record number is ignored,
// and then fields of one record, for which it is checked. Like DiagRec it changes neither the list
// nor lastReturn.
SQLRETURN DiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                    SQLSMALLINT capacity, SQLSMALLINT *length, bool wide) {
    Handle *h = DiagHandle(type, handle);
    if (!h) return SQL_INVALID_HANDLE;
    Handle scratch(h->kind);
    // Text fields pass through here, and the capacity is checked for them alone; a numeric field
    // succeeds even with a negative capacity. Wide texts are measured in bytes, unlike those of
    // DiagRec.
    auto text = [&](const std::string &t) -> SQLRETURN {
        if (capacity < 0) return SQL_ERROR;
        SQLLEN n = 0;
        SQLRETURN rc = PutText(&scratch, t, wide ? WideBytes(info, capacity) : Narrow(info, capacity), &n);
        Store(length, n);
        return rc;
    };
    // The type of the argument decides how many bytes are written to the client, so the casts at
    // the calls below are part of the interface: SQLINTEGER writes 4 bytes, SQLLEN 8 on a 64-bit
    // build. Dropping a cast could overrun the client's variable or leave part of it unset. A null
    // `info` is accepted and writes nothing.
    auto number = [&](auto v) -> SQLRETURN {
        if (info) std::memcpy(info, &v, sizeof v);
        return SQL_SUCCESS;
    };
    switch (field) {
    case SQL_DIAG_NUMBER: return number(static_cast<SQLINTEGER>(h->diags.size()));
    // The value comes from the last call that went through Guarded on this handle. The diagnostic
    // functions stay out of Guarded, so asking for it does not overwrite it.
    case SQL_DIAG_RETURNCODE: return number(static_cast<SQLRETURN>(h->lastReturn));
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (type != SQL_HANDLE_STMT) return SQL_ERROR;
        // No count is looked up: -1 is the answer for a statement in any state. Other kinds of
        // handle have been refused just above.
        return number(static_cast<SQLLEN>(-1));
    case SQL_DIAG_DYNAMIC_FUNCTION:
        if (type != SQL_HANDLE_STMT) return SQL_ERROR;
        // The text and the code below are constants and must agree with each other; the statement
        // itself is not examined.
        return text("SELECT CURSOR");
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (type != SQL_HANDLE_STMT) return SQL_ERROR;
        return number(static_cast<SQLINTEGER>(SQL_DIAG_SELECT_CURSOR));
    default: break;
    }
    // From here on the field belongs to a record. An unknown field also gets this far, so with a
    // record number past the end it gives SQL_NO_DATA, and with a valid one SQL_ERROR.
    if (record < 1) return SQL_ERROR;
    if (static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
    const DiagRecord &r = h->diags[static_cast<size_t>(record) - 1];
    // True for the states whose subclass is defined by ODBC and not by the ISO standard. The class
    // can differ from the subclass: 42S02 has class origin "ISO 9075" but subclass origin "ODBC
    // 3.0", HY001 has "ODBC 3.0" for both, and 22018 has "ISO 9075" for both. A new ODBC-defined
    // state outside IM and HY has to be added to this list.
    bool odbcState = r.state.compare(0, 2, "IM") == 0 || r.state.compare(0, 2, "HY") == 0 ||
                     r.state == "01S02" || r.state == "01S07" || r.state == "07S01" || r.state == "21S01" ||
                     r.state == "42S02" || r.state == "42S22";
    switch (field) {
    case SQL_DIAG_SQLSTATE: return text(r.state);
    case SQL_DIAG_NATIVE: return number(static_cast<SQLINTEGER>(r.native));
    case SQL_DIAG_MESSAGE_TEXT: return text(r.message);
    // Only the classes IM and HY are ODBC's own, so odbcState would be too wide a test here.
    case SQL_DIAG_CLASS_ORIGIN: return text(r.state.compare(0, 2, "IM") == 0 || r.state.compare(0, 2, "HY") == 0
                                                ? "ODBC 3.0"
                                                : "ISO 9075");
    case SQL_DIAG_SUBCLASS_ORIGIN: return text(odbcState ? "ODBC 3.0" : "ISO 9075");
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: return text("");
    // The records are not tied to a column or a row, so both positions are reported with ODBC's
    // "unknown" constants, each in the integer size its field requires.
    case SQL_DIAG_COLUMN_NUMBER: return number(static_cast<SQLINTEGER>(SQL_COLUMN_NUMBER_UNKNOWN));
    case SQL_DIAG_ROW_NUMBER: return number(static_cast<SQLLEN>(SQL_ROW_NUMBER_UNKNOWN));
    default: return SQL_ERROR;
    }
}

// SQLError: the oldest record of the most specific handle given, taken off its list.
SQLRETURN ErrorRec(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, void *state, SQLINTEGER *native, void *message,
                   SQLSMALLINT capacity, SQLSMALLINT *length, bool wide) {
    // The order of the tests makes the statement win over the connection and the connection over
    // the environment. With both a statement and a connection given, the connection's records stay
    // untouched, even when the statement has none and the answer is SQL_NO_DATA.
    SQLSMALLINT type;
    SQLHANDLE handle;
    if (stmt) { type = SQL_HANDLE_STMT; handle = stmt; }
    else if (dbc) { type = SQL_HANDLE_DBC; handle = dbc; }
    else if (env) { type = SQL_HANDLE_ENV; handle = env; }
    else return SQL_INVALID_HANDLE;
    Handle *h = DiagHandle(type, handle);
    if (!h) return SQL_INVALID_HANDLE;
    if (h->diags.empty()) return SQL_NO_DATA;
    // The oldest record is number 1 each time, because the one read before it has been removed.
    SQLRETURN rc = DiagRec(type, handle, 1, state, native, message, capacity, length, wide);
    // A record that was delivered is removed even if its message was truncated, so a client that
    // loops over SQLError moves forward and reaches SQL_NO_DATA. After SQL_ERROR, for instance
    // from a negative capacity, it stays and can be read by a corrected call.
    if (rc != SQL_ERROR) h->diags.erase(h->diags.begin());
    return rc;
}

// Converts one catalog argument. `present` keeps a null pointer, meaning that the argument was not
// given, apart from an empty text. `ok` is set to false on failure and not touched otherwise, so
// the caller can pass one flag through several conversions and test it once; it must start as
// true.
CatalogName Name(const SQLCHAR *text, SQLSMALLINT length, bool *ok) {
    CatalogName n;
    n.present = text != nullptr;
    if (!InputText(text, length, &n.text)) *ok = false;
    return n;
}

// The UTF-16 twin of Name; its callers report a failure with BadWide in place of BadText.
CatalogName NameW(const SQLWCHAR *text, SQLSMALLINT length, bool *ok) {
    CatalogName n;
    n.present = text != nullptr;
    if (!InputTextW(text, length, &n.text)) *ok = false;
    return n;
}

}  // namespace
}  // namespace vxodbc

using namespace vxodbc;

// ---- handles and environments ----------------------------------------------------------------

VXODBC_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    // There is no new handle yet to carry a diagnostic, so the call does not go through Guarded
    // and an exception becomes a plain SQL_ERROR. The catch is still needed: no C++ exception may
    // cross the C interface.
    try {
        return AllocHandle(type, input, output);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    // Guarded would write to the handle after the body returns, when a successful call has already
    // destroyed it, so this function has its own catch.
    try {
        return FreeHandle(type, handle);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    Stmt *s = FindStmt(handle);
    if (!s) return SQL_INVALID_HANDLE;
    s->diags.clear();
    // SQL_DROP destroys the statement and must therefore return before Guarded, which would store
    // lastReturn in a dead object. The other options leave the handle alive and take the usual
    // path, but without OnStmt's test for an open connection.
    if (option == SQL_DROP) return FreeHandle(SQL_HANDLE_STMT, s);
    return Guarded(s, [&] { return FreeStmt(s, option); });
}

// The unnamed last argument is the length of a text value; it is ignored.
VXODBC_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return OnEnv(env, [&](Env *e) { return SetEnvAttr(e, attribute, value); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER capacity, SQLINTEGER *length) {
    // This function has no wide twin here, so the raw buffer, capacity and length pointer go on
    // without a TextOut.
    return OnEnv(env, [&](Env *e) { return GetEnvAttr(e, attribute, value, capacity, length); });
}

// ---- connections ----------------------------------------------------------------------------

VXODBC_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *, SQLSMALLINT,
                                           SQLCHAR *, SQLSMALLINT) {
    // The user name and password arguments are unnamed and ignored; the data source name is all
    // that reaches Connect. The name is converted before Connect runs, so a bad text leaves the
    // connection as it was.
    return OnDbc(dbc, [&](Dbc *d) {
        std::string name;
        if (!InputText(dsn, dsnLength, &name)) return BadText(d);
        return Connect(d, name);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR *dsn, SQLSMALLINT dsnLength, SQLWCHAR *,
                                            SQLSMALLINT, SQLWCHAR *, SQLSMALLINT) {
    return OnDbc(dbc, [&](Dbc *d) {
        std::string name;
        // Differs from SQLConnect in the conversion and in its error state, 22018 in place of
        // HY090; from here on both work on the same std::string.
        if (!InputTextW(dsn, dsnLength, &name)) return BadWide(d);
        return Connect(d, name);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR *in, SQLSMALLINT inLength,
                                                 SQLCHAR *out, SQLSMALLINT capacity, SQLSMALLINT *outLength,
                                                 SQLUSMALLINT completion) {
    return OnDbc(dbc, [&](Dbc *d) {
        std::string text;
        // Both faults give HY090, so one test is enough here. The capacity has to be checked
        // before DriverConnect is called, or a connection could be made whose completed string has
        // nowhere to go.
        if (!InputText(in, inLength, &text) || capacity < 0) return BadText(d);
        SQLLEN n = 0;
        SQLRETURN rc = DriverConnect(d, text, Narrow(out, capacity), &n, completion);
        // The client's length is written on success with or without a warning; after a failure its
        // variable keeps the old value, not the 0 that `n` starts with.
        if (SQL_SUCCEEDED(rc)) Store(outLength, n);
        return rc;
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR *in, SQLSMALLINT inLength,
                                                  SQLWCHAR *out, SQLSMALLINT capacity, SQLSMALLINT *outLength,
                                                  SQLUSMALLINT completion) {
    return OnDbc(dbc, [&](Dbc *d) {
        std::string text;
        // Tested apart from the text, since the two faults have different states in the wide form:
        // HY090 for the capacity, 22018 for the text.
        if (capacity < 0) return BadText(d);
        if (!InputTextW(in, inLength, &text)) return BadWide(d);
        SQLLEN n = 0;
        // ODBC counts this output buffer in characters, hence WideChars.
        SQLRETURN rc = DriverConnect(d, text, WideChars(out, capacity), &n, completion);
        if (SQL_SUCCEEDED(rc)) Store(outLength, n);
        return rc;
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
    return OnDbc(dbc, [&](Dbc *d) { return Disconnect(d); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                  SQLINTEGER length) {
    // The last argument tells SetConnectAttr how to read a text value: false means narrow, true,
    // as in the wide twin below, means UTF-16. It is the sole difference between the two.
    return OnDbc(dbc, [&](Dbc *d) { return SetConnectAttr(d, attribute, value, length, false); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER length) {
    return OnDbc(dbc, [&](Dbc *d) { return SetConnectAttr(d, attribute, value, length, true); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                  SQLINTEGER capacity, SQLINTEGER *length) {
    return OnDbc(dbc, [&](Dbc *d) {
        SQLLEN n = 0;
        // The client's buffer is passed in two ways, as the raw pointer for numeric attributes and
        // as a TextOut for texts, because its use depends on the attribute. The length is written
        // after success alone.
        SQLRETURN rc = GetConnectAttr(d, attribute, value, Narrow(value, capacity), &n);
        if (SQL_SUCCEEDED(rc)) Store(length, n);
        return rc;
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER capacity, SQLINTEGER *length) {
    return OnDbc(dbc, [&](Dbc *d) {
        SQLLEN n = 0;
        // ODBC measures this function's buffer in bytes even in the wide form, hence WideBytes,
        // whereas SQLDriverConnectW counts characters.
        SQLRETURN rc = GetConnectAttr(d, attribute, value, WideBytes(value, capacity), &n);
        if (SQL_SUCCEEDED(rc)) Store(length, n);
        return rc;
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                           SQLSMALLINT *length) {
    // As with the connection attributes, the buffer goes in both as a raw pointer and as a
    // TextOut. Here the client's length pointer is handed on directly, so GetInfo decides when it
    // is written.
    return OnDbc(dbc, [&](Dbc *d) { return GetInfo(d, type, value, Narrow(value, capacity), length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                            SQLSMALLINT *length) {
    return OnDbc(dbc, [&](Dbc *d) { return GetInfo(d, type, value, WideBytes(value, capacity), length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT *supported) {
    return OnDbc(dbc, [&](Dbc *d) { return GetFunctions(d, function, supported); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    // The handle may be an environment or a connection, so neither OnEnv nor OnDbc fits; EndTran
    // receives the type and the handle unresolved. An exception gives SQL_ERROR without a
    // diagnostic.
    try {
        return EndTran(type, handle, completion);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
    // Maps the older ODBC 2 call onto SQLEndTran. A connection takes precedence: if both handles
    // are given, the environment is ignored and its other connections are not involved. With both
    // null, the null environment is passed on.
    if (dbc) return SQLEndTran(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(completion));
    return SQLEndTran(SQL_HANDLE_ENV, env, static_cast<SQLSMALLINT>(completion));
}

VXODBC_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR *in, SQLINTEGER inLength, SQLCHAR *out,
                                             SQLINTEGER capacity, SQLINTEGER *length) {
    return OnDbc(dbc, [&](Dbc *d) {
        std::string text;
        // A null statement text is an error with its own state, so it is tested before the
        // conversion. Catalog names differ: there null is a legal way to leave an argument out.
        if (!in) return d->Error("HY009", "Invalid use of null pointer");
        if (!InputText(in, inLength, &text)) return BadText(d);
        SQLLEN n = 0;
        SQLRETURN rc = NativeSql(d, text, Narrow(out, capacity), &n);
        if (SQL_SUCCEEDED(rc)) Store(length, n);
        return rc;
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR *in, SQLINTEGER inLength, SQLWCHAR *out,
                                              SQLINTEGER capacity, SQLINTEGER *length) {
    return OnDbc(dbc, [&](Dbc *d) {
        std::string text;
        if (!in) return d->Error("HY009", "Invalid use of null pointer");
        if (!InputTextW(in, inLength, &text)) return BadWide(d);
        SQLLEN n = 0;
        // Input and output lengths both count characters here, so the buffer is described by
        // WideChars.
        SQLRETURN rc = NativeSql(d, text, WideChars(out, capacity), &n);
        if (SQL_SUCCEEDED(rc)) Store(length, n);
        return rc;
    });
}

// ---- statements ----------------------------------------------------------------------------------

VXODBC_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        // The order of the tests fixes the state the client sees: 08003 from OnStmt for a closed
        // connection, then HY009 for a null text, then HY090 for a text that cannot be converted.
        // Prepare runs after all of them have passed.
        if (!text) return s->Error("HY009", "Invalid use of null pointer");
        if (!InputText(text, length, &t)) return BadText(s);
        return Prepare(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR *text, SQLINTEGER length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        if (!text) return s->Error("HY009", "Invalid use of null pointer");
        // SQL_NTS is itself negative, so it has to be let through by name. Other negative lengths
        // are caught here, because a failure of InputTextW would be reported as bad UTF-16. The
        // narrow form needs no such test: its failures are HY090 in either case.
        if (length < 0 && length != SQL_NTS) return BadText(s);
        if (!InputTextW(text, length, &t)) return BadWide(s);
        return Prepare(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
    return OnStmt(stmt, [&](Stmt *s) { return Execute(s); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        // The same checks in the same order as in SQLPrepare, so a faulty text gives the same
        // state whichever way it is run.
        if (!text) return s->Error("HY009", "Invalid use of null pointer");
        if (!InputText(text, length, &t)) return BadText(s);
        return ExecDirect(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR *text, SQLINTEGER length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        if (!text) return s->Error("HY009", "Invalid use of null pointer");
        // Keeps a bad length, HY090, apart from bad UTF-16, 22018, as SQLPrepareW does.
        if (length < 0 && length != SQL_NTS) return BadText(s);
        if (!InputTextW(text, length, &t)) return BadWide(s);
        return ExecDirect(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count) {
    return OnStmt(stmt, [&](Stmt *s) { return NumResultCols(s, count); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT *count) {
    return OnStmt(stmt, [&](Stmt *s) { return NumParams(s, count); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR *name,
                                               SQLSMALLINT capacity, SQLSMALLINT *nameLength, SQLSMALLINT *type,
                                               SQLULEN *size, SQLSMALLINT *decimals, SQLSMALLINT *nullable) {
    return OnStmt(stmt, [&](Stmt *s) {
        // The column name is the one text among the results, so the two widths differ in its
        // TextOut and nowhere else.
        return DescribeCol(s, column, Narrow(name, capacity), nameLength, type, size, decimals, nullable);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR *name,
                                                SQLSMALLINT capacity, SQLSMALLINT *nameLength, SQLSMALLINT *type,
                                                SQLULEN *size, SQLSMALLINT *decimals, SQLSMALLINT *nullable) {
    return OnStmt(stmt, [&](Stmt *s) {
        // The capacity of the name counts characters here, while SQLColAttributeW below counts
        // bytes for the same kind of text. The difference comes from ODBC and must be kept.
        return DescribeCol(s, column, WideChars(name, capacity), nameLength, type, size, decimals, nullable);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                                SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT *length,
                                                SQLLEN *number) {
    // Text and number have separate outputs, and which one is filled depends on `field`; both are
    // handed on for ColAttribute to choose.
    return OnStmt(stmt, [&](Stmt *s) { return ColAttribute(s, column, field, Narrow(text, capacity), length, number); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                                 SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT *length,
                                                 SQLLEN *number) {
    return OnStmt(stmt,
                  [&](Stmt *s) { return ColAttribute(s, column, field, WideBytes(text, capacity), length, number); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                           SQLLEN length, SQLLEN *indicator) {
    // Under ODBC's rules the buffer and the indicator are deferred: the client has to keep them
    // alive as long as the column is bound, because a later fetch writes to them. There is no wide
    // twin, as `cType` names the encoding.
    return OnStmt(stmt, [&](Stmt *s) { return BindCol(s, column, cType, buffer, length, indicator); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
    return OnStmt(stmt, [&](Stmt *s) { return Fetch(s); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    return OnStmt(stmt, [&](Stmt *s) { return FetchScroll(s, orientation, offset); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                           SQLLEN length, SQLLEN *indicator) {
    return OnStmt(stmt, [&](Stmt *s) { return GetData(s, column, cType, buffer, length, indicator); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io,
                                                 SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                                                 SQLSMALLINT decimals, SQLPOINTER buffer, SQLLEN length,
                                                 SQLLEN *indicator) {
    return OnStmt(stmt, [&](Stmt *s) {
        // Buffer and indicator are deferred arguments here too: ODBC reads them when the statement
        // is executed, so they must still be valid then.
        return BindParameter(s, number, io, cType, sqlType, size, decimals, buffer, length, indicator);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN *count) {
    return OnStmt(stmt, [&](Stmt *s) { return RowCount(s, count); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
    return OnStmt(stmt, [&](Stmt *s) { return MoreResults(s); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
    return OnStmt(stmt, [&](Stmt *s) { return CloseCursor(s, true); });
}

// Called from another thread while the statement runs: it touches only the
// statement's atomic flag, never the diagnostics the running call writes.
VXODBC_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
    Stmt *s = FindStmt(stmt);
    // The lookup is done by hand because OnStmt would empty the diagnostics and Guarded would
    // store lastReturn, both of which belong to the call running on the other thread.
    if (!s) return SQL_INVALID_HANDLE;
    return Cancel(s);
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER length) {
    // Unlike SetConnectAttr, this takes no width flag, and the wide twin passes the same
    // arguments. An attribute with a text value could not be told apart by encoding, so adding one
    // means adding such a flag.
    return OnStmt(stmt, [&](Stmt *s) { return SetStmtAttr(s, attribute, value, length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length) {
    return OnStmt(stmt, [&](Stmt *s) { return SetStmtAttr(s, attribute, value, length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER capacity, SQLINTEGER *length) {
    return OnStmt(stmt, [&](Stmt *s) { return GetStmtAttr(s, attribute, value, capacity, length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER capacity, SQLINTEGER *length) {
    // The call is the same as in the narrow form: SetStmtAttr and GetStmtAttr get no information
    // on which of the two entry points was used.
    return OnStmt(stmt, [&](Stmt *s) { return GetStmtAttr(s, attribute, value, capacity, length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        // A cursor name is required, so null gives HY009 and does not reach the conversion.
        if (!name) return s->Error("HY009", "Invalid use of null pointer");
        if (!InputText(name, length, &t)) return BadText(s);
        return SetCursorName(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR *name, SQLSMALLINT length) {
    return OnStmt(stmt, [&](Stmt *s) {
        std::string t;
        if (!name) return s->Error("HY009", "Invalid use of null pointer");
        if (!InputTextW(name, length, &t)) return BadWide(s);
        return SetCursorName(s, t);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR *name, SQLSMALLINT capacity,
                                                 SQLSMALLINT *length) {
    // The length pointer is passed on directly, without the Store step that SQLNativeSql uses, so
    // GetCursorName is responsible for it.
    return OnStmt(stmt, [&](Stmt *s) { return GetCursorName(s, Narrow(name, capacity), length); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR *name, SQLSMALLINT capacity,
                                                  SQLSMALLINT *length) {
    // The capacity counts characters, as it does for the column name in SQLDescribeColW.
    return OnStmt(stmt, [&](Stmt *s) { return GetCursorName(s, WideChars(name, capacity), length); });
}

// ---- catalog ---------------------------------------------------------------------------------------

#define VXODBC_CATALOG_NAMES(T) T *c, SQLSMALLINT cl, T *sc, SQLSMALLINT sl, T *t, SQLSMALLINT tl
// Both macros expand to the three text and length pairs shared by the catalog functions: catalog,
// schema and table, in ODBC's order. The first names them for bodies that use them; this one
// leaves them unnamed for functions that ignore them, which avoids unused-parameter warnings.
#define VXODBC_UNNAMED_CATALOG_NAMES(T) T *, SQLSMALLINT, T *, SQLSMALLINT, T *, SQLSMALLINT

VXODBC_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, VXODBC_CATALOG_NAMES(SQLCHAR), SQLCHAR *type,
                                          SQLSMALLINT typeLength) {
    return OnStmt(stmt, [&](Stmt *s) {
        bool ok = true;
        // The four values are catalog, schema, table and table type, in that order. They are of
        // one type, so the compiler would not notice two of them swapped. A null argument is
        // recorded as not present and is not an error.
        CatalogName a = Name(c, cl, &ok), b = Name(sc, sl, &ok), n = Name(t, tl, &ok), k = Name(type, typeLength, &ok);
        if (!ok) return BadText(s);
        return Tables(s, a, b, n, k);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, VXODBC_CATALOG_NAMES(SQLWCHAR), SQLWCHAR *type,
                                           SQLSMALLINT typeLength) {
    return OnStmt(stmt, [&](Stmt *s) {
        bool ok = true;
        CatalogName a = NameW(c, cl, &ok), b = NameW(sc, sl, &ok), n = NameW(t, tl, &ok),
                    k = NameW(type, typeLength, &ok);
        // One flag covers the four conversions, so the client learns that a text was bad but not
        // which one.
        if (!ok) return BadWide(s);
        return Tables(s, a, b, n, k);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, VXODBC_CATALOG_NAMES(SQLCHAR), SQLCHAR *column,
                                           SQLSMALLINT columnLength) {
    return OnStmt(stmt, [&](Stmt *s) {
        bool ok = true;
        // As in SQLTables, except that the fourth value is a column name and not a list of table
        // types.
        CatalogName a = Name(c, cl, &ok), b = Name(sc, sl, &ok), n = Name(t, tl, &ok),
                    k = Name(column, columnLength, &ok);
        if (!ok) return BadText(s);
        return Columns(s, a, b, n, k);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, VXODBC_CATALOG_NAMES(SQLWCHAR), SQLWCHAR *column,
                                            SQLSMALLINT columnLength) {
    return OnStmt(stmt, [&](Stmt *s) {
        bool ok = true;
        CatalogName a = NameW(c, cl, &ok), b = NameW(sc, sl, &ok), n = NameW(t, tl, &ok),
                    k = NameW(column, columnLength, &ok);
        // The flag is tested before Columns is called, so no catalog query starts with a name that
        // was only partly converted.
        if (!ok) return BadWide(s);
        return Columns(s, a, b, n, k);
    });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
    return OnStmt(stmt, [&](Stmt *s) { return GetTypeInfo(s, type); });
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
    // The one argument is a number, so there is nothing to convert and both widths run the same
    // code. The wide name exists so that a driver manager looking for it finds it.
    return OnStmt(stmt, [&](Stmt *s) { return GetTypeInfo(s, type); });
}

// The catalog functions whose answer is always empty: files have no keys,
// indexes, procedures or privileges.
#define VXODBC_EMPTY_CATALOG(NAME, WHICH, ...)                                                          \
    VXODBC_EXPORT SQLRETURN SQL_API NAME(SQLHSTMT stmt, __VA_ARGS__) {                                   \
        return OnStmt(stmt, [&](Stmt *s) { return EmptyCatalogResult(s, EmptyCatalog::WHICH); });        \
    }

// The first argument is the exported name, the second the EmptyCatalog member that tells
// EmptyCatalogResult which function is meant, and the rest the parameter types after the statement
// handle. These must match ODBC's prototype, including the leading number of SQLSpecialColumns and
// the second table of SQLForeignKeys. The parameters are unnamed, so the texts are not even
// converted, and a bad length in them goes unreported.
VXODBC_EMPTY_CATALOG(SQLStatistics, Statistics, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR), SQLUSMALLINT, SQLUSMALLINT)
VXODBC_EMPTY_CATALOG(SQLStatisticsW, Statistics, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR), SQLUSMALLINT, SQLUSMALLINT)
VXODBC_EMPTY_CATALOG(SQLPrimaryKeys, PrimaryKeys, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR))
VXODBC_EMPTY_CATALOG(SQLPrimaryKeysW, PrimaryKeys, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR))
VXODBC_EMPTY_CATALOG(SQLForeignKeys, ForeignKeys, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR), SQLCHAR *, SQLSMALLINT, SQLCHAR *,
                     SQLSMALLINT, SQLCHAR *, SQLSMALLINT)
VXODBC_EMPTY_CATALOG(SQLForeignKeysW, ForeignKeys, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR), SQLWCHAR *, SQLSMALLINT,
                     SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT)
VXODBC_EMPTY_CATALOG(SQLSpecialColumns, SpecialColumns, SQLUSMALLINT, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR), SQLUSMALLINT,
                     SQLUSMALLINT)
VXODBC_EMPTY_CATALOG(SQLSpecialColumnsW, SpecialColumns, SQLUSMALLINT, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR),
                     SQLUSMALLINT, SQLUSMALLINT)
VXODBC_EMPTY_CATALOG(SQLProcedures, Procedures, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR))
VXODBC_EMPTY_CATALOG(SQLProceduresW, Procedures, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR))
VXODBC_EMPTY_CATALOG(SQLProcedureColumns, ProcedureColumns, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR), SQLCHAR *, SQLSMALLINT)
VXODBC_EMPTY_CATALOG(SQLProcedureColumnsW, ProcedureColumns, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR), SQLWCHAR *,
                     SQLSMALLINT)
VXODBC_EMPTY_CATALOG(SQLTablePrivileges, TablePrivileges, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR))
VXODBC_EMPTY_CATALOG(SQLTablePrivilegesW, TablePrivileges, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR))
VXODBC_EMPTY_CATALOG(SQLColumnPrivileges, ColumnPrivileges, VXODBC_UNNAMED_CATALOG_NAMES(SQLCHAR), SQLCHAR *, SQLSMALLINT)
VXODBC_EMPTY_CATALOG(SQLColumnPrivilegesW, ColumnPrivileges, VXODBC_UNNAMED_CATALOG_NAMES(SQLWCHAR), SQLWCHAR *,
                     SQLSMALLINT)

// ---- diagnostics -----------------------------------------------------------------------------------

VXODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                              SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                                              SQLSMALLINT capacity, SQLSMALLINT *length) {
    // The diagnostic functions avoid OnEnv, OnDbc and OnStmt, which would empty the list before it
    // could be read. That leaves exceptions to be caught here, and an allocation failure becomes
    // SQL_ERROR without a record.
    try {
        return DiagRec(type, handle, record, state, native, message, capacity, length, false);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                               SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *message,
                                               SQLSMALLINT capacity, SQLSMALLINT *length) {
    try {
        // `true` selects UTF-16 for both the state and the message, with the capacity and the
        // length in characters.
        return DiagRec(type, handle, record, state, native, message, capacity, length, true);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                                SQLSMALLINT *length) {
    try {
        // `info` has no fixed type: a text or a number of the field's own size is written to it.
        // For numeric fields neither the capacity nor the client's length is used.
        return DiagField(type, handle, record, field, info, capacity, length, false);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                 SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                                 SQLSMALLINT *length) {
    try {
        // Here the capacity and the length of a text count bytes, in contrast to SQLGetDiagRecW,
        // where they count characters.
        return DiagField(type, handle, record, field, info, capacity, length, true);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *state,
                                         SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT capacity,
                                         SQLSMALLINT *length) {
    try {
        // Unlike SQLGetDiagRec, this consumes what it reads, so the two should not be mixed in one
        // loop: after one SQLError, the former record 2 is record 1.
        return ErrorRec(env, dbc, stmt, state, native, message, capacity, length, false);
    } catch (...) {
        return SQL_ERROR;
    }
}

VXODBC_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR *state,
                                          SQLINTEGER *native, SQLWCHAR *message, SQLSMALLINT capacity,
                                          SQLSMALLINT *length) {
    try {
        // The same walk with UTF-16 output; it shares the list with the narrow form, so a record
        // taken by either is gone for both.
        return ErrorRec(env, dbc, stmt, state, native, message, capacity, length, true);
    } catch (...) {
        return SQL_ERROR;
    }
}
