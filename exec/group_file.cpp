// The group file: its records written and read back.
#include "exec/group_file.h"

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/trap.h"
#include "exec/aggregate_values.h"
#include "exec/carried_values.h"
#include "exec/row_services.h"
#include "resources/strings.h"
#include "storage/row_store.h"
#include "storage/scratch_file.h"
#include "storage/table_def.h"

namespace vx {

uint32_t GroupRecordSize(const Statement &s) {
    return s.aggregateSize + uint32_t{PositionSize(s)} * s.tableCount;
}

void CreateGroupFile(Statement &s) { CreateScratchFile(s.groupFile); }

void DropGroupFile(Statement &s) { DropScratchFile(s.groupFile); }

void WriteGroupTo(Statement &s, const uint8_t *identity, int distinctAggregate, GroupBuffer *buffer) {
    const uint32_t size = GroupRecordSize(s);
    const uint64_t position = uint64_t{s.groupCursor} * size;
    ++s.groupCursor;
    // Finishes one aggregate into `slot` (count, then value when it has one).
    auto fill = [&](AggregateDef &g, uint8_t *slot) {
        PutLittle32(slot, g.count);
        if (g.count != 0 && !IsCount(g) && g.accumulator) {
            if (g.kind & AGG_AVG) StoreNumber(g.accumulator, ReadNumber(g.accumulator) / g.count);
            std::memcpy(slot + kAggregateCountSize, g.accumulator, g.width);
        }
        g.count = 0;
    };
    if (identity) {
        std::vector<uint8_t> record(size, 0);
        for (uint16_t a = 0; a < s.aggregateCount; ++a) {
            AggregateDef &g = s.aggregates[a];
            if (IsDistinct(g) && a != distinctAggregate) continue;
            fill(g, record.data() + g.slotOffset);
        }
        std::memcpy(record.data() + s.aggregateSize, identity, size_t{PositionSize(s)} * s.tableCount);
        if (buffer) {
            buffer->Add(position, record.data(), size);
        } else {
            WriteScratch(s.groupFile.handle, position, record.data(), size);
        }
        return;
    }
    if (distinctAggregate < 0 || distinctAggregate >= s.aggregateCount) return;
    AggregateDef &g = s.aggregates[distinctAggregate];
    std::vector<uint8_t> slot(kAggregateCountSize + g.width, 0);
    fill(g, slot.data());
    WriteScratch(s.groupFile.handle, position + g.slotOffset, slot.data(),
              static_cast<uint32_t>(slot.size()));
}

void WriteGroup(Statement &s, const uint8_t *identity, int distinctAggregate) {
    WriteGroupTo(s, identity, distinctAggregate, nullptr);
}

void LoadGroup(Statement &s, uint32_t g) {
    if (s.groupFile.handle == 0 || g == 0) RaiseError(MSG_IO_ERROR);
    const uint32_t size = GroupRecordSize(s);
    std::vector<uint8_t> record(size);
    ReadScratch(s.groupFile.handle, uint64_t{g - 1} * size, record.data(), size);
    for (uint16_t a = 0; a < s.aggregateCount; ++a) {
        AggregateDef &agg = s.aggregates[a];
        const uint8_t *slot = record.data() + agg.slotOffset;
        agg.count = GetLittle32(slot);
        if (agg.count != 0 && !IsCount(agg) && agg.accumulator)
            std::memcpy(agg.accumulator, slot + kAggregateCountSize, agg.width);
    }
    const uint8_t *p = record.data() + s.aggregateSize;
    for (TableDef *t = s.tables; t; t = t->nextTable, p += PositionSize(s)) {
        const int64_t entry = s.widePositions ? static_cast<int64_t>(GetBig64(p))
                                              : static_cast<int32_t>(GetBig32(p));
        t->currentPos = entry;
        if (entry == POS_EXHAUSTED) continue;  // the null row of an outer join
        t->flags |= TF_REREAD;
        CarriedValues *carried = CarriedGroupsOf(s);
        if (carried && carried->Load(*t, g)) continue;
        if (ThePositionServices().readRecord(*t, static_cast<uint64_t>(entry)) == 0)
            RaiseError(MSG_IO_ERROR);
    }
    s.resultSource = &s;
    if (s.tables) {
        // The first table's slot names the group now, not its record.
        s.tables->currentPos = g;
        s.tables->flags |= TF_REREAD;
    }
}

}  // namespace vx
