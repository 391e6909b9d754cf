// Reading the records of a text table and cutting them into fields.
//
// The only reader of table data at query time. A record is one logical line:
// it begins at a file offset, runs to the next line end outside double
// quotes (CR LF, LF, or a CR that no LF follows), and is cut into the
// table's fields straight from the table's 1024-byte block buffer into the
// fields' `value` buffers, with no line buffer in between, so lines of any
// length are read. Blocks of an IBM PC (TF_OEM) table are converted to ANSI
// as they are read; the characters of a UTF-8 (TF_UTF8) table are decoded to
// ANSI as they are taken (platform/codepage.h), so that widths and columns
// count characters while record offsets stay file offsets; its byte-order
// mark at offset 0 is passed over, and a field that received a character
// ANSI lacks ('?') is marked as cut (bit 0 of `truncated`).
//
// Delimited tables: a field ends at the delimiter outside quotes; a double
// quote opens quotes when nothing has been stored in the field yet and closes
// them inside quotes (both dropped), elsewhere it is text; line ends inside
// quotes are text; control characters outside quotes other than the
// delimiter are dropped; characters beyond bufferSize - 1 are dropped and set
// bit 0 of `truncated`. Fixed-width tables: each field passes over its
// `skip` gap columns and takes bufferSize - 1 characters; a line that ends
// earlier ends the record there and leaves the remaining fields empty. In
// both, trailing white space of unquoted text is removed, fields missing at
// the end of a line are empty, and the rest of a line after the last field
// is passed over.
//
// A last line that no line end closes is not a record. RFC 4180 text
// (TF_RFC4180) differs in two rules: inside quotes "" is one double quote,
// and a last line that no line end closes is a record.
#pragma once

#include <cstdint>

#include "storage/table_def.h"

namespace vx {

// Which fields a read converts: all of them, or only those the statement
// reads (FieldDef::read). A field left unconverted is still split and
// measured, so that its cut sets bit 0 of `truncated` and is counted as
// ever, and the record ends where it always does; its buffer is left empty
// and the field `stale` until ConvertStale.
enum class FieldsRead { All, Marked };

// Reads the record at `offset`: sets currentPos, fills the value buffers
// (every one, or those `fields` asks for) and keeps the block fields
// current. Returns the offset of the following record, or 0 when there is
// no record at `offset` (end of file; blockValid is then kNoBlock). Read
// errors raise the file layer's message id without argument text.
uint64_t ReadRecord(TableDef &table, uint64_t offset, FieldsRead fields = FieldsRead::All);

// The next record of a scan: polls EscapePressed first and raises 1205 when
// the user pressed Escape; then reads at nextPos. Returns true at the end of
// the table (nextPos unchanged), else stores the following offset in
// nextPos and returns false.
bool NextRecord(TableDef &table, FieldsRead fields = FieldsRead::All);

// Converts the fields the last read left `stale`: the record is read again,
// whole, at `staleAt`; currentPos keeps its value. A reader of a field's
// value calls it (through FieldText) when the field is stale.
void ConvertStale(const TableDef &table);

// The value buffers were filled from elsewhere (carried values): no field
// is stale.
void ForgetStale(TableDef &table);

// The text of `field` of `table`'s current record.
inline const char *FieldText(const TableDef &table, const FieldDef &field) {
    if (field.stale) [[unlikely]] ConvertStale(table);
    return field.value ? field.value : "";
}

}  // namespace vx
