// Parse strings: the column layout of a fixed-width text table.
//
// A parse string is a line shaped like a line of the file in which the
// columns of each field are enclosed in square brackets:
//
//     parse-string := { gap-char | '[' column-char+ ']' }
//
// Each character between '[' and ']' stands for one column of the field; the
// brackets stand for no column; characters outside brackets are gap columns
// (the `skip` of the following field). Fields do not nest, every '[' has its
// ']', and there is at least one field. An empty pair "[]" is no field.
//
// ValidateParseString checks a string in place; GuessParseString places the
// brackets itself over a sample line; TakeField cuts one field (its width or
// gap, and its name) off a parse string or a delimited line while a table is
// opened.
#pragma once

#include <cstdint>

#include "platform/pool.h"

namespace vx {

// Removes every empty pair "[]" and checks the brackets. Raises 1220 for a
// '[' inside a field, a ']' outside one or a field left open; 1225 when no
// field is left. Returns whether an empty pair was removed.
bool ValidateParseString(char *parse);

// Places brackets around the columns recognised in `text`, a block of
// `pool` (PoolAlloc / PoolCopyText). The text is treated as words ended by
// two consecutive blanks; a word that begins with a digit is numeric and
// also ends before a letter that follows it. The block is enlarged by two
// characters per field plus one and the result may have moved: the new
// address is returned, or null when the block cannot be enlarged (the text
// is then unchanged). The result is not validated: an empty text gives "[]".
char *GuessParseString(char *text, Pool *pool);

// Cuts one field. The source is *parse when `parse` is given, else *line.
// Counts the characters from the source cursor up to `stop` or the end of
// the source; a double quote toggles a quoted state in which `stop` is
// counted like any other character. The count is the result. Under UTF-8
// texts (Utf8Texts) a character is a whole UTF-8 sequence, in the source
// and in the line, so that a header's columns are its characters.
//
// With a `name` buffer (kFieldNameSize bytes) and `copy` on, at most 32
// bytes of the count's characters of *line become the name and *line moves
// on by the count (never past the end of the line). The name is "CAMPO_" and k + 1 when nothing or
// only spaces were copied; leading spaces and trailing blanks and control
// characters are removed. Without a name buffer, `copy` on and `stop` a
// bracket, *line moves on by the count.
//
// The source cursor then moves past `stop` unless the source ended. With a
// parse cursor the line cursor is stored only when `copy` is on; without one
// the line cursor becomes the source cursor.
uint32_t TakeField(const char **line, const char **parse, char stop, char *name, uint16_t k,
                   bool copy);

// Forms a field name from raw text in the way TakeField does: at most 32
// characters of `text` (of `length` characters), "CAMPO_" and k + 1 when that
// is empty or only spaces, leading spaces and trailing blanks removed.
void FormFieldName(char *name, const char *text, uint32_t length, uint16_t k);

}  // namespace vx
