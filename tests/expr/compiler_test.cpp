// The compiler: expression texts and the code, types, widths and errors
// they compile to, over a small table.
#include <gtest/gtest.h>

#include <string>

#include "expr_fixture.h"
#include "resources/strings.h"

namespace vx {
namespace {

using testing::Compile;
using testing::CompileError;
using testing::Raised;
using testing::World;

// The fixture gives each test a fresh statement over one table, EMP, and a fixed current date.
// Most tests walk a table of cases, compile each text against that statement through the Compile
// or CompileError helpers, and compare the listing, the type and width, or the raised message with
// its argument. Listings name a column by its zero-based position, so EMP.0 is NAME and EMP.4 is
// SALARY.
class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DATE() compiles to a constant holding the current day, so the day has to be fixed before
        // a test compiles anything that uses it.
        PinToday({1993, 12, 25});
        s = world.NewStatement();
        // Column order and widths are part of the expected results. Moving AGE from second place
        // would change every EMP.1 in the listings, and a NAME wider than 20 would change the
        // string widths and the range errors.
        emp = world.AddTable(s, "C:\\DATA\\EMP.TXT", nullptr,
                             {{"NAME", 'C', 20}, {"AGE", 'N', 3}, {"HIRED", 'D', 8},
                              {"CITY", 'C', 10}, {"SALARY", 'N', 8, 2}});
    }
    // The pinned date is not held in the fixture and would outlast it, so it is overwritten after
    // each test.
    void TearDown() override { PinToday({0, 0, 0}); }

    // Fifteen significant digits print a whole day number without a decimal point or exponent,
    // which is how the expected listings spell it.
    static std::string Number(double d) {
        char text[40];
        std::snprintf(text, sizeof text, "%.15g", d);
        return text;
    }

    World world;
    // One statement serves all the cases of a test, including those that raise an error, so a
    // failed compile must not disturb the next one.
    Statement *s = nullptr;
    TableDef *emp = nullptr;
};

// The number after each slash is the instruction's length in bytes, opcode included. A numeric
// constant takes 9, one opcode byte and an 8-byte double; the string constant takes its 2
// characters plus 2 more bytes. The lengths add up to 31, the size of the whole program.
TEST_F(CompilerTest, CodeWithInstructionLengths) {
    testing::Compiled c = Compile(s, "AGE = 1 AND NAME LIKE 'x%'", EXPR_WHERE);
    EXPECT_EQ(c.Listing(true),
              "OP_FIELD EMP.1/7; OP_NUM_CONST 1/9; OP_EQ/1; OP_FIELD EMP.0/7; "
              "OP_STR_CONST 'x%'/4; OP_LIKE/1; OP_AND/1; OP_END/1");
    EXPECT_EQ(c.code.size(), 7u + 9 + 1 + 7 + 4 + 1 + 1 + 1);
}

// Code comes out in postfix order, so the order of the operators shows how the text was grouped.
// Both power signs share one level and group from the left: 2 ** 3 ^ 2 is (2 ** 3) ^ 2, or 64, not
// 512. NOT binds looser than a comparison but tighter than AND, while a minus sign binds tighter
// than multiplication.
TEST_F(CompilerTest, PrecedenceAssociativityAndPrefixOperators) {
    struct Case {
        const char *text;
        const char *code;
    };
    // Two equal prefix operators in a row cancel and leave no code, and a plus sign emits none at
    // all. Parentheses stop the cancelling, so -(-AGE) keeps both OP_NEG instructions.
    const Case cases[] = {
        {"AGE + AGE * AGE ** 2",
         "OP_FIELD EMP.1; OP_FIELD EMP.1; OP_FIELD EMP.1; OP_NUM_CONST 2; OP_POWER; OP_MUL; OP_ADD; OP_END"},
        {"AGE - 1 - 2", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_SUB; OP_NUM_CONST 2; OP_SUB; OP_END"},
        {"2 ** 3 ^ 2", "OP_NUM_CONST 2; OP_NUM_CONST 3; OP_POWER; OP_NUM_CONST 2; OP_POWER; OP_END"},
        {"- AGE * 2", "OP_FIELD EMP.1; OP_NEG; OP_NUM_CONST 2; OP_MUL; OP_END"},
        {"NOT AGE = 1", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_EQ; OP_NOT; OP_END"},
        {"NOT .T. AND .F.", "OP_BOOL_CONST 1; OP_NOT; OP_BOOL_CONST 0; OP_AND; OP_END"},
        {"- - AGE", "OP_FIELD EMP.1; OP_END"},
        {"NOT NOT .T.", "OP_BOOL_CONST 1; OP_END"},
        {"+ AGE", "OP_FIELD EMP.1; OP_END"},
        {"-(-AGE)", "OP_FIELD EMP.1; OP_NEG; OP_NEG; OP_END"},
        {"AGE - - 1", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NEG; OP_SUB; OP_END"},
        {"(((AGE)))", "OP_FIELD EMP.1; OP_END"},
        {".T. OR .F. AND .F.", "OP_BOOL_CONST 1; OP_BOOL_CONST 0; OP_BOOL_CONST 0; OP_AND; OP_OR; OP_END"},
        {"AGE = 1 OR AGE = 2",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_EQ; OP_FIELD EMP.1; OP_NUM_CONST 2; OP_EQ; OP_OR; OP_END"},
    };
    for (const Case &c : cases) EXPECT_EQ(Compile(s, c.text, EXPR_WHERE).Listing(), c.code) << c.text;
}

// A NOT inside an operator becomes a separate OP_NOT after that operator's code. List operators
// carry their element count, and ANY and ALL also carry the comparison, which then gets no
// instruction of its own.
TEST_F(CompilerTest, NegatedMultiWordAndListOperators) {
    struct Case {
        const char *text;
        const char *code;
    };
    // The first AND after BETWEEN belongs to it and emits nothing, so two BETWEENs joined by AND
    // yield a single OP_AND. An outer join comparison emits its marker just before OP_EQ. The
    // minus sign depends on operand types: between two character columns it is OP_CONCAT_TRIM,
    // between numbers OP_SUB.
    const Case cases[] = {
        {"NAME NOT LIKE 'a%'", "OP_FIELD EMP.0; OP_STR_CONST 'a%'; OP_LIKE; OP_NOT; OP_END"},
        {"NAME IS NULL", "OP_FIELD EMP.0; OP_IS_NULL; OP_END"},
        {"NAME IS NOT NULL", "OP_FIELD EMP.0; OP_IS_NULL; OP_NOT; OP_END"},
        {"NAME IS NULL AND AGE IS NOT NULL",
         "OP_FIELD EMP.0; OP_IS_NULL; OP_FIELD EMP.1; OP_IS_NULL; OP_NOT; OP_AND; OP_END"},
        {"AGE IN (1, 2, 3)", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 2; OP_NUM_CONST 3; OP_IN_LIST 3; OP_END"},
        {"AGE NOT IN (1, 2)", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 2; OP_IN_LIST 2; OP_NOT; OP_END"},
        {"AGE > ANY (1, 5)", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 5; OP_ANY 2 OP_GT; OP_END"},
        {"AGE <= ALL (1, 5)", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 5; OP_ALL 2 OP_LE; OP_END"},
        {"AGE = ANY (1) AND .T.",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_ANY 1 OP_EQ; OP_BOOL_CONST 1; OP_AND; OP_END"},
        {"AGE IN (1 + 1, AGE)",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 1; OP_ADD; OP_FIELD EMP.1; OP_IN_LIST 2; OP_END"},
        {"AGE BETWEEN AGE - 1 AND AGE + 1",
         "OP_FIELD EMP.1; OP_FIELD EMP.1; OP_NUM_CONST 1; OP_SUB; OP_FIELD EMP.1; OP_NUM_CONST 1; OP_ADD; "
         "OP_BETWEEN; OP_END"},
        {"AGE BETWEEN 1 AND 2 AND AGE BETWEEN 3 AND 4",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 2; OP_BETWEEN; OP_FIELD EMP.1; OP_NUM_CONST 3; "
         "OP_NUM_CONST 4; OP_BETWEEN; OP_AND; OP_END"},
        {"AGE NOT BETWEEN 1 AND 2",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NUM_CONST 2; OP_BETWEEN; OP_NOT; OP_END"},
        {"AGE *= AGE", "OP_FIELD EMP.1; OP_FIELD EMP.1; OP_OJ_RIGHT; OP_EQ; OP_END"},
        {"AGE =* AGE", "OP_FIELD EMP.1; OP_FIELD EMP.1; OP_OJ_LEFT; OP_EQ; OP_END"},
        {"AGE !< 1", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_GE; OP_END"},
        {"AGE # 1", "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_NE; OP_END"},
        {"NAME - CITY", "OP_FIELD EMP.0; OP_FIELD EMP.3; OP_CONCAT_TRIM; OP_END"},
    };
    for (const Case &c : cases) EXPECT_EQ(Compile(s, c.text, EXPR_WHERE).Listing(), c.code) << c.text;
}

TEST_F(CompilerTest, ConstantsAndFunctionCalls) {
    // The date literal and DATE() must both give this day number, which also shows that the
    // two-digit year 93 is read as 1993.
    const std::string today = Number(DateToDayNumber(1993, 12, 25));
    struct Case {
        std::string text;
        std::string code;
    };
    // Functions with optional arguments store the count actually given, as in OP_SUBSTR 2 against
    // OP_SUBSTR 3, while those with a fixed count, such as OP_MOD, store none.
    const Case cases[] = {
        {".T.", "OP_BOOL_CONST 1; OP_END"},
        {".y.", "OP_BOOL_CONST 1; OP_END"},
        {".F.", "OP_BOOL_CONST 0; OP_END"},
        {".n.", "OP_BOOL_CONST 0; OP_END"},
        {"NULL", "OP_NULL; OP_END"},
        {"'it''s'", "OP_STR_CONST 'it's'; OP_END"},
        {"\"\"", "OP_STR_CONST ''; OP_END"},
        {".5", "OP_NUM_CONST 0.5; OP_END"},
        {"{12/25/93}", "OP_DATE_CONST " + today + "; OP_END"},
        {"DATE()", "OP_DATE_CONST " + today + "; OP_END"},
        {"DATE() + 1", "OP_DATE_CONST " + today + "; OP_NUM_CONST 1; OP_ADD; OP_END"},
        {"UPPER(NAME)", "OP_FIELD EMP.0; OP_UPPER; OP_END"},
        {"SUBSTR(NAME, 3)", "OP_FIELD EMP.0; OP_NUM_CONST 3; OP_SUBSTR 2; OP_END"},
        {"SUBSTR(NAME, 3, 4)", "OP_FIELD EMP.0; OP_NUM_CONST 3; OP_NUM_CONST 4; OP_SUBSTR 3; OP_END"},
        {"DTOC(HIRED)", "OP_FIELD EMP.2; OP_DTOC 1; OP_END"},
        {"CTOD('1/2/93', 1, '/')", "OP_STR_CONST '1/2/93'; OP_NUM_CONST 1; OP_STR_CONST '/'; OP_CTOD 3; OP_END"},
        {"STR(AGE, 6, 2)", "OP_FIELD EMP.1; OP_NUM_CONST 6; OP_NUM_CONST 2; OP_STR 3; OP_END"},
        {"MOD(AGE, 2)", "OP_FIELD EMP.1; OP_NUM_CONST 2; OP_MOD; OP_END"},
        {"trim(name)", "OP_FIELD EMP.0; OP_RTRIM; OP_END"},
        {"IIF(AGE > 1, 'xy', NULL)",
         "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_GT; OP_STR_CONST 'xy'; OP_NULL; OP_IIF; OP_END"},
    };
    for (const Case &c : cases) EXPECT_EQ(Compile(s, c.text).Listing(), c.code) << c.text;
}

TEST_F(CompilerTest, ResultTypesAndWidths) {
    struct Case {
        const char *text;
        char type;
        uint16_t width;
    };
    const Case cases[] = {
        {"NAME", 'C', 20},
        {"AGE", 'N', 8},
        {"HIRED", 'D', 8},
        {"LEFT(NAME, 5)", 'C', 5},
        {"LEFT(NAME, -1)", 'C', 20},  // a negative constant is undetermined
        {"RIGHT(NAME, 2)", 'C', 2},
        {"SUBSTR(NAME, 3)", 'C', 18},
        {"SUBSTR(NAME, 3, 4)", 'C', 4},
        {"SPACE(AGE)", 'C', 32768},
        {"SPACE(5)", 'C', 5},
        {"LEFT(SPACE(AGE), 7)", 'C', 7},
        {"STR(AGE)", 'C', 10},
        {"STR(AGE, 6, 2)", 'C', 6},
        {"DTOS(HIRED)", 'C', 8},
        {"DTOC(HIRED)", 'C', 10},
        {"DTOC(HIRED, 12)", 'C', 10},
        {"UPPER(NAME)", 'C', 20},
        {"'a' + 'bc'", 'C', 3},
        {"NAME - CITY", 'C', 30},
        {"IIF(AGE > 1, 'xy', 'abc')", 'C', 3},
        {"IIF(AGE > 1, 1, AGE)", 'N', 8},
        // COALESCE: the widest argument; NULLIF: its first argument.
        {"COALESCE(CITY, NAME)", 'C', 20},
        {"COALESCE(NULL, 'abc', 'x')", 'C', 3},
        {"COALESCE(HIRED, NULL)", 'D', 8},
        {"NULLIF(CITY, NAME)", 'C', 10},
        {"NULLIF(NULL, 'abc')", 'C', 0},
        {"ROUND(AGE, 1)", 'N', 8},
        {"ABS(AGE)", 'N', 8},
        {"HIRED + 1", 'D', 8},
        {"1 + HIRED", 'D', 8},
        {"HIRED - 1", 'D', 8},
        {"HIRED - HIRED", 'N', 8},
        {"DATE() + 1", 'D', 8},
        {"LEN(NAME)", 'N', 8},
        {"VAL(NAME)", 'N', 8},
        {"MONTH(HIRED)", 'N', 8},
        {"CTOD('1/2/93')", 'D', 8},
        {".T.", 'L', 1},
        {"NAME = 'x'", 'L', 1},  // a comparison takes its right operand's width
        {"NULL", 'C', 1},        // an A result is reported as C of width 1
        {"NULL + 1", 'N', 8},
    };
    for (const Case &c : cases) {
        testing::Compiled r = Compile(s, c.text);
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_EQ(r.width, c.width) << c.text;
    }
}

TEST_F(CompilerTest, ErrorsWithTheirArguments) {
    struct Case {
        const char *text;
        CompileFlags flags;
        Raised raised;
    };
    const Case cases[] = {
        {"FOO(1)", 0, {MSG_UNKNOWN_FUNCTION, "FOO"}},
        {"LEFT(NAME, 30)", 0, {MSG_STRING_RANGE, "LEFT"}},
        {"SUBSTR(NAME, 21)", 0, {MSG_STRING_RANGE, "SUBSTR"}},
        {"(AGE = 1", 0, {MSG_MISSING_RIGHT_PAREN, ""}},
        {"AGE IN (1, 2", 0, {MSG_MISSING_RIGHT_PAREN, ""}},
        {"? = ?", EXPR_WHERE, {MSG_EXPR_FIELD_NOT_FOUND, "?"}},
        {"HIRED + HIRED", 0, {MSG_INCOMPATIBLE_TYPES, "HIRED + HIRED"}},
        {"AGE = 1 AND (NAME + 1)", 0, {MSG_INCOMPATIBLE_TYPES, "NAME + 1)"}},
        {"NAME = 1", 0, {MSG_INCOMPATIBLE_TYPES, "NAME = 1"}},
        {"AGE > ANY (1, 2) + 1", 0, {MSG_INCOMPATIBLE_TYPES, "AGE > ANY (1, 2) + 1"}},
        {"AGE = 1 B", EXPR_WHERE, {MSG_BAD_OPERATOR, "B"}},
        {"AGE || 1", 0, {MSG_BAD_OPERATOR, "||"}},
        {"LEFT(NAME, 1, 2)", 0, {MSG_BAD_OPERATOR, "2"}},
        {"DATE(1)", 0, {MSG_BAD_OPERATOR, "1"}},
        {"AGE ANY (1, 2)", 0, {MSG_BAD_OPERATOR, "ANY"}},
        {"AGE > NOT ANY (1, 2)", 0, {MSG_BAD_OPERATOR, "ANY"}},
        {"AGE *= ANY (1, 2)", 0, {MSG_BAD_OPERATOR, "ANY"}},
        {"AGE NOT ANY (1, 2)", 0, {MSG_BAD_OPERATOR, "NOT ANY"}},
        {"AGE = 1 AND AGE NOT ALL (1, 2)", 0, {MSG_BAD_OPERATOR, "NOT ALL"}},
        {"UPPER(5)", 0, {MSG_BAD_ARGUMENT_TYPE, "UPPER"}},
        {"MONTH(NAME)", 0, {MSG_BAD_ARGUMENT_TYPE, "MONTH"}},
        {"LEFT(NAME)", 0, {MSG_BAD_ARGUMENT_COUNT, "LEFT"}},
        {"UPPER()", 0, {MSG_BAD_ARGUMENT_COUNT, "UPPER"}},
        {"MOD(AGE", 0, {MSG_BAD_ARGUMENT_COUNT, "MOD"}},
        {"MOD(AGE 2)", 0, {MSG_BAD_OPERATOR, "2"}},
        {".TRUE.", 0, {MSG_BAD_LOGICAL_CONSTANT, ".TRUE."}},
        {".X.", 0, {MSG_BAD_LOGICAL_CONSTANT, ".X."}},
        {"", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE = ", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE + , 1", 0, {MSG_VALUE_EXPECTED, ""}},
        {"()", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE IN ()", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE IN (1, )", 0, {MSG_VALUE_EXPECTED, ""}},
        {"SUBSTR(NAME, 2, 1 + )", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE + ANY (1)", 0, {MSG_VALUE_EXPECTED, ""}},
        {"AGE BETWEEN 1", 0, {MSG_BETWEEN_MISSING_AND, ""}},
        {"AGE BETWEEN 1 OR .T.", 0, {MSG_BETWEEN_MISSING_AND, ""}},
        {"IIF(AGE > 1, 'x', 2)", 0, {MSG_FUNCTION_TYPES, "IIF"}},
        {"COALESCE(AGE, NULL, 'x')", 0, {MSG_FUNCTION_TYPES, "COALESCE"}},
        {"NULLIF(HIRED, 'x')", 0, {MSG_FUNCTION_TYPES, "NULLIF"}},
        {"COALESCE(AGE)", 0, {MSG_BAD_ARGUMENT_COUNT, "COALESCE"}},
        {"COALESCE(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)", 0, {MSG_BAD_OPERATOR, "17"}},
        {"NULLIF(AGE)", 0, {MSG_BAD_ARGUMENT_COUNT, "NULLIF"}},
        {"ROUND(NAME)", 0, {MSG_BAD_ARGUMENT_TYPE, "ROUND"}},
        {"ROUND(AGE, 'x')", 0, {MSG_BAD_ARGUMENT_TYPE, "ROUND"}},
        {"ROUND(AGE, 1, 2)", 0, {MSG_BAD_OPERATOR, "2"}},
        {"ABS(HIRED)", 0, {MSG_BAD_ARGUMENT_TYPE, "ABS"}},
        {"AGE IN 1", 0, {MSG_MISSING_LEFT_PAREN, "IN"}},
        {"AGE NOT IN 1", 0, {MSG_MISSING_LEFT_PAREN, "NOT IN"}},
        {"{13/01/93}", 0, {MSG_BAD_MONTH, "13/01/93"}},
        {"{02/30/93}", 0, {MSG_BAD_DAY, "02/30/93"}},
        {"{12-25-93}", 0, {MSG_BAD_DATE, "12-25-93"}},
        {"FOO", 0, {MSG_EXPR_FIELD_NOT_FOUND, "FOO"}},
        {"'abc", 0, {MSG_QUOTE_MISMATCH, "'abc"}},
    };
    for (const Case &c : cases) EXPECT_EQ(CompileError(s, c.text, c.flags), c.raised) << c.text;
}

// Nested(2, "AGE") gives "((AGE))".
std::string Nested(int pairs, const char *inner) {
    return std::string(pairs, '(') + inner + std::string(pairs, ')');
}

TEST_F(CompilerTest, NestingLimitCountsTheOutermostLevel) {
    // A braced list in a range-for needs elements of one type, hence the conversions on the single
    // flags.
    for (CompileFlags flags :
         {CompileFlags(), CompileFlags(EXPR_WHERE), EXPR_GROUP_BY | EXPR_ORDER_KEY, CompileFlags(EXPR_ORDER_KEY)}) {
        // Twenty-four pairs plus the outermost level make 25 levels, the most allowed; one more
        // pair is refused. Parentheses emit no code, so the listing is that of a bare AGE.
        EXPECT_EQ(Compile(s, Nested(24, "AGE"), flags).Listing(), "OP_FIELD EMP.1; OP_END") << flags;
        EXPECT_EQ(CompileError(s, Nested(25, "AGE"), flags).id, MSG_NESTING_TOO_DEEP) << flags;
    }
    // Function arguments and list elements are levels too.
    EXPECT_EQ(CompileError(s, Nested(23, "UPPER((NAME))")).id, MSG_NESTING_TOO_DEEP);
    // The argument list adds one level to the 23 pairs and just fits; the extra parentheses around
    // NAME in the case above go one too deep.
    EXPECT_EQ(Compile(s, Nested(23, "UPPER(NAME)")).type, 'C');
    // Far deeper input stops at the limit, without exhausting anything.
    EXPECT_EQ(CompileError(s, Nested(5000, "AGE")).id, MSG_NESTING_TOO_DEEP);
}

TEST_F(CompilerTest, OverlongInputIsRefusedCleanly) {
    // Alternating prefix operators pile up on one level's operator stack.
    std::string chain;
    // The operators must alternate, since a repeated one would cancel and the stack would never
    // grow. Twenty rounds make 40 pending operators.
    for (int i = 0; i < 20; ++i) chain += "- NOT ";
    EXPECT_EQ(CompileError(s, chain + "AGE").id, MSG_NESTING_TOO_DEEP);
    // Code that would not fit the caller's buffer.
    EXPECT_EQ(CompileError(s, "AGE + AGE", 0, 15), (Raised{MSG_TOKEN_TOO_LONG, "AGE + AGE"}));
    // Two fields of 7 bytes, OP_ADD and OP_END make exactly 16 bytes, so 16 fits and the 15 above
    // falls one short.
    EXPECT_EQ(Compile(s, "AGE + AGE", 0, 16).code.size(), 16u);
    // A full buffer and then a stray token: the end mark is written once.
    EXPECT_EQ(CompileError(s, "AGE + AGE B", EXPR_WHERE, 16), (Raised{MSG_BAD_OPERATOR, "B"}));
    // The sum groups from the left, so its length tests the buffer and not the nesting limit. Its
    // 601 fields, 600 additions and end mark take 4207 + 600 + 1 = 4808 bytes, too many for the
    // default buffer but not for 8192.
    std::string sum = "AGE";
    for (int i = 0; i < 600; ++i) sum += " + AGE";
    EXPECT_EQ(CompileError(s, sum).id, MSG_TOKEN_TOO_LONG);
    EXPECT_EQ(Compile(s, sum, 0, 8192).code.size(), 601u * 7 + 600 + 1);
    // However large the buffer, a program stays within its 16-bit length.
    std::string huge = "AGE";
    // This needs 9001 * 7 + 9000 + 1 = 72008 bytes, which fits the 200000-byte buffer but exceeds
    // 65535, the largest 16-bit length.
    for (int i = 0; i < 9000; ++i) huge += "+AGE";
    EXPECT_EQ(CompileError(s, huge, 0, 200000).id, MSG_TOKEN_TOO_LONG);
    // A token beyond the lexer's limit.
    EXPECT_EQ(CompileError(s, "'" + std::string(100, 'x') + "'").id, MSG_TOKEN_TOO_LONG);
    // The largest number the lexer passes is still a finite constant.
    testing::Compiled big = Compile(s, std::string(79, '9'));
    EXPECT_EQ(big.code[0], OP_NUM_CONST);
    // The double starts right after the opcode byte. Seventy-nine nines are just under 1e79, far
    // below the largest double of about 1.8e308.
    EXPECT_TRUE(std::isfinite(ReadDouble(big.code.data() + 1)));
}

// An order key ends at the first token that cannot continue the expression, and the rest of the
// text is handed back from just after the last token used, leading blank included. The caller can
// then read DESC or the comma itself.
TEST_F(CompilerTest, OrderByKeysGiveTheFollowingTokenBack) {
    testing::Compiled key = Compile(s, "AGE DESC, NAME", EXPR_ORDER_KEY);
    EXPECT_EQ(key.Listing(), "OP_FIELD EMP.1; OP_END");
    EXPECT_EQ(key.rest, " DESC, NAME");
    // The same text raises MSG_BAD_OPERATOR under EXPR_WHERE, where the expression has to use up
    // the whole text.
    testing::Compiled stray = Compile(s, "AGE = 1 B", EXPR_ORDER_KEY);
    EXPECT_EQ(stray.rest, " B");
    testing::Compiled comma = Compile(s, "UPPER(NAME), AGE", EXPR_ORDER_KEY);
    EXPECT_EQ(comma.rest, ", AGE");
    EXPECT_EQ(CompileError(s, "AGE, NAME", EXPR_WHERE), (Raised{MSG_BAD_OPERATOR, ","}));
}

}  // namespace
}  // namespace vx
