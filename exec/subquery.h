// Subqueries: preparing them before the expression that uses them runs, and
// answering IN, ANY, ALL and scalar comparisons against their results.
//
// A subquery is a statement of its own (parent set). Before the WHERE or
// HAVING program of a statement runs, PrepareSubqueries resets every
// subquery compared by value, computes its groups and aggregates, and sorts
// its result on its first column (ORDER BY 1). The evaluator then asks
// SearchSubquery, which positions the sorted subquery instead of scanning
// it: IN and = ANY by bisection (about log2 of its row count positionings),
// the other ANY and ALL comparisons by looking at its first or last row. A
// correlated subquery (one that reads the current row of a statement around
// it) is prepared again for every row of that statement: through its
// refresh hook the evaluator has the subqueries of that statement's filter
// prepared before it runs OP_SUBQUERY there (those that read neither its row
// nor one around it are sorted only once per execution). EXISTS needs no sort: FirstSubqueryRow
// positions its first row.
//
// Comparison of the tested value x with a subquery value v (first result
// column): character values as the evaluator compares texts (blank-padded,
// byte order or the locale's collation, the same order the sort used),
// numbers and dates as doubles. A null v is ordered before every value, as
// in the sort. Conditions follow SQL over the values that are not null:
//   IN, = ANY     some v = x            (bisection)
//   op ANY        x op min or x op max (first or last row not null)
//   op ALL        x op v for every v: true for no rows, false when a null is
//                 among them; <> ALL is NOT IN, = ALL first = last = x
//
// Errors: those of positioning, grouping and sorting the subquery, and
// MSG_EVAL_STACK_OVERFLOW for a character value beyond 512 bytes.
#pragma once

#include <cstdint>

#include "expr/program.h"
#include "storage/statement.h"

namespace vx {

// Prepares the subqueries of the statement's HAVING program (when it has a
// GROUP BY list and SF_GROUPING is clear) or of its WHERE program.
void PrepareSubqueries(Statement &s);

// 0 when the condition holds for x against subquery q, else 1. `kind` is
// OP_IN_LIST, OP_ANY or OP_ALL; `comparison` OP_GT .. OP_NE (ignored for
// OP_IN_LIST). A scalar comparison is searched as OP_ANY with its comparison.
int SearchSubquery(Statement &q, const Value &x, uint8_t kind, uint8_t comparison);

// Whether q, or a subquery inside it, reads the current row of a statement
// around q (q is correlated).
bool ReadsEnclosingRow(const Statement &q);

// Executes a subquery (groups, aggregates) when it is due and positions its
// first row: true when it has one. For EXISTS.
bool FirstSubqueryRow(Statement &q);

// Starts a new execution: a correlated statement re-sorts a subquery that
// does not depend on its rows only once per execution, and join indexes are
// built again (exec/join_index.h). The driver calls it before it executes
// a statement.
void StartExecution();

// Installs FirstSubqueryRow, the correlated refresh and SearchSubquery as
// the evaluator's subquery hooks (expr/subquery_hooks.h), keeping the
// parser's. The library calls it once when it loads.
void InstallSubqueryRunner();

}  // namespace vx
