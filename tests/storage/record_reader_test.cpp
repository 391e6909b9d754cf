// The record reader: line ends, quotes, control characters, truncation,
// fixed-width gaps, block boundaries, OEM text and the abort poll.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/trap.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/codepage.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/record_reader.h"
#include "storage/table_open.h"
#include "table_fixture.h"

namespace {

using namespace vx;
using vx::testing::EscapeAfter;
using vx::testing::ScratchDir;
using Records = std::vector<std::vector<std::string>>;

class RecordReader : public ::testing::Test {
protected:
    void SetUp() override { pool_ = PoolCreate(); }
    void TearDown() override {
        for (uint16_t h : handles_) FileClose(h);
        PoolDestroy(pool_);
    }

    // A table over `content` with one field per buffer size (and, for a
    // fixed-width table, per skip).
    TableDef &Table(const std::string &content, unsigned char delimiter,
                    std::vector<uint16_t> bufferSizes, std::vector<uint16_t> skips = {},
                    TableFlags flags = 0) {
        // The name comes from the count of handles so far (T0.TXT, T1.TXT), so entries in handles_
        // may be zeroed but not removed: with a shorter list a later table would reuse the name of
        // an earlier one.
        std::string name = "T" + std::to_string(handles_.size()) + ".TXT";
        dir_.Write(name, content);
        char path[kMaxPathName];
        std::strcpy(path, name.c_str());
        // The bare name is replaced in place by its full path, which is why the buffer has room
        // for kMaxPathName characters and not just for the name.
        FullPathName(path);
        uint16_t handle = 0;
        // ASSERT_EQ leaves the function with a plain return, which does not compile in one that
        // returns a reference. A failed open is therefore only reported here, and the handle goes
        // on as it is.
        EXPECT_EQ(FileOpen(path, 0, &handle), 0);
        handles_.push_back(handle);
        TableDef &t = *NewTableDef(pool_, static_cast<uint16_t>(bufferSizes.size()));
        t.delimiter = delimiter;
        t.flags = flags;
        t.handle = handle;
        t.blockBuffer = static_cast<char *>(PoolAllocZero(pool_, kBlockSize + 1));
        for (size_t k = 0; k < bufferSizes.size(); ++k) {
            t.fields[k].type = 'C';
            t.fields[k].bufferSize = bufferSizes[k];
            // One byte of the buffer is kept for the closing zero, so a buffer of 21 gives a width
            // of 20. A size of 0 would wrap to 65535; callers pass at least 2.
            t.fields[k].width = static_cast<uint16_t>(bufferSizes[k] - 1);
            // Fields without an entry in `skips` get no gap, so delimited tables can leave the
            // list out.
            t.fields[k].skip = k < skips.size() ? skips[k] : 0;
            t.fields[k].value = static_cast<char *>(PoolAllocZero(pool_, bufferSizes[k]));
        }
        // The table lives in pool_, so the reference stays good until TearDown, also after further
        // calls of Table.
        return t;
    }

    static std::vector<std::string> Values(const TableDef &t) {
        std::vector<std::string> v;
        // Each value is copied up to its first zero byte. The copy is needed because the next
        // record is read into the same buffers.
        for (uint16_t k = 0; k < t.fieldCount; ++k) v.emplace_back(t.fields[k].value);
        return v;
    }

    // The values as a reader of the fields sees them: fields left stale by
    // the read are converted as they are asked for.
    static std::vector<std::string> Texts(const TableDef &t) {
        std::vector<std::string> v;
        for (uint16_t k = 0; k < t.fieldCount; ++k) v.emplace_back(FieldText(t, t.fields[k]));
        return v;
    }

    static Records ReadAll(TableDef &t) {
        Records records;
        t.nextPos = t.dataStart;
        while (!NextRecord(t)) {
            records.push_back(Values(t));
            // The loop stops once 10001 records are collected. BinaryDataEndsWithoutHarm allows
            // 10000 at most, so a reader stuck in one place fails there instead of running on
            // without end.
            if (records.size() > 10000) break;  // a reader that stops advancing
        }
        return records;
    }

    ScratchDir dir_;
    Pool *pool_ = nullptr;
    std::vector<uint16_t> handles_;
};

// One file content and the records it must give. `fields` is the number of fields in the table,
// which may be more or fewer than the values on a line.
struct DelimitedCase {
    const char *what;
    std::string content;
    unsigned char delimiter;
    uint16_t fields;
    Records expected;
};

TEST_F(RecordReader, DelimitedLines) {
    // Two cases worth tracing: in "a\r\r\nb\n" the first CR ends the line "a" and the following CR
    // LF ends an empty line, giving three records. In "ab""cd" the second quote closes the value
    // after ab, and what follows is taken as plain text, quotes included, giving ab"cd".
    const DelimitedCase cases[] = {
        {"blanks kept in front, cut behind; quoted delimiter", "  x ,\"a,b\",c\r\n", ',', 3,
         {{"  x", "a,b", "c"}}},
        {"quoted value across a line end", "\"a\r\nb\",c\r\nd,e\r\n", ',', 2,
         {{"a\r\nb", "c"}, {"d", "e"}}},
        {"CR LF line ends", "a,b\r\nc,d\r\n", ',', 2, {{"a", "b"}, {"c", "d"}}},
        {"LF line ends", "a,b\nc,d\n", ',', 2, {{"a", "b"}, {"c", "d"}}},
        {"CR line ends", "a,b\rc,d\r", ',', 2, {{"a", "b"}, {"c", "d"}}},
        {"CR, then CR LF: an empty line between", "a\r\r\nb\n", ',', 1, {{"a"}, {""}, {"b"}}},
        {"control characters vanish in a TAB file", "a\x01" "b\tc\x02\x1f\n", '\t', 2,
         {{"ab", "c"}}},
        {"missing fields are empty", "a\n,\n", ',', 3, {{"a", "", ""}, {"", "", ""}}},
        {"surplus fields are skipped", "a,b,c,d\nx,y,z\n", ',', 2, {{"a", "b"}, {"x", "y"}}},
        {"surplus quoted value with a line end", "a,\"x\ny\"\nb\n", ',', 1, {{"a"}, {"b"}}},
        {"no escape for quotes inside quotes", "\"ab\"\"cd\"\n", ',', 1, {{"ab\"cd\""}}},
        {"a quote after text is text", "a\"b,c\n", ',', 2, {{"a\"b", "c"}}},
        {"quoted blanks are kept", "\" a \",b \n", ',', 2, {{" a ", "b"}}},
        {"blanks around a dropped control character", "a  \x01 ,a \x01" "b ,\x01  \n", ',', 3,
         {{"a", "a b", ""}}},
        {"a quote after leading blanks is text", "   \"q\"  ,z\n", ',', 2, {{"   \"q\"", "z"}}},
        {"blank as the delimiter", "a b  c\n", ' ', 4, {{"a", "b", "", "c"}}},
        {"empty lines give empty records", "\n\r\n", ',', 2, {{"", ""}, {"", ""}}},
        {"last line without a line end is no record", "a\nb", ',', 1, {{"a"}}},
        {"no line end at all", "abc,def", ',', 2, {}},
        {"empty file", "", ',', 2, {}},
        {"semicolon delimiter", "1;2\n", ';', 2, {{"1", "2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each field gets 20 bytes, room for 19 characters. No expected value is that long, so
        // truncation plays no part in these cases.
        TableDef &t = Table(c.content, c.delimiter, std::vector<uint16_t>(c.fields, 20));
        EXPECT_EQ(ReadAll(t), c.expected);
    }
}

TEST_F(RecordReader, TruncationSetsTheBitAndKeepsThePrefix) {
    // Both buffers of 21 bytes hold 20 characters and the closing zero, so the 30 characters of
    // the first value lose their last ten while "short" fits.
    TableDef &t = Table(std::string(30, 'x') + ",short\nfits,y\n", ',', {21, 21});
    t.nextPos = 0;
    ASSERT_FALSE(NextRecord(t));
    EXPECT_EQ(std::string(t.fields[0].value), std::string(20, 'x'));
    // Only bit 0 is the truncation mark, so it is masked out before the comparison.
    EXPECT_EQ(t.fields[0].truncated & 1, 1);
    EXPECT_EQ(t.fields[1].truncated, 0);
    EXPECT_STREQ(t.fields[1].value, "short");
    // The bit stays set while later values fit.
    ASSERT_FALSE(NextRecord(t));
    EXPECT_STREQ(t.fields[0].value, "fits");
    // The mark adds up over the records read and tells nothing about the latest one alone: the
    // value is now "fits", yet bit 0 is still 1.
    EXPECT_EQ(t.fields[0].truncated & 1, 1);
}

TEST_F(RecordReader, TypedBufferHoldsFortyCharacters) {
    std::string forty(40, '9');
    // Forty digits need 41 bytes with the closing zero, so this test fails if
    // kTypedValueBufferSize is ever made smaller than that.
    TableDef &t = Table(forty + "\n", ',', {kTypedValueBufferSize});
    t.nextPos = 0;
    ASSERT_FALSE(NextRecord(t));
    EXPECT_EQ(std::string(t.fields[0].value), forty);
    EXPECT_EQ(t.fields[0].truncated, 0);
}

struct FixedCase {
    const char *what;
    std::string content;
    Records expected;
};

// A full line "ab12345c678" is taken apart by position: "ab" is passed over, "12345" is the first
// field, "c" is passed over and "678" is the second. A line end stops this at whatever point it
// comes, and the fields not reached are empty.
TEST_F(RecordReader, FixedWidthGapsAndShortLines) {
    // Fields: skip 2, 5 characters; skip 1, 3 characters.
    const FixedCase cases[] = {
        {"full line", "ab12345c678\n", {{"12345", "678"}}},
        {"trailing blanks of a column are cut", "ab12   c6 8\r\n", {{"12", "6 8"}}},
        {"line ends inside the second field", "ab12345c6\nab11111c222\n",
         {{"12345", "6"}, {"11111", "222"}}},
        {"line ends inside the first field", "ab12\nxx99999y000\n",
         {{"12", ""}, {"99999", "000"}}},
        {"line ends inside a gap", "a\nab12345\n", {{"", ""}, {"12345", ""}}},
        {"line ends in the gap of the second field", "ab12345\rab54321c9\r",
         {{"12345", ""}, {"54321", "9"}}},
        {"longer line: the rest is passed over", "ab12345c678EXTRA\nzz00000z111\n",
         {{"12345", "678"}, {"00000", "111"}}},
        {"quotes and delimiters are text", "a\"\"2,45c\"8,\n", {{"\"2,45", "\"8,"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Buffers of 6 and 4 bytes give widths of 5 and 3, which here also set how many characters
        // of the line belong to each column.
        TableDef &t = Table(c.content, kFixedWidthDelimiter, {6, 4}, {2, 1});
        EXPECT_EQ(ReadAll(t), c.expected);
    }
}

TEST_F(RecordReader, RecordsAcrossBlockBoundaries) {
    // Values that straddle the 1024-byte blocks, and a line of many blocks.
    std::string content;
    Records expected;
    // The quoted value grows from 0 to 36 characters and starts again, so record lengths vary and
    // the block ends fall at different places within the records. None of these values is cut, as
    // the buffers hold 19 and 49 characters.
    for (int i = 0; i < 300; ++i) {
        std::string a = std::to_string(i * 7919);
        std::string b(i % 37, static_cast<char>('a' + i % 26));
        content += a + ",\"" + b + "\"\r\n";
        expected.push_back({a, b});
    }
    std::string longValue(5000, 'L');
    content += "x," + longValue + "\n";
    // The line runs over several blocks but only 49 characters fit the buffer of 50. The reader
    // has to go on to the line end without storing the rest.
    expected.push_back({"x", std::string(49, 'L')});
    std::string quotedLong;
    for (int i = 0; i < 600; ++i) quotedLong += "ab,\r\n";
    // The 3000 quoted bytes contain 600 delimiters and line ends that must not end the field, even
    // after the buffer is full. The value behind it has no field and is passed over.
    content += "q,\"" + quotedLong + "\",ignored\n";
    expected.push_back({"q", quotedLong.substr(0, 49)});
    // A short record after the long ones shows that the reader found their real ends and did not
    // resume in the middle of one.
    content += "last,one\n";
    expected.push_back({"last", "one"});
    TableDef &t = Table(content, ',', {20, 50});
    EXPECT_EQ(ReadAll(t), expected);
}

TEST_F(RecordReader, CrLfSplitByABlockBoundary) {
    // The CR is the last byte of the first block, its LF the first of the next.
    std::string first(1023, 'a');
    TableDef &t = Table(first + "\r\nb\n", ',', {2000});
    t.nextPos = 0;
    ASSERT_FALSE(NextRecord(t));
    // 1023 letters, the CR and the LF make 1025 bytes. If the LF in the next block were missed,
    // the position would be 1024 and the next record would come out empty instead of "b".
    EXPECT_EQ(t.nextPos, 1025u);
    ASSERT_FALSE(NextRecord(t));
    EXPECT_STREQ(t.fields[0].value, "b");
    EXPECT_TRUE(NextRecord(t));
}

// Records to be read at shifting positions, with the table layout and the values and marks
// expected at each of them.
struct PlacedCase {
    const char *what;
    std::string records;  // each closed by a line end
    unsigned char delimiter;
    std::vector<uint16_t> bufferSizes;
    TableFlags flags;
    Records expected;
    std::vector<uint8_t> marks;  // bit 0 of `truncated` per field after the records
};

// The same records read wherever they fall against the 1024-byte blocks:
// starting up to 40 bytes before a block end, so that every quote, line
// end, delimiter, cut value and UTF-8 sequence of a case meets the block
// end at some placement; each read gives the same values, marks and
// record lengths.
TEST_F(RecordReader, TrickyRecordsGiveTheSameFieldsWhereverTheyFall) {
    const std::string longLine(3000, 'x');
    std::string quotedLong;
    for (int i = 0; i < 600; ++i) quotedLong += "a,b\r\n";
    const PlacedCase cases[] = {
        {"quoted delimiter", "ab,\"c,d\",e\n", ',', {10, 10, 10}, 0, {{"ab", "c,d", "e"}}, {0, 0, 0}},
        {"CR LF line ends", "a,b\r\nx\r\n", ',', {10, 10}, 0, {{"a", "b"}, {"x", ""}}, {0, 0}},
        {"a lone CR ends a line", "a\rb,c\n", ',', {10, 10}, 0, {{"a", ""}, {"b", "c"}}, {0, 0}},
        {"quoted line end", "\"a\r\nb\",c\r\n", ',', {10, 10}, 0, {{"a\r\nb", "c"}}, {0, 0}},
        {"quote right after the delimiter, text quote later", "x,\"y\"z\"\n", ',', {10, 10}, 0,
         {{"x", "yz\""}}, {0, 0}},
        {"field longer than its width", "abcdefghij,xy\n", ',', {5, 5}, 0, {{"abcd", "xy"}}, {1, 0}},
        {"quoted field longer than its width", "\"abc,defgh\",z\n", ',', {4, 4}, 0,
         {{"abc", "z"}}, {1, 0}},
        {"exactly the width", "abcd,x\n", ',', {5, 2}, 0, {{"abcd", "x"}}, {0, 0}},
        {"one character too many", "abcde,xy\r\n", ',', {5, 2}, 0, {{"abcd", "x"}}, {1, 1}},
        {"blanks in front kept, behind cut", "a   ,  b  \n", ',', {10, 10}, 0, {{"a", "  b"}},
         {0, 0}},
        {"control characters dropped", "a\x01" "b,\x02" "c\x1f\n", ',', {10, 10}, 0,
         {{"ab", "c"}}, {0, 0}},
        {"empty fields", ",,\n\n", ',', {4, 4, 4}, 0, {{"", "", ""}, {"", "", ""}}, {0, 0, 0}},
        {"TAB delimiter", "a\tb c\t\n", '\t', {10, 10, 10}, 0, {{"a", "b c", ""}}, {0, 0, 0}},
        {"blank delimiter", "a b  c\n", ' ', {4, 4, 4, 4}, 0, {{"a", "b", "", "c"}}, {0, 0, 0, 0}},
        {"a line longer than a block", longLine + ",tail\n", ',', {10, 10}, 0,
         {{"xxxxxxxxx", "tail"}}, {1, 0}},
        {"a quoted value longer than a block", "q,\"" + quotedLong + "\",r\n", ',', {4, 2000}, 0,
         {{"q", quotedLong.substr(0, 1999)}}, {0, 1}},
        {"UTF-8 letters", "\xc3\xa9t\xc3\xa9,\xc3\xbc\n", ',', {10, 10}, TF_UTF8,
         {{"\xe9t\xe9", "\xfc"}}, {0, 0}},
        {"UTF-8 letter the code page lacks", "\xc4\x81" "b,c\n", ',', {10, 10}, TF_UTF8,
         {{"?b", "c"}}, {1, 0}},
        {"UTF-8 value longer than its width", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9,z\n", ',',
         {4, 4}, TF_UTF8, {{"\xe9\xe9\xe9", "z"}}, {1, 0}},
        {"UTF-8 inside quotes", "\"\xc3\xa9,\xc3\xa9\",x\n", ',', {10, 10}, TF_UTF8,
         {{"\xe9,\xe9", "x"}}, {0, 0}},
    };
    // Reads of every field, and reads that convert only the fields marked
    // read (bit k of the pattern: field k is read), give the same; with no
    // field read and none converted afterwards, the marks are set as well.
    const unsigned patterns[] = {~0u, 0u, 2u, 5u};
    for (const auto &c : cases) {
        for (uint32_t before = 0; before <= 40; ++before) {
            for (unsigned pattern : patterns) {
                const bool all = pattern == ~0u;
                SCOPED_TRACE(std::string(c.what) + ", starting " + std::to_string(before) +
                             " bytes before a block end" +
                             (all ? "" : ", fields read " + std::to_string(pattern)));
                const uint32_t start = kBlockSize - before;
                const std::string filler = std::string(start - 1, 'f') + "\n";
                TableDef &t = Table(filler + c.records, c.delimiter, c.bufferSizes, {}, c.flags);
                t.readMarked = !all;
                for (uint16_t k = 0; k < t.fieldCount; ++k) t.fields[k].read = (pattern >> k) & 1;
                const FieldsRead which = all ? FieldsRead::All : FieldsRead::Marked;
                Records records;
                t.nextPos = start;
                size_t count = 0;
                while (!NextRecord(t, which) && count++ <= c.expected.size()) {
                    if (pattern == 0u) continue;
                    const int64_t at = t.currentPos;
                    records.push_back(all ? Values(t) : Texts(t));
                    EXPECT_EQ(t.currentPos, at);
                }
                EXPECT_EQ(count, c.expected.size());
                if (pattern != 0u) {
                    EXPECT_EQ(records, c.expected);
                }
                EXPECT_EQ(t.nextPos, start + c.records.size());
                for (size_t k = 0; k < c.marks.size(); ++k)
                    EXPECT_EQ(t.fields[k].truncated & 1, c.marks[k]) << "field " << k;
                FileClose(t.handle);
                handles_.back() = 0;
            }
        }
    }
}

TEST_F(RecordReader, ReadRecordPositionsAndEndOfFile) {
    TableDef &t = Table("one,1\ntwo,2\r\nthree,3\n", ',', {10, 10});
    // ReadRecord returns the position after the record: "one,1" with its LF is 6 bytes, "two,2"
    // with CR LF ends at 13 and "three,3" at 21. A record takes at least one byte, which leaves 0
    // free to mean the end of the file.
    EXPECT_EQ(ReadRecord(t, 0), 6u);
    EXPECT_EQ(t.currentPos, 0);
    EXPECT_EQ(ReadRecord(t, 6), 13u);
    EXPECT_STREQ(t.fields[0].value, "two");
    EXPECT_EQ(ReadRecord(t, 13), 21u);
    // Back to an earlier record: same values again.
    EXPECT_EQ(ReadRecord(t, 6), 13u);
    EXPECT_EQ(t.currentPos, 6);
    EXPECT_STREQ(t.fields[1].value, "2");
    // Past the end.
    EXPECT_EQ(ReadRecord(t, 21), 0u);
    // After a read past the end no block counts as loaded, so a later read has to fetch its block
    // again. The read at position 0 below depends on that.
    EXPECT_EQ(t.blockValid, kNoBlock);
    EXPECT_EQ(ReadRecord(t, 5000), 0u);
    EXPECT_EQ(t.blockValid, kNoBlock);
    // And readable again afterwards.
    EXPECT_EQ(ReadRecord(t, 0), 6u);
    EXPECT_STREQ(t.fields[0].value, "one");
}

// Records beyond 2 and 4 GiB of a sparse file: each read at its offset,
// records that cross those offsets and a block boundary included, and the
// scan goes on from one to the next. The hole before them is never read.
TEST_F(RecordReader, RecordsBeyondTwoAndFourGiB) {
    TableDef &t = Table("", ',', {10, 10});
    const std::string host = dir_.path() + "/T0.TXT";
    const struct {
        uint64_t at;
        const char *text;
    } pieces[] = {
        {(uint64_t{1} << 31) - 4, "\nab,1\ncd,2\n"},    // "ab,1" crosses 2 GiB
        {(uint64_t{1} << 32) - 1, "\nef,3\r\ngh,4\n"},  // from 4 GiB on
        {(uint64_t{1} << 32) + 1021, "\nij,5\nkl,6\n"},  // across a block boundary
    };
    {
        std::FILE *f = std::fopen(host.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        for (const auto &p : pieces) {
            if (fseeko(f, static_cast<off_t>(p.at), SEEK_SET) != 0) {
                std::fclose(f);
                GTEST_SKIP() << "no sparse files here";
            }
            std::fputs(p.text, f);
        }
        std::fclose(f);
    }
    for (const auto &p : pieces) {
        SCOPED_TRACE(p.at);
        const uint64_t first = p.at + 1;
        const uint64_t next = ReadRecord(t, first);
        EXPECT_EQ(t.currentPos, static_cast<int64_t>(first));
        const std::string text = p.text + 1;
        EXPECT_EQ(next, first + text.find('\n') + 1);
        EXPECT_EQ(Values(t)[0], text.substr(0, 2));
        t.nextPos = next;
        ASSERT_FALSE(NextRecord(t));
        EXPECT_EQ(static_cast<uint64_t>(t.currentPos), next);
        EXPECT_EQ(Values(t)[1], text.substr(text.find('\n') + 4, 1));
    }
    // The last record ends the file.
    EXPECT_TRUE(NextRecord(t));
}

TEST_F(RecordReader, OemBlocksArriveAsAnsi) {
    // 0x82 and 0xA4 are e-acute and n-tilde in both IBM PC pages.
    std::string oem = "\x82t\xa4,\x82\n";
    // TF_OEM alone decides on the conversion: 0x82 becomes 0xE9 and 0xA4 becomes 0xF1, while the
    // plain letter between them is unchanged.
    TableDef &t = Table(oem, ',', {10, 10}, {}, TF_OEM);
    t.nextPos = 0;
    ASSERT_FALSE(NextRecord(t));
    EXPECT_STREQ(t.fields[0].value, "\xe9t\xf1");
    EXPECT_STREQ(t.fields[1].value, "\xe9");
    // The same bytes read as an ANSI table stay as they are.
    TableDef &ansi = Table(oem, ',', {10, 10});
    ansi.nextPos = 0;
    ASSERT_FALSE(NextRecord(ansi));
    EXPECT_STREQ(ansi.fields[0].value, "\x82t\xa4");
}

TEST_F(RecordReader, EscapeAbortsTheScan) {
    TableDef &t = Table("a\nb\nc\n", ',', {5});
    t.nextPos = 0;
    // With the argument 1 the first NextRecord goes through and the second one raises.
    EscapeAfter escape(1);
    ASSERT_FALSE(NextRecord(t));
    uint32_t before = t.nextPos;
    try {
        NextRecord(t);
        FAIL() << "no raise";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_ABORTED);
    }
    // The aborted call must not move the position, so the record it was about to read is still the
    // next one.
    EXPECT_EQ(t.nextPos, before);
}

TEST_F(RecordReader, ReadErrorRaisesTheFileLayerId) {
    TableDef &t = Table("a\n", ',', {5});
    // Nothing has been read through this table yet, so ReadRecord has to go to the file and meets
    // the closed handle.
    FileClose(t.handle);
    handles_.back() = 0;
    try {
        ReadRecord(t, 0);
        FAIL() << "no raise";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_BAD_HANDLE);
    }
}

TEST_F(RecordReader, BinaryDataEndsWithoutHarm) {
    std::string bytes;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The fixed start value makes a failure repeatable, and unsigned overflow simply wraps.
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        x = x * 1103515245u + 12345u;
        bytes += static_cast<char>(x >> 24);
    }
    for (unsigned char delimiter : {static_cast<unsigned char>(','), kFixedWidthDelimiter}) {
        TableDef &t = Table(bytes, delimiter, {8, 3, 40}, {1, 0, 7});
        Records records = ReadAll(t);
        EXPECT_LE(records.size(), 10000u);
        // Values builds each string up to the first zero byte, so a length below the buffer size
        // shows that the closing zero was written inside the buffer.
        for (const auto &r : records)
            for (size_t k = 0; k < r.size(); ++k) EXPECT_LT(r[k].size(), t.fields[k].bufferSize);
    }
}

}  // namespace
