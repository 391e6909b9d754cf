// Ranges of a table's records: read apart, from guessed starts, and checked
// by one consumer, they give exactly the records of one sequential read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/text_encoding.h"
#include "common/trap.h"
#include "common/worker_pool.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/record_ranges.h"
#include "storage/record_reader.h"
#include "storage/table_io.h"
#include "storage/table_open.h"
#include "table_fixture.h"

namespace {

using namespace vx;
using vx::testing::ScratchDir;

struct Record {
    uint64_t start = 0;
    std::vector<std::string> values;
    bool operator==(const Record &) const = default;
};
using Records = std::vector<Record>;

std::ostream &operator<<(std::ostream &out, const Record &r) {
    out << r.start << ":";
    for (const std::string &v : r.values) out << " [" << v << "]";
    return out;
}

std::vector<std::string> Values(const TableDef &t) {
    std::vector<std::string> v;
    for (uint16_t k = 0; k < t.fieldCount; ++k) v.emplace_back(FieldText(t, t.fields[k]));
    return v;
}

// What one worker gives for its range: its records and how it stopped.
struct RangeOutput {
    struct Item {
        uint64_t start;
        uint64_t next;
        std::vector<std::string> values;
    };
    std::vector<Item> items;
    RangeStop stop;
};

// The consumer: the ranges' outputs in file order, checked by a chain, the
// gaps read with the table's own reader. `ownReads` counts the records it
// read itself.
void Consume(TableDef &table, const std::vector<RecordRange> &ranges, const std::vector<RangeOutput> &outputs,
             Records &result, size_t *ownReads = nullptr) {
    RecordChain chain(ranges.front().begin);
    size_t own = 0;
    auto readOwn = [&] {
        const uint64_t at = chain.Expected();
        const uint64_t next = ReadRecord(table, at);
        if (next != 0) result.push_back({at, Values(table)});
        chain.Own(next);
        ++own;
    };
    auto offer = [&](uint64_t start, uint64_t next, const std::vector<std::string> *values) {
        if (chain.Offer(start, next, readOwn) && next != 0) result.push_back({start, *values});
    };
    for (const RangeOutput &out : outputs) {
        for (const auto &item : out.items) offer(item.start, item.next, &item.values);
        if (out.stop.kind == RangeStopKind::End) offer(out.stop.at, 0, nullptr);
    }
    while (!chain.Ended()) readOwn();
    if (ownReads) *ownReads = own;
}

class RecordRanges : public ::testing::Test {
protected:
    void SetUp() override { pool_ = PoolCreate(); }
    void TearDown() override {
        for (uint16_t h : handles_) FileClose(h);
        PoolDestroy(pool_);
    }

    // A table over `content` with one field per buffer size (and, for a
    // fixed-width table, per skip), its records from `dataStart` on.
    TableDef &Table(const std::string &content, unsigned char delimiter, std::vector<uint16_t> bufferSizes,
                    std::vector<uint16_t> skips = {}, TableFlags flags = 0, uint16_t dataStart = 0) {
        std::string name = "R" + std::to_string(handles_.size()) + ".TXT";
        dir_.Write(name, content);
        char path[kMaxPathName];
        std::strcpy(path, name.c_str());
        FullPathName(path);
        uint16_t handle = 0;
        EXPECT_EQ(FileOpen(path, 0, &handle), 0);
        handles_.push_back(handle);
        TableDef &t = *NewTableDef(pool_, static_cast<uint16_t>(bufferSizes.size()));
        t.delimiter = delimiter;
        t.flags = flags;
        t.handle = handle;
        t.dataStart = dataStart;
        t.blockBuffer = static_cast<char *>(PoolAllocZero(pool_, kBlockSize + 1));
        for (size_t k = 0; k < bufferSizes.size(); ++k) {
            t.fields[k].type = 'C';
            t.fields[k].bufferSize = bufferSizes[k];
            t.fields[k].width = static_cast<uint16_t>(bufferSizes[k] - 1);
            t.fields[k].skip = k < skips.size() ? skips[k] : 0;
            t.fields[k].value = static_cast<char *>(PoolAllocZero(pool_, bufferSizes[k]));
        }
        EXPECT_EQ(BeginTableRead(t), 0);
        return t;
    }

    static Records Sequential(TableDef &t) {
        Records records;
        t.nextPos = t.dataStart;
        while (!NextRecord(t)) records.push_back({static_cast<uint64_t>(t.currentPos), Values(t)});
        return records;
    }

    // Each range read by a reader of its own, the last range first (the
    // workers' order must not matter), then consumed in file order.
    static Records InRanges(TableDef &t, const std::vector<RecordRange> &ranges, size_t *ownReads = nullptr) {
        std::vector<RangeOutput> outputs(ranges.size());
        for (size_t k = ranges.size(); k-- > 0;) {
            RangeReader reader(t);
            RangeOutput &out = outputs[k];
            out.stop = reader.Read(ranges[k], FieldsRead::All, [&](uint64_t start, uint64_t next) {
                out.items.push_back({start, next, Values(reader.table())});
            });
        }
        Records result;
        Consume(t, ranges, outputs, result, ownReads);
        return result;
    }

    Pool *pool_ = nullptr;
    ScratchDir dir_;
    std::vector<uint16_t> handles_;
};

struct TrickyCase {
    const char *what;
    std::string content;
    unsigned char delimiter;
    std::vector<uint16_t> bufferSizes;
    std::vector<uint16_t> skips;
    TableFlags flags;
    uint16_t dataStart;
    bool utf8Texts;
};

std::vector<TrickyCase> TrickyCases() {
    std::string longQuoted = "1,\"";
    for (int i = 0; i < 12; ++i) longQuoted += "q" + std::to_string(i) + ",x\n";
    longQuoted += "\",end\n2,3\n";
    std::string blocks;
    for (int i = 0; i < 160; ++i) {
        blocks += std::to_string(i) + (i % 7 == 3 ? ",\"mul\r\nti, " : ",5\"x,") + "line\r\n";
        if (i % 11 == 5) blocks += "\"" + std::string(40, 'y') + "\ny\",z,surplus \"q\n\"\n";
    }
    return {
        {"quotes over line ends", "a,\"b\nc\",d\n\"x\ny\nz\",2\n3,4\n", ',', {8, 8, 8}, {}, 0, 0, false},
        {"a quote inside a value is text", "5\"x,1\n2,\"y\n3,4\"\n6,7\n8\"\n9,\"\n\"\n", ',', {8, 8}, {}, 0, 0,
         false},
        {"lone CRs", "a,b\rc,d\r\ne,\"f\rg\",h\rk\n\r\rl\n", ',', {8, 8, 8}, {}, 0, 0, false},
        {"CR LF", "a,b\r\nc,\"d\r\ne\"\r\nf,g\r\n\r\nh\r\n", ',', {8, 8}, {}, 0, 0, false},
        {"Ctrl-Z end", "a,b\r\nc,d\r\n\x1A", ',', {8, 8}, {}, 0, 0, false},
        {"Ctrl-Z end, RFC 4180", "a,b\r\nc,d\r\n\x1A", ',', {8, 8}, {}, TF_RFC4180, 0, false},
        {"Ctrl-Z inside a line", "a,\x1A\nb\x1A,c\n", ',', {8, 8}, {}, 0, 0, false},
        {"fields beyond the count", "a,b,\"c\nd\",e\nf,g,5\"x\nh,i\n\"j\nk,l,\"\nm\"\nn,o\n", ',', {8, 8}, {},
         0, 0, false},
        {"RFC 4180 quotes", "a,\"b\"\"\nc\"\nd,\"\"\"\",e\n\"f\"\"g\r\nh\",i\nlast,\"line", ',', {8, 8, 8}, {},
         TF_RFC4180, 0, false},
        {"RFC 4180 quotes over lines", "a,\"x\ny\"\"\nz\n\"\nb,\"\"\"\nc\n\"\"\"\nd,e\n", ',', {8, 8}, {},
         TF_RFC4180, 0, false},
        {"RFC 4180 last line", "a,b\nc,d", ',', {8, 8}, {}, TF_RFC4180, 0, false},
        {"no line end at the end", "a,b\nc,d", ',', {8, 8}, {}, 0, 0, false},
        {"a quote left open", "a,b\nc,\"d\ne\nf\ng,h\n", ',', {8, 8}, {}, 0, 0, false},
        {"fixed width", "abcdef\r\ngh\"jkl\nmn\r\"pq\"rs\n\"\n\nxyzxyzxyz\r\n", kFixedWidthDelimiter, {3, 2, 3},
         {0, 1, 0}, 0, 0, false},
        {"IBM PC text", "\xb3" "a|\x81\xb3\n\"\xc4\n\xc4\"|\xba\r\n\xdb|\"x\xb3\"\n", '|', {8, 8}, {}, TF_OEM, 0,
         false},
        {"UTF-8", "\xef\xbb\xbf\xc3\xa9,\"\xc3\xbc\n\xe2\x82\xac\"\n\xc4\x81,b\r\n\xf0\x9f\x98\x80,\"\xc3\"\n",
         ',', {8, 8}, {}, TF_UTF8, 0, false},
        {"UTF-8 under UTF-8 texts", "\xc3\xa9,\"\xc3\xbc\n\xe2\x82\xac\"\n\xc4\x81,b\r\nx\xe9,\"\n\"\n", ',',
         {8, 8}, {}, TF_UTF8, 0, true},
        {"IBM PC text under UTF-8 texts", "\x81,\"\x82\n\"\n\xb3,x\n", ',', {8, 8}, {}, TF_OEM, 0, true},
        {"header line", "\"h\n1\",h2\na,\"b\nc\"\nd,e\n", ',', {8, 8}, {}, 0, 9, false},
        {"a quoted value over many lines", longQuoted, ',', {8, 8}, {}, 0, 0, false},
        {"TAB delimiter", "a\t\"b\tc\nd\"\te\n\"\tf\n\"\n", '\t', {8, 8, 8}, {}, 0, 0, false},
        {"records across blocks", blocks, ',', {6, 6, 6}, {}, 0, 0, false},
    };
}

// Guesses at every offset: for each N from 2 to 8, the first guess at every
// offset of the data and the others spread from it, so that each offset is a
// guess once for every N; and for small tables every pair of guesses.
std::vector<std::vector<uint64_t>> GuessSets(uint64_t begin, uint64_t end) {
    std::vector<std::vector<uint64_t>> sets{{}};
    const uint64_t length = end - begin;
    if (length == 0) return sets;
    for (uint64_t n = 2; n <= 8; ++n) {
        const uint64_t stride = length / (n - 1) + 1;
        for (uint64_t o = 0; o < length; ++o) {
            std::vector<uint64_t> guesses;
            for (uint64_t j = 0; j + 1 < n; ++j) guesses.push_back(begin + (o + j * stride) % length);
            sets.push_back(guesses);
        }
    }
    if (length <= 80) {
        for (uint64_t a = begin; a < end; ++a)
            for (uint64_t b = a + 1; b < end; ++b) sets.push_back({a, b});
    }
    return sets;
}

TEST_F(RecordRanges, EveryCutGivesTheSequentialRecords) {
    for (const TrickyCase &c : TrickyCases()) {
        SCOPED_TRACE(c.what);
        Utf8TextsScope texts(c.utf8Texts);
        TableDef &t = Table(c.content, c.delimiter, c.bufferSizes, c.skips, c.flags, c.dataStart);
        const Records expected = Sequential(t);
        ASSERT_FALSE(expected.empty());
        const uint64_t end = c.content.size();
        for (const auto &guesses : GuessSets(c.dataStart, end)) {
            const std::vector<RecordRange> ranges = CutRanges(t, c.dataStart, end, guesses);
            ASSERT_LE(ranges.size(), guesses.size() + 1);
            const Records got = InRanges(t, ranges);
            if (got != expected) {
                std::string cut;
                for (const RecordRange &r : ranges) cut += " " + std::to_string(r.begin);
                ADD_FAILURE() << "ranges at" << cut;
                EXPECT_EQ(got, expected);
                break;
            }
        }
        // The even cuts too, for every N.
        for (unsigned n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(InRanges(t, CutRangesEvenly(t, c.dataStart, end, n)), expected);
        }
    }
}

TEST_F(RecordRanges, RangesReadOnWorkerThreads) {
    // Records with quotes over line ends, in many blocks, under both texts.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += std::to_string(i) + (i % 5 == 2 ? ",\"a\nb,\"\"c\n\"" : ",5\"x") + ",\xe9z\r\n";
    }
    for (bool utf8Texts : {false, true}) {
        SCOPED_TRACE(utf8Texts);
        Utf8TextsScope texts(utf8Texts);
        TableDef &t = Table(text, ',', {8, 8, 8});
        const Records expected = Sequential(t);
        // The workers convert only the fields the statement reads; the
        // other one is converted from its record, through the worker's own
        // channel, as it is asked for.
        t.readMarked = true;
        t.fields[0].read = t.fields[2].read = true;
        for (unsigned n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            const std::vector<RecordRange> ranges = CutRangesEvenly(t, 0, text.size(), n);
            // The readers are made on the calling thread, as the handle table is its own.
            std::vector<std::unique_ptr<RangeReader>> readers;
            for (size_t k = 0; k < ranges.size(); ++k) readers.push_back(std::make_unique<RangeReader>(t));
            OrderedTasks<RangeOutput> tasks(n);
            for (size_t k = 0; k < ranges.size(); ++k) {
                tasks.Submit([&, k](const std::atomic<bool> &stop) {
                    RangeOutput out;
                    RangeReader &reader = *readers[k];
                    out.stop = reader.Read(ranges[k], FieldsRead::Marked, [&](uint64_t start, uint64_t next) {
                        out.items.push_back({start, next, Values(reader.table())});
                    }, &stop);
                    return out;
                });
            }
            std::vector<RangeOutput> outputs;
            while (tasks.Pending() > 0) outputs.push_back(tasks.Take());
            Records got;
            Consume(t, ranges, outputs, got);
            EXPECT_EQ(got, expected);
        }
    }
}

TEST_F(RecordRanges, RangesBeginAfterLineEnds) {
    //                    0123 4567 8 9 0123 4
    const std::string text = "ab,c\nde\r\n\rfg,h\r";
    TableDef &t = Table(text, ',', {4, 4});
    const struct {
        uint64_t guess;
        std::vector<uint64_t> begins;  // of the ranges
    } cases[] = {
        {0, {0, 5}},    // the first line end after the data start
        {4, {0, 5}},    // on the LF: after it
        {5, {0, 5}},    // a line start itself
        {7, {0, 9}},    // on the CR of CR LF: after the LF
        {8, {0, 9}},
        {9, {0, 9}},
        {10, {0, 10}},  // after a lone CR
        {11, {0}},      // only the CR at the very end follows: no range
        {15, {0}},      // beyond the data
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.guess);
        std::vector<uint64_t> begins;
        for (const RecordRange &r : CutRanges(t, 0, text.size(), {c.guess})) begins.push_back(r.begin);
        EXPECT_EQ(begins, c.begins);
    }
    // Guesses that move on to one start give one range; limits and caps
    // follow the starts.
    const std::vector<RecordRange> ranges = CutRanges(t, 0, text.size(), {1, 2, 6, 9});
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].begin, 0u);
    EXPECT_EQ(ranges[0].limit, 5u);
    EXPECT_EQ(ranges[0].cap, 9u);
    EXPECT_EQ(ranges[1].begin, 5u);
    EXPECT_EQ(ranges[1].limit, 9u);
    EXPECT_EQ(ranges[1].cap, kNoCap);
    EXPECT_EQ(ranges[2].begin, 9u);
    EXPECT_EQ(ranges[2].limit, kNoLimit);
}

TEST_F(RecordRanges, RightGuessesAreTakenFromTheReaders) {
    // Plain records: every range begins at a record start, so the consumer
    // reads none of them itself (only the end of the table, once).
    std::string text;
    for (int i = 0; i < 400; ++i) text += std::to_string(i) + ",\"v\"\n";
    TableDef &t = Table(text, ',', {6, 6});
    const Records expected = Sequential(t);
    for (unsigned n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::vector<RecordRange> ranges = CutRangesEvenly(t, 0, text.size(), n);
        EXPECT_EQ(ranges.size(), n);
        size_t own = 0;
        EXPECT_EQ(InRanges(t, ranges, &own), expected);
        EXPECT_EQ(own, 0u);
    }
    // A guess inside a quoted value over lines: the range after it is read
    // again by the consumer up to where its records meet the sequential
    // ones: at once where they meet (the worker's records from 12 on are
    // the sequential ones), the whole range where they never do.
    const std::string quoted = "1,\"a\nb\nc\nd\"\n2,x\n3,y\n";
    TableDef &q = Table(quoted, ',', {6, 6});
    size_t own = 0;
    EXPECT_EQ(InRanges(q, CutRanges(q, 0, quoted.size(), {5}), &own), Sequential(q));
    EXPECT_EQ(own, 0u);
    const std::string inverted = "1,\"a\n\",b\n2,x\n3,y\n";
    TableDef &v = Table(inverted, ',', {6, 6});
    EXPECT_EQ(InRanges(v, CutRanges(v, 0, inverted.size(), {5}), &own), Sequential(v));
    EXPECT_EQ(own, 3u);
}

TEST_F(RecordRanges, ReadersStopAtTheirLimitCapAndStopFlag) {
    const std::string text = "a,b\nc,\"d\ne\nf\ng\nh\ni\",j\nk,l\n";
    TableDef &t = Table(text, ',', {4, 4});
    RangeReader reader(t);
    std::vector<uint64_t> starts;
    auto visit = [&](uint64_t start, uint64_t) { starts.push_back(start); };

    // The limit: the last record begun before it is read whole.
    RangeStop stop = reader.Read({0, 5, kNoCap}, FieldsRead::All, visit);
    EXPECT_EQ(stop.kind, RangeStopKind::Limit);
    EXPECT_EQ(stop.at, 22u);
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, 4}));

    // A record that reaches the cap is left to the consumer.
    starts.clear();
    stop = reader.Read({0, 5, 12}, FieldsRead::All, visit);
    EXPECT_EQ(stop.kind, RangeStopKind::Unfinished);
    EXPECT_EQ(stop.at, 4u);
    EXPECT_EQ(stop.error, 0);
    EXPECT_EQ(starts, (std::vector<uint64_t>{0}));

    // The end of the table.
    starts.clear();
    stop = reader.Read({22, kNoLimit, kNoCap}, FieldsRead::All, visit);
    EXPECT_EQ(stop.kind, RangeStopKind::End);
    EXPECT_EQ(stop.at, text.size());
    EXPECT_EQ(starts, (std::vector<uint64_t>{22}));

    // The stop flag, before the first record.
    starts.clear();
    std::atomic<bool> stopped{true};
    stop = reader.Read({0, kNoLimit, kNoCap}, FieldsRead::All, visit, &stopped);
    EXPECT_EQ(stop.kind, RangeStopKind::Unfinished);
    EXPECT_EQ(stop.at, 0u);
    EXPECT_TRUE(starts.empty());

    // A raise in the visit stops the read at that record, raising nothing.
    stop = reader.Read({0, kNoLimit, kNoCap}, FieldsRead::All, [](uint64_t start, uint64_t) {
        if (start == 4) RaiseError(MSG_NO_MEMORY);
    });
    EXPECT_EQ(stop.kind, RangeStopKind::Unfinished);
    EXPECT_EQ(stop.at, 4u);
    EXPECT_EQ(stop.error, MSG_NO_MEMORY);
}

TEST_F(RecordRanges, AReadErrorIsMetAgainInFileOrder) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + ",abc\n";
    TableDef &t = Table(text, ',', {6, 6});
    const std::vector<RecordRange> ranges = CutRangesEvenly(t, 0, text.size(), 4);
    ASSERT_EQ(ranges.size(), 4u);
    // The second range's reads fail: its reader reports where, raising nothing.
    RangeOutput failed;
    {
        RangeReader reader(t);
        FileCallsOverride calls;
        calls->pread = [](int, void *, size_t, off_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        failed.stop = reader.Read(ranges[1], FieldsRead::All, [](uint64_t, uint64_t) {});
    }
    EXPECT_EQ(failed.stop.kind, RangeStopKind::Unfinished);
    EXPECT_EQ(failed.stop.at, ranges[1].begin);
    EXPECT_EQ(failed.stop.error, MSG_IO_ERROR);
    // The consumer reads that range itself: where the file cannot be read,
    // it raises after the records before, as a sequential read would.
    std::vector<RangeOutput> outputs(ranges.size());
    outputs[1] = failed;
    for (size_t k : {size_t{0}, size_t{2}, size_t{3}}) {
        RangeReader reader(t);
        outputs[k].stop = reader.Read(ranges[k], FieldsRead::All, [&](uint64_t start, uint64_t next) {
            outputs[k].items.push_back({start, next, Values(reader.table())});
        });
    }
    const Records expected = Sequential(t);
    {
        FileDropWindows(t.handle);
        t.blockValid = kNoBlock;
        FileCallsOverride calls;
        calls->pread = [](int, void *, size_t, off_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        Records partial;
        try {
            Consume(t, ranges, outputs, partial);
            ADD_FAILURE() << "no raise";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), MSG_IO_ERROR);
        }
        ASSERT_LT(partial.size(), expected.size());
        EXPECT_EQ(partial, Records(expected.begin(), expected.begin() + static_cast<long>(partial.size())));
        EXPECT_EQ(partial.size(), static_cast<size_t>(std::count_if(expected.begin(), expected.end(), [&](const Record &r) {
                      return r.start < ranges[1].begin;
                  })));
    }
    // Where it can, it gets every record.
    Records whole;
    Consume(t, ranges, outputs, whole);
    EXPECT_EQ(whole, expected);
}

TEST_F(RecordRanges, AReaderCountsItsOwnLossesAndLeavesTheTable) {
    const std::string text = "abcdefgh,x\nab,y\n";
    TableDef &t = Table(text, ',', {4, 4});
    RangeReader reader(t);
    reader.Read({0, kNoLimit, kNoCap}, FieldsRead::All, [](uint64_t, uint64_t) {});
    EXPECT_EQ(reader.table().fields[0].cutCount, 1u);
    EXPECT_EQ(t.fields[0].cutCount, 0u);
    EXPECT_EQ(t.blockValid, kNoBlock);
    EXPECT_EQ(t.currentPos, 0);
    EXPECT_EQ(t.fields[0].value[0], 0);
}

}  // namespace
