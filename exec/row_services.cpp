// Row services: the driver's own services, and the row store's slots.
#include "exec/row_services.h"

#include "common/trap.h"
#include "exec/carried_values.h"
#include "expr/evaluator.h"
#include "resources/strings.h"
#include "storage/record_reader.h"
#include "storage/row_store.h"

namespace vx {

namespace {

int32_t *RowStoreEntryAddress(Statement &s, uint32_t index, bool reading) {
    return EntryAddress(&s, index, reading);
}

int16_t EvaluateService(Statement &s, ExprProgram *program, void *out) {
    return EvaluateExpression(&s, program, out);
}

// The execution's reads convert the fields the statement reads.
uint64_t ReadRecordService(TableDef &t, uint64_t offset) {
    return ReadRecord(t, offset, FieldsRead::Marked);
}
bool NextRecordService(TableDef &t) { return NextRecord(t, FieldsRead::Marked); }

}  // namespace

PositionServices DefaultPositionServices() {
    PositionServices d{};
    d.entryAddress = RowStoreEntryAddress;
    d.evaluate = EvaluateService;
    d.readRecord = ReadRecordService;
    d.nextRecord = NextRecordService;
    return d;
}

PositionServices &ThePositionServices() {
    static PositionServices services = DefaultPositionServices();
    return services;
}

// ---- row-store slots --------------------------------------------------------------

namespace {

uint32_t RowStride(const Statement &s) { return s.tableCount ? s.tableCount : 1; }

}  // namespace

// One slot per table (the group number of a grouped row in the first).
uint32_t FirstEntry(const Statement &s, uint32_t r) {
    // Row counts are 32-bit signed (-1: not counted), and the entries of the
    // row's last slot must be numbered by 32 bits.
    if (r > static_cast<uint32_t>(INT32_MAX)) RaiseError(MSG_RESULT_TOO_LARGE);
    if (s.foldsRows && r > 2) r = 2;
    const uint64_t slot = uint64_t{r - 1} * RowStride(s);
    if ((slot + RowStride(s)) * EntriesPerPosition(s) > 0xFFFFFFFFu) RaiseError(MSG_RESULT_TOO_LARGE);
    return static_cast<uint32_t>(slot);
}

int64_t ReadEntry(Statement &s, uint32_t slot) {
    PositionServices &services = ThePositionServices();
    if (!s.widePositions) return *services.entryAddress(s, slot, true);
    const uint32_t low = static_cast<uint32_t>(*services.entryAddress(s, 2 * slot, true));
    const int32_t high = *services.entryAddress(s, 2 * slot + 1, true);
    return static_cast<int64_t>((uint64_t(static_cast<uint32_t>(high)) << 32) | low);
}

void WriteRowSlot(Statement &s, uint32_t slot, int64_t value) {
    PositionServices &services = ThePositionServices();
    if (!s.widePositions) {
        // A record beyond what the narrow layout holds (a table grown past
        // 2 GiB while rows found before are tested again) is never cut.
        if (value > INT32_MAX || value < INT32_MIN) RaiseError(MSG_RESULT_TOO_LARGE);
        *services.entryAddress(s, slot, false) = static_cast<int32_t>(value);
        return;
    }
    const uint64_t bits = static_cast<uint64_t>(value);
    *services.entryAddress(s, 2 * slot, false) = static_cast<int32_t>(static_cast<uint32_t>(bits));
    *services.entryAddress(s, 2 * slot + 1, false) = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}

void StoreRow(Statement &s, uint32_t r) {
    // The carried values follow the rows as the sort stored them.
    if (s.carriedRows) DropCarriedRows(s);
    uint32_t base = FirstEntry(s, r);
    if (s.flags & SF_MATERIALISED) {
        // The first table's slot holds the group number (LoadGroup, or a
        // sorted grouped result putting its rows' groups back).
        WriteRowSlot(s, base, s.tables ? s.tables->currentPos : static_cast<int64_t>(s.groupCursor));
        return;
    }
    if (!s.tables) {
        WriteRowSlot(s, base, 0);  // the one row of a statement without tables
        return;
    }
    uint32_t i = 0;
    for (TableDef *t = s.tables; t; t = t->nextTable) WriteRowSlot(s, base + i++, t->currentPos);
}

}  // namespace vx
