// Counting the values a field could not hold.
//
// Per execution, every field counts its values that the record reader cut
// to the field's buffer (cutCount) and those its type could not read as a
// number or a date, which are read as no value (unreadCount); an empty
// value is no value and no loss. Hosts are told the counts of the fields
// the statement takes values of (VxGetLosses: those its expressions name,
// `taken`, and its plain result columns), since a cut value of a field
// nothing takes changes no answer.
//
// A record is counted once per execution, when it is first met in file
// order: a scan reads the records of a table forward, and a record read
// again (positioning, the inner table of a join scanned for every outer
// row) lies before the furthest record counted. Records met again in
// another order (the values of sorted rows converted as they are fetched)
// count only when they lie beyond the furthest one, so a count is exact
// for what a scan reads and never 0 when a value was lost.
//
// The first fetch of an execution clears the counts (driver/fetch.cpp).
// The counting runs only where a loss is met, out of line, so it costs the
// scan nothing.
#pragma once

#include <cstdint>

#include "storage/table_def.h"

namespace vx {

// A value of `field` of the record at `offset` was cut: sets bit 0 of
// `truncated` and counts the value. Kept out of line, so that the loops of
// the record reader stay as they are without cuts.
[[gnu::cold]] void NoteCut(TableDef &table, FieldDef &field, uint64_t offset);

// The type of `field` could not read its value in the table's current
// record; an empty value is no loss and is not counted. Out of line, as
// NoteCut.
[[gnu::cold]] void NoteUnread(const TableDef &table, const FieldDef &field);

// The numeric value of `field` in the table's current record was read with
// a thousands separator that no group of three digits follows (1,50 read as
// 150 where the separator is ','): no loss, but likely a decimal separator
// the settings do not name.
[[gnu::cold]] void NoteOddGroups(const TableDef &table, const FieldDef &field);

// Clears the counts of every field of the table.
inline void ClearLosses(TableDef &table) {
    table.cutHigh = 0;
    table.unreadHigh = 0;
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &f = table.fields[k];
        f.cutCount = f.cutAt = f.unreadCount = f.unreadAt = f.oddGroupCount = 0;
    }
}

}  // namespace vx
