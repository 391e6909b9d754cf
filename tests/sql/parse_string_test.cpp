// Parse strings: validation, the column guesser and the field cutter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/trap.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/parse_string.h"
#include "storage/table_def.h"

namespace {

using namespace vx;

// One row of the validation table. The last two members count only when error is 0, because an
// expected raise jumps to the handler before they are compared.
struct ValidateCase {
    const char *input;
    uint16_t error;  // 0: valid
    const char *result;
    bool removed;
};

TEST(ParseString, Validation) {
    const ValidateCase cases[] = {
        {"[A][]B]", MSG_BRACKETS_UNMATCHED, nullptr, false},
        {"[A][]", 0, "[A]", true},
        {"[]", MSG_BAD_PARSE_STRING, nullptr, false},
        {"[][]", MSG_BAD_PARSE_STRING, nullptr, false},
        {"[A[B]]", MSG_BRACKETS_UNMATCHED, nullptr, false},
        {"ABC", MSG_BAD_PARSE_STRING, nullptr, false},
        {"", MSG_BAD_PARSE_STRING, nullptr, false},
        {"[AB", MSG_BRACKETS_UNMATCHED, nullptr, false},
        {"AB]", MSG_BRACKETS_UNMATCHED, nullptr, false},
        {"xx[AB]  [C]y", 0, "xx[AB]  [C]y", false},
        {"[][][X]", 0, "[X]", true},
        {"[A] [] [B]", 0, "[A]  [B]", true},
        {"{[A]}", 0, "{[A]}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        // ValidateParseString edits its argument in place, so each row works on its own writable
        // copy. The edit doesn't change the string's size: after "[A][]" is cut to "[A]" only the
        // text up to the terminator counts, hence the comparison through c_str().
        std::string text = c.input;
        try {
            bool removed = ValidateParseString(text.data());
            // Reached only when nothing was raised, so a row that expects an error fails here. A
            // raise on a valid row fails in the handler instead, where the id is compared with 0.
            EXPECT_EQ(c.error, 0) << "no raise";
            EXPECT_STREQ(text.c_str(), c.result);
            EXPECT_EQ(removed, c.removed);
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), c.error);
        }
    }
}

std::string Guess(const char *sample) {
    // One pool serves both the writable copy of the sample and the guesser. The answer is copied
    // into a std::string before the pool is destroyed, so no caller holds pool memory.
    Pool *pool = PoolCreate();
    char *text = PoolCopyText(pool, sample);
    char *result = GuessParseString(text, pool);
    std::string out = result ? result : "(null)";
    PoolDestroy(pool);
    return out;
}

TEST(ParseString, Guesser) {
    const struct {
        const char *sample;
        const char *expected;
    } cases[] = {
        {"NAME  CITY", "[NAME  ][CITY]"},
        {"123   SMITH", "[123][   SMITH]"},
        {"SMITH    123", "[SMITH ][   123]"},
        {"SMITH  123", "[SMITH][  123]"},
        {"12AB", "[12][AB]"},
        {"NEW YORK 100", "[NEW YORK 100]"},
        {"", "[]"},
        {"   ABC  12", "[   ][ABC][  12]"},
        {"1  2  3", "[1][  2][  3]"},
        {"ANA   MADRID     28001   12.50", "[ANA   ][MADRID  ][   28001][   12.50]"},
        // A number ending in a period right before a letter: the letter
        // starts the next field.
        {"12.X", "[12.][X]"},
        {"A", "[A]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample);
        std::string guessed = Guess(c.sample);
        EXPECT_EQ(guessed, c.expected);
        // The empty sample is left out because its guess, "[]", is itself refused: Validation
        // expects MSG_BAD_PARSE_STRING for it.
        if (*c.sample) {
            // Every guess of a non-empty sample is a valid parse string.
            EXPECT_NO_THROW(ValidateParseString(guessed.data()));
        }
    }
}

TEST(ParseString, GuesserFailsCleanlyWithoutMemory) {
    Pool *pool = PoolCreate();
    char *text = PoolCopyText(pool, "AB  CD");
    // Set only after the pool and the sample exist, so that the failing allocation is one of the
    // guesser's own. The -1 below ends the failing before anything else runs.
    PoolFailAfter(0);
    char *result = GuessParseString(text, pool);
    PoolFailAfter(-1);
    EXPECT_EQ(result, nullptr);
    // A failed guess has to leave the caller's sample as it was.
    EXPECT_STREQ(text, "AB  CD");
    PoolDestroy(pool);
}

TEST(TakeField, DelimitedValueWithQuotes) {
    const char *line = "\"ab\",c";
    char name[kFieldNameSize];
    // The result is the width of the value in the line, quotes included: "ab" with its two quotes
    // gives 4. The cursor ends up after the delimiter, ready for the next call.
    EXPECT_EQ(TakeField(&line, nullptr, ',', name, 0, true), 4u);
    EXPECT_STREQ(name, "\"ab\"");
    EXPECT_STREQ(line, "c");
    // The last value has no delimiter behind it. It ends at the terminator, and the cursor stays
    // there.
    EXPECT_EQ(TakeField(&line, nullptr, ',', name, 1, true), 1u);
    EXPECT_STREQ(name, "c");
    EXPECT_STREQ(line, "");
    // At the end of the line: an empty field named by its number.
    EXPECT_EQ(TakeField(&line, nullptr, ',', name, 2, true), 0u);
    EXPECT_STREQ(name, "CAMPO_3");
}

TEST(TakeField, LongNamesAreCutTheCursorMovesOn) {
    std::string header = std::string(40, 'N') + ",X";
    const char *line = header.c_str();
    char name[kFieldNameSize];
    // The result counts all 40 characters in the line although the name keeps 32, so a width taken
    // from it is not affected by the cut.
    EXPECT_EQ(TakeField(&line, nullptr, ',', name, 0, true), 40u);
    EXPECT_EQ(std::string(name), std::string(32, 'N'));
    EXPECT_STREQ(line, "X");
}

TEST(TakeField, Names) {
    const struct {
        const char *line;
        // The field index counts from 0 and the made-up name from 1, so k = 4 gives CAMPO_5.
        uint16_t k;
        bool copy;
        const char *name;
    } cases[] = {
        {"  Total  ,x", 0, true, "Total"},
        {"   ,x", 4, true, "CAMPO_5"},
        {",x", 1, true, "CAMPO_2"},
        {"\tA\t,x", 0, true, "\tA"},  // only spaces are taken off the front
        {"NAME,x", 6, false, "CAMPO_7"},
        {"\"a,b\",x", 0, true, "\"a,b\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const char *line = c.line;
        char name[kFieldNameSize];
        // With a delimiter and no parse string the cursor moves on even when copy is false. The
        // NAME row then gets its numbered name, and the line still ends at "x".
        TakeField(&line, nullptr, ',', name, c.k, c.copy);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(line, "x");
    }
}

TEST(TakeField, FixedWidthColumnsFromTheParseString) {
    const char *line = "ABCDEFGH";
    const char *parse = "xx[abc]d[ef]";
    char name[kFieldNameSize];
    // Fixed width takes two calls a column. The call with '[' measures the gap before the column
    // and needs no name: "xx" gives 2 and moves the line to 'C'. The call with ']' then measures
    // "abc" and takes CDE; the next pair skips F and takes GH.
    EXPECT_EQ(TakeField(&line, &parse, '[', nullptr, 0, true), 2u);
    EXPECT_EQ(TakeField(&line, &parse, ']', name, 0, true), 3u);
    EXPECT_STREQ(name, "CDE");
    EXPECT_EQ(TakeField(&line, &parse, '[', nullptr, 1, true), 1u);
    EXPECT_EQ(TakeField(&line, &parse, ']', name, 1, true), 2u);
    EXPECT_STREQ(name, "GH");
    EXPECT_STREQ(parse, "");
    EXPECT_STREQ(line, "");
}

TEST(TakeField, ParseStringLongerThanTheLine) {
    // The line cursor never passes the end of a short first line.
    const char *line = "AB";
    const char *parse = "[abcd][efgh]";
    char name[kFieldNameSize];
    EXPECT_EQ(TakeField(&line, &parse, '[', nullptr, 0, true), 0u);
    // The width comes from the parse string, 4 for "abcd", even though the line has only AB left.
    // The second column finds no text at all, so it keeps its width and is named by its number.
    EXPECT_EQ(TakeField(&line, &parse, ']', name, 0, true), 4u);
    EXPECT_STREQ(name, "AB");
    EXPECT_EQ(TakeField(&line, &parse, '[', nullptr, 1, true), 0u);
    EXPECT_EQ(TakeField(&line, &parse, ']', name, 1, true), 4u);
    EXPECT_STREQ(name, "CAMPO_2");
    EXPECT_STREQ(line, "");
}

TEST(TakeField, WithoutCopyTheLineCursorStays) {
    const char *line = "ABCDEFGH";
    const char *parse = "xx[abc]";
    char name[kFieldNameSize];
    // Unlike the delimited case, with a parse string a false copy leaves the line alone and only
    // the parse string is walked.
    TakeField(&line, &parse, '[', nullptr, 0, false);
    TakeField(&line, &parse, ']', name, 0, false);
    EXPECT_STREQ(line, "ABCDEFGH");
    EXPECT_STREQ(name, "CAMPO_1");
}

}  // namespace
