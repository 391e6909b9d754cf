// The ODBC functions in one form for the narrow and the wide entry points.
//
// api.cpp holds the exported SQL* functions: it finds the handle, clears its
// diagnostics, converts the client's texts (UTF-8 or UTF-16) to UTF-8 and
// calls these; text results go out through a TextOut (convert.h). Each
// returns an ODBC return code and records its diagnostics on the handle.
#pragma once

#include <string>

#include "odbc/convert.h"
#include "odbc/handles.h"

namespace vxodbc {

// ---- environments and connections (connection.cpp) ------------------------------------

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output);
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN SetEnvAttr(Env *e, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN GetEnvAttr(Env *e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER *length);

// SQLConnect: the DSN's keys from the ODBC configuration.
SQLRETURN Connect(Dbc *d, const std::string &dsn);
// SQLDriverConnect without prompting; the completed string goes to `out`.
SQLRETURN DriverConnect(Dbc *d, const std::string &connection, const TextOut &out, SQLLEN *outLength,
                        SQLUSMALLINT completion);
SQLRETURN Disconnect(Dbc *d);
SQLRETURN SetConnectAttr(Dbc *d, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide);
SQLRETURN GetConnectAttr(Dbc *d, SQLINTEGER attribute, SQLPOINTER value, const TextOut &text, SQLLEN *length);
SQLRETURN GetInfo(Dbc *d, SQLUSMALLINT type, SQLPOINTER value, const TextOut &text, SQLSMALLINT *length);
SQLRETURN GetFunctions(Dbc *d, SQLUSMALLINT function, SQLUSMALLINT *supported);
SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN NativeSql(Dbc *d, const std::string &text, const TextOut &out, SQLLEN *length);

// Runs a DBPREPARE for `d`, in its directory when it has one. On failure
// the driver's errors (or the directory's) are on `h`.
SQLRETURN PrepareOnDriver(Dbc *d, const std::string &ansiText, Statement **result, Handle *h);

// ---- statements (statement.cpp) ---------------------------------------------------------

// The result columns of a driver statement, as ODBC describes them.
SQLRETURN DescribeDriverStatement(Dbc *d, Statement *st, std::vector<ColumnInfo> *columns, Handle *h);

SQLRETURN Prepare(Stmt *s, const std::string &text);
SQLRETURN Execute(Stmt *s);
SQLRETURN ExecDirect(Stmt *s, const std::string &text);
SQLRETURN NumResultCols(Stmt *s, SQLSMALLINT *count);
SQLRETURN DescribeCol(Stmt *s, SQLUSMALLINT column, const TextOut &name, SQLSMALLINT *nameLength,
                      SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *decimals, SQLSMALLINT *nullable);
SQLRETURN ColAttribute(Stmt *s, SQLUSMALLINT column, SQLUSMALLINT field, const TextOut &text,
                       SQLSMALLINT *length, SQLLEN *number);
SQLRETURN BindCol(Stmt *s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN length,
                  SQLLEN *indicator);
SQLRETURN Fetch(Stmt *s);
SQLRETURN FetchScroll(Stmt *s, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN GetData(Stmt *s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN length,
                  SQLLEN *indicator);
SQLRETURN BindParameter(Stmt *s, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                        SQLULEN size, SQLSMALLINT decimals, SQLPOINTER buffer, SQLLEN length,
                        SQLLEN *indicator);
SQLRETURN NumParams(Stmt *s, SQLSMALLINT *count);
SQLRETURN RowCount(Stmt *s, SQLLEN *count);
SQLRETURN MoreResults(Stmt *s);
SQLRETURN CloseCursor(Stmt *s, bool mustBeOpen);
SQLRETURN FreeStmt(Stmt *s, SQLUSMALLINT option);
SQLRETURN Cancel(Stmt *s);
SQLRETURN SetStmtAttr(Stmt *s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN GetStmtAttr(Stmt *s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER *length);
SQLRETURN SetCursorName(Stmt *s, const std::string &name);
SQLRETURN GetCursorName(Stmt *s, const TextOut &out, SQLSMALLINT *length);

// Ends the driver statement and the result; keeps the prepared text.
void DropResult(Stmt *s);
// Makes `result` the statement's result (catalog functions).
SQLRETURN SetLocalResult(Stmt *s, std::unique_ptr<LocalResult> result);

// ---- catalog (catalog.cpp) ---------------------------------------------------------------

// Arguments of the catalog functions, UTF-8; `present` false for a null pointer.
struct CatalogName {
    std::string text;
    bool present = false;
};
SQLRETURN Tables(Stmt *s, const CatalogName &catalog, const CatalogName &schema, const CatalogName &table,
                 const CatalogName &type);
SQLRETURN Columns(Stmt *s, const CatalogName &catalog, const CatalogName &schema, const CatalogName &table,
                  const CatalogName &column);
SQLRETURN GetTypeInfo(Stmt *s, SQLSMALLINT type);
// The catalog functions that answer an empty result of their columns.
enum class EmptyCatalog { Statistics, PrimaryKeys, ForeignKeys, SpecialColumns, Procedures, ProcedureColumns,
                          TablePrivileges, ColumnPrivileges };
SQLRETURN EmptyCatalogResult(Stmt *s, EmptyCatalog which);

// ---- diagnostics (api.cpp) ---------------------------------------------------------------

SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, const TextOut &state,
                     SQLINTEGER *native, const TextOut &message, SQLSMALLINT *length);

}  // namespace vxodbc
