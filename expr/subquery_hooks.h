// The seams between the expression engine and the parts above it that
// handle subqueries.
//
// The compiler meets subqueries (EXISTS (SELECT ...), x IN (SELECT ...),
// x > ANY (SELECT ...), x = (SELECT ...)) and must have them parsed into
// statements of their own; the evaluator must position them, search their
// results and refresh correlated ones. Those routines belong to the SELECT
// parser (sql/select_parser.h InstallSubqueryParser) and to the query
// execution (exec/subquery.h InstallSubqueryRunner), which sit above this
// folder: the library installs them once when it loads (LibMain), and tests
// put stand-ins here. A missing hook is an internal error, never a skipped
// step: compiling or running a subquery without its hook raises
// MSG_SQL_SYNTAX with the argument "SELECT". Only the ending of subqueries
// while an error unwinds, which must not raise, passes over a missing ender
// (no subquery can have been parsed without the parser's hooks).
#pragma once

#include <cstdint>

#include "expr/program.h"
#include "storage/statement.h"

namespace vx {

// Parses the zero-terminated text of one SELECT (starting at the word
// SELECT) as a subquery of `enclosing`, on `enclosing`'s connection, and
// returns the new statement (its `parent` set to `enclosing`, continuing the
// numbering of `enclosing`'s bind parameters in the same array). Raises on
// any error, having ended whatever it built.
using SubqueryParser = Statement *(*)(char *text, Statement *enclosing);
// Ends a statement (and its UNION members and subqueries) as DBENDSTMT does.
using StatementEnder = void (*)(Statement *statement);

// Positions a subquery at its first row; true when it has one.
using SubqueryFirstRow = bool (*)(Statement *subquery);
// Refreshes the correlated subqueries of a statement for its current row.
using CorrelatedRefresher = void (*)(Statement *statement);
// Searches a subquery's result for the tested value: `kind` is OP_IN_LIST,
// OP_ANY or OP_ALL, `comparison` the comparison opcode (17 to 22) for OP_ANY
// and OP_ALL. Returns 0 when the search succeeds.
using SubquerySearch = int (*)(Statement *subquery, const Value &tested, uint8_t kind,
                               uint8_t comparison);

// The value of a subquery used as a value (its first column in its only
// row), as EvaluateExpressionTag gives it: no row is 0 with the tag VS_NULL;
// more than one row raises MSG_SUBQUERY_ROWS. `output` holds
// kResultBufferSize bytes.
using SubqueryValue = int16_t (*)(Statement *subquery, void *output, uint8_t &tag);

struct SubqueryHooks {
    SubqueryParser parse = nullptr;
    StatementEnder end = nullptr;
    SubqueryFirstRow firstRow = nullptr;
    CorrelatedRefresher refresh = nullptr;
    SubquerySearch search = nullptr;
    SubqueryValue value = nullptr;
};

// Installs the hooks, replacing all of them (a null member unsets that seam).
void SetSubqueryHooks(const SubqueryHooks &hooks);
const SubqueryHooks &TheSubqueryHooks();

}  // namespace vx
