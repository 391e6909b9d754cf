// The records of a derived table (sql/derived_table.h): the rows of its
// statement, written as delimited text before the statement that reads the
// table runs.
//
// The file is a new scratch file at every execution (so nothing read
// before is served again), comma-delimited RFC 4180 text in the driver's
// text encoding, one line per row, no header:
//   - a value of a field the table's field has the definition of is its
//     text as read, in quotes ("" for a quote);
//   - any other value is the column's value, in quotes: a text (at most the
//     column's width), an exact number in its shortest form that reads back
//     to the same double, a date as YYYYMMDD;
//   - a null value is nothing (an empty field; a row of one null value is a
//     lone comma, as an empty line holds no record).
// Losses of the statement's fields are counted as the statement runs.
#pragma once

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Runs the statement of derived table `table` afresh with `execute` (the
// driver's execution, which fills the derived tables of that statement in
// turn) and makes the file of its rows the table's file. Raises what
// running and positioning raise, and the scratch file's errors.
void FillDerivedTable(TableDef &table, void (*execute)(Statement &));

}  // namespace vx
