// Ranges of a table's records for several readers. See storage/record_ranges.h.
#include "storage/record_ranges.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "resources/strings.h"
#include "storage/field_losses.h"
#include "storage/table_io.h"

namespace vx {

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

// The first offset in [from, before) that follows a line end (an LF, a CR
// LF, or a CR that no LF follows) and lies after `begin`; `before` when
// there is none. Reads the raw bytes of the file: line-end bytes are the
// same in every character set of tables.
uint64_t NextLineStart(const TableDef &table, uint64_t begin, uint64_t from, uint64_t before, uint64_t end) {
    if (from <= begin) from = begin + 1;
    if (from >= before) return before;
    // The byte before `from` tells whether a line end precedes it.
    uint64_t at = from - 1;
    char block[kBlockSize];
    while (at < before) {
        uint16_t count = 0;
        const uint64_t want = std::min<uint64_t>(kBlockSize, end - at);
        if (uint16_t id = TableReadAt(table.handle, at, block, static_cast<uint16_t>(want), &count))
            RaiseError(id);
        if (count == 0) return before;
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t p = at + i + 1;  // the offset after this byte
            if (p >= before) return before;
            const auto c = static_cast<unsigned char>(block[i]);
            if (c == LF) return p;
            if (c != CR) continue;
            // A CR: a line end when no LF follows it.
            if (i + 1 < count) {
                if (static_cast<unsigned char>(block[i + 1]) != LF) return p;
                continue;
            }
            if (p >= end) return before;
            char following = 0;
            uint16_t got = 0;
            if (uint16_t id = TableReadAt(table.handle, p, &following, 1, &got)) RaiseError(id);
            if (got == 0 || static_cast<unsigned char>(following) != LF) return p;
        }
        at += count;
    }
    return before;
}

}  // namespace

std::vector<RecordRange> CutRanges(const TableDef &table, uint64_t begin, uint64_t end,
                                   std::vector<uint64_t> guesses) {
    std::vector<RecordRange> ranges;
    ranges.push_back(RecordRange{begin, kNoLimit, kNoCap});
    if (end <= begin) return ranges;
    std::sort(guesses.begin(), guesses.end());
    for (size_t k = 0; k < guesses.size(); ++k) {
        // A guess whose line end lies at or beyond the next guess gives way to it.
        const uint64_t before = k + 1 < guesses.size() ? std::min(guesses[k + 1], end) : end;
        const uint64_t start = NextLineStart(table, begin, guesses[k], before, end);
        if (start >= before || start <= ranges.back().begin) continue;
        ranges.back().limit = start;
        ranges.push_back(RecordRange{start, kNoLimit, kNoCap});
    }
    // Each range may read to the end of the one after it.
    for (size_t k = 0; k + 2 < ranges.size(); ++k) ranges[k].cap = ranges[k + 2].begin;
    // The ranges follow each other without gaps, ascending, the last unlimited.
    for (size_t k = 0; k + 1 < ranges.size(); ++k)
        assert(ranges[k].begin < ranges[k + 1].begin && ranges[k].limit == ranges[k + 1].begin &&
               ranges[k + 1].begin < end);
    assert(ranges.back().limit == kNoLimit && ranges.back().cap == kNoCap);
    return ranges;
}

std::vector<RecordRange> CutRangesEvenly(const TableDef &table, uint64_t begin, uint64_t end,
                                         unsigned count) {
    std::vector<uint64_t> guesses;
    if (end > begin) {
        const uint64_t length = end - begin;
        for (unsigned k = 1; k < count; ++k) guesses.push_back(begin + length / count * k + length % count * k / count);
    }
    return CutRanges(table, begin, end, std::move(guesses));
}

RangeReader::RangeReader(const TableDef &table)
    : def_(table), tableEnd_(table.readEnd), tableEndSet_(table.readEndSet) {
    try {
        fields_.assign(table.fields, table.fields + table.fieldCount);
        values_.reserve(table.fieldCount);
        for (FieldDef &field : fields_) {
            values_.emplace_back(new char[field.bufferSize ? field.bufferSize : 1]());
            field.value = values_.back().get();
            field.stale = false;
        }
        block_.reset(new char[kBlockSize + 1]());
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_NO_MEMORY);
    }
    def_.nextTable = def_.prevTable = nullptr;
    def_.fields = fields_.data();
    def_.blockBuffer = block_.get();
    def_.blockValid = kNoBlock;
    def_.currentPos = POS_BEFORE_FIRST;
    if (uint16_t id = channel_.Open(table.handle)) RaiseError(id);
    def_.channel = &channel_;
    ClearLosses(def_);
}

bool RangeReader::Capped(uint64_t cap) {
    // A block read up to another end is not the block now.
    def_.blockValid = kNoBlock;
    const bool capped = cap != kNoCap && (!tableEndSet_ || cap < tableEnd_);
    def_.readEnd = capped ? cap : tableEnd_;
    def_.readEndSet = capped || tableEndSet_;
    return capped;
}

}  // namespace vx
