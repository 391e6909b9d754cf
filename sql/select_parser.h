// The SELECT parser: one statement text into a Statement.
//
// ParseSelect reads
//
//   SELECT [ALL | DISTINCT] item {, item} FROM tableref {, tableref}
//          { WHERE cond | GROUP BY list | HAVING cond | ORDER BY list }
//          [ UNION [ALL] SELECT ... ]...
//
// where the four clauses come in any order, each at most once, and an
// ORDER BY after the last UNION member belongs to the whole chain (it is
// kept in the first statement). Clause keywords, the commas of the select
// list and FROM count only outside parentheses, so a subquery in parentheses
// has clauses of its own.
//
// It opens every table of the FROM list, builds one result column per
// select-list item (a `*` or `q.*` item gives one column per field),
// compiles the computed items, WHERE and HAVING, keeps the GROUP BY and
// ORDER BY texts, checks them (sql/sort_keys.h CheckSortKeys), parses
// the UNION members by calling itself and reconciles their columns, marks
// the outer-joined tables, and creates the connection's row-store file on
// first use. Nothing is read from the tables beyond what opening them needs.
//
// Ownership: the new Statement lives in a Pool of its own, and so does
// every UNION member and subquery; members and subqueries are ended with
// the statement that introduced them (EndParsedStatement). On any error the
// statement being built is ended before the error is raised again, so no
// half-built statement survives; the containing statement is not touched.
//
// The text is written to: a subquery's closing parenthesis is overwritten
// with the end of the text while the subquery is parsed. Callers hand in a
// private, writable copy.
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

struct ExprProgram;

// How a statement was introduced.
enum UnionKind : uint8_t {
    UNION_KIND_NONE = 0,      // a statement of its own, or a subquery
    UNION_KIND_DISTINCT = 1,  // a member after UNION
    UNION_KIND_ALL = 2,       // a member after UNION ALL
};

// Parses the statement that begins at `cursor` (on its word SELECT) for
// connection `c`. `containing` is the enclosing statement of a subquery, or
// the statement before a UNION member, or null. For a UNION member the
// cursor is handed back where the member's text ends (on the ORDER keyword
// of the chain, or at the end of the text); otherwise it is not changed.
// Raises on every error, after ending what it built.
Statement *ParseSelect(Connection *c, char *&cursor, UnionKind unionKind, Statement *containing);

// Parses the zero-terminated text of one SELECT as a subquery of
// `enclosing` (the compiler's subquery hook, expr/subquery_hooks.h).
// Subqueries nest at most 25 deep: deeper raises MSG_NESTING_TOO_DEEP.
Statement *ParseSubquery(char *text, Statement *enclosing);

// Installs ParseSubquery and EndParsedStatement as the compiler's subquery
// hooks, keeping the others. The library calls it once when it loads.
void InstallSubqueryParser();

// Reads one token (statement mode) and raises MSG_MISSING_CLAUSE with
// `word` when the token is not that word.
void ExpectWord(const char *word, char *&cursor);

// Whether `table` is the optional side of an outer-join comparison of
// `program`: a field of it feeds the operand an outer-join marker tests.
bool IsOuterJoinedTable(const ExprProgram *program, const TableDef *table);

// Ends a statement made by ParseSelect: its subqueries (found in its
// programs), its UNION members, its open tables, its row-store chunks, its
// group and union-result files; then destroys its pool. The entry points'
// EndStatement does this after taking the statement out of its connection.
void EndParsedStatement(Statement *s);

}  // namespace vx
