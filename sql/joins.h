// JOIN ... ON in a FROM list, read as a comma join.
//
//     a [INNER] JOIN b ON condition        a, b   WHERE (condition)
//     a LEFT [OUTER] JOIN b ON x = y       a, b   WHERE (x *= y)    b optional
//     a RIGHT [OUTER] JOIN b ON x = y      b, a   WHERE (y *= x)    a optional
//
// The conditions of the joins are joined by AND in the order they are
// written and stand before the statement's own WHERE condition, which is
// ANDed to them. An inner join takes any condition. An outer join can only
// be expressed with the outer-join comparisons: its condition must be one
// equality, or several joined by AND, each between an expression of the
// tables before the join and one of the joined table. Each becomes
// `kept *= optional`, whichever side of its '=' each was written on, so a
// kept row comes through whatever its value (`=*` would drop one whose
// kept value is NULL before the optional table is read). An equality whose
// optional side does not stay the null row on the null row (an arithmetic
// expression, IIF, a function of several values) is folded into another
// one that does; with no such one to lean on, the condition is refused
// with MSG_JOIN_CONDITION, like anything else (no such equality, OR,
// another comparison, a subquery, a constant side), rather than answered
// with other rows.
//
// The join scan reads the tables in FROM order, and only a table after
// another one can stand on its null row; so a right join is scanned with
// the joined table first. It must then follow the first table of the list
// directly (a RIGHT JOIN b, with nothing before a); other right joins are
// refused with MSG_JOIN_SYNTAX. Columns of * stay in the written order.
#pragma once

#include <string>
#include <vector>

#include "sql/table_ref.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// One join of a FROM list: its kind, the table it brings, its condition.
struct JoinClause {
    JoinKind kind;
    TableDef *table;
    std::string condition;
    // The first table an outer join's condition may read besides the
    // joined one (the first of its parenthesised group); null: the first
    // of the statement.
    const TableDef *scope = nullptr;
};

// Reads `ON condition` at `cursor`, after the reference of a joined table.
// The condition runs to the first of these outside parentheses: the end of
// the text, a comma, WHERE GROUP HAVING ORDER UNION, LIMIT with a number, or
// the words of another join. Raises MSG_MISSING_CLAUSE with ON when ON is
// not there and MSG_EMPTY_CLAUSE when nothing follows it; the cursor is
// left on the token that ends the condition. `today`: CROSS JOIN is join
// words too. `grouped`: the joins so far stand in parentheses, and a `)`
// outside the condition's own parentheses ends it too.
std::string ReadJoinCondition(char *&cursor, bool today = false, bool grouped = false);

// The condition the joins add to the statement's WHERE, with outer-join
// marks; empty when there are none. Compiles parts of the conditions to
// tell the sides apart (nothing of that stays). Raises as said above.
std::string JoinCondition(Statement *s, const std::vector<JoinClause> &joins);

// Puts the joined table of a right join before the table it is joined to,
// so that the scan reads it first. Call once the result columns are built.
void OrderJoinedTables(Statement *s, const std::vector<JoinClause> &joins);

}  // namespace vx
