// The built-in functions, LIKE and STR's number text.
#include <gtest/gtest.h>

#include <string>

#include "expr_fixture.h"
#include "resources/strings.h"

namespace vx {
namespace {

using testing::Evaluate;
using testing::EvaluateError;
using testing::World;

// Each test gets a new World holding one statement and one table with a single record, so the
// expressions can mix literals with the columns CODE, EMPTY, N and S without one test seeing
// another's data.
class FunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes DATE() repeatable: the rows YEAR(DATE()) giving 1993 and DATE() - {05/31/93}
        // giving 1 hold only for this day.
        PinToday({1993, 6, 1});
        s = world.NewStatement();
        t = world.AddTable(s, "C:\\T.TXT", nullptr, {{"CODE", 'C', 6}, {"EMPTY", 'C', 4}, {"N", 'N', 4}, {"S", 'C', 10}});
        // The texts follow the column order above. The empty text in EMPTY reads as null, unlike
        // the literal '', whose length is 0. The tab in CODE shows that RTRIM takes off blanks and
        // leaves other white space.
        World::SetRecord(t, {"ab\t", "", "7", "abcdef"});
    }
    // The pinned date is set through a free function and is no part of the fixture, so it is put
    // back to zeros here; otherwise June 1993 would carry over into tests that run later in the
    // same process.
    void TearDown() override { PinToday({0, 0, 0}); }
    World world;
    Statement *s = nullptr;
    TableDef *t = nullptr;
};

struct Case {
    // The value is compared as text with a type prefix: C: and quotes for characters, N: for
    // numbers, D: for dates, L: for logicals, and a bare NULL without type.
    const char *text;
    const char *value;
};

TEST_F(FunctionTest, CharacterFunctions) {
    // Positions count from 1, and a start of 0, below 0 or past the end gives empty text. A
    // negative length means no limit. SUBSTR('abcdef', 2.9, 1) gives 'b' because the fraction is
    // dropped, and SUBSTR(S, N - 5, N) with N = 7 starts at 2 and asks for 7 characters, of which
    // 5 are there.
    const Case cases[] = {
        {"LEFT('abc', 0)", "C:''"},
        {"LEFT('abc', 2)", "C:'ab'"},
        {"LEFT(S, 8)", "C:'abcdef'"},
        {"LEFT('abc', -1)", "C:'abc'"},
        {"RIGHT('abc', 2)", "C:'bc'"},
        {"RIGHT('abc', -1)", "C:'abc'"},
        {"RIGHT('abc', 0)", "C:''"},
        {"RIGHT(S, 9)", "C:'abcdef'"},
        {"SUBSTR('abcdef', 3)", "C:'cdef'"},
        {"SUBSTR('abcdef', 3, 2)", "C:'cd'"},
        {"SUBSTR('abcdef', 6)", "C:'f'"},
        {"SUBSTR(S, 7)", "C:''"},
        {"SUBSTR('abcdef', 0)", "C:''"},
        {"SUBSTR('abcdef', -1)", "C:''"},
        {"SUBSTR('abcdef', 2.9, 1)", "C:'b'"},
        {"SUBSTR('abcdef', 2, -1)", "C:'bcdef'"},
        {"SUBSTR(S, 5, 5)", "C:'ef'"},
        {"SUBSTR(S, N)", "C:''"},
        {"SUBSTR(S, N - 5, N)", "C:'bcdef'"},
        {"RTRIM('ab  ')", "C:'ab'"},
        {"TRIM('  ab  ')", "C:'  ab'"},
        {"LTRIM('  ab ')", "C:'ab '"},
        {"RTRIM(CODE)", "C:'ab\t'"},
        {"LEN('ab  ')", "N:4"},
        {"LEN('')", "N:0"},
        {"LEN(EMPTY)", "NULL"},
        {"SPACE(0)", "C:''"},
        {"SPACE(3) + 'x'", "C:'   x'"},
        {"SPACE(N)", "C:'       '"},
        {"UPPER('abc\xE9\xFF')", "C:'ABC\xC9\x9F'"},
        {"LOWER('ABC\xC9')", "C:'abc\xE9'"},
        {"UPPER('\xDF')", "C:'\xDF'"},
        {"VAL('  -12.5abc')", "N:-12.5"},
        {"VAL('abc')", "N:0"},
        {"VAL('1,5')", "N:1"},
        {"VAL('.5')", "N:0.5"},
        {"LEN(LEFT(EMPTY, 2))", "NULL"},
        {"LEN(SUBSTR(EMPTY, 1, 2))", "NULL"},
    };
    for (const Case &c : cases) {
        // Id 0 means that nothing was raised. Asking for it first makes a row that fails by an
        // error show the error's id next to the wrong value.
        EXPECT_EQ(EvaluateError(s, c.text).id, 0) << c.text;
        EXPECT_EQ(Evaluate(s, c.text), c.value) << c.text;
    }
    EXPECT_EQ(EvaluateError(s, "SPACE(513)").id, MSG_STRING_TOO_LONG);
}

TEST_F(FunctionTest, DateFunctions) {
    // The style argument picks the order: month first by default, day first for 1, year first for
    // 2; adding 10 writes four year digits. A date that does not exist, such as 02/29/93, gives
    // null and no error. CTOD('12/25') takes its year from the pinned day. For style 7 the date
    // 02/02/93 cannot tell month from day, so that row settles just the separator and the short
    // year.
    const Case cases[] = {
        {"CTOD('12/25/93')", "D:1993-12-25"},
        {"CTOD('13/01/93')", "NULL"},
        {"CTOD('13/01/93', 1)", "D:1993-01-13"},
        {"CTOD('93-01-13', 2, '-')", "D:1993-01-13"},
        {"CTOD('12/25')", "D:1993-12-25"},
        {"CTOD('02/29/93')", "NULL"},
        {"CTOD('')", "NULL"},
        {"CTOD('x')", "NULL"},
        {"CTOD(EMPTY)", "NULL"},
        {"DTOC({03/05/93})", "C:'03/05/93'"},
        {"DTOC({03/05/93}, 1)", "C:'05/03/93'"},
        {"DTOC({03/05/93}, 11)", "C:'05/03/1993'"},
        {"DTOC({03/05/93}, 2, '-')", "C:'93-03-05'"},
        {"DTOC({02/02/93}, 12, '.')", "C:'1993.02.02'"},
        {"DTOC({02/02/93}, 7)", "C:'02/02/93'"},
        {"DTOS({02/02/93})", "C:'19930202'"},
        {"DTOS({12/31/2400})", "C:'24001231'"},
        {"MONTH({02/29/2000})", "N:2"},
        {"DAY({02/29/2000})", "N:29"},
        {"YEAR({02/29/2000})", "N:2000"},
        {"YEAR(DATE())", "N:1993"},
        {"DATE() - {05/31/93}", "N:1"},
        {"MONTH(CTOD('x'))", "NULL"},
    };
    for (const Case &c : cases) EXPECT_EQ(Evaluate(s, c.text), c.value) << c.text;
}

TEST_F(FunctionTest, StrFollowsTheDigitRules) {
    // Width defaults to 10 and decimals to 0; halves round away from zero. Rounding to the asked
    // decimals comes before fitting: 123.456 with 2 decimals is 123.46, cut to five characters it
    // is 123.4. Stars appear when the integer digits and sign do not fit.
    const Case cases[] = {
        {"STR(5)", "C:'         5'"},
        {"STR(5, 10, 2)", "C:'      5.00'"},
        {"STR(-3.14159, 8, 2)", "C:'   -3.14'"},
        {"STR(0.5, 10, 2)", "C:'       .50'"},
        {"STR(0.05, 10, 2)", "C:'       .05'"},
        {"STR(12345, 3)", "C:'***'"},
        {"STR(123.456, 5, 2)", "C:'123.4'"},
        {"STR(0)", "C:'         0'"},
        {"STR(-0.001, 6, 2)", "C:'   .00'"},
        {"STR(-5, 2)", "C:'-5'"},
        {"STR(-5, 1)", "C:'*'"},
        {"STR(2.5)", "C:'         3'"},
        {"STR(-2.5)", "C:'        -3'"},
        {"STR(0.125, 5, 2)", "C:'  .13'"},
        {"STR(1.004, 5, 2)", "C:' 1.00'"},
        {"STR(1234.5, 6, 1)", "C:'1234.5'"},
        {"STR(1234.5, 5, 1)", "C:' 1234'"},  // no room for the decimals: integer digits only
        {"STR(N * 1000000, 12, 3)", "C:' 7000000.000'"},
        {"LEN(STR(1, 512))", "N:512"},
    };
    for (const Case &c : cases) EXPECT_EQ(Evaluate(s, c.text), c.value) << c.text;
    EXPECT_EQ(Evaluate(s, "LEN(STR(NULL))"), "NULL");
    // The decimals must be fewer than the width, since the period needs a place too.
    EXPECT_EQ(EvaluateError(s, "STR(1, 3, 3)").id, MSG_BAD_RANGE);
    EXPECT_EQ(EvaluateError(s, "STR(NULL, 3, 3)").id, MSG_BAD_RANGE);  // before the null rules
    EXPECT_EQ(EvaluateError(s, "STR(1, 0)").id, MSG_BAD_RANGE);
    EXPECT_EQ(EvaluateError(s, "STR(1, 513)").id, MSG_STRING_TOO_LONG);
    // A negative width is refused as too long, like 513, while width 0 just above is a bad range.
    EXPECT_EQ(EvaluateError(s, "STR(1, -1)").id, MSG_STRING_TOO_LONG);
}

TEST(FormatNumberText, NeverWritesPastItsWidth) {
    for (double x : {0.0, -0.0, 1e300, -1e300, 123456789.123456789, -0.5, 0.999}) {
        for (unsigned w = 1; w <= 40; ++w) {
            for (unsigned d = 0; d < w && d < 12; ++d) {
                char out[64];
                // The fill is a character that number text has no use for, so a byte written too
                // far shows up. With widths up to 40, the byte checked at w + 1 stays inside the
                // 64.
                std::memset(out, '#', sizeof out);
                FormatNumberText(x, w, d, out);
                EXPECT_EQ(std::strlen(out), w) << x << " " << w << " " << d;
                // out[w] belongs to the terminator, so w + 1 is the first byte that must be
                // untouched.
                EXPECT_EQ(out[w + 1], '#');
            }
        }
    }
}

TEST_F(FunctionTest, IifTakesTheChosenValueWithItsType) {
    // The result keeps the type, length and null state of the chosen branch: LEN of the chosen
    // EMPTY is null, and SPACE(2) joined with 'y' keeps both blanks.
    const Case cases[] = {
        {"IIF(N > 1, 'yes', 'no')", "C:'yes'"},
        {"IIF(N > 10, 'yes', 'no')", "C:'no'"},
        {"IIF(N > 1, N * 2, 0)", "N:14"},
        {"IIF(N > 1, {01/02/93}, {01/03/93})", "D:1993-01-02"},
        {"IIF(.F., .F., .T.)", "L:T"},
        {"LEN(IIF(N > 1, EMPTY, 'x'))", "NULL"},
        {"IIF(N > 1, SPACE(2), 'x') + 'y'", "C:'  y'"},
    };
    for (const Case &c : cases) EXPECT_EQ(Evaluate(s, c.text), c.value) << c.text;
}

TEST_F(FunctionTest, NumberAndNullFunctions) {
    const Case cases[] = {
        {"ABS(-2.5)", "N:2.5"},
        {"ABS(N - 10)", "N:3"},
        {"ABS(VAL(EMPTY))", "NULL"},
        // ROUND: half away from zero, on the decimal text of the number
        {"ROUND(2.675, 2)", "N:2.68"},
        {"ROUND(-2.5)", "N:-3"},
        {"ROUND(0.5)", "N:1"},
        {"ROUND(0.49999)", "N:0"},
        {"ROUND(1.005, 2)", "N:1.01"},
        {"ROUND(9.995, 2)", "N:10"},
        {"ROUND(1250, -2)", "N:1300"},
        {"ROUND(-1249, -2)", "N:-1200"},
        {"ROUND(49, -2)", "N:0"},
        {"ROUND(51, -2)", "N:100"},
        {"ROUND(4, -5)", "N:0"},
        {"ROUND(1.25, 1.9)", "N:1.3"},  // the places truncated toward zero
        {"ROUND(1 / 3, 20)", "N:0.333333333333333"},
        {"ROUND(N / 2)", "N:4"},
        {"ROUND(N, NULL)", "NULL"},
        {"ROUND(NULL, 1)", "NULL"},
        // COALESCE: the first that is not NULL (an empty field is NULL)
        {"COALESCE(EMPTY, 'z')", "C:'z'"},
        {"COALESCE(EMPTY, CODE, 'z')", "C:'ab\t'"},
        {"COALESCE(NULL, EMPTY) IS NULL", "L:T"},
        {"COALESCE(N, 0)", "N:7"},
        {"COALESCE(NULL, {01/02/93})", "D:1993-01-02"},
        {"COALESCE(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)", "N:1"},
        {"COALESCE(EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, "
         "EMPTY, EMPTY, EMPTY, 'last')", "C:'last'"},
        {"COALESCE(EMPTY, 'z') + 'y'", "C:'zy'"},
        // NULLIF: NULL when equal as = finds it, else the first
        {"NULLIF(N, 7)", "NULL"},
        {"NULLIF(N, 8)", "N:7"},
        {"NULLIF('ab', 'ab  ') IS NULL", "L:T"},
        {"NULLIF(S, 'abc')", "C:'abcdef'"},
        {"NULLIF(EMPTY, 'x') IS NULL", "L:T"},
        {"NULLIF(S, 'abcdef') IS NULL", "L:T"},
        {"NULLIF(CODE, NULL)", "C:'ab\t'"},
        {"NULLIF(CODE, EMPTY)", "C:'ab\t'"},
        {"NULLIF(.T., .T.)", "NULL"},
        {"NULLIF(N, 7) IS NULL", "L:T"},
    };
    for (const Case &c : cases) EXPECT_EQ(Evaluate(s, c.text), c.value) << c.text;
    EXPECT_EQ(EvaluateError(s, "ROUND(17 * 10 ** 307, -308)").id, MSG_FLOAT_EXCEPTION);
}

TEST(CompareText, BlankPaddedByteOrder) {
    const struct {
        const char *a;
        const char *b;
        int sign;
    } cases[] = {
        {"abc", "abc", 0},      {"abc", "abc   ", 0}, {"abc  ", "abc", 0}, {"", "   ", 0},
        {"abc", "abd", -1},     {"ab", "abc", -1},    {"abc", "ab", 1},    {"ab\t", "ab", 1},
        {"a", "B", 1},          {"\xE9", "z", 1},     {"", "a", -1},       {"ab ", "ab!", -1},
    };
    for (const auto &c : cases) {
        int r = CompareText(c.a, std::strlen(c.a), c.b, std::strlen(c.b));
        // Only the sign of the result is compared, so CompareText is free in the size of the
        // number it returns.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

TEST(LikeMatch, PatternsOfPercentAndUnderscore) {
    // Trailing blanks are ignored in text and pattern, but a blank inside counts as a character
    // for the underscore. Several rows need a second try after a percent sign: in "ABAB" LIKE
    // "%AB" the first AB leaves text over, and only the one at the end matches.
    const struct {
        const char *text;
        const char *pattern;
        bool match;
    } cases[] = {
        {"SMITH", "SM%", true},
        {"SMITH   ", "SM_TH", true},
        {"smith", "SM%", false},
        {"ABC", "%B%", true},
        {"ABC", "A_", false},
        {"", "%", true},
        {"", "", true},
        {"", "_", false},
        {"A", "", false},
        {"ABC", "ABC   ", true},
        {"ABC", "%%C", true},
        {"ABC", "%_C", true},
        {"AB", "%_B_", false},
        {"AXBXC", "%X%C", true},
        {"AXB", "A%B%", true},
        {"A%C", "A%C", true},
        {"ABAB", "%AB", true},
        {"ABAC", "%AB", false},
        {"aaab", "%ab", true},
        {"mississippi", "m%iss%pi", true},
        {"mississippi", "m%iss%pix", false},
        {"abc", "a__", true},
        {"abc", "a___", false},
        {"a b", "a_b", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LikeMatch(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern)), c.match)
            << c.text << " LIKE " << c.pattern;
    }
}

}  // namespace
}  // namespace vx
