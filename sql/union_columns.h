// Making the columns of a UNION chain agree.
//
// Every member of a UNION chain delivers its rows into one result, so column
// j must have one type letter and one width in every member. After the
// SELECT parser has parsed a statement S and its next member M (which has
// already been reconciled with the members after it), ReconcileUnionColumns
// checks that the type letters agree column by column and makes the widths
// agree: numeric columns take the larger width (or the computed column's
// width), character columns are padded with blanks up to the wider one. A
// plain field column whose delivered width must change first becomes the
// field program "OP_FIELD table index, OP_END"; padding appends the blank
// tail "OP_STR_CONST blanks, OP_CONCAT" before the program's OP_END.
//
// Programs are allocated in the Pool of the statement that owns the column.
// Raises MSG_UNION_COLUMNS when the type letters of a column differ ('F'
// counts as 'N') and MSG_NO_MEMORY when a program cannot be had; the parser
// then ends the statement it was building.
#pragma once

#include "storage/statement.h"

namespace vx {

void ReconcileUnionColumns(Statement *s);

}  // namespace vx
