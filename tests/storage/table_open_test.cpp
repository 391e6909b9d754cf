// The storage steps of opening a table: value classification, field
// counting, duplicate names, first lines and the file checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/trap.h"
#include "files/file_io.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/table_io.h"
#include "storage/table_open.h"
#include "table_fixture.h"

namespace {

using namespace vx;
using vx::testing::ScratchDir;

// Checks the storage steps of table opening one at a time, from classifying a single value to
// refusing a whole file. The first three tests work on text and definitions in memory. The
// TableFiles tests write a real file, open it through the fixture and hand the handle to
// ReadTableLine or look at the path and error that come back. Expected failures arrive as a thrown
// DriverError whose argument text is left in the global error trap, so the catch blocks read both.
// Most tests loop over a table of cases and use SCOPED_TRACE to name the failing one.
ValueFormat Format(char dec, char tho, char date, int iDate) {
    ValueFormat f;
    f.decimalChar = dec;
    f.thousandsChar = tho;
    f.dateChar = date;
    f.iDate = iDate;
    return f;
}

// One row of the classification table. For type 'C' the decimals value is a filler, because the
// loop compares it for numbers and dates only.
struct ClassCase {
    const char *text;
    ValueFormat format;
    char type;
    uint8_t decimals;
};

TEST(ClassifyValue, NumbersDatesAndText) {
    const ValueFormat us = Format('.', ',', '/', 0);        // separators of their own
    // When one character serves both jobs, the length of the groups decides. "1,000" has a
    // three-digit group and stays a number, while "03,15,92" has only short groups and becomes a
    // date.
    const ValueFormat shared = Format('.', ',', ',', 0);    // the defaults: sThousand = sDate
    const ValueFormat dmy = Format(',', '.', '.', 1);       // sThousand = sDate = '.'
    const ValueFormat ymd = Format('.', ',', '-', 2);
    // For 'N' the last column is the count of digits after the decimal character, so "-12.125"
    // gives 3. For 'D' it is 4 when the year has four digits and otherwise 2, even for "3/15",
    // which has no year. With iDate 2 the year stands first, so "03-15-1992" is text under ymd
    // although "1992-03-15" is a date.
    const ClassCase cases[] = {
        {"3", us, 'N', 0},
        {"1.5", us, 'N', 1},
        {"2.25", us, 'N', 2},
        {"-12.125", us, 'N', 3},
        {"+7", us, 'N', 0},
        {"1,234,567.8", us, 'N', 1},
        {"\"12.50\"", us, 'N', 2},
        {"' 42'", us, 'N', 0},
        {"\"\"", us, 'N', 0},
        {"abc", us, 'C', 0},
        {"12a", us, 'C', 0},
        {"1 2", us, 'C', 0},
        {"1.5x", us, 'C', 0},
        {"03/15/92", us, 'D', 2},
        {"12/01/1992", us, 'D', 4},
        {"3/15", us, 'D', 2},
        {"1.2.3", us, 'D', 2},
        {"1992/03/15", us, 'C', 0},   // four digits outside the year position
        {"1/2/3/4", us, 'C', 0},      // a fourth group
        {"12345/1/1", us, 'C', 0},    // a group of five digits
        {"03/15/", us, 'C', 0},       // nothing after the last separator
        {"03/1a/92", us, 'C', 0},
        {"1992-03-15", ymd, 'D', 4},
        {"92-03-15", ymd, 'D', 2},
        {"03-15-1992", ymd, 'C', 0},
        {"15.03.1992", dmy, 'D', 4},
        {"1.234,5", dmy, 'N', 1},     // date attempt fails at the decimal separator
        {"1.234.567", dmy, 'N', 0},   // three-digit groups are no date: a number again
        {"12,5", dmy, 'N', 1},
        {"1,000", shared, 'N', 0},
        {"1,000,000.25", shared, 'N', 2},
        {"03,15,92", shared, 'D', 2},
        {"1,5", shared, 'D', 2},      // two short groups read as a date
        {"1,5x", shared, 'C', 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is no expected result, so a number or date that leaves the output unset fails the
        // comparison below.
        uint8_t decimals = 99;
        EXPECT_EQ(ClassifyValue(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.format,
                                &decimals),
                  c.type);
        if (c.type != 'C') {
            EXPECT_EQ(decimals, c.decimals);
        }
    }
}

// The count is the visible delimiters plus one, so an empty line still has one field and "a\tb\t"
// has three, the last one empty. An opening parenthesis that is never closed hides every delimiter
// after it.
TEST(CountDelimitedFields, QuotesAndParenthesesHideDelimiters) {
    const struct {
        const char *line;
        unsigned char delimiter;
        uint32_t count;
    } cases[] = {
        {"", ',', 1},
        {"a,b,c", ',', 3},
        {"\"a,b\",c", ',', 2},
        {"f(x,y),z", ',', 2},
        {"a;b,c", ';', 2},
        {"a\tb\t", '\t', 3},
        {"(unclosed,a", ',', 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CountDelimitedFields(c.line, static_cast<uint32_t>(std::strlen(c.line)),
                                       c.delimiter),
                  c.count);
    }
}

// The number appended is the position of the field counted from 1, not how often the name has
// occurred: the third NAME sits at index 4 and becomes NAME5.
TEST(RenameDuplicateFields, NumbersRepeatedNamesAndStaysUnique) {
    Pool *pool = PoolCreate();
    // 32 characters leave no room for a suffix, so the name is shortened before the number is
    // added. With strcpy the name field has to hold 33 bytes, the terminator included.
    std::string longName(32, 'L');
    TableDef &t = *NewTableDef(pool, 7);
    std::strcpy(t.fields[0].name, "NAME");
    std::strcpy(t.fields[1].name, "AGE");
    std::strcpy(t.fields[2].name, "NAME");   // -> NAME3
    std::strcpy(t.fields[3].name, "NAME4");  // unique as it is
    std::strcpy(t.fields[4].name, "NAME");   // -> NAME5
    std::strcpy(t.fields[5].name, longName.c_str());
    std::strcpy(t.fields[6].name, longName.c_str());  // -> 28 L's and 7
    RenameDuplicateFields(t);
    EXPECT_STREQ(t.fields[2].name, "NAME3");
    EXPECT_STREQ(t.fields[3].name, "NAME4");
    EXPECT_STREQ(t.fields[4].name, "NAME5");
    // The shortened base is 28 characters however short the number is, so the result here has 29
    // characters, not 32.
    EXPECT_EQ(std::string(t.fields[6].name), std::string(28, 'L') + "7");

    // A renamed name that is already taken gets a further number.
    TableDef &u = *NewTableDef(pool, 3);
    // The second ID, at index 2, would become ID3, but the first field holds that name already.
    // The rename then tries a further suffix and settles on ID3_2.
    std::strcpy(u.fields[0].name, "ID3");
    std::strcpy(u.fields[1].name, "ID");
    std::strcpy(u.fields[2].name, "ID");
    RenameDuplicateFields(u);
    EXPECT_STREQ(u.fields[2].name, "ID3_2");
    PoolDestroy(pool);
}

// Gives each test a scratch directory and one table file. The tests pass bare names, and these
// resolve into the scratch directory, as the full paths expected in NameChecksAndOpenFailures
// show.
class TableFiles : public ::testing::Test {
protected:
    // The returned handle still belongs to file_, so callers must not close it. If OpenTableFile
    // raises, path_ keeps the value of the last successful open.
    uint16_t Open(const std::string &name) {
        char path[kPathBufferSize];
        OpenTableFile(name.c_str(), path, file_);
        path_ = path;
        return file_.handle();
    }
    ScratchDir dir_;
    // Declared after dir_ so that it is destroyed first, before the directory that holds the file.
    TableFile file_;
    std::string path_;
};

TEST_F(TableFiles, FirstLineEnds) {
    // endLength counts the bytes of the line end and is 0 exactly where ended is false. The quotes
    // flag decides whether a line feed between double quotes belongs to the line. The zero byte
    // row gives its length explicitly, because a plain C string would stop at "ab".
    const struct {
        const char *what;
        std::string content;
        bool quotes;
        std::string line;
        uint32_t endLength;
        bool ended;
    } cases[] = {
        {"CR LF", "ab,c\r\nx\r\n", true, "ab,c", 2, true},
        {"LF", "ab,c\nx\n", true, "ab,c", 1, true},
        {"CR", "ab,c\rx\r", true, "ab,c", 1, true},
        {"quoted line end", "\"a\nb\",c\nx\n", true, "\"a\nb\",c", 1, true},
        {"quotes ignored when fixed", "\"a\nb\"\n", false, "\"a", 1, true},
        {"zero byte", std::string("ab\0cd\n", 6), true, "ab", 0, false},
        {"no line end", "abc", true, "abc", 0, false},
        {"empty file", "", true, "", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dir_.Write("L.TXT", c.content);
        uint16_t h = Open("L.TXT");
        LineBuffer line;
        ReadTableLine(h, 0, c.quotes, line);
        // Built from pointer and length, so the comparison does not depend on a terminator in the
        // buffer.
        EXPECT_EQ(std::string(line.data.get(), line.length), c.line);
        EXPECT_EQ(line.endLength, c.endLength);
        EXPECT_EQ(line.ended, c.ended);
    }
}

TEST_F(TableFiles, LongLinesGrowTheBufferUpToTheLimit) {
    // A line that needs more than one growth step, one ending exactly at a
    // buffer boundary with CR LF split across it, and one over the limit.
    std::string grown(3000, 'g');
    dir_.Write("G.TXT", grown + "\r\nrest\n");
    LineBuffer line;
    ReadTableLine(Open("G.TXT"), 0, true, line);
    EXPECT_EQ(line.length, 3000u);
    EXPECT_EQ(line.endLength, 2u);

    // The CR lands at offset 1023 and the LF at 1024, so the pair is complete only after the next
    // read. An endLength of 1 would mean that the LF had been left for the following line.
    std::string edge(1023, 'e');
    dir_.Write("E.TXT", edge + "\r\n");
    LineBuffer edgeLine;
    ReadTableLine(Open("E.TXT"), 0, true, edgeLine);
    EXPECT_EQ(edgeLine.length, 1023u);
    EXPECT_EQ(edgeLine.endLength, 2u);

    dir_.Write("BIG.TXT", std::string(100 * 1024, 'x') + "\n");
    LineBuffer big;
    try {
        ReadTableLine(Open("BIG.TXT"), 0, true, big);
        // FAIL leaves the test at once, so the check of the longest accepted line below runs only
        // if this one raised.
        FAIL() << "no raise";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_LINE_TOO_LONG);
    }
    // Two bytes less than the limit leave room for CR LF, so line and line end together come to
    // exactly kLineBufferMax.
    std::string most(kLineBufferMax - 2, 'm');
    dir_.Write("MOST.TXT", most + "\r\n");
    LineBuffer mostLine;
    ReadTableLine(Open("MOST.TXT"), 0, true, mostLine);
    EXPECT_EQ(mostLine.length, kLineBufferMax - 2);
}

TEST_F(TableFiles, NameChecksAndOpenFailures) {
    dir_.Write("OK.TXT", "a\n");
    std::filesystem::create_directory(dir_.path() + "/SUB");
    const std::string here = DosPathOf(dir_.path()) + "\\";
    // A base name of 76 characters is refused with or without an extension, and the error then
    // carries the name as given. 75 characters plus ".TXT" get past that check and fail later, in
    // the open itself.
    const std::string longName(76, 'A');
    const struct {
        std::string name;
        uint16_t error;
        std::string argument;  // the full path, or the name refused before it was made absolute
    } cases[] = {
        {"OK.TXT", 0, ""},
        {"ok.txt", 0, ""},
        {"MISSING.TXT", MSG_CANNOT_OPEN, here + "MISSING.TXT"},
        {"SUB", MSG_CANNOT_OPEN, here + "SUB"},
        {"con.txt", MSG_RESERVED_NAME, here + "CON.TXT"},
        {longName + ".TXT", MSG_CANNOT_OPEN, longName + ".TXT"},
        {longName, MSG_CANNOT_OPEN, longName},
        {std::string(75, 'B') + ".TXT", MSG_CANNOT_OPEN, ""},  // passes the length check only
    };
    // Taken before the loop so that the last check can show that no case, failed opens included,
    // left a file open.
    uint16_t openBefore = OpenFileCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Open(c.name);
            EXPECT_EQ(c.error, 0) << "no raise";
            // Both spellings of the one file that opens have to give the same upper-case full
            // path.
            EXPECT_EQ(path_, here + "OK.TXT");
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), c.error);
            // Stops here on a null pointer, since the comparison with a std::string below would
            // read through it.
            ASSERT_NE(TheErrorTrap().pendingText, nullptr);
            if (!c.argument.empty()) {
                EXPECT_EQ(TheErrorTrap().pendingText, c.argument);
            }
        }
        file_.Reset(0);
    }
    EXPECT_EQ(OpenFileCount(), openBefore);
}

TEST_F(TableFiles, FilesBeyondTheAddressableSizeAreRefused) {
    // Sparse files: files beyond 2 and 4 GiB and the largest addressable
    // size open, one byte more does not.
    const struct {
        const char *name;
        uint64_t size;
        uint16_t error;
    } cases[] = {
        {"TWO.TXT", uint64_t{1} << 31, 0},
        {"FIVE.TXT", uint64_t(5) << 30, 0},
        {"MAX.TXT", kMaxTablePosition, 0},
        {"HUGE.TXT", kMaxTablePosition + 1, MSG_CANNOT_OPEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir_.Write(c.name, "a\n");
        std::error_code failed;
        std::filesystem::resize_file(dir_.path() + "/" + c.name, c.size, failed);
        if (failed) GTEST_SKIP() << "no sparse files here";
        try {
            Open(c.name);
            EXPECT_EQ(c.error, 0) << "no raise";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), c.error);
            EXPECT_EQ(std::string(TheErrorTrap().pendingText),
                      DosPathOf(dir_.path()) + "\\" + c.name);
        }
        file_.Reset(0);
        std::filesystem::remove(dir_.path() + "/" + c.name);
    }
}

}  // namespace
