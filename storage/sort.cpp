// The external sort: buffer sizing, in-memory sorting, runs and merging.
// See storage/sort.h for the algorithm.
#include "storage/sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "common/trap.h"
#include "files/file_io.h"
#include "platform/collate.h"
#include "platform/host_hooks.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace vx {

namespace {

uint32_t gSortMemoryLimit = 0;

// Bytes the merge writes out at once during a merge pass.
constexpr uint32_t kMergeWriteBytes = 8192;
// Bytes a run is written out in at once: one file write each.
constexpr uint32_t kRunWriteBytes = 0xFFFF;

size_t KeyTextLength(const uint8_t *p, size_t n) {
    const void *zero = std::memchr(p, 0, n);
    return zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - p) : n;
}

int ComparePart(const uint8_t *a, const uint8_t *b, const KeyDescriptor &d) {
    const uint8_t *pa = a + d.offset;
    const uint8_t *pb = b + d.offset;
    int c = std::memcmp(pa, pb, d.length);
    if (c == 0 || d.compare != KEY_COLLATE) return c;
    // Collation: equal only when every byte is equal; otherwise the locale
    // decides, over the texts up to their terminating zero (never beyond
    // the key part).
    const char *ta = reinterpret_cast<const char *>(pa);
    const char *tb = reinterpret_cast<const char *>(pb);
    int l = LocaleCompare(ta, KeyTextLength(pa, d.length), tb, KeyTextLength(pb, d.length));
    // A locale that calls two different byte strings equal must still order
    // them, or records would tie: fall back on the bytes.
    return l != 0 ? l : c;
}

}  // namespace

void SetSortMemoryLimit(uint32_t bytes) { gSortMemoryLimit = bytes; }

uint32_t SortBufferLimit() { return std::max(Settings().sortMemory, kMinSortBufferLimit); }

// ---- comparison and in-memory sorting --------------------------------------------

int CompareRecords(const uint8_t *a, const uint8_t *b, const KeyDescriptor *descriptors,
                   size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        int c = ComparePart(a, b, descriptors[i]);
        if (c != 0) return descriptors[i].descending ? -c : c;
    }
    return 0;
}

namespace {

// Descriptors from..to - 1 that are all bytewise, all in one direction and
// lie next to each other compare like one memcmp over their whole span:
// the common ORDER BY of ascending keys followed by the identity tail.
struct SpanCompare {
    bool single = false;
    bool descending = false;
    uint16_t offset = 0;
    uint32_t length = 0;

    SpanCompare(const KeyDescriptor *d, size_t from, size_t to) {
        if (from >= to) return;
        single = true;
        descending = d[from].descending;
        offset = d[from].offset;
        uint32_t end = d[from].offset;
        for (size_t i = from; i < to && single; ++i) {
            single = d[i].compare == KEY_BYTES && d[i].descending == descending && d[i].offset == end;
            end += d[i].length;
        }
        length = end - offset;
    }
    int operator()(const uint8_t *a, const uint8_t *b) const {
        int c = std::memcmp(a + offset, b + offset, length);
        return descending ? -c : c;
    }
};

// Bytes of the first key compared ahead as one number (fewer when the key
// is shorter, at least kPrefixMin): with the index, one entry takes 16
// bytes (the plain index array takes 4).
constexpr size_t kPrefixBytes = 8;
constexpr size_t kPrefixMin = 4;
struct PrefixedIndex {
    uint64_t prefix;  // the first key's first bytes, most significant first (complemented descending)
    uint32_t index;
};
// Records shorter than this are sorted through the plain index array.
constexpr uint16_t kPrefixedRecordMin = 32;

// Fewer entries than this are sorted by comparisons alone.
constexpr uint32_t kRadixMin = 256;

// Orders the entries by their prefixes, a byte at a time from the least
// significant (a byte that is the same in every entry is skipped); entries
// with equal prefixes keep their order.
void SortByPrefix(std::vector<PrefixedIndex> &entries) {
    uint64_t any = 0, all = ~uint64_t{0};
    for (const PrefixedIndex &e : entries) {
        any |= e.prefix;
        all &= e.prefix;
    }
    const uint64_t varying = any ^ all;
    std::vector<PrefixedIndex> other;
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) continue;
        if (other.empty()) other.resize(entries.size());
        size_t start[257] = {};
        for (const PrefixedIndex &e : entries) ++start[((e.prefix >> shift) & 0xFF) + 1];
        for (size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (const PrefixedIndex &e : entries) other[start[(e.prefix >> shift) & 0xFF]++] = e;
        entries.swap(other);
    }
}

// Moves records lo..lo + n - 1 into the order `at(i)` gives (the record
// that belongs at position lo + i), in place, cycle by cycle, through one
// temporary record; `at(i)` is overwritten as it goes.
template <class At>
void Permute(uint8_t *array, uint32_t lo, uint32_t n, uint16_t length, At at, std::vector<uint8_t> &temp) {
    for (uint32_t i = 0; i < n; ++i) {
        if (at(i) == lo + i) continue;
        std::memcpy(temp.data(), array + static_cast<size_t>(lo + i) * length, length);
        uint32_t k = i;
        for (;;) {
            uint32_t src = at(k);
            at(k) = lo + k;
            if (src == lo + i) {
                std::memcpy(array + static_cast<size_t>(lo + k) * length, temp.data(), length);
                break;
            }
            std::memcpy(array + static_cast<size_t>(lo + k) * length,
                        array + static_cast<size_t>(src) * length, length);
            k = src - lo;
        }
    }
}

// Orders records lo..hi - 1 by descriptors from..to - 1 as a stable sort
// would, without moving them: `done`(n, at) receives the order, `at(i)`
// being the index of the record that belongs at position lo + i.
template <class Done>
void OrderRange(const uint8_t *array, uint32_t lo, uint32_t hi, uint16_t length,
                const KeyDescriptor *descriptors, size_t from, size_t to, std::vector<uint32_t> &order,
                Done done) {
    uint32_t n = hi - lo;
    SpanCompare span(descriptors, from, to);
    auto compare = [&](uint32_t x, uint32_t y) {
        const uint8_t *a = array + static_cast<size_t>(x) * length;
        const uint8_t *b = array + static_cast<size_t>(y) * length;
        return span.single ? span(a, b) : CompareRecords(a, b, descriptors, from, to);
    };
    const KeyDescriptor lead = from < to ? descriptors[from] : KeyDescriptor{};
    // Only where the entries stay small beside the records they index.
    if (from < to && lead.compare == KEY_BYTES && lead.length >= kPrefixMin &&
        length >= kPrefixedRecordMin) {
        // The first key's first bytes as one number beside the index: most
        // comparisons end there, without reaching into the records; equal
        // ones compare the records as before, and equal records by their
        // index, so that the order is the stable sort's without the stable
        // sort's buffer.
        const size_t bytes = std::min<size_t>(lead.length, kPrefixBytes);
        std::vector<PrefixedIndex> prefixed(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *p = array + static_cast<size_t>(lo + i) * length + lead.offset;
            uint64_t v = 0;
            for (size_t k = 0; k < bytes; ++k) v = (v << 8) | p[k];
            v <<= 8 * (kPrefixBytes - bytes);
            prefixed[i] = {lead.descending ? ~v : v, lo + i};
        }
        auto tied = [&](const PrefixedIndex &x, const PrefixedIndex &y) {
            const int c = compare(x.index, y.index);
            return c != 0 ? c < 0 : x.index < y.index;
        };
        if (n < kRadixMin) {
            std::sort(prefixed.begin(), prefixed.end(), [&](const PrefixedIndex &x, const PrefixedIndex &y) {
                return x.prefix != y.prefix ? x.prefix < y.prefix : tied(x, y);
            });
        } else {
            // By the prefixes, equal ones kept in index order; then each
            // run of equal prefixes by the records.
            SortByPrefix(prefixed);
            for (uint32_t i = 0; i < n;) {
                uint32_t j = i + 1;
                while (j < n && prefixed[j].prefix == prefixed[i].prefix) ++j;
                if (j - i > 1) std::sort(prefixed.begin() + i, prefixed.begin() + j, tied);
                i = j;
            }
        }
        done(n, [&](uint32_t i) -> uint32_t & { return prefixed[i].index; });
        return;
    }
    order.resize(n);
    std::iota(order.begin(), order.end(), lo);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return compare(x, y) < 0; });
    done(n, [&](uint32_t i) -> uint32_t & { return order[i]; });
}

// Sorts records lo..hi - 1 by descriptors from..to - 1 in place: their
// order, then the records moved into it cycle by cycle through one
// temporary record.
void SortRange(uint8_t *array, uint32_t lo, uint32_t hi, uint16_t length,
               const KeyDescriptor *descriptors, size_t from, size_t to,
               std::vector<uint32_t> &order, std::vector<uint8_t> &temp) {
    if (hi - lo < 2) return;
    OrderRange(array, lo, hi, length, descriptors, from, to, order,
               [&](uint32_t n, auto at) { Permute(array, lo, n, length, at, temp); });
}

}  // namespace

void SortRecords(uint8_t *array, uint32_t count, uint16_t length,
                 const KeyDescriptor *descriptors, size_t descriptorCount, size_t first) {
    if (count < 2 || length == 0) return;
    try {
        std::vector<uint32_t> order;
        std::vector<uint8_t> temp(length);
        if (first == 0) {
            SortRange(array, 0, count, length, descriptors, 0, descriptorCount, order, temp);
            return;
        }
        uint32_t lo = 0;
        while (lo < count) {
            uint32_t hi = lo + 1;
            while (hi < count &&
                   CompareRecords(array + static_cast<size_t>(lo) * length,
                                  array + static_cast<size_t>(hi) * length, descriptors, 0,
                                  first) == 0)
                ++hi;
            SortRange(array, lo, hi, length, descriptors, first, descriptorCount, order, temp);
            lo = hi;
        }
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_SORT_MEMORY);
    }
}

// ---- sizing --------------------------------------------------------------------

ExternalSort::ExternalSort(uint16_t length, const KeyDescriptor *descriptors,
                           size_t descriptorCount, uint32_t expected, uint16_t payload)
    : length_(static_cast<uint16_t>(length + payload)), payload_(payload) {
    if (length == 0 || length > kSortRecordMax || descriptorCount > kMaxKeyDescriptors ||
        payload > kSortPayloadMax)
        RaiseError(MSG_SORT_STACK_OVERFLOW);
    for (size_t i = 0; i < descriptorCount; ++i) {
        const KeyDescriptor &d = descriptors[i];
        // A descriptor outside the record would compare foreign bytes.
        if (static_cast<uint32_t>(d.offset) + d.length > length) RaiseError(MSG_SORT_STACK_OVERFLOW);
    }
    try {
        descriptors_.assign(descriptors, descriptors + descriptorCount);
        writeBuffer_.reserve(std::max<uint32_t>(kMergeWriteBytes, length_));
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_SORT_MEMORY);
    }
    if (descriptorCount > 0 && descriptors_[0].compare == KEY_BYTES)
        prefixBytes_ = std::min<uint16_t>(descriptors_[0].length, kPrefixBytes);
    SpanCompare span(descriptors_.data(), 0, descriptors_.size());
    if (span.single) {
        spanOffset_ = span.offset;
        spanLength_ = span.length;
        spanDescending_ = span.descending;
    }
    uint64_t c = std::max<uint32_t>(expected, 1);
    const uint32_t limit = SortBufferLimit();
    if (c * length_ > limit) c = limit / length_;
    uint32_t capacity = static_cast<uint32_t>(c);
    for (;;) {
        uint32_t bytes = std::max<uint32_t>(capacity * length_, 2 * (length_ + kSlotOverhead));
        void *block = nullptr;
        if (gSortMemoryLimit == 0 || bytes <= gSortMemoryLimit) block = PoolAlloc(nullptr, bytes);
        if (block) {
            buffer_ = static_cast<uint8_t *>(block);
            bufferBytes_ = bytes;
            capacity_ = capacity;
            return;
        }
        capacity = capacity / 2 + 1;
        if (capacity < kMinSortCapacity) RaiseError(MSG_SORT_MEMORY);
    }
}

ExternalSort::~ExternalSort() {
    DropFile(passFile_);
    DropFile(runFile_);
    PoolFree(nullptr, buffer_);
}

// ---- scratch files -------------------------------------------------------------

void ExternalSort::CreateFile(RunFile &file) {
    file.name[0] = 0;
    file.size = 0;
    uint16_t handle = 0;
    uint16_t id = FileOpen(file.name, OF_TEMPNAME | OF_READWRITE, &handle);
    if (id != 0) RaiseErrorText(id, file.name);
    file.handle = handle;
}

void ExternalSort::DropFile(RunFile &file) {
    // The file left its directory when it was made: closing frees it.
    if (file.handle != 0) FileClose(file.handle);
    file.handle = 0;
    file.name[0] = 0;
    file.size = 0;
}

void ExternalSort::WriteAt(RunFile &file, uint64_t offset, const uint8_t *data, uint32_t bytes) {
    while (bytes > 0) {
        uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(bytes, 0xFFFF));
        // A run file that would pass the last addressable position is full.
        if (offset + piece > kMaxFilePosition) RaiseError(MSG_DISK_FULL);
        uint16_t id = FileWriteAt(file.handle, static_cast<int64_t>(offset), data, piece);
        if (id != 0) RaiseError(id);
        offset += piece;
        data += piece;
        bytes -= piece;
    }
    file.size = std::max(file.size, offset);
}

// ---- taking records in -----------------------------------------------------------

// A full buffer is written out only when another record comes: when the
// input ends exactly at a full buffer, it stays the whole result and no
// file is made.
uint8_t *ExternalSort::NextSlot() {
    if (count_ >= capacity_) {
        try {
            SpillRun();
        } catch (const std::bad_alloc &) {
            RaiseError(MSG_SORT_MEMORY);
        }
    }
    return buffer_ + static_cast<size_t>(count_) * length_;
}

void ExternalSort::Add() {
    ++count_;
    ++total_;
    if (count_ < capacity_ && count_ % kEscapePollInterval == 0) {
        if (EscapePressed()) RaiseError(MSG_ABORTED);
        if (ProgressDue()) ReportProgress(ProgressReport{PROGRESS_SORT, 0, total_, total_, 0});
    }
}

// The buffer's records are not moved into order: they are gathered in
// order into the write buffer, one file write at a time.
void ExternalSort::SpillRun() {
    if (runFile_.handle == 0) CreateFile(runFile_);
    const uint64_t offset = runFile_.size;
    std::vector<uint32_t> order;
    OrderRange(buffer_, 0, count_, length_, descriptors_.data(), 0, descriptors_.size(), order,
               [&](uint32_t n, auto at) {
                   const uint32_t perWrite = std::max<uint32_t>(kRunWriteBytes / length_, 1);
                   writeBuffer_.resize(static_cast<size_t>(perWrite) * length_);
                   uint32_t pending = 0;
                   for (uint32_t i = 0; i < n; ++i) {
                       std::memcpy(writeBuffer_.data() + static_cast<size_t>(pending) * length_,
                                   buffer_ + static_cast<size_t>(at(i)) * length_, length_);
                       if (++pending == perWrite || i + 1 == n) {
                           WriteAt(runFile_, runFile_.size, writeBuffer_.data(), pending * length_);
                           pending = 0;
                       }
                   }
               });
    runs_.push_back(Run{offset, count_});
    ++runsWritten_;
    count_ = 0;
}

void ExternalSort::Finish() {
    try {
        FinishInput();
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_SORT_MEMORY);
    }
}

void ExternalSort::FinishInput() {
    if (finished_) return;
    finished_ = true;
    if (runsWritten_ == 0) {
        SortRecords(buffer_, count_, length_, descriptors_.data(), descriptors_.size(), 0);
        cursor_ = 0;
        return;
    }
    if (count_ > 0) SpillRun();
    uint32_t fanIn = bufferBytes_ / (length_ + kSlotOverhead);
    while (runs_.size() > fanIn) MergePass();
    StartMerge(runs_.data(), runs_.size());
}

// ---- merging ---------------------------------------------------------------------

// Shares the buffer among the runs: each slot gets a window of whole
// records (at least one), read ahead from its run. Then the tree of losers
// is built over the slots' first records.
void ExternalSort::StartMerge(const Run *runs, size_t runCount) {
    slots_.clear();
    handedSlot_ = -1;
    uint32_t share = bufferBytes_ / static_cast<uint32_t>(runCount);
    uint32_t perSlot = std::max<uint32_t>(share / length_, 1);
    for (size_t i = 0; i < runCount; ++i) {
        Slot slot;
        slot.window = buffer_ + static_cast<size_t>(i) * perSlot * length_;
        slot.windowCount = perSlot;
        slot.inWindow = 0;
        slot.at = 0;
        slot.next = runs[i].offset;
        slot.left = runs[i].count;
        slot.live = true;
        slot.prefix = 0;
        slots_.push_back(slot);
    }
    for (Slot &slot : slots_) slot.live = FillSlot(slot);
    tree_.assign(slots_.size(), 0);
    tree_[0] = BuildTree(1);
}
// Moves the slot to its next record, reading the next window when the
// current one is used up. False when the run is exhausted.
bool ExternalSort::FillSlot(Slot &slot) {
    if (slot.at + 1 < slot.inWindow) {
        ++slot.at;
        slot.prefix = HeadPrefix(slot);
        return true;
    }
    if (slot.left == 0) return false;
    uint32_t n = std::min(slot.left, slot.windowCount);
    uint32_t bytes = n * length_;
    uint8_t *to = slot.window;
    uint64_t from = slot.next;
    while (bytes > 0) {
        uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(bytes, 0xFFFF));
        uint16_t got = 0;
        uint16_t id = FileReadAt(runFile_.handle, static_cast<int64_t>(from), to, piece, &got);
        if (id != 0) RaiseError(id);
        // A run is always there in full; a short read means the file is damaged.
        if (got != piece) RaiseError(MSG_IO_ERROR);
        to += piece;
        from += piece;
        bytes -= piece;
    }
    slot.next = from;
    slot.left -= n;
    slot.inWindow = n;
    slot.at = 0;
    slot.prefix = HeadPrefix(slot);
    return true;
}

// The first key's first bytes of the slot's head record, as the in-memory
// sort compares them ahead (0 when the sort compares no prefix).
uint64_t ExternalSort::HeadPrefix(const Slot &slot) const {
    if (prefixBytes_ == 0) return 0;
    const uint8_t *p = Head(slot) + descriptors_[0].offset;
    uint64_t v = 0;
    for (uint16_t k = 0; k < prefixBytes_; ++k) v = (v << 8) | p[k];
    v <<= 8 * (8 - prefixBytes_);
    return descriptors_[0].descending ? ~v : v;
}

// The merge order of two slots: true when slot a's head record comes
// before slot b's. An exhausted slot comes after every live one; on equal
// records the earlier slot comes first, so the order is total and the
// winner is the record a scan over the slots in order would pick.
bool ExternalSort::SlotBefore(uint32_t a, uint32_t b) const {
    const Slot &x = slots_[a];
    const Slot &y = slots_[b];
    if (!x.live || !y.live) return x.live || (!y.live && a < b);
    // Different prefixes decide as the first key would.
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    int c = spanLength_ ? std::memcmp(Head(x) + spanOffset_, Head(y) + spanOffset_, spanLength_) *
                              (spanDescending_ ? -1 : 1)
                        : CompareRecords(Head(x), Head(y), descriptors_.data(), 0, descriptors_.size());
    return c != 0 ? c < 0 : a < b;
}

// The tree of losers over k slots: node n (1..k-1) has the children 2n and
// 2n + 1, where a child of k or more stands for slot child - k. Each node
// keeps the loser of the match below it; tree_[0] holds the overall
// winner. Returns the winner of the subtree at `node`.
uint32_t ExternalSort::BuildTree(uint32_t node) {
    uint32_t k = static_cast<uint32_t>(slots_.size());
    if (node >= k) return node - k;
    uint32_t left = BuildTree(2 * node);
    uint32_t right = BuildTree(2 * node + 1);
    if (SlotBefore(left, right)) {
        tree_[node] = right;
        return left;
    }
    tree_[node] = left;
    return right;
}

const uint8_t *ExternalSort::PopMerged() {
    if (slots_.empty()) return nullptr;
    if (handedSlot_ >= 0) {
        // The record handed out last is consumed: its slot moves on and
        // plays its way up from its leaf against the losers kept there.
        uint32_t winner = static_cast<uint32_t>(handedSlot_);
        handedSlot_ = -1;
        Slot &slot = slots_[winner];
        slot.live = FillSlot(slot);
        uint32_t k = static_cast<uint32_t>(slots_.size());
        for (uint32_t node = (k + winner) / 2; node >= 1; node /= 2) {
            if (SlotBefore(tree_[node], winner)) std::swap(tree_[node], winner);
        }
        tree_[0] = winner;
    }
    uint32_t s = tree_[0];
    if (!slots_[s].live) return nullptr;
    handedSlot_ = static_cast<int32_t>(s);
    return Head(slots_[s]);
}

// One merge pass: every group of F consecutive runs becomes one run of the
// second scratch file, which then replaces the first.
void ExternalSort::MergePass() {
    uint32_t fanIn = bufferBytes_ / (length_ + kSlotOverhead);
    CreateFile(passFile_);
    std::vector<Run> merged;
    uint32_t perWrite = std::max<uint32_t>(kMergeWriteBytes / length_, 1);
    writeBuffer_.resize(static_cast<size_t>(perWrite) * length_);
    for (size_t first = 0; first < runs_.size(); first += fanIn) {
        size_t n = std::min<size_t>(fanIn, runs_.size() - first);
        StartMerge(runs_.data() + first, n);
        Run out{passFile_.size, 0};
        uint32_t pending = 0;
        while (const uint8_t *r = PopMerged()) {
            std::memcpy(writeBuffer_.data() + static_cast<size_t>(pending) * length_, r, length_);
            ++out.count;
            if (++pending == perWrite) {
                WriteAt(passFile_, passFile_.size, writeBuffer_.data(), pending * length_);
                pending = 0;
            }
        }
        if (pending > 0) WriteAt(passFile_, passFile_.size, writeBuffer_.data(), pending * length_);
        merged.push_back(out);
    }
    DropFile(runFile_);
    runFile_ = passFile_;
    passFile_ = RunFile{};
    runs_.swap(merged);
    ++mergePasses_;
}

// ---- handing records out ---------------------------------------------------------

const uint8_t *ExternalSort::Next() {
    if (!finished_) Finish();
    if (runsWritten_ == 0) {
        if (cursor_ >= count_) return nullptr;
        return buffer_ + static_cast<size_t>(cursor_++) * length_;
    }
    const uint8_t *r = PopMerged();
    if (!r) DropFile(runFile_);
    return r;
}

void ExternalSort::Rewind() {
    if (runsWritten_ == 0) cursor_ = 0;
}

}  // namespace vx
