// Counting the values a field could not hold.
//
// Per execution, every field counts its values that the record reader cut
// to the field's buffer (cutCount) and those its type could not read as a
// number or a date, which are read as no value (unreadCount); an empty
// value is no value and no loss. The evaluator and the result columns mark
// the fields whose values they take (`read`): hosts are told the counts of
// those (VxGetLosses), since a cut value of a field nothing takes changes
// no answer.
//
// A record is counted once per execution, when it is first met in file
// order: a scan reads the records of a table forward, and a record read
// again (positioning, the inner table of a join scanned for every outer
// row) lies before the furthest record counted. Records met again in
// another order (the values of sorted rows converted as they are fetched)
// count only when they lie beyond the furthest one, so a count is exact
// for what a scan reads and never 0 when a value was lost.
//
// The first fetch of an execution clears the counts (driver/fetch.cpp). The counting runs only where a loss is met, so it costs the scan
// nothing.
#pragma once

#include <cstdint>

#include "storage/table_def.h"

namespace vx {

// A value of `field` of the record at `offset` was cut.
inline void NoteCut(TableDef &table, FieldDef &field, uint32_t offset) {
    field.truncated |= 1;
    const uint32_t record = offset + 1;
    if (record < table.cutHigh || field.cutAt == record) return;
    field.cutAt = record;
    table.cutHigh = record;
    ++field.cutCount;
}

// Whether the value of `field` in the table's current record is met for
// the first time in this execution by a conversion of its text (marking it
// met).
inline bool FirstConversion(const TableDef &table, const FieldDef &field) {
    if (table.currentPos < 0) return false;
    const uint32_t record = static_cast<uint32_t>(table.currentPos) + 1;
    if (record < table.unreadHigh || field.unreadAt == record) return false;
    field.unreadAt = record;
    table.unreadHigh = record;
    return true;
}

// The value of `field` in the table's current record is not empty and its
// type could not read it.
inline void NoteUnread(const TableDef &table, const FieldDef &field) {
    if (FirstConversion(table, field)) ++field.unreadCount;
}

// The numeric value of `field` in the table's current record was read with
// a thousands separator that no group of three digits follows (1,50 read as
// 150 where the separator is ','): no loss, but likely a decimal separator
// the settings do not name.
inline void NoteOddGroups(const TableDef &table, const FieldDef &field) {
    if (FirstConversion(table, field)) ++field.oddGroupCount;
}

// Clears the counts of every field of the table.
inline void ClearLosses(TableDef &table) {
    table.cutHigh = 0;
    table.unreadHigh = 0;
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &f = table.fields[k];
        f.cutCount = f.cutAt = f.unreadCount = f.unreadAt = f.oddGroupCount = 0;
        f.read = false;
    }
}

}  // namespace vx
