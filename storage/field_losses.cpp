// Counting the values a field could not hold. See storage/field_losses.h.
#include "storage/field_losses.h"

namespace vx {

[[gnu::noinline]] void NoteCut(TableDef &table, FieldDef &field, uint64_t offset) {
    field.truncated |= 1;
    const uint64_t record = offset + 1;
    if (record < table.cutHigh || field.cutAt == record) return;
    field.cutAt = record;
    table.cutHigh = record;
    ++field.cutCount;
}

namespace {

// Whether the value of `field` in the table's current record is met for the
// first time in this execution by a conversion of its text (marking it met).
bool FirstConversion(const TableDef &table, const FieldDef &field) {
    if (table.currentPos < 0) return false;
    const uint64_t record = static_cast<uint64_t>(table.currentPos) + 1;
    if (record < table.unreadHigh || field.unreadAt == record) return false;
    field.unreadAt = record;
    table.unreadHigh = record;
    return true;
}

}  // namespace

[[gnu::noinline]] void NoteUnread(const TableDef &table, const FieldDef &field) {
    if (!field.value || field.value[0] == '\0') return;
    if (FirstConversion(table, field)) ++field.unreadCount;
}

[[gnu::noinline]] void NoteOddGroups(const TableDef &table, const FieldDef &field) {
    if (FirstConversion(table, field)) ++field.oddGroupCount;
}

}  // namespace vx
