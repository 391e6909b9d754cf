// Derived tables: FROM (SELECT ...) [AS] alias, under the Today conventions.
//
// The inner statement is prepared with the statement that reads it, as a
// statement of its own whose parent is the reading statement, so that its
// parameters go into the array they share; once the reading statement's
// own are compiled, all are numbered in the order they are written. It
// cannot read the rows of the statements around it: while it is prepared
// their tables are out of its sight, and such a name is not found (3903,
// 3923).
//
// The table's fields are the inner statement's result columns, named by
// their AS names, else by the name of the field they show; a computed
// column without AS is named EXPRn, n its position in the select list.
// The types are the columns' types:
//   - a column that shows a field (in every member of a UNION, the same
//     field definition) keeps that field's definition: type, width,
//     decimals and date template, and its text is passed on as read;
//   - any other character column is text of the column's width (the widest
//     member's);
//   - any other number is an exact double: a field of type TYPE_FLOAT
//     ('F'), which the reading statement shows as a computed number;
//   - any other date is a date field of the template YYYYMMDD;
//   - a logical column is refused (1201 with its name).
// The records are written by exec/derived_table.h at every execution.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// The parameters of one derived table: how many of the statement's own
// were written before it but are read after it (in the select list and the
// ON conditions before it, which are compiled after the FROM list), and how
// many it has.
struct DerivedParameters {
    uint16_t writtenBefore;
    uint16_t count;
};

// Reads the derived table at `cursor` (on its opening parenthesis), links
// its table after the statement's last one and returns it; the cursor is
// left after the alias. `statementText`: where the statement's own text
// begins (after SELECT); `paramsBefore`: the parameters it had there;
// `parameters` receives the derived table's. Raises MSG_MISSING_RIGHT_PAREN
// without the closing parenthesis and MSG_MISSING_CLAUSE with AS without an
// alias.
TableDef &ReadDerivedTable(Statement &s, char *&cursor, const char *statementText,
                           uint16_t paramsBefore, DerivedParameters &parameters);

// Numbers the statement's parameters in the order they are written, once
// those of its select list, its ON conditions and its WHERE condition are
// compiled: the derived tables' (`derived`, in FROM order), read first,
// take their places among the others. `first`: the first parameter of the
// statement's own. Every program of the statement, of its subqueries and of
// its derived tables' statements is renumbered, and the parameter array
// with them.
void NumberParametersAsWritten(Statement &s, uint16_t first,
                               const std::vector<DerivedParameters> &derived);

}  // namespace vx
