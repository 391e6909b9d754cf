// Bad input at the ODBC interface: null, freed and wrong kinds of handles,
// buffers too small, invalid lengths and attribute values, calls out of
// order. Each gets the standard answer; none may crash (these run under
// the sanitizers too).
#include <cstring>
#include <functional>

#include "odbc_util.h"

namespace odbctest {
namespace {

using HandleTest = OdbcTest;

// Every function that takes a handle, called with `h` as that handle.
std::vector<std::pair<const char *, std::function<SQLRETURN(SQLHANDLE)>>> CallsWith() {
    // The arguments are static because the lambdas run after this function has returned; static
    // locals also need no capture. They are valid arguments for the most part, so that the handle
    // is what a call gets refused for.
    static SQLCHAR text[] = "SELECT ID FROM PEOPLE.CSV";
    static SQLWCHAR wide[] = {'S', 0};
    static char buffer[64];
    static SQLLEN length;
    static SQLSMALLINT small;
    static SQLINTEGER integer;
    static SQLULEN size;
    // Each entry pairs the name used in failure messages with a call that fixes the other
    // arguments. The name also sorts the entry by kind in HandlesOfTheWrongKindAreInvalid, so a
    // new statement function must be added to the list there too.
    return {
        {"SQLExecDirect", [](SQLHANDLE h) { return SQLExecDirect(h, text, SQL_NTS); }},
        {"SQLExecDirectW", [](SQLHANDLE h) { return SQLExecDirectW(h, wide, SQL_NTS); }},
        {"SQLPrepare", [](SQLHANDLE h) { return SQLPrepare(h, text, SQL_NTS); }},
        {"SQLExecute", [](SQLHANDLE h) { return SQLExecute(h); }},
        {"SQLFetch", [](SQLHANDLE h) { return SQLFetch(h); }},
        {"SQLFetchScroll", [](SQLHANDLE h) { return SQLFetchScroll(h, SQL_FETCH_NEXT, 0); }},
        {"SQLGetData", [](SQLHANDLE h) { return SQLGetData(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length); }},
        {"SQLBindCol", [](SQLHANDLE h) { return SQLBindCol(h, 1, SQL_C_CHAR, buffer, sizeof buffer, &length); }},
        {"SQLNumResultCols", [](SQLHANDLE h) { return SQLNumResultCols(h, &small); }},
        {"SQLDescribeCol",
         [](SQLHANDLE h) {
             // One variable can take several outputs, since the tests look only at the return
             // code.
             return SQLDescribeCol(h, 1, reinterpret_cast<SQLCHAR *>(buffer), sizeof buffer, &small, &small, &size,
                                   &small, &small);
         }},
        {"SQLColAttribute", [](SQLHANDLE h) { return SQLColAttribute(h, 1, SQL_DESC_NAME, buffer, 64, &small, &length); }},
        {"SQLRowCount", [](SQLHANDLE h) { return SQLRowCount(h, &length); }},
        {"SQLNumParams", [](SQLHANDLE h) { return SQLNumParams(h, &small); }},
        {"SQLCloseCursor", [](SQLHANDLE h) { return SQLCloseCursor(h); }},
        {"SQLCancel", [](SQLHANDLE h) { return SQLCancel(h); }},
        {"SQLMoreResults", [](SQLHANDLE h) { return SQLMoreResults(h); }},
        {"SQLFreeStmt", [](SQLHANDLE h) { return SQLFreeStmt(h, SQL_CLOSE); }},
        {"SQLTables", [](SQLHANDLE h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLColumns", [](SQLHANDLE h) { return SQLColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLGetTypeInfo", [](SQLHANDLE h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); }},
        {"SQLSetStmtAttr", [](SQLHANDLE h) { return SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, nullptr, 0); }},
        {"SQLGetStmtAttr", [](SQLHANDLE h) { return SQLGetStmtAttr(h, SQL_ATTR_MAX_ROWS, &size, 0, &integer); }},
        {"SQLGetInfo", [](SQLHANDLE h) { return SQLGetInfo(h, SQL_DBMS_NAME, buffer, sizeof buffer, &small); }},
        {"SQLGetConnectAttr",
         [](SQLHANDLE h) { return SQLGetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, &integer, 0, &integer); }},
        {"SQLSetConnectAttr", [](SQLHANDLE h) { return SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, nullptr, 0); }},
        {"SQLGetFunctions", [](SQLHANDLE h) { return SQLGetFunctions(h, SQL_API_SQLFETCH, reinterpret_cast<SQLUSMALLINT *>(&small)); }},
        {"SQLDisconnect", [](SQLHANDLE h) { return SQLDisconnect(h); }},
        {"SQLNativeSql",
         [](SQLHANDLE h) { return SQLNativeSql(h, text, SQL_NTS, reinterpret_cast<SQLCHAR *>(buffer), 64, &integer); }},
        {"SQLSetEnvAttr", [](SQLHANDLE h) { return SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, nullptr, 0); }},
        {"SQLGetEnvAttr", [](SQLHANDLE h) { return SQLGetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &integer, 0, &integer); }},
    };
}

TEST_F(HandleTest, NullAndForeignHandlesAreInvalid) {
    // A readable address that was never returned by SQLAllocHandle; the driver has to tell it from
    // a real handle.
    int local = 0;
    for (const auto &[name, call] : CallsWith()) {
        EXPECT_EQ(call(nullptr), SQL_INVALID_HANDLE) << name << " with a null handle";
        EXPECT_EQ(call(&local), SQL_INVALID_HANDLE) << name << " with a pointer that is no handle";
    }
    // These functions are not in the table because they take a handle type or several handles.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, &local), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    // SQLError looks at a statement, a connection and an environment; with the three null there is
    // nothing to ask.
    EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(HandleTest, HandlesOfTheWrongKindAreInvalid) {
    // Statement functions given the environment or the connection, and the
    // other way round: every one answers SQL_INVALID_HANDLE.
    const std::vector<std::string> statementCalls = {
        "SQLExecDirect", "SQLExecDirectW", "SQLPrepare", "SQLExecute", "SQLFetch", "SQLFetchScroll", "SQLGetData",
        "SQLBindCol", "SQLNumResultCols", "SQLDescribeCol", "SQLColAttribute", "SQLRowCount", "SQLNumParams",
        "SQLCloseCursor", "SQLCancel", "SQLMoreResults", "SQLFreeStmt", "SQLTables", "SQLColumns", "SQLGetTypeInfo",
        "SQLSetStmtAttr", "SQLGetStmtAttr"};
    // Each function is classed by its name as one for statements, for the environment or, if
    // neither fits, for connections, and is then given the kinds it does not accept.
    for (const auto &[name, call] : CallsWith()) {
        bool onStatement = std::find(statementCalls.begin(), statementCalls.end(), name) != statementCalls.end();
        // Matches SQLSetEnvAttr and SQLGetEnvAttr, the two entries that take the environment.
        bool onEnvironment = std::string(name).find("Env") != std::string::npos;
        if (!onStatement) {
            EXPECT_EQ(call(stmt), SQL_INVALID_HANDLE) << name << " with a statement";
        }
        if (!onEnvironment) {
            EXPECT_EQ(call(env), SQL_INVALID_HANDLE) << name << " with the environment";
        }
        // Connection functions are left out here because `dbc` is right for them: SQLDisconnect
        // would really disconnect and free `stmt` for the calls that follow.
        if (onStatement || onEnvironment) {
            EXPECT_EQ(call(dbc), SQL_INVALID_HANDLE) << name << " with the connection";
        }
    }
    // The type argument has to agree with the handle, even when the handle itself is live.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, stmt, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    // A handle type that does not exist counts as an invalid handle here, whereas SQLAllocHandle
    // answers an unknown type with SQL_ERROR.
    EXPECT_EQ(SQLGetDiagRec(99, stmt, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(HandleTest, FreedHandlesAreInvalid) {
    // A second statement, so that the fixture's own stays alive for the disconnect below.
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(second, (SQLCHAR *)"SELECT ID FROM PEOPLE.CSV", SQL_NTS), SQL_SUCCESS);
    // The result is still open; freeing the statement does not require closing it first.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    // The pointer keeps its old value, so both this call and the second free must recognise that
    // the handle is gone.
    EXPECT_EQ(SQLFetch(second), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_INVALID_HANDLE);
    // Disconnecting frees the connection's statements.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Nobody freed `stmt` directly; it went with the connection.
    EXPECT_EQ(SQLFetch(stmt), SQL_INVALID_HANDLE);
    // Cleared so that the dead handle is not used again.
    stmt = nullptr;
    // The connection handle survives its disconnect, so this is an ordinary error with a state,
    // 08003, and not an invalid handle.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
}

// Goes down the chain from environment to connection to statement, trying each step too early
// before doing it properly.
TEST_F(HandleTest, AllocationNeedsItsOrder) {
    // A fresh environment, because the fixture's already has its version set and a connection
    // below it.
    SQLHENV e = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &e), SQL_SUCCESS);
    SQLHDBC d = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, e, &d), SQL_ERROR);  // no ODBC version yet
    // No connection handle was made, so the error is found on the parent that was passed in.
    EXPECT_EQ(State(SQL_HANDLE_ENV, e), "HY010");
    ASSERT_EQ(SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    // With the version set, the only thing wrong is the missing place for the new handle, hence
    // HY009.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, e, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, e), "HY009");
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, e, &d), SQL_SUCCESS);
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, d, &s), SQL_ERROR);  // not connected
    // Again the parent holds the error; 08003 says that the connection is not open.
    EXPECT_EQ(State(SQL_HANDLE_DBC, d), "08003");
    // A parent cannot be freed before its children; the same call succeeds at the end, once the
    // connection is gone.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, e), SQL_ERROR);  // a connection remains
    EXPECT_EQ(SQLAllocHandle(42, e, &s), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, d), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, e), SQL_SUCCESS);
}

TEST_F(HandleTest, SmallBuffersAreCutAndSaySo) {
    // Four bytes take three characters and the terminator, so the name comes back as "ZOR", while
    // the length still reports the full 7. A caller can compare the two and ask again with a
    // larger buffer.
    char name[4];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "ZOR");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    // Without a buffer nothing is cut, so this is plain success and not a warning.
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, nullptr, 0, &length), SQL_SUCCESS);  // the length alone
    EXPECT_EQ(length, 7);
    SQLWCHAR wide[4];
    // Here the size is in bytes: four units are 8 bytes, room for three characters and a
    // terminator. The full length is 7 characters of 2 bytes, or 14.
    ASSERT_EQ(SQLGetInfoW(dbc, SQL_DBMS_NAME, wide, sizeof wide, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 14);  // bytes
    EXPECT_EQ(wide[3], 0);
    // A negative size is an error even though the pointer is good.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, -1, &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");

    ASSERT_EQ(Exec("SELECT NAME FROM PEOPLE.CSV"), SQL_SUCCESS);
    // Three bytes hold "NA" and the terminator, and the length still says 4 for NAME. The other
    // outputs may be null.
    SQLCHAR column[3];
    SQLSMALLINT columnLength = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, 1, column, sizeof column, &columnLength, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(column), "NA");
    EXPECT_EQ(columnLength, 4);

    // A diagnostic message cut to its buffer.
    ASSERT_EQ(Exec("SELECT NOPE FROM PEOPLE.CSV"), SQL_ERROR);
    // Ten bytes leave room for nine characters of the message; the reported length is that of the
    // whole text.
    SQLCHAR state[6], message[10];
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &messageLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::strlen(reinterpret_cast<char *>(message)), 9u);
    EXPECT_GT(messageLength, 9);
    // Records are numbered from 1, so 0 is an error, as is a negative size. Record 2 gives no
    // data, which also shows that the cut message above added no record of its own.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 0, state, &native, message, sizeof message, &messageLength),
              SQL_ERROR);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, -1, &messageLength), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 2, state, &native, message, sizeof message, &messageLength),
              SQL_NO_DATA);
}

// Invalid attribute values and identifiers: each call and its SQLSTATE.
TEST_F(HandleTest, InvalidAttributesAndArguments) {
    // Leaves a cursor open with no row fetched. Several cases depend on that: changing the cursor
    // type is refused with 24000, and so is SQLGetData before the first fetch.
    ASSERT_EQ(Exec("SELECT ID FROM PEOPLE.CSV"), SQL_SUCCESS);
    char buffer[16];
    SQLLEN indicator = 0;
    // The cases run in order on the same handles, and a refused call must not change them: the
    // fetch after the loop needs the cursor still open.
    const struct {
        const char *what;
        // Captures by reference, so a call uses the fixture's handles and the local buffer at the
        // moment it runs.
        std::function<SQLRETURN()> call;
        // Says which handle the call was made on, and so where its diagnostic is read.
        SQLSMALLINT type;
        const char *state;
    } cases[] = {
        {"ODBC version 7", [&] { return SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(7), 0); },
         SQL_HANDLE_ENV, "HY024"},
        {"unknown environment attribute", [&] { return SQLSetEnvAttr(env, 4242, nullptr, 0); }, SQL_HANDLE_ENV, "HY092"},
        {"autocommit 5", [&] { return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(5), 0); },
         SQL_HANDLE_DBC, "HY024"},
        {"unknown connection attribute", [&] { return SQLSetConnectAttr(dbc, 4242, nullptr, 0); }, SQL_HANDLE_DBC,
         "HY092"},
        {"unknown information type", [&] { return SQLGetInfo(dbc, 4242, buffer, sizeof buffer, nullptr); },
         SQL_HANDLE_DBC, "HY096"},
        {"cursor type 9", [&] { return SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(9), 0); },
         SQL_HANDLE_STMT, "24000"},  // the cursor is open
        {"row array size 0",
         [&] { return SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0); },
         SQL_HANDLE_STMT, "HY024"},
        {"unknown statement attribute", [&] { return SQLSetStmtAttr(stmt, 4242, nullptr, 0); }, SQL_HANDLE_STMT,
         "HY092"},
        {"fetch orientation 99", [&] { return SQLFetchScroll(stmt, 99, 0); }, SQL_HANDLE_STMT, "HY106"},
        {"column 0", [&] { return SQLGetData(stmt, 0, SQL_C_CHAR, buffer, sizeof buffer, &indicator); },
         SQL_HANDLE_STMT, "24000"},  // no row yet
        {"column past the end", [&] { return SQLBindCol(stmt, 0, SQL_C_CHAR, buffer, sizeof buffer, &indicator); },
         SQL_HANDLE_STMT, "07009"},
        {"negative buffer length", [&] { return SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, -5, &indicator); },
         SQL_HANDLE_STMT, "HY090"},
        {"unknown column field", [&] { return SQLColAttribute(stmt, 1, 4242, buffer, sizeof buffer, nullptr, nullptr); },
         SQL_HANDLE_STMT, "HY091"},
        {"descriptor index 9", [&] { return SQLColAttribute(stmt, 9, SQL_DESC_NAME, buffer, sizeof buffer, nullptr, nullptr); },
         SQL_HANDLE_STMT, "07009"},
        {"free option 77", [&] { return SQLFreeStmt(stmt, 77); }, SQL_HANDLE_STMT, "HY092"},
        {"output parameter",
         [&] {
             // Only the direction is at fault here: an output parameter is refused with HY105.
             return SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, buffer, 1, &indicator);
         },
         SQL_HANDLE_STMT, "HY105"},
        {"negative text length", [&] { return SQLPrepare(stmt, (SQLCHAR *)"SELECT", -7); }, SQL_HANDLE_STMT, "HY090"},
        {"transaction operation 9", [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc, 9); }, SQL_HANDLE_DBC, "HY012"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), SQL_ERROR) << c.what;
        // Turns the type into the fixture's handle of that kind.
        SQLHANDLE h = c.type == SQL_HANDLE_ENV ? env : c.type == SQL_HANDLE_DBC ? dbc : stmt;
        EXPECT_EQ(State(c.type, h), c.state) << c.what;
    }
    // With a row present, column 0 is judged by its number and gives 07009, where the same call in
    // the table gave 24000 for lack of a row.
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 0, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_ERROR);
    EXPECT_EQ(StmtState(), "07009");
    // A valid column now, so the negative size is what gets refused.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, -1, &indicator), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY090");
    // The cursor must be closed before the statement can execute again; otherwise the null text
    // would not be the only reason to fail.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY009");
}

TEST_F(HandleTest, CallsOutOfOrder) {
    SQLSMALLINT count = 0;
    // Nothing has been prepared or executed on this statement, so asking for its columns or
    // executing it is a sequence error, HY010.
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY010");
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY010");
    // Fetching without a result is reported as a missing cursor, 24000, and not as a sequence
    // error.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "24000");
    // The fixture has already connected `dbc`, so even its own connection string is refused.
    EXPECT_EQ(Connect(dbc, ConnectionString()), SQL_ERROR);  // already connected
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08002");
    // Never connected, so it can be freed at once, while `dbc` must be disconnected first.
    SQLHDBC other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);  // still connected
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, other), SQL_SUCCESS);
}

// Unlike SQLGetDiagRec, which takes a record number and leaves the record in place, SQLError
// removes what it returns.
TEST_F(HandleTest, SqlErrorTakesTheOldestRecord) {
    ASSERT_EQ(Exec("SELECT NOPE FROM PEOPLE.CSV"), SQL_ERROR);
    SQLCHAR state[6], message[256];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The three handles are given together, and the record found is the one on the statement.
    ASSERT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "42S22");
    EXPECT_EQ(native, 3903);
    // The failed query left a single record, so the second call finds none.
    EXPECT_EQ(SQLError(env, dbc, stmt, state, &native, message, sizeof message, &length), SQL_NO_DATA);
}

}  // namespace
}  // namespace odbctest
