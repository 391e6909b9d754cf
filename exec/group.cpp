// Grouping and aggregates. See exec/group.h.
#include "exec/group.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/aggregate_values.h"
#include "exec/group_file.h"
#include "exec/key_slots.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "exec/subquery.h"
#include "expr/convert.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/collate.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace vx {

namespace {

// groupCursor while a grouping pass has not reached its consumer.
constexpr uint32_t kNotConsumed = 0xFFFFFFFFu;

bool IsNumeric(char type) { return type == 'N' || type == 'F' || type == 'D'; }

// COUNT(*) is compiled with a character constant as its argument: it
// counts every row, whatever the key form of that constant.
bool CountsEveryRow(const AggregateDef &a) {
    return IsCount(a) && a.argument && CodeOf(a.argument)[0] == OP_STR_CONST;
}

// Character accumulators hold `width` bytes, NUL-padded. Byte order over
// the width (a text that ends earlier is the smaller), or the locale's
// collation when the driver uses it.
int CompareAccumulated(const uint8_t *a, const uint8_t *b, uint16_t width) {
    if (std::memcmp(a, b, width) == 0) return 0;
    if (Settings().localeCollation) {
        const char *ta = reinterpret_cast<const char *>(a);
        const char *tb = reinterpret_cast<const char *>(b);
        return LocaleCompare(ta, strnlen(ta, width), tb, strnlen(tb, width));
    }
    return std::memcmp(a, b, width);
}

void ResetCounts(Statement &s) {
    for (uint16_t a = 0; a < s.aggregateCount; ++a) s.aggregates[a].count = 0;
}

// The one-row test: every column computed, and in none a field reference
// before its first aggregate (a subquery value that reads the row counts as
// one).
bool IsOneRowResult(const Statement &s) {
    for (uint16_t c = 0; c < s.columnCount; ++c) {
        const ResultColumn &col = s.columns[c];
        if (!col.program) return false;
        for (const uint8_t *pc : Instructions(col.program)) {
            if (*pc == OP_AGGREGATE) break;
            if (*pc == OP_FIELD || *pc == OP_OUTER_FIELD) return false;
            if (*pc == OP_SCALAR_SUBQUERY) {
                const Statement *q = SubqueryOf(pc);
                if (!q || ReadsEnclosingRow(*q)) return false;
            }
        }
    }
    return true;
}

// Aggregates computed over the whole scan (no group records): AVG is
// divided by its count, and the result rows are decided.
void FinishScanAggregates(Statement &s) {
    for (uint16_t a = 0; a < s.aggregateCount; ++a) {
        AggregateDef &g = s.aggregates[a];
        if (!(g.kind & AGG_AVG)) continue;
        if (g.count == 0) RaiseError(MSG_AVG_EMPTY_GROUP);
        StoreNumber(g.accumulator, ReadNumber(g.accumulator) / g.count);
    }
    if (IsOneRowResult(s)) {
        // One row of aggregates. Over a scan that found no row it has no
        // records: every table stands on its null row, so positioning to it
        // reads nothing.
        if (s.rowsFound == 0 && s.tableCount > 0) {
            for (TableDef *t = s.tables; t; t = t->nextTable) t->currentPos = POS_EXHAUSTED;
            StoreRow(s, 1);
        }
        s.rowsFound = 1;
        s.rowCount = 1;
    } else {
        s.rowCount = static_cast<int32_t>(s.rowsFound);
    }
    s.candidatesUsed = s.candidateCursor = s.candidateCount = s.rowsFound;
    s.currentRow = 0;
    s.flags &= ~SF_EXECUTE;
}

// Adds one value, in the form the evaluator gives it, to a count and an
// accumulator of aggregate g's kind: its own, or those a group in memory
// holds for it (null accumulator: none).
void AccumulateInto(const AggregateDef &g, uint32_t &count, uint8_t *accumulator, const uint8_t *value,
                    uint32_t length);

// Adds the value of aggregate g found in a sort record, in key form.
void AccumulateKeyInto(const AggregateDef &g, uint32_t &count, uint8_t *accumulator, const uint8_t *p,
                       uint16_t length) {
    // A null value's key is all zero bytes, and so is an empty text's.
    if (!CountsEveryRow(g) && std::all_of(p, p + length, [](uint8_t b) { return b == 0; })) return;
    if (IsCount(g)) {
        ++count;
        return;
    }
    if (IsNumeric(g.type)) {
        uint8_t number[kNumberKeySize];
        std::memcpy(number, p, kNumberKeySize);
        KeyToNumber(number);
        AccumulateInto(g, count, accumulator, number, kNumberKeySize);
    } else if (g.type == 'L') {
        // Logical keys: 1 false, 2 true.
        uint8_t truth = static_cast<uint8_t>(p[0] - 1);
        AccumulateInto(g, count, accumulator, &truth, 1);
    } else {
        const char *text = reinterpret_cast<const char *>(p);
        AccumulateInto(g, count, accumulator, p, static_cast<uint32_t>(strnlen(text, length)));
    }
}

void AccumulateKey(Statement &s, uint16_t a, const uint8_t *p, uint16_t length) {
    AggregateDef &g = s.aggregates[a];
    AccumulateKeyInto(g, g.count, g.accumulator, p, length);
}

// One consumption of the sorted records of a grouping pass: `distinct` is
// the DISTINCT aggregate this pass counts (-1: none); `first` the pass that
// also accumulates the plain aggregates and writes whole group records.
class GroupPass {
public:
    // `carried`: where the payload of each group's last row goes (the
    // records then have one after them), or null.
    // `starting`, when given, is called with the record that starts each
    // group before the record is taken (every aggregate's count is 0
    // then); `buffer`, when given, takes the whole group records.
    GroupPass(Statement &s, const SortKeys &keys, int distinct, bool first, CarriedValues *carried = nullptr,
              uint16_t payload = 0, GroupBuffer *buffer = nullptr,
              std::function<void(const uint8_t *)> starting = nullptr)
        : s_(s), keys_(keys), distinct_(distinct), first_(first), carried_(carried),
          slot_(keys.recordLength + size_t{carried ? payload : 0u}), previous_(slot_),
          grouped_(s.groupByText != nullptr), buffer_(buffer ? buffer : &own_),
          starting_(std::move(starting)) {
        if (distinct_ >= 0) distinctItem_ = &keys_.items[keys_.firstAggregateItem + distinct_];
    }

    void Take(const uint8_t *record) {
        bool starts = !have_;
        if (have_ && grouped_ && std::memcmp(record, previous_.data(), keys_.orderKeyLength) != 0) {
            EndGroup();
            starts = true;
        }
        if (starts && starting_) starting_(record);
        if (distinctItem_) {
            const uint8_t *v = record + distinctItem_->keyOffset;
            if (starts || std::memcmp(v, previous_.data() + distinctItem_->keyOffset,
                                      distinctItem_->keyLength) != 0)
                AccumulateKey(s_, static_cast<uint16_t>(distinct_), v, distinctItem_->keyLength);
        }
        if (first_) {
            for (uint16_t a = 0; a < s_.aggregateCount; ++a) {
                if (IsDistinct(s_.aggregates[a])) continue;
                const KeyItem &item = keys_.items[keys_.firstAggregateItem + a];
                AccumulateKey(s_, a, record + item.keyOffset, item.keyLength);
            }
        }
        std::memcpy(previous_.data(), record, slot_);
        have_ = true;
    }

    void Finish() {
        if (have_ && grouped_) EndGroup();
        buffer_->Flush();
    }

private:
    void EndGroup() {
        WriteGroupTo(s_, first_ ? previous_.data() + keys_.tailOffset : nullptr, distinct_, buffer_);
        if (carried_) carried_->Append(previous_.data() + keys_.recordLength);
    }

    Statement &s_;
    const SortKeys &keys_;
    int distinct_;
    bool first_;
    CarriedValues *carried_;
    size_t slot_;  // bytes of a record and its payload
    std::vector<uint8_t> previous_;
    bool grouped_;
    bool have_ = false;
    const KeyItem *distinctItem_ = nullptr;
    GroupBuffer own_{s_};
    GroupBuffer *buffer_;
    std::function<void(const uint8_t *)> starting_;
};

}  // namespace

void Accumulate(Statement &s, uint16_t a, const uint8_t *value, uint32_t length) {
    AggregateDef &g = s.aggregates[a];
    AccumulateInto(g, g.count, g.accumulator, value, length);
}

namespace {

void AccumulateInto(const AggregateDef &g, uint32_t &count, uint8_t *accumulator, const uint8_t *value,
                    uint32_t length) {
    ++count;
    if (IsCount(g) || !accumulator) return;
    const bool firstValue = count == 1;
    if (IsNumeric(g.type)) {
        const double v = ReadNumber(value);
        double held = firstValue ? v : ReadNumber(accumulator);
        if (firstValue) {
            // the first value is taken as it is
        } else if (g.kind & (AGG_SUM | AGG_AVG)) {
            held += v;
            // As in the evaluator's arithmetic: no infinities for results.
            if (!std::isfinite(held)) RaiseError(MSG_FLOAT_EXCEPTION);
        } else if (g.kind & AGG_MIN) {
            held = std::min(held, v);
        } else if (g.kind & AGG_MAX) {
            held = std::max(held, v);
        }
        StoreNumber(accumulator, held);
    } else if (g.type == 'L') {
        uint8_t v = value[0] != 0;
        if (firstValue || ((g.kind & AGG_MIN) && v < accumulator[0]) ||
            ((g.kind & AGG_MAX) && v > accumulator[0]))
            accumulator[0] = v;
    } else {
        // The candidate as the accumulator holds it: cut to the width, NUL-padded.
        uint8_t local[kResultBufferSize];
        std::vector<uint8_t> wide;
        uint8_t *candidate = local;
        if (g.width > sizeof local) {
            wide.resize(g.width);
            candidate = wide.data();
        }
        const uint32_t n = std::min<uint32_t>(length, g.width);
        std::memcpy(candidate, value, n);
        std::memset(candidate + n, 0, g.width - n);
        int order = firstValue ? 0 : CompareAccumulated(candidate, accumulator, g.width);
        if (firstValue || ((g.kind & AGG_MIN) && order < 0) || ((g.kind & AGG_MAX) && order > 0))
            std::memcpy(accumulator, candidate, g.width);
    }
}

}  // namespace

void GroupRecords(Statement &s, ExternalSort &sort, const SortKeys &keys, const CarriedLayout &layout) {
    std::vector<int> distinct;
    for (uint16_t a = 0; a < s.aggregateCount; ++a)
        if (IsDistinct(s.aggregates[a])) distinct.push_back(a);

    // One sort per later DISTINCT aggregate, ordered within each group by
    // that aggregate's argument, filled while the first pass runs.
    std::vector<std::unique_ptr<ExternalSort>> later;
    for (size_t i = 1; i < distinct.size(); ++i) {
        std::vector<KeyDescriptor> d(keys.descriptors, keys.descriptors + keys.keyCount);
        const KeyItem &item = keys.items[keys.firstAggregateItem + distinct[i]];
        d.push_back(KeyDescriptor{false, item.keyOffset, item.keyLength, KEY_BYTES});
        d.push_back(keys.descriptors[keys.descriptorCount - 1]);  // the identity tail
        later.push_back(std::make_unique<ExternalSort>(keys.recordLength, d.data(), d.size(),
                                                       std::max<uint32_t>(sort.total(), 1)));
    }

    std::unique_ptr<CarriedValues> carried;
    if (layout.width && sort.payload() == layout.width && s.groupByText)
        carried = std::make_unique<CarriedValues>(layout);
    s.groupCursor = 0;
    GroupPass pass(s, keys, distinct.empty() ? -1 : distinct[0], true, carried.get(), layout.width);
    while (const uint8_t *record = sort.Next()) {
        for (auto &other : later) {
            std::memcpy(other->NextSlot(), record, keys.recordLength);
            other->Add();
        }
        pass.Take(record);
    }
    pass.Finish();
    const uint32_t groups = s.groupCursor;
    if (carried) {
        carried->Finish();
        s.carriedGroups = carried.release();
    }

    for (size_t i = 0; i < later.size(); ++i) {
        ExternalSort &other = *later[i];
        other.Finish();
        s.groupCursor = 0;
        GroupPass next(s, keys, distinct[i + 1], false);
        while (const uint8_t *record = other.Next()) next.Take(record);
        next.Finish();
        later[i].reset();
    }

    if (s.groupByText) {
        s.groupCount = groups;
        s.rowCount = static_cast<int32_t>(groups);
        s.rowsFound = s.candidatesUsed = s.candidateCursor = s.candidateCount = 0;
        s.groupCursor = 0;
    } else {
        s.groupCursor = 0;
        s.groupCount = 0;
        FinishScanAggregates(s);
    }
}

// ---- groups in memory ------------------------------------------------------------

// The group states are kept in blocks of this many bytes (at most: a small
// budget gets smaller ones), so that growing never copies them and the
// bytes counted are the bytes held.
constexpr size_t kGroupBlockBytes = 65536;
// Slots of the hash table when the first group comes; it doubles when it
// would be more than kGroupTableLoad percent full.
constexpr size_t kFirstGroupSlots = 1024;
constexpr size_t kGroupTableLoad = 70;
// Percent of the groups that must have one row for the groups to keep
// their rows (checked from kFirstGroupSlots groups on).
constexpr size_t kSingleShare = 90;

struct MemoryGroups::State {
    Statement &s;
    const SortKeys &keys;
    const CarriedLayout &layout;
    size_t budget;
    size_t tail;    // identity bytes
    size_t stride;  // of one group: key, identity, aggregate slots, its row
    size_t blockBytes;
    uint32_t perBlock;  // groups in a block
    // Where aggregate a's count lies in a group; its value follows it
    // (none for a COUNT: it has no value to keep).
    std::vector<uint32_t> slot;
    // How Take accumulates aggregate a: counts of every row and sums and
    // averages of numbers by steps of their own, the others through
    // AccumulateKeyInto.
    enum Kind : uint8_t { ANY, COUNT_ROWS, ADD_NUMBERS };
    std::vector<Kind> kinds;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // A group of one row so far keeps that row: its sort record and its
    // payload (with a layout), at the place the group names at `rowAt`
    // (its number + 1; 0: none). Such a group carries the payload when no
    // other row comes, and goes to the sort with its row when memory is
    // full of such groups (below). At its second row it gives the place up.
    uint32_t rowAt = 0;
    uint32_t rowBytes = 0;  // of a kept row: the record and its payload
    uint32_t perRowBlock = 0;
    std::vector<std::unique_ptr<uint8_t[]>> rowBlocks;
    uint32_t rows = 0;             // row places made
    std::vector<uint32_t> unused;  // row places given up, for reuse
    uint32_t single = 0;           // groups that keep their row
    // Rows are kept while nearly every group has one row (keys nearly all
    // different); once many groups have more, memory goes to the groups.
    bool keeping = true;
    // The groups by key (a group's number is its key's).
    KeySlots table;
    uint32_t count = 0;
    bool full = false;     // no more groups are made: new keys go to the sort
    int64_t current = -1;  // the group whose state the aggregates hold
    std::vector<uint8_t> lastTail;
    bool any = false;
    std::unique_ptr<ExternalSort> sort;  // the records of the groups not in memory

    State(Statement &st, const SortKeys &k, size_t b, const CarriedLayout &l)
        : s(st), keys(k), layout(l), budget(b) {
        tail = keys.recordLength - keys.tailOffset;
        size_t at = keys.orderKeyLength + tail;
        for (uint16_t a = 0; a < s.aggregateCount; ++a) {
            slot.push_back(static_cast<uint32_t>(at));
            const AggregateDef &agg = s.aggregates[a];
            at += kAggregateCountSize + (IsCount(agg) ? 0 : agg.width);
            const KeyItem &item = keys.items[keys.firstAggregateItem + a];
            Kind kind = ANY;
            if (CountsEveryRow(agg)) {
                kind = COUNT_ROWS;
            } else if (!IsCount(agg) && (agg.kind & (AGG_SUM | AGG_AVG)) && IsNumeric(agg.type) && agg.accumulator &&
                       item.keyLength == kNumberKeySize && agg.width == kNumberKeySize) {
                kind = ADD_NUMBERS;
            }
            kinds.push_back(kind);
        }
        rowAt = static_cast<uint32_t>(at);
        at += sizeof(uint32_t);
        stride = at;
        blockBytes = std::max(stride, std::min(kGroupBlockBytes, budget / 4));
        perBlock = static_cast<uint32_t>(blockBytes / stride);
        rowBytes = uint32_t{keys.recordLength} + layout.width;
        perRowBlock = static_cast<uint32_t>(std::max<size_t>(rowBytes, blockBytes) / rowBytes);
        lastTail.resize(tail);
    }
    size_t RowBlockBytes() const { return size_t{perRowBlock} * rowBytes; }
    // What the groups take now: their blocks, the hash table and the kept rows.
    size_t Bytes() const {
        return blocks.size() * blockBytes + table.slots.size() * sizeof(uint64_t) +
               rowBlocks.size() * RowBlockBytes() + unused.capacity() * sizeof(uint32_t);
    }
    uint8_t *Group(uint32_t g) { return blocks[g / perBlock].get() + size_t{g % perBlock} * stride; }
    uint8_t *Row(uint32_t p) { return rowBlocks[p / perRowBlock].get() + size_t{p % perRowBlock} * rowBytes; }
    uint32_t RowOf(const uint8_t *group) const {
        uint32_t p;
        std::memcpy(&p, group + rowAt, sizeof p);
        return p;
    }
    void SetRow(uint8_t *group, uint32_t p) { std::memcpy(group + rowAt, &p, sizeof p); }
    // A place for one row: false when that would pass the budget.
    bool NewRow(uint32_t &p) {
        if (!unused.empty()) {
            p = unused.back();
            unused.pop_back();
            return true;
        }
        if (rows == rowBlocks.size() * size_t{perRowBlock}) {
            if (Bytes() + RowBlockBytes() > budget) return false;
            rowBlocks.push_back(std::make_unique<uint8_t[]>(RowBlockBytes()));
        }
        p = rows++;
        return true;
    }
    // The group's second row came: the row it kept is no longer its last.
    void DropRow(uint8_t *group) {
        const uint32_t p = RowOf(group);
        if (p == 0) return;
        unused.push_back(p - 1);
        SetRow(group, 0);
        --single;
    }
    // The slot of `key`: the one holding its group, or the empty one where
    // it would go.
    size_t Find(const uint8_t *key, uint64_t hash) {
        return table.Find(key, keys.orderKeyLength, hash, [this](uint32_t g) { return Group(g); });
    }
    void Rehash(size_t slots) {
        table.Rehash(slots, count, keys.orderKeyLength, [this](uint32_t g) { return Group(g); });
    }
    // Makes room for one more group: false when that would pass the budget.
    bool Grow() {
        const bool block = count == blocks.size() * size_t{perBlock};
        const size_t now = table.slots.size();
        const bool rehash = now == 0 || (size_t{count} + 1) * 100 > now * kGroupTableLoad;
        const size_t slots = now == 0 ? kFirstGroupSlots : rehash ? now * 2 : now;
        if (Bytes() - now * sizeof(uint64_t) + (block ? blockBytes : 0) + slots * sizeof(uint64_t) >
            budget)
            return false;
        if (block) blocks.push_back(std::make_unique<uint8_t[]>(blockBytes));
        if (rehash) Rehash(slots);
        return true;
    }
    // Whether nearly every group has one row (and keeps it).
    bool MostlySingle() const { return size_t{single} * 100 >= size_t{count} * kSingleShare; }
    // The groups stop keeping their rows: many have more than one.
    void StopKeeping() {
        keeping = false;
        for (uint32_t g = 0; g < count; ++g) SetRow(Group(g), 0);
        single = 0;
        rowBlocks.clear();
        rows = 0;
        unused = std::vector<uint32_t>();
    }
    // Memory is full. When nearly every group has one row, the keys are
    // nearly all different and memory holds little that the sort would
    // not: every group of one row leaves it, its row going to the sort, and
    // the other groups close up in a smaller table. Either way no group is
    // made any more, so the rows of every key not in memory go to the sort.
    void Fill() {
        full = true;
        if (!keeping || !MostlySingle()) return;
        Save();
        current = -1;
        uint32_t kept = 0;
        for (uint32_t g = 0; g < count; ++g) {
            uint8_t *group = Group(g);
            const uint32_t p = RowOf(group);
            if (p != 0) {
                Push(Row(p - 1));
                continue;
            }
            if (kept != g) std::memcpy(Group(kept), group, stride);
            ++kept;
        }
        count = kept;
        single = 0;
        rowBlocks.clear();
        rows = 0;
        unused = std::vector<uint32_t>();
        blocks.resize((size_t{count} + perBlock - 1) / perBlock);
        size_t slots = kFirstGroupSlots;
        while (size_t{count} * 100 > slots * kGroupTableLoad) slots *= 2;
        Rehash(slots);
    }
    void Save() {
        if (current < 0) return;
        uint8_t *g = Group(static_cast<uint32_t>(current));
        for (uint16_t a = 0; a < s.aggregateCount; ++a) {
            const AggregateDef &agg = s.aggregates[a];
            PutLittle32(g + slot[a], agg.count);
            if (agg.accumulator && !IsCount(agg))
                std::memcpy(g + slot[a] + kAggregateCountSize, agg.accumulator, agg.width);
        }
    }
    void Load(uint32_t n) {
        if (current == n) return;
        Save();
        const uint8_t *g = Group(n);
        for (uint16_t a = 0; a < s.aggregateCount; ++a) {
            AggregateDef &agg = s.aggregates[a];
            agg.count = GetLittle32(g + slot[a]);
            if (agg.accumulator && !IsCount(agg))
                std::memcpy(agg.accumulator, g + slot[a] + kAggregateCountSize, agg.width);
        }
        current = n;
    }
    // The sort, made for the first record that goes there, with room for
    // payloads when memory allows (memory short for that, it sorts the
    // records alone).
    ExternalSort &Sorter() {
        if (sort) return *sort;
        // The sort's buffer takes what the groups left of the budget, at
        // least half of it, and at least the classic buffer (a sort never
        // takes more than the budget).
        const size_t room = std::max({budget > Bytes() ? budget - Bytes() : 0, budget / 2,
                                      size_t{kSegmentSortBuffer}});
        const uint64_t rowCount = s.rowCount < 0 ? 0x7FFFFFFFu : static_cast<uint64_t>(s.rowCount);
        auto expected = [&](size_t bytes, size_t slot) {
            return static_cast<uint32_t>(std::min(std::max<uint64_t>(bytes / slot, kMinSortCapacity), rowCount));
        };
        try {
            sort = std::make_unique<ExternalSort>(keys.recordLength, keys.descriptors, keys.descriptorCount,
                                                  expected(room, rowBytes), layout.width);
        } catch (const DriverError &e) {
            if (e.id() != MSG_SORT_MEMORY || !layout.width) throw;
            sort = std::make_unique<ExternalSort>(keys.recordLength, keys.descriptors, keys.descriptorCount,
                                                  expected(room, rowBytes));
        }
        PlanNarrow();
        if (!narrow.empty()) {
            // The records go narrow into a sort of their own; those that
            // do not fit the narrow form go whole into a sort with a
            // quarter of the room. Either not to be had, every record goes
            // whole as before.
            const uint16_t payload = sort->payload();
            // The keys and the identity in one piece (keys whose bytes were
            // all zero in memory leave the identity alone).
            const KeyDescriptor spans[] = {
                {false, 0, static_cast<uint16_t>(narrowKey + tail), KEY_BYTES}};
            try {
                auto wide = std::make_unique<ExternalSort>(keys.recordLength, keys.descriptors,
                                                           keys.descriptorCount, expected(room / 4, rowBytes), payload);
                auto narrowed = std::make_unique<ExternalSort>(
                    narrowLength, spans, std::size(spans), expected(room - room / 4, narrowLength + payload),
                    payload);
                sort = std::move(narrowed);
                whole = std::move(wide);
            } catch (const DriverError &e) {
                if (e.id() != MSG_SORT_MEMORY) throw;
                narrow.clear();
            }
        }
        return *sort;
    }
    // A record and its payload (rowBytes) to the sort.
    void Push(const uint8_t *row) {
        ExternalSort &to = Sorter();
        if (narrow.empty()) {
            std::memcpy(to.NextSlot(), row, to.length());
            to.Add();
        } else if (Fits(row)) {
            Narrow(row, to.NextSlot());
            to.Add();
        } else {
            std::memcpy(whole->NextSlot(), row, whole->length());
            whole->Add();
        }
    }
    // The record being taken goes to the sort, with its payload.
    void Sort(uint8_t *record, RowCapture &capture) {
        if (Sorter().payload()) capture.Write(record + keys.recordLength);
        Push(record);
    }

    // ---- narrow records -------------------------------------------------------
    // A text key part is its bytes and NUL padding up to its full length
    // (a width of four bytes a character under UTF-8), and the groups
    // spilled to the sort mostly need far fewer. A narrow record keeps of
    // each text GROUP BY key part the bytes that the keys of the groups in
    // memory use, then the identity, then the aggregates' arguments as
    // they are: a record fits it when every byte it leaves out is zero,
    // and the bytes it keeps, compared in one piece, give the order of the
    // whole record's keys and identity, so the groups come out of both
    // sorts, merged, exactly as out of one.
    struct Piece {
        uint16_t from;  // in the whole record
        uint16_t full;  // bytes there
        uint16_t kept;  // bytes in the narrow record
    };
    std::vector<Piece> narrow;     // the key parts, in order; empty: records go whole
    uint16_t narrowKey = 0;        // bytes of the narrow key parts
    uint16_t narrowLength = 0;     // of a narrow record
    std::unique_ptr<ExternalSort> whole;  // the records that do not fit the narrow form
    std::vector<uint8_t> widened;  // a narrow record made whole again, with its payload

    void PlanNarrow() {
        narrow.clear();
        uint32_t kept = 0;
        for (uint16_t k = 0; k < keys.keyCount; ++k) {
            const KeyItem &item = keys.items[k];
            uint16_t used = item.keyLength;
            if (item.type == 'C') {
                used = 0;
                for (uint32_t g = 0; g < count; ++g) {
                    const uint8_t *p = Group(g) + item.keyOffset;
                    uint16_t n = item.keyLength;
                    while (n > used && p[n - 1] == 0) --n;
                    used = std::max(used, n);
                }
                // Room for somewhat longer keys than those seen (numbers
                // as texts that gain a digit, a character of more bytes).
                used = static_cast<uint16_t>(std::min<uint32_t>(item.keyLength, (used / 8 + 1) * 8u));
            }
            narrow.push_back(Piece{item.keyOffset, item.keyLength, used});
            kept += used;
        }
        // Worth two sorts and their merge only for a good share of the bytes.
        const uint32_t saved = keys.orderKeyLength - kept;
        if (count == 0 || saved * 8 < keys.recordLength) {
            narrow.clear();
            return;
        }
        narrowKey = static_cast<uint16_t>(kept);
        narrowLength = static_cast<uint16_t>(keys.recordLength - saved);
        widened.assign(rowBytes, 0);
    }
    bool Fits(const uint8_t *row) const {
        for (const Piece &piece : narrow)
            for (uint16_t i = piece.kept; i < piece.full; ++i)
                if (row[piece.from + i] != 0) return false;
        return true;
    }
    void Narrow(const uint8_t *row, uint8_t *to) const {  // with its payload
        for (const Piece &piece : narrow) {
            std::memcpy(to, row + piece.from, piece.kept);
            to += piece.kept;
        }
        std::memcpy(to, row + keys.tailOffset, tail);
        to += tail;
        const size_t arguments = keys.tailOffset - keys.orderKeyLength;
        std::memcpy(to, row + keys.orderKeyLength, arguments);
        to += arguments;
        std::memcpy(to, row + keys.recordLength, sort->payload());
    }
    // The next record of the sort in whole form, or null at the end.
    const uint8_t *NextSorted() {
        const uint8_t *from = sort->Next();
        if (!from || narrow.empty()) return from;
        uint8_t *to = widened.data();
        std::memset(to, 0, keys.orderKeyLength);
        for (const Piece &piece : narrow) {
            std::memcpy(to + piece.from, from, piece.kept);
            from += piece.kept;
        }
        std::memcpy(to + keys.tailOffset, from, tail);
        from += tail;
        const size_t arguments = keys.tailOffset - keys.orderKeyLength;
        std::memcpy(to + keys.orderKeyLength, from, arguments);
        from += arguments;
        std::memcpy(to + keys.recordLength, from, sort->payload());
        return to;
    }
    // Every sorted record in order, whole, to `take`.
    template <class Take>
    void Merge(Take take) {
        sort->Finish();
        if (whole) whole->Finish();
        const uint8_t *a = NextSorted();
        const uint8_t *b = whole ? whole->Next() : nullptr;
        const size_t keyLength = keys.orderKeyLength;
        while (a || b) {
            bool first = !b;
            if (a && b) {
                const int order = std::memcmp(a, b, keyLength);
                first = order < 0 || (order == 0 && std::memcmp(a + keys.tailOffset, b + keys.tailOffset, tail) < 0);
            }
            if (first) {
                take(a);
                a = NextSorted();
            } else {
                take(b);
                b = whole->Next();
            }
        }
        sort.reset();
        whole.reset();
    }
};

bool MemoryGroups::Serves(const Statement &s, const SortKeys &keys) {
    if (!s.groupByText || keys.descriptorCount != keys.keyCount + 1u) return false;
    for (uint16_t a = 0; a < s.aggregateCount; ++a)
        if (IsDistinct(s.aggregates[a])) return false;
    for (size_t d = 0; d < keys.descriptorCount; ++d)
        if (keys.descriptors[d].descending || keys.descriptors[d].compare != KEY_BYTES) return false;
    return keys.recordLength > keys.tailOffset;
}

MemoryGroups::MemoryGroups(Statement &s, const SortKeys &keys, size_t budget, const CarriedLayout &layout)
    : state_(std::make_unique<State>(s, keys, budget, layout)) {}

MemoryGroups::~MemoryGroups() {
    // The aggregates start again from nothing for whoever groups next.
    if (state_) ResetCounts(state_->s);
}

bool MemoryGroups::Take(uint8_t *record, RowCapture &capture) {
    State &m = *state_;
    const uint8_t *tail = record + m.keys.tailOffset;
    if (m.any && std::memcmp(tail, m.lastTail.data(), m.tail) <= 0) return false;
    std::memcpy(m.lastTail.data(), tail, m.tail);
    m.any = true;
    const uint64_t hash = KeySlots::Hash(record, m.keys.orderKeyLength);
    const bool indexed = !m.table.slots.empty();
    size_t at = indexed ? m.Find(record, hash) : 0;
    uint32_t g;
    if (indexed && m.table.Holds(at)) {
        g = m.table.NumberAt(at);
        m.DropRow(m.Group(g));
    } else {
        // A key not in memory stays out once memory is full: all its
        // records go to the sort.
        uint32_t p = 0;
        if (!m.full) {
            if (m.keeping && m.count >= kFirstGroupSlots && !m.MostlySingle()) m.StopKeeping();
            if (!(m.Grow() && (!m.keeping || m.NewRow(p)))) m.Fill();
        }
        if (m.full) {
            m.Sort(record, capture);
            return true;
        }
        at = m.Find(record, hash);  // in the table as it has grown
        g = m.count++;
        uint8_t *group = m.Group(g);
        std::memset(group, 0, m.stride);
        std::memcpy(group, record, m.keys.orderKeyLength);
        m.table.Set(at, hash, g);
        if (m.keeping) {
            uint8_t *row = m.Row(p);
            std::memcpy(row, record, m.keys.recordLength);
            if (m.layout.width) capture.Write(row + m.keys.recordLength);
            m.SetRow(group, p + 1);
            ++m.single;
        }
    }
    // Straight into the group's own count and value (Load and Save move
    // them between the group and the aggregates only for the writing).
    uint8_t *group = m.Group(g);
    for (uint16_t a = 0; a < m.s.aggregateCount; ++a) {
        const AggregateDef &agg = m.s.aggregates[a];
        const KeyItem &item = m.keys.items[m.keys.firstAggregateItem + a];
        uint8_t *held = group + m.slot[a];
        uint32_t count = GetLittle32(held);
        switch (m.kinds[a]) {
        case State::COUNT_ROWS:
            ++count;
            break;
        case State::ADD_NUMBERS: {
            // AccumulateKeyInto's steps for a sum or average of numbers.
            const uint8_t *p = record + item.keyOffset;
            uint64_t bits;
            std::memcpy(&bits, p, sizeof bits);
            if (bits == 0) break;  // a null value's key
            uint8_t number[kNumberKeySize];
            std::memcpy(number, p, kNumberKeySize);
            KeyToNumber(number);
            double held_value = ReadNumber(number);
            if (++count != 1) {
                held_value += ReadNumber(held + kAggregateCountSize);
                if (!std::isfinite(held_value)) RaiseError(MSG_FLOAT_EXCEPTION);
            }
            StoreNumber(held + kAggregateCountSize, held_value);
            break;
        }
        case State::ANY:
            AccumulateKeyInto(agg, count, agg.accumulator && !IsCount(agg) ? held + kAggregateCountSize : nullptr,
                              record + item.keyOffset, item.keyLength);
            break;
        }
        PutLittle32(held, count);
    }
    std::memcpy(group + m.keys.orderKeyLength, tail, m.tail);
    return true;
}

void MemoryGroups::Finish() {
    State &m = *state_;
    m.Save();
    m.current = -1;
    std::vector<uint32_t> order(m.count);
    for (uint32_t g = 0; g < m.count; ++g) order[g] = g;
    const size_t keyLength = m.keys.orderKeyLength;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(m.Group(a), m.Group(b), keyLength) < 0;
    });
    Statement &s = m.s;
    s.groupCursor = 0;
    ResetCounts(s);
    // The groups from the sort carry their values, and so do the groups in
    // memory that kept the payload of their one row; the others are read
    // from their records.
    std::unique_ptr<CarriedValues> carried;
    std::vector<uint8_t> readRecord;
    const bool sortCarries = m.sort && m.sort->payload() == m.layout.width;
    if (m.layout.width && (m.sort ? sortCarries : m.single > 0)) {
        carried = std::make_unique<CarriedValues>(m.layout);
        readRecord.assign(m.layout.width, 0);
        readRecord[0] = kReadRecord;
    }
    GroupBuffer buffer(s);
    size_t next = 0;
    // Writes the groups in memory whose keys come before `key` (all that
    // are left when null).
    auto writeBefore = [&](const uint8_t *key) {
        for (; next < order.size(); ++next) {
            uint8_t *group = m.Group(order[next]);
            if (key && std::memcmp(group, key, keyLength) >= 0) break;
            m.Load(order[next]);
            m.current = -1;
            WriteGroupTo(s, group + keyLength, -1, &buffer);
            if (carried) {
                const uint32_t p = m.RowOf(group);
                carried->Append(p ? m.Row(p - 1) + m.keys.recordLength : readRecord.data());
            }
        }
    };
    if (m.sort) {
        GroupPass pass(s, m.keys, -1, true, carried.get(), m.layout.width, &buffer, writeBefore);
        m.Merge([&](const uint8_t *record) { pass.Take(record); });
        pass.Finish();
    }
    writeBefore(nullptr);
    buffer.Flush();
    if (carried) {
        carried->Finish();
        s.carriedGroups = carried.release();
    }
    const uint32_t groups = s.groupCursor;
    s.groupCount = groups;
    s.rowCount = static_cast<int32_t>(groups);
    s.rowsFound = s.candidatesUsed = s.candidateCursor = s.candidateCount = 0;
    s.groupCursor = 0;
}

void GroupRows(Statement &s) {
    if (s.groupByText || (s.flags & SF_DISTINCT_AGGREGATE)) {
        DropGroupFile(s);
        DropCarriedGroups(s);
        s.flags = (s.flags & ~SF_MATERIALISED) | SF_GROUPING;
        ResetCounts(s);
        CreateGroupFile(s);
        s.groupCount = 0;
        s.groupCursor = kNotConsumed;
        {
            // Grouping ends with the build, however it ends; a raise before
            // the consumer was reached leaves no group cursor behind.
            ScopeExit ungroup([&s] { s.flags &= ~SF_GROUPING; });
            ScopeFailure unconsumed([&s] {
                if (s.groupCursor == kNotConsumed) s.groupCursor = 0;
            });
            BuildResult(s, BUILD_RESULT);
        }
        if (s.groupCursor == kNotConsumed) {
            // Nothing was sorted: the rows were known to be none.
            s.groupCursor = 0;
            if (s.groupByText) {
                s.rowCount = 0;
                s.rowsFound = s.candidatesUsed = s.candidateCursor = s.candidateCount = 0;
            } else {
                FinishScanAggregates(s);
            }
        }
        // A GROUP BY result consists of its group records; DISTINCT
        // aggregates alone give the rows decided above, in a UNION member too.
        if (s.groupByText) s.flags |= SF_MATERIALISED;
        return;
    }
    if (s.aggregateCount == 0) return;

    ResetCounts(s);
    // A one-row result reads back only its first row (a narrowed condition
    // tests just that one again), so a scan from the start keeps no other
    // row in the row store. Interrupted, it starts again from the first
    // record next time, since the rows it went past are not kept.
    const bool fold = IsOneRowResult(s) && s.rowsFound == 0 && s.candidateCount == 0;
    s.foldsRows = fold;
    ScopeExit unfold([&s] { s.foldsRows = false; });
    unsigned char value[kResultBufferSize];
    try {
        for (uint32_t row = 1; PositionRow(s, row, false); ++row) {
            for (uint16_t a = 0; a < s.aggregateCount; ++a) {
                int16_t n = EvaluateExpression(&s, s.aggregates[a].argument, value);
                if (n > 0) Accumulate(s, a, value, static_cast<uint32_t>(n));
            }
            if (row == kLastRowNumber) break;
        }
    } catch (...) {
        if (fold) {
            s.rowsFound = s.candidatesUsed = s.candidateCursor = s.candidateCount = 0;
            s.currentRow = 0;
        }
        throw;
    }
    FinishScanAggregates(s);
}

}  // namespace vx
