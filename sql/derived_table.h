// Derived tables: FROM (SELECT ...) [AS] alias, under the Today conventions.
//
// The inner statement is prepared with the statement that reads it, as a
// statement of its own whose parent is the reading statement, so that its
// parameters continue the numbering of the reading statement's in the
// array they share. It cannot read the rows of the statements around it:
// while it is prepared their tables are out of its sight, and such a name
// is not found (3903).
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

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Reads the derived table at `cursor` (on its opening parenthesis), links
// its table after the statement's last one and returns it; the cursor is
// left after the alias. `statementText`: where the statement's own text
// begins (after SELECT); `paramsBefore`: the parameters it had there. Raises MSG_MISSING_RIGHT_PAREN without the
// closing parenthesis, MSG_MISSING_CLAUSE with AS without an alias, and
// MSG_SQL_SYNTAX with "?" when a parameter written before the derived table
// would be numbered after its own (one in the select list, or in an ON
// condition before it), since they are numbered in the order they are read.
TableDef &ReadDerivedTable(Statement &s, char *&cursor, const char *statementText,
                           uint16_t paramsBefore);

}  // namespace vx
