// Result building: the fetch-time sort of a statement's rows. See
// exec/build_result.h.
#include "exec/build_result.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/carried_values.h"
#include "exec/group.h"
#include "exec/key_slots.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "exec/union_result.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace vx {



// ---- build mode -----------------------------------------------------------------------

namespace {

// Row count as the sort's estimate: -1 (not yet counted) as the largest.
uint32_t EstimateOf(int32_t rowCount) {
    return rowCount < 0 ? 0x7FFFFFFFu : static_cast<uint32_t>(rowCount);
}

// Runs the key program for the statement's current row into `record`.
void WriteKeyValues(Statement &s, const SortKeys &keys, uint8_t *record) {
    if (keys.itemCount == 0) return;  // no key part: the program would push nothing
    EvaluateExpression(&s, AsProgram(keys.program), record);
}

// Appends the identity tail of the current row.
void WriteTail(Statement &s, const SortKeys &keys, uint8_t *record) {
    uint8_t *p = record + keys.tailOffset;
    if (s.flags & SF_MATERIALISED) {
        if (s.tables) PutBig32(p, static_cast<uint32_t>(s.tables->currentPos));  // the group number
        return;
    }
    const bool wide = s.widePositions;
    for (TableDef *t = s.tables; t; t = t->nextTable, p += PositionSize(s)) {
        if (wide)
            PutBig64(p, static_cast<uint64_t>(t->currentPos));
        else
            PutBig32(p, static_cast<uint32_t>(t->currentPos));
    }
}

// The sort of a statement's rows, with room beside each record for the
// row's carried values when `layout` has a width and the buffer for them
// can be had; otherwise `layout` becomes one of width 0 and the records go
// alone, as the statement's rows are then read from their records.
std::unique_ptr<ExternalSort> MakeSort(const SortKeys &keys, uint32_t expected, CarriedLayout &layout) {
    if (layout.width) {
        try {
            return std::make_unique<ExternalSort>(keys.recordLength, keys.descriptors, keys.descriptorCount,
                                                  expected, layout.width);
        } catch (const DriverError &e) {
            if (e.id() != MSG_SORT_MEMORY) throw;
            layout = CarriedLayout{};
        }
    }
    return std::make_unique<ExternalSort>(keys.recordLength, keys.descriptors, keys.descriptorCount,
                                          expected);
}

// Reads every row of `s` into the sort, each record followed by the row's
// payload when the sort has room for one.
void ReadRows(Statement &s, const SortKeys &keys, ExternalSort &sort, const CarriedLayout &layout) {
    RowCapture capture(sort.payload() ? s.tables : nullptr, layout);
    for (uint32_t row = 1;; ++row) {
        capture.Before();
        if (!PositionRow(s, row, false)) return;
        uint8_t *record = sort.NextSlot();
        std::memset(record, 0, keys.recordLength);
        WriteKeyValues(s, keys, record);
        WriteTail(s, keys, record);
        capture.Write(record + keys.recordLength);
        sort.Add();
        if (row == 0xFFFFFFFFu) return;
    }
}

// Every row's record in turn to `take`(record, capture), until `take`
// refuses one (false) or the rows end (true). When `layout` has a width the
// record has room for its payload after it, which `take` writes with
// capture.Write where it keeps one.
template <class Take>
bool ReadRowsInto(Statement &s, const SortKeys &keys, const CarriedLayout &layout, Take take) {
    RowCapture capture(s.tables, layout);
    std::vector<uint8_t> record(keys.recordLength + size_t{capture.width()});
    for (uint32_t row = 1;; ++row) {
        capture.Before();
        if (!PositionRow(s, row, false)) return true;
        std::memset(record.data(), 0, keys.recordLength);
        WriteKeyValues(s, keys, record.data());
        WriteTail(s, keys, record.data());
        if (!take(record.data(), capture)) return false;
        capture.Restore();
        if (row == 0xFFFFFFFFu) return true;
    }
}

// ORDER BY and DISTINCT: the sorted records (from `next`, null at the end)
// become the result rows; with a `layout` width each record's payload
// becomes the row's carried values.
template <class Next>
void StoreSortedRows(Statement &s, const SortKeys &keys, const CarriedLayout &layout, Next next) {
    std::unique_ptr<CarriedValues> carried;
    if (layout.width) carried = std::make_unique<CarriedValues>(layout);
    bool distinct = (s.flags & SF_DISTINCT) != 0;
    std::vector<uint8_t> previous;
    bool havePrevious = false;
    uint32_t k = 0;
    const bool materialised = (s.flags & SF_MATERIALISED) != 0;
    const bool wide = s.widePositions && !materialised;
    const uint16_t n = materialised ? 1 : s.tableCount;
    const uint16_t size = wide ? PositionSize(s) : kIdentitySize;
    while (const uint8_t *record = next()) {
        if (distinct) {
            if (havePrevious && std::memcmp(record, previous.data(), keys.tailOffset) == 0) continue;
            previous.assign(record, record + keys.tailOffset);
            havePrevious = true;
        }
        ++k;
        const uint8_t *p = record + keys.tailOffset;
        TableDef *t = s.tables;
        for (uint16_t i = 0; i < n && t; ++i, t = t->nextTable, p += size) {
            t->currentPos = wide ? static_cast<int64_t>(GetBig64(p)) : static_cast<int32_t>(GetBig32(p));
            t->flags |= TF_REREAD;
        }
        StoreRow(s, k);
        if (carried) carried->Append(record + keys.recordLength);
    }
    if (carried) {
        carried->Finish();
        s.carriedRows = carried.release();
    }
    s.rowsFound = k;
    s.candidatesUsed = k;
    s.candidateCursor = k;
    s.candidateCount = k;
    s.rowCount = static_cast<int32_t>(k);
}

// DISTINCT rows in memory. The sort drops every record equal to the one
// before it up to the identity tail, so of the records with the same bytes
// before the tail it keeps the one it orders first: the least identity, or
// the greatest under a descending first key. A hash table over those bytes
// keeps the same record per distinct row as the rows come, and sorting the
// kept records gives the sort's order. Only where equal bytes are what
// makes records adjacent in the sort: every descriptor bytewise (a collated
// text may equal texts of other bytes). False, with `kept` unusable, when
// the rows outgrow `budget` or their identities do not come in ascending
// order.
// With a `layout` width each kept record is followed by the payload of the
// row whose identity it holds.
bool DistinctInMemory(Statement &s, const SortKeys &keys, const CarriedLayout &layout, size_t budget,
                      std::vector<uint8_t> &kept, uint32_t &count) {
    for (size_t d = 0; d < keys.descriptorCount; ++d)
        if (keys.descriptors[d].compare != KEY_BYTES) return false;
    const size_t tail = keys.recordLength - keys.tailOffset;
    if (tail == 0 || keys.descriptorCount == 0) return false;
    const bool keepLast = keys.descriptors[0].descending;
    const size_t stride = keys.recordLength + size_t{layout.width};
    constexpr size_t kOverhead = 64;
    // The kept records by their bytes before the tail; twice as many slots
    // as records at least.
    KeySlots table;
    table.slots.assign(1024, 0);
    const size_t keyLength = keys.tailOffset;
    auto keptRecord = [&](uint32_t number) { return kept.data() + size_t{number} * stride; };
    std::vector<uint8_t> lastTail(tail);
    bool any = false;
    size_t bytes = 0;
    count = 0;
    const bool read = ReadRowsInto(s, keys, layout, [&](uint8_t *record, RowCapture &capture) {
        const uint8_t *identity = record + keys.tailOffset;
        if (any && std::memcmp(identity, lastTail.data(), tail) <= 0) return false;
        std::memcpy(lastTail.data(), identity, tail);
        any = true;
        const uint64_t hash = KeySlots::Hash(record, keyLength);
        const size_t at = table.Find(record, keyLength, hash, keptRecord);
        if (!table.Holds(at)) {
            bytes += stride + keyLength + kOverhead;
            if (bytes > budget) return false;
            capture.Write(record + keys.recordLength);
            kept.insert(kept.end(), record, record + stride);
            table.Set(at, hash, count);
            ++count;
            if (size_t{count} * 2 > table.slots.size()) table.Rehash(table.slots.size() * 2, count, keyLength, keptRecord);
        } else if (keepLast) {
            // the identity and the payload of the later row
            uint8_t *into = keptRecord(table.NumberAt(at));
            capture.Write(record + keys.recordLength);
            std::memcpy(into + keys.tailOffset, identity, stride - keys.tailOffset);
        }
        return true;
    });
    if (!read) return false;
    if (stride > 0xFFFF) return false;
    SortRecords(kept.data(), count, static_cast<uint16_t>(stride), keys.descriptors, keys.descriptorCount, 0);
    return true;
}

// The rows a folded scan went past are not kept: the next reading of the
// statement's rows scans again from the first record.
void ForgetFoldedRows(Statement &s) {
    s.rowsFound = s.candidatesUsed = s.candidateCursor = s.candidateCount = 0;
    s.currentRow = 0;
}

// Runs `pass`, a reading of the rows of `s` from row 1 that takes each row's
// record and identity as it comes and reads no row back: the sort of the
// rows, the groups and the distinct rows in memory. What it builds replaces
// the rows, so a reading from the first record keeps none of them in the row
// store (every row is stored over row 2, as in the aggregate scan of a
// one-row result). Interrupted, or refused (false) where `refusable`, the
// rows it went past are not kept: the next reading starts again from the
// first record. `refusable` passes fold only over one table, whose
// identities always come in order, so only a pass over the budget reads
// the table again.
template <class Pass>
bool FoldedPass(Statement &s, bool refusable, Pass pass) {
    const bool fold = (!refusable || s.tableCount == 1) && s.rowsFound == 0 && s.candidateCount == 0;
    bool done = false;
    {
        s.foldsRows = fold;
        ScopeExit unfold([&s] { s.foldsRows = false; });
        ScopeFailure forget([&] {
            if (fold) ForgetFoldedRows(s);
        });
        done = pass();
    }
    if (!done && fold) ForgetFoldedRows(s);
    return done;
}

void BuildGrouped(Statement &s) {
    // The first DISTINCT aggregate gets its own descriptor after the keys.
    int distinctAggregate = -1;
    for (uint16_t a = 0; a < s.aggregateCount && distinctAggregate < 0; ++a)
        if (s.aggregates[a].kind & AGG_DISTINCT) distinctAggregate = a;
    SortKeys keys;
    CompileSortKeys(s, s.groupByText, SORT_GROUPING, distinctAggregate, keys, false);
    // The groups carry the values of their last rows (a result of
    // DISTINCT aggregates alone has no group records).
    CarriedLayout layout = s.groupByText ? CarriedLayoutFor(s) : CarriedLayout{};
    // Groups in memory; the rows of those beyond the budget through the
    // sort. Else (rows out of identity order) the sort from the first row.
    if (MemoryGroups::Serves(s, keys)) {
        if (FoldedPass(s, true, [&] {
                MemoryGroups groups(s, keys, SortBufferLimit(), layout);
                if (!ReadRowsInto(s, keys, layout, [&](uint8_t *record, RowCapture &capture) {
                        return groups.Take(record, capture);
                    }))
                    return false;
                groups.Finish();
                return true;
            }))
            return;
    }
    std::unique_ptr<ExternalSort> sort = MakeSort(keys, EstimateOf(s.rowCount), layout);
    FoldedPass(s, false, [&] {
        ReadRows(s, keys, *sort, layout);
        return true;
    });
    sort->Finish();
    GroupRecords(s, *sort, keys, layout);
}

void BuildUnion(Statement &head) {
    uint64_t total = 0;
    for (Statement *m = &head; m; m = m->nextMember) total += EstimateOf(m->rowCount);
    CreateUnionFile(head);
    // The layout comes from the first member; every member must agree with
    // it (the parser reconciles the members' columns).
    SortKeys keys;
    // Every member's keys are trimmed alike, as the chain asks.
    const bool trimTexts = TrimsTextKeys(head, SORT_UNION);
    CompileSortKeys(head, head.orderByText, SORT_UNION, -1, keys, trimTexts);
    // Each member's rows carry their values in its own layout, in payloads
    // as wide as the widest.
    std::vector<CarriedLayout> layouts;
    CarriedLayout widest;
    uint16_t positionSize = 4;
    for (Statement *m = &head; m; m = m->nextMember) {
        layouts.push_back(CarriedMemberLayout(head, *m));
        widest.width = std::max(widest.width, layouts.back().width);
        positionSize = std::max(positionSize, PositionSize(*m));
    }
    // then the record offset, so that serving a row needs no row-store entry
    const uint16_t valuesWidth = widest.width;
    if (widest.width) widest.width = static_cast<uint16_t>(widest.width + positionSize);
    std::unique_ptr<ExternalSort> sort =
        MakeSort(keys, static_cast<uint32_t>(std::min<uint64_t>(total, 0x7FFFFFFFu)), widest);
    const uint16_t payload = sort->payload();
    uint16_t ordinal = 1;
    for (Statement *m = &head; m; m = m->nextMember, ++ordinal) {
        SortKeys memberKeys;
        const SortKeys *k = &keys;
        if (m != &head) {
            CompileSortKeys(*m, head.orderByText, SORT_UNION, -1, memberKeys, trimTexts);
            // The parser reconciles the members' columns; a member whose
            // records would be cut differently cannot share the sort.
            bool same = memberKeys.recordLength == keys.recordLength &&
                        memberKeys.descriptorCount == keys.descriptorCount;
            for (uint16_t d = 0; same && d < keys.descriptorCount; ++d)
                same = memberKeys.descriptors[d].offset == keys.descriptors[d].offset &&
                       memberKeys.descriptors[d].length == keys.descriptors[d].length;
            if (!same) RaiseError(MSG_UNION_COLUMNS);
            k = &memberKeys;
        }
        uint32_t member = StatementHandle(m);
        RowCapture capture(payload ? m->tables : nullptr, layouts[ordinal - 1u]);
        for (uint32_t row = 1;; ++row) {
            capture.Before();
            if (!PositionRow(*m, row, true)) break;
            uint8_t *record = sort->NextSlot();
            std::memset(record, 0, k->recordLength);
            if (payload) {
                std::memset(record + k->recordLength, 0, payload);
                record[k->recordLength] = kReadRecord;  // unless the capture fills it
                capture.Write(record + k->recordLength);
                if (m->tables && positionSize == 8)
                    PutBig64(record + k->recordLength + valuesWidth, static_cast<uint64_t>(m->tables->currentPos));
                else if (m->tables)
                    PutBig32(record + k->recordLength + valuesWidth, static_cast<uint32_t>(m->tables->currentPos));
            }
            WriteKeyValues(*m, *k, record);
            uint8_t *p = record + k->valueLength;
            p[0] = static_cast<uint8_t>(ordinal >> 8);
            p[1] = static_cast<uint8_t>(ordinal);
            PutBig32(p + kUnionOrdinalSize, member);
            PutBig32(record + k->tailOffset, row);
            sort->Add();
            if (row == 0xFFFFFFFFu) break;
        }
        capture.Restore();
    }
    sort->Finish();
    std::unique_ptr<CarriedValues> carried;
    if (payload) {
        carried = std::make_unique<CarriedValues>(widest);
        carried->memberLayouts = std::move(layouts);
        carried->positionSize = positionSize;
    }
    UnionRecords(head, *sort, keys, std::move(carried));
    head.rowCount = static_cast<int32_t>(head.materialisedRows);
}

}  // namespace

Statement *UnionRecordMember(const SortKeys &keys, const uint8_t *record) {
    return StatementFromHandle(GetBig32(record + keys.valueLength + kUnionOrdinalSize));
}
uint32_t UnionRecordRow(const SortKeys &keys, const uint8_t *record) {
    return GetBig32(record + keys.tailOffset);
}
uint16_t UnionRecordOrdinal(const SortKeys &keys, const uint8_t *record) {
    const uint8_t *p = record + keys.valueLength;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

namespace {
void BuildOrCheck(Statement &s, BuildMode mode);
}  // namespace

void BuildResult(Statement &s, BuildMode mode) {
    try {
        BuildOrCheck(s, mode);
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_SYS_NO_MEMORY);
    }
}

namespace {

void BuildOrCheck(Statement &s, BuildMode mode) {
    if (mode == BUILD_CHECK) {
        CheckSortKeys(s);
        return;
    }
    bool grouping = (s.flags & SF_GROUPING) != 0;
    bool unionBuild = (s.flags & SF_BUILD_UNION) && !grouping;
    // Nothing to sort when the rows are known to be none.
    if (unionBuild) {
        uint64_t total = 0;
        for (Statement *m = &s; m; m = m->nextMember) total += EstimateOf(m->rowCount);
        if (total == 0) return;
    } else if (s.rowCount == 0) {
        return;
    }
    // Every buffer and scratch file below is owned by a local object, so a
    // raise releases them on its way out.
    if (unionBuild) {
        BuildUnion(s);
    } else if (grouping) {
        BuildGrouped(s);
    } else {
        SortKeys keys;
        const bool distinct = (s.flags & SF_DISTINCT) != 0;
        const SortPurpose purpose = distinct ? SORT_DISTINCT : SORT_ORDER;
        CompileSortKeys(s, s.orderByText, purpose, -1, keys, TrimsTextKeys(s, purpose));
        // The rows carry their values through the sort.
        DropCarriedRows(s);
        CarriedLayout layout = CarriedLayoutFor(s);
        std::vector<uint8_t> kept;
        uint32_t count = 0;
        if (distinct && FoldedPass(s, true, [&] {
                return DistinctInMemory(s, keys, layout, SortBufferLimit(), kept, count);
            })) {
            const size_t stride = keys.recordLength + size_t{layout.width};
            uint32_t at = 0;
            StoreSortedRows(s, keys, layout, [&]() -> const uint8_t * {
                return at < count ? kept.data() + size_t{at++} * stride : nullptr;
            });
        } else {
            kept = std::vector<uint8_t>();
            std::unique_ptr<ExternalSort> sort = MakeSort(keys, EstimateOf(s.rowCount), layout);
            FoldedPass(s, false, [&] {
                ReadRows(s, keys, *sort, layout);
                return true;
            });
            sort->Finish();
            StoreSortedRows(s, keys, layout, [&]() { return sort->Next(); });
        }
    }
    s.currentRow = 0;
}

}  // namespace

}  // namespace vx
