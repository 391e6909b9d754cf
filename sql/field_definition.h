// Changing the definition of the fields behind result columns.
//
// The define-field dialog and the field-definition option command both end
// in ApplyFieldDefinition: it checks the new type, width, decimals and date
// template, then gives them to the field behind each listed result column
// whose field is used nowhere else in the statement (sql/dependencies.h),
// so that the next read of the table cuts and types the field anew.
#pragma once

#include <cstdint>

#include "storage/statement.h"

namespace vx {

// Limits of the widths a field definition may give.
inline constexpr uint16_t kDefinedNumberWidthMax = 254;
inline constexpr uint16_t kDefinedCharWidthMax = 9999;

// Applies type letter `type` ('C', 'N' or 'D'), `width`, `decimals` and (for
// 'D') the date template `templateText` to the fields behind the result
// columns of `columns`: 32-bit entries of which the low 16 bits are a column
// number, ended by a 0 entry (null: no columns).
//
// Checks first, changing nothing when they fail: 'N' with a width of 0 or
// above 254 raises MSG_NUMBER_WIDTH_RANGE, decimals above the width
// MSG_DECIMALS_OVER_WIDTH; 'C' with a width of 0 or above 9999
// MSG_CHAR_WIDTH_RANGE; 'D' with a template that does not compile (or does
// not fit the template buffer) MSG_BAD_DATE_TEMPLATE with the utility
// library's text; any other letter MSG_BAD_PARAMETER.
//
// Then, column by column: a column number out of range raises
// MSG_BAD_PARAMETER; a column whose ColumnDependencies has DEP_SHARED is
// left as it is; otherwise the field and the result column get the type,
// width and decimals, a delimited table's value buffer is resized (width + 1
// for characters, else 41 bytes), a date field gets its template (others
// lose theirs), the field's truncation mark is cleared and the table is made
// to read its current record again. Memory failures raise MSG_NO_MEMORY.
// Columns changed before a failure stay changed. Finally the statement has
// no current row.
void ApplyFieldDefinition(Statement &statement, const uint32_t *columns, char type, uint16_t width,
                          uint16_t decimals, const char *templateText);

// Gives `table` (a table of `statement`) the parse string `text`: every
// double quote of the text becomes '_' (the string is written between
// double quotes in table references), then a copy in the statement's pool
// replaces the old string, which stays in the pool until the statement ends
// (the table opener may have handed it out). The fields already made stay
// as they are; a statement prepared from the table references cuts the new
// ones. MSG_NO_MEMORY when the copy fails.
void ReplaceParseString(Statement &statement, TableDef &table, char *text);

}  // namespace vx
