// Tests of the tokenizer and the decimal-text conversions.
#include "expr/lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/trap.h"
#include "resources/strings.h"

namespace vx {
namespace {

// Reads tokens until the empty one. A read that does not move the cursor
// on a non-empty token would loop forever: that is a failure, not a hang.
std::vector<std::string> Tokens(const std::string &input, uint16_t mode) {
    std::vector<std::string> out;
    const char *cursor = input.c_str();
    for (;;) {
        // The eight spare bytes let a terminator written just past the limit land inside the
        // array, where the length check notices it. The fill keeps a stray zero byte from passing
        // for a terminator that ReadToken did not write.
        char buffer[kTokenBufferSize + 8];
        std::memset(buffer, 'X', sizeof buffer);
        const char *before = cursor;
        ReadToken(buffer, cursor, mode);
        EXPECT_LT(std::strlen(buffer), kTokenBufferSize) << input;
        // An empty token may mean the end of the input and nothing else, so the cursor has to
        // stand on the terminator.
        if (buffer[0] == '\0') {
            EXPECT_EQ(*cursor, '\0') << input;
            break;
        }
        if (cursor == before) {
            ADD_FAILURE() << "cursor did not move in " << input;
            break;
        }
        out.push_back(buffer);
    }
    return out;
}

struct Raised {
    uint16_t id = 0;
    std::string argument;
};

// Runs `f`, expecting a raise; the id and the pending argument text.
template <typename F>
Raised Catch(F f) {
    Raised r;
    // Only DriverError is caught; another exception goes on to the test framework. If nothing is
    // raised, the failure is recorded and the caller gets id 0 with an empty argument, so its own
    // checks run on.
    try {
        f();
        ADD_FAILURE() << "nothing raised";
    } catch (const DriverError &e) {
        r.id = e.id();
        // An error without argument text leaves a null pointer here; it is turned into "" so that
        // tables can compare plain strings.
        const char *text = TheErrorTrap().pendingText;
        r.argument = text ? text : "";
        // The id travels twice, in the exception and in the trap, and both must agree.
        EXPECT_EQ(TheErrorTrap().pendingId, e.id());
    }
    // The trap is shared, so it is emptied on both paths; a left-over error could otherwise be
    // taken for that of the next call.
    ClearPendingError();
    return r;
}

using Toks = std::vector<std::string>;

// ---- tokens by mode ------------------------------------------------------------

struct TokenCase {
    const char *input;
    uint16_t mode;
    // The expected tokens without the empty one that ends the input; an empty list stands for
    // input made of blanks or comments alone.
    Toks tokens;
};

// The test framework finds this by argument-dependent lookup and prints it for a failing row in
// place of the raw bytes. It must stay in the namespace of TokenCase to be found.
void PrintTo(const TokenCase &c, std::ostream *os) { *os << '"' << c.input << "\" mode " << c.mode; }

class TokenTable : public ::testing::TestWithParam<TokenCase> {};

// One body serves the tables below that are instantiated for TokenTable; the first macro argument
// becomes part of the test name, which tells the group of a failing row.
TEST_P(TokenTable, ReadsTheTokens) {
    const TokenCase &c = GetParam();
    EXPECT_EQ(Tokens(c.input, c.mode), c.tokens) << "input: " << c.input << " mode " << c.mode;
}

// Short names keep the table rows on one line. Truncation is a flag combined with a mode, not a
// mode of its own, as ST shows.
constexpr uint16_t E = TOKEN_EXPRESSION;
constexpr uint16_t F = TOKEN_FILE_NAME;
constexpr uint16_t S = TOKEN_STATEMENT;
constexpr uint16_t ST = TOKEN_STATEMENT | TOKEN_TRUNCATE;
constexpr uint16_t O = TOKEN_OPERAND;
constexpr uint16_t L = TOKEN_LITERAL;

// Unquoted names come out in upper case. An underscore may begin a name but a digit may not, so 9z
// splits into a number and a name. The first two rows show that the truncate flag leaves short
// tokens alone.
INSTANTIATE_TEST_SUITE_P(Basics, TokenTable, ::testing::Values(
    TokenCase{"select * from t", S, {"SELECT", "*", "FROM", "T"}},
    TokenCase{"select * from t", ST, {"SELECT", "*", "FROM", "T"}},
    TokenCase{"", S, {}},
    TokenCase{" \t\r\n\v\f ", E, {}},
    TokenCase{"\tSeLeCt\ncount(*)\r\n", S, {"SELECT", "COUNT", "(", "*", ")"}},
    TokenCase{"a_b1 _x 9z", E, {"A_B1", "_X", "9", "Z"}},
    // single characters, upper-cased; control characters that are no blanks
    TokenCase{"a;b", E, {"A", ";", "B"}},
    TokenCase{"\x01x", E, {"\x01", "X"}},
    TokenCase{"\x9a", E, {"\x8a"}},  // s caron: no letter, but upper-cased as a character
    TokenCase{"\xb5x", E, {"\xb5", "X"}}));  // micro sign: no class

// Pairs are matched from the left and must be adjacent: "***" gives "**" and then "*", while "< >"
// stays two tokens. "<<" is no known pair and falls apart into single characters.
INSTANTIATE_TEST_SUITE_P(Operators, TokenTable, ::testing::Values(
    TokenCase{"a<>b", E, {"A", "<>", "B"}},
    TokenCase{"a!=b", E, {"A", "!=", "B"}},
    TokenCase{"a<=b", E, {"A", "<=", "B"}},
    TokenCase{"a>=b", E, {"A", ">=", "B"}},
    TokenCase{"a!<b a!>b", E, {"A", "!<", "B", "A", "!>", "B"}},
    TokenCase{"a=*b", E, {"A", "=*", "B"}},
    TokenCase{"a*=b", E, {"A", "*=", "B"}},
    TokenCase{"a**2", E, {"A", "**", "2"}},
    TokenCase{"x||y", E, {"X", "||", "Y"}},
    TokenCase{"a< >b", E, {"A", "<", ">", "B"}},
    TokenCase{"a<<b", E, {"A", "<", "<", "B"}},
    TokenCase{"***", E, {"**", "*"}},
    TokenCase{"|a", E, {"|", "A"}},
    TokenCase{"!", E, {"!"}},
    TokenCase{"a=b", E, {"A", "=", "B"}}));

// The marker is one token only when its three characters touch; a blank anywhere inside gives back
// the separate parentheses and plus sign.
INSTANTIATE_TEST_SUITE_P(OuterJoinMarker, TokenTable, ::testing::Values(
    TokenCase{"a.b(+)", E, {"A", ".", "B", "(+)"}},
    TokenCase{".(+)", E, {".", "(+)"}},
    TokenCase{".(+)", O, {".", "(+)"}},
    TokenCase{"(+ )", E, {"(", "+", ")"}},
    TokenCase{"( + )", E, {"(", "+", ")"}},
    TokenCase{"(+", E, {"(", "+"}},
    TokenCase{"(+)", S, {"(+)"}}));

INSTANTIATE_TEST_SUITE_P(Numbers, TokenTable, ::testing::Values(
    TokenCase{"12", E, {"12"}},
    TokenCase{"12.5", E, {"12.5"}},
    TokenCase{"12. ", E, {"12."}},
    TokenCase{".5", E, {".5"}},
    TokenCase{".5", O, {".5"}},
    TokenCase{"1e5", E, {"1", "E5"}},
    TokenCase{"1.2.3", E, {"1.2", ".3"}},
    TokenCase{"-12", E, {"-", "12"}},
    TokenCase{"12ab", E, {"12", "AB"}},
    TokenCase{"007", E, {"007"}},
    // the period of 1.A is given back in operand mode only
    TokenCase{"1.A", O, {"1", ".A"}},
    TokenCase{"1.a", O, {"1", ".A"}},
    TokenCase{"1.A", E, {"1.", "A"}},
    TokenCase{"1.A", S, {"1.", "A"}},
    TokenCase{"1._", O, {"1.", "_"}},
    TokenCase{"1.5A", O, {"1.5", "A"}},
    TokenCase{"1.", O, {"1."}},
    TokenCase{"1.+2", O, {"1.", "+", "2"}}));

// In statement mode # may begin a name but $ may only continue one, and a backslash joins a name
// only before - + * or /. In operand mode a period before a letter begins the token and a period
// after the name closes it, so "a.b.c" gives A, .B. and C. Some literals are split, as in "\xf1"
// "and", because a hex escape takes every hex digit that follows and would swallow the letter a.
INSTANTIATE_TEST_SUITE_P(Names, TokenTable, ::testing::Values(
    // statement extras: # and $, backslash pairs
    TokenCase{"a#b$c", S, {"A#B$C"}},
    TokenCase{"a#b$c", E, {"A", "#", "B", "$", "C"}},
    TokenCase{"a#b", 0x7000 | S, {"A#B"}},  // bits 12 to 14 do not change the mode
    TokenCase{"#x", S, {"#X"}},
    TokenCase{"#x", L, {"#X"}},
    TokenCase{"#x", E, {"#", "X"}},
    TokenCase{"#x", O, {"#", "X"}},
    TokenCase{"$x", S, {"$", "X"}},
    TokenCase{"A\\-B", S, {"A\\-B"}},
    TokenCase{"a\\+b\\*c\\/d", S, {"A\\+B\\*C\\/D"}},
    TokenCase{"a\\-b", E, {"A", "\\", "-", "B"}},
    TokenCase{"a\\xb", S, {"A", "\\", "XB"}},
    TokenCase{"a\\", S, {"A", "\\"}},
    // period names in operand mode
    TokenCase{".X", S, {".", "X"}},
    TokenCase{".X", O, {".X"}},
    TokenCase{".x", E, {".", "X"}},
    TokenCase{"..", O, {".."}},
    TokenCase{"...", O, {"..", "."}},
    TokenCase{".A.B", O, {".A.", "B"}},
    TokenCase{".A.", O, {".A."}},
    TokenCase{".a_1.b", O, {".A_1.", "B"}},
    TokenCase{"t.a", O, {"T", ".A"}},
    TokenCase{"t.a", E, {"T", ".", "A"}},
    TokenCase{"a.b.c", O, {"A", ".B.", "C"}},
    TokenCase{"a#b", O, {"A", "#", "B"}},
    TokenCase{"a\\-b", O, {"A", "\\", "-", "B"}},
    // accented letters are letters and are upper-cased; x and / signs are not
    TokenCase{"\xf1" "and\xfa", E, {"\xd1" "AND\xda"}},
    TokenCase{"\xe0\xff", E, {"\xc0\x9f"}},
    TokenCase{"a\xd7" "b", E, {"A", "\xd7", "B"}},
    TokenCase{"a\xf7" "b", E, {"A", "\xf7", "B"}},
    TokenCase{"\xdf" "a", E, {"\xdf" "A"}}));

// The token keeps its outer quotes and its case, so a quoted "PARSE" stays distinct from the bare
// word. A doubled quote becomes one: in '''' the first opens, the middle two give one quote and
// the last closes. The other kinds of quote are ordinary characters inside.
INSTANTIATE_TEST_SUITE_P(Quoted, TokenTable, ::testing::Values(
    TokenCase{"'O''Brien'", E, {"'O'Brien'"}},
    TokenCase{"'it''s'", S, {"'it's'"}},
    TokenCase{"\"Name\"", S, {"\"Name\""}},
    TokenCase{"`first name`", E, {"`first name`"}},
    TokenCase{"`a``b` x", E, {"`a`b`", "X"}},
    TokenCase{"'a\"b`c'", E, {"'a\"b`c'"}},
    TokenCase{"''", E, {"''"}},
    TokenCase{"''''", E, {"'''"}},
    TokenCase{"'x'y", E, {"'x'", "Y"}},
    TokenCase{"'x' 'y'", E, {"'x'", "'y'"}},
    TokenCase{"'a b\tc'", E, {"'a b\tc'"}},
    TokenCase{"'\xe9t\xe9'", S, {"'\xe9t\xe9'"}},
    TokenCase{"\"PARSE\"", L, {"\"PARSE\""}},
    TokenCase{"'x'", F, {"'X'"}}));  // quotes mean nothing in a file name

// A brace group ends at the first closing brace: braces do not nest, and quotes inside do not hide
// one, so {'}'}' splits after the second brace. A question mark takes a name only if a letter
// follows at once, and that name keeps its case; # does not extend it, even in statement mode.
INSTANTIATE_TEST_SUITE_P(BracesAndParameters, TokenTable, ::testing::Values(
    TokenCase{"{d '1993-12-25'}", E, {"{d '1993-12-25'}"}},
    TokenCase{"{a{b}c}", E, {"{a{b}", "C", "}"}},
    TokenCase{"{'}'}'", E, {"{'}", "'}'"}},
    TokenCase{"{}", E, {"{}"}},
    TokenCase{"?abc", E, {"?abc"}},
    TokenCase{"?Ab_1x", E, {"?Ab_1x"}},
    TokenCase{"? abc", E, {"?", "ABC"}},
    TokenCase{"?1", E, {"?", "1"}},
    TokenCase{"?_a", E, {"?", "_A"}},
    TokenCase{"??", E, {"?", "?"}},
    TokenCase{"?a#b", S, {"?a", "#B"}},
    TokenCase{"x=?", E, {"X", "=", "?"}}));

// Blanks, parentheses, commas and forward slashes end a file name, while colon, backslash, = and #
// belong to it. A semicolon or control character ends a name too, but begins the next token
// together with what follows, as ";B" shows.
INSTANTIATE_TEST_SUITE_P(FileNames, TokenTable, ::testing::Values(
    TokenCase{"c:\\data\\cust.txt (HEADERLINE=1)", F, {"C:\\DATA\\CUST.TXT", "(", "HEADERLINE=1", ")"}},
    TokenCase{"c:/data/x.txt", F, {"C:", "/", "DATA", "/", "X.TXT"}},
    TokenCase{"a.txt,b.txt", F, {"A.TXT", ",", "B.TXT"}},
    TokenCase{"a.txt;b", F, {"A.TXT", ";B"}},
    TokenCase{"x(y)", F, {"X", "(", "Y", ")"}},
    TokenCase{"a\x01" "b", F, {"A", "\x01" "B"}},
    TokenCase{"na\xefve+1#$.txt", F, {"NA\xcfVE+1#$.TXT"}},
    TokenCase{"12.txt", F, {"12.TXT"}}));

// Tokens as a connection of the Today conventions reads them: "--" before
// a blank starts a comment.
class TodayTokenTable : public TokenTable {};

TEST_P(TodayTokenTable, ReadsTheTokens) {
    const TokenCase &c = GetParam();
    LineComments today(true);
    EXPECT_EQ(Tokens(c.input, c.mode), c.tokens) << "input: " << c.input << " mode " << c.mode;
}

// Comments are blanks between tokens, in every mode; inside a token
// (quoted text, brace group, file name) they are characters like others.
INSTANTIATE_TEST_SUITE_P(Comments, TodayTokenTable, ::testing::Values(
    TokenCase{"a /* x */ b", E, {"A", "B"}},
    TokenCase{"a/*x*/b", E, {"A", "B"}},
    TokenCase{"/**/a/***/", S, {"A"}},
    TokenCase{"a /* x\n y */ b", S, {"A", "B"}},
    TokenCase{"a /* /* x */ b", E, {"A", "B"}},  // no nesting
    TokenCase{"a -- x y\nb", S, {"A", "B"}},
    TokenCase{"a --\tx\r\nb", S, {"A", "B"}},
    TokenCase{"a --\nb", S, {"A", "B"}},
    TokenCase{"a --", E, {"A"}},
    TokenCase{"-- only", S, {}},
    TokenCase{"a -- x /* y\nb */", E, {"A", "B", "*", "/"}},
    TokenCase{"a /* -- */ b", E, {"A", "B"}},
    // two minus signs not followed by a blank or the line end are operators
    TokenCase{"a--5", E, {"A", "-", "-", "5"}},
    TokenCase{"--5", E, {"-", "-", "5"}},
    TokenCase{"a---b", E, {"A", "-", "-", "-", "B"}},
    TokenCase{"a-/b", E, {"A", "-", "/", "B"}},
    TokenCase{"a/ *b", E, {"A", "/", "*", "B"}},
    TokenCase{"a*/b", E, {"A", "*", "/", "B"}},
    // inside tokens
    TokenCase{"'a -- b' /* c */", E, {"'a -- b'"}},
    TokenCase{"'/* x */'", S, {"'/* x */'"}},
    TokenCase{"`a/*b`", E, {"`a/*b`"}},
    TokenCase{"{d /* x */}", E, {"{d /* x */}"}},
    TokenCase{"data--1.txt -- x", F, {"DATA--1.TXT"}},
    TokenCase{"a.txt/*x*/", F, {"A.TXT"}},
    TokenCase{"/* x */a.txt", F, {"A.TXT"}},
    TokenCase{"-- x\na.txt", F, {"A.TXT"}}));

// Under the Classic conventions (the default) "--" is two minus signs
// wherever it stands; /* */ is a comment under both.
INSTANTIATE_TEST_SUITE_P(ClassicMinusSigns, TokenTable, ::testing::Values(
    TokenCase{"a -- x y\nb", S, {"A", "-", "-", "X", "Y", "B"}},
    TokenCase{"a-- b", E, {"A", "-", "-", "B"}},
    TokenCase{"a --- b", E, {"A", "-", "-", "-", "B"}},
    TokenCase{"a --", E, {"A", "-", "-"}},
    TokenCase{"-- only", S, {"-", "-", "ONLY"}},
    TokenCase{"a -- x /* y\nb */", E, {"A", "-", "-", "X"}},
    TokenCase{"'a -- b' /* c */", E, {"'a -- b'"}}));

// Every byte alone, in every mode: a blank is the end, a quote or a brace
// opens a text left unfinished, and anything else is one token of that
// byte, upper-cased.
TEST(ReadToken, EveryByteAloneInEveryMode) {
    const uint16_t modes[] = {E, F, S, O, L, ST, TOKEN_OPERAND | TOKEN_TRUNCATE};
    for (uint16_t mode : modes) {
        // Byte 0 is left out because it is the terminator and would make the text empty.
        for (int b = 1; b < 256; ++b) {
            const char text[2] = {static_cast<char>(b), '\0'};
            const char *cursor = text;
            char buffer[kTokenBufferSize];
            const bool opens = b == '\'' || b == '"' || b == '`' || b == '{';
            // In file name mode these four bytes are ordinary characters, so there they take the
            // path of single-character tokens below.
            if (opens && mode != F) {
                Raised r = Catch([&] { ReadToken(buffer, cursor, mode); });
                EXPECT_EQ(r.id, MSG_QUOTE_MISMATCH) << b << " mode " << mode;
                EXPECT_EQ(r.argument, std::string(text)) << b;
                // The remaining checks do not apply after a raise; that the cursor stays put then
                // is tested in ErrorTable.
                continue;
            }
            ReadToken(buffer, cursor, mode);
            if (IsBlankChar(static_cast<unsigned char>(b))) {
                EXPECT_STREQ(buffer, "") << b;
            } else {
                // The expected byte comes from AnsiUpperChar and not from a letter test, because
                // some bytes outside the letter class change as well, such as 0x9A to 0x8A.
                const char upper[2] = {static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(b))), '\0'};
                EXPECT_STREQ(buffer, upper) << b << " mode " << mode;
            }
            // Holds for both outcomes: a blank is skipped up to the terminator, and any other byte
            // is used up as the token.
            EXPECT_EQ(cursor, text + 1) << b << " mode " << mode;
        }
    }
}

// ---- the cursor ---------------------------------------------------------------

TEST(ReadToken, LeavesTheCursorAfterTheTokenBeforeTrailingBlanks) {
    const char *text = "  abc   def";
    const char *cursor = text;
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_STREQ(buffer, "ABC");
    // Two leading blanks and three letters are used up; the three blanks after ABC are left for
    // the next read, which skips them and ends at 5 + 3 + 3 = 11.
    EXPECT_EQ(cursor, text + 5);
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_EQ(cursor, text + 11);
    // at the end it stays on the terminator, however often it is called
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(cursor, text + 11);
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_EQ(cursor, text + 11);
}

TEST(ReadToken, SkipsTrailingBlanksToTheEnd) {
    const char *text = "a   ";
    // Starts right after the a, so the read meets nothing but blanks and has to move over them to
    // the terminator even though it returns no token.
    const char *cursor = text + 1;
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_EXPRESSION);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(cursor, text + 4);
}

TEST(ReadToken, GivenBackPeriodIsWhereTheNextReadStarts) {
    const char *text = "1.A";
    const char *cursor = text;
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_OPERAND);
    EXPECT_STREQ(buffer, "1");
    // The period was looked at but not kept, so the cursor stands on it and the next operand read
    // gives .A, as in the Numbers table.
    EXPECT_EQ(cursor, text + 1);
}

TEST(ReadToken, FileNameLeavesTheCursorOnTheBlank) {
    const char *text = "c:\\data\\cust.txt (x)";
    const char *cursor = text;
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_FILE_NAME);
    EXPECT_STREQ(buffer, "C:\\DATA\\CUST.TXT");
    // The blank is not used up, so a caller can still see whether something follows the name
    // directly or after a gap.
    EXPECT_EQ(*cursor, ' ');
}

TEST(ReadToken, SaveAndRestoreForLookAhead) {
    const char *cursor = "group by x";
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    // The cursor is the only reading state, so copying the pointer is enough to look ahead: BY is
    // read once as a peek and once more after the restore.
    const char *saved = cursor;
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_STREQ(buffer, "BY");
    cursor = saved;
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_STREQ(buffer, "BY");
}

TEST(ReadToken, WorksOnAWritableCursor) {
    char text[] = "a b";
    // A char * cannot bind to a const char *&, so this call compiles only as long as ReadToken
    // also accepts a cursor into writable text.
    char *cursor = text;
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_STATEMENT);
    EXPECT_STREQ(buffer, "A");
    EXPECT_EQ(cursor, text + 1);
}

TEST(ReadToken, DoesNotChangeTheStatementText) {
    const std::string original = "select 'Ab''c', x.y from \"t\" where z=?p";
    // A copy of its own, so that a write through the cursor would show against the original. The
    // text has a doubled quote and lower-case names, whose changes must happen in the token buffer
    // alone.
    std::string text = original;
    EXPECT_FALSE(Tokens(text, TOKEN_STATEMENT).empty());
    EXPECT_EQ(text, original);
}

// ---- errors ---------------------------------------------------------------------

struct ErrorCase {
    // A std::string and not a pointer, because many rows are put together from repeated
    // characters.
    std::string input;
    uint16_t mode;
    uint16_t id;
    std::string argument;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << '"' << c.input << "\" mode " << c.mode; }

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTable, RaisesWithTheTokenReadSoFar) {
    const ErrorCase &c = GetParam();
    LineComments today(true);  // "-- x\n/*": a line comment, then an open one
    char buffer[kTokenBufferSize + 8];
    std::memset(buffer, 'X', sizeof buffer);
    const char *text = c.input.c_str();
    const char *cursor = text;
    Raised r = Catch([&] { ReadToken(buffer, cursor, c.mode); });
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.argument, c.argument);
    // the buffer holds the same terminated text, the cursor its old value
    EXPECT_EQ(std::string(buffer), c.argument);
    EXPECT_EQ(cursor, text);
}

const std::string k100(100, 'n');
// Exactly the longest token that fits; one more character raises.
const std::string kLong79(79, 'n');

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTable, ::testing::Values(
    ErrorCase{"'abc", E, MSG_QUOTE_MISMATCH, "'abc"},
    ErrorCase{"'", E, MSG_QUOTE_MISMATCH, "'"},
    ErrorCase{"\"", S, MSG_QUOTE_MISMATCH, "\""},
    ErrorCase{"`a b", E, MSG_QUOTE_MISMATCH, "`a b"},
    ErrorCase{"'abc\"", E, MSG_QUOTE_MISMATCH, "'abc\""},
    // a doubled quote at the end does not close the text
    ErrorCase{"'abc''", E, MSG_QUOTE_MISMATCH, "'abc'"},
    ErrorCase{"'''", E, MSG_QUOTE_MISMATCH, "''"},
    ErrorCase{"\"abc", L, MSG_QUOTE_MISMATCH, "\"abc"},
    ErrorCase{"{d '1993-12-25'", E, MSG_QUOTE_MISMATCH, "{d '1993-12-25'"},
    ErrorCase{"{", E, MSG_QUOTE_MISMATCH, "{"},
    ErrorCase{k100, E, MSG_TOKEN_TOO_LONG, std::string(79, 'n')},
    ErrorCase{"'" + k100 + "'", E, MSG_TOKEN_TOO_LONG, "'" + std::string(78, 'n')},
    ErrorCase{"{" + k100 + "}", E, MSG_TOKEN_TOO_LONG, "{" + std::string(78, 'n')},
    ErrorCase{std::string(90, '7'), E, MSG_TOKEN_TOO_LONG, std::string(79, '7')},
    ErrorCase{"c:\\" + k100, F, MSG_TOKEN_TOO_LONG, "c:\\" + std::string(76, 'n')},
    ErrorCase{"." + k100, O, MSG_TOKEN_TOO_LONG, "." + std::string(78, 'n')},
    ErrorCase{"?" + k100, E, MSG_TOKEN_TOO_LONG, "?" + std::string(78, 'n')},
    // a comment left open: nothing is read
    ErrorCase{"/* x", E, MSG_COMMENT_NOT_CLOSED, ""},
    ErrorCase{" /*/", S, MSG_COMMENT_NOT_CLOSED, ""},
    ErrorCase{"-- x\n/*", F, MSG_COMMENT_NOT_CLOSED, ""}));

// An over-long token is raised as it was typed (not yet upper-cased).
TEST(ReadToken, TooLongTokenKeepsExactly79Characters) {
    char buffer[kTokenBufferSize + 8];
    std::memset(buffer, 'X', sizeof buffer);
    const char *cursor = kLong79.c_str();
    ReadToken(buffer, cursor, TOKEN_EXPRESSION);  // 79 is the longest that fits
    EXPECT_EQ(std::string(buffer), std::string(79, 'N'));
    // One character over the limit, in storage of its own that outlives the read because the
    // cursor points into it.
    std::string eighty = kLong79 + "n";
    cursor = eighty.c_str();
    Raised r = Catch([&] { ReadToken(buffer, cursor, TOKEN_EXPRESSION); });
    EXPECT_EQ(r.id, MSG_TOKEN_TOO_LONG);
    EXPECT_EQ(std::strlen(buffer), kTokenMaxLength);
}

// ---- truncation ---------------------------------------------------------------------

TEST(ReadToken, TruncateKeepsTheFirst78AndTheLatestCharacter) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += static_cast<char>('a' + i % 26);
    std::string expected;
    for (int i = 0; i < 78; ++i) expected += static_cast<char>('A' + i % 26);
    // Each character past the 79th place overwrites the last one kept. Here the final letter is
    // number 99 counted from 0, and 99 % 26 = 21, so the token ends in V.
    expected += static_cast<char>('A' + 99 % 26);
    const char *cursor = name.c_str();
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(cursor, name.c_str() + 100);  // read to the end of the token
}

TEST(ReadToken, TruncatedQuotedTextKeepsItsClosingQuote) {
    // With its quotes the text is 120 characters long. Kept are the opening quote, 77 letters and
    // the closing quote, which wins the last place because it is read last; together that is 79.
    std::string body(118, 'q');
    std::string text = "'" + body + "' next";
    const char *cursor = text.c_str();
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    EXPECT_EQ(std::string(buffer), "'" + std::string(77, 'q') + "'");
    // The cut-off part was used up with the token, so the next read starts behind the closing
    // quote and not in the middle of the text.
    ReadToken(buffer, cursor, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    EXPECT_STREQ(buffer, "NEXT");
}

TEST(ReadToken, TruncateAppliesToEveryKindOfToken) {
    struct Case {
        std::string input;
        uint16_t mode;
        std::string token;
    } cases[] = {
        {std::string(100, '1'), TOKEN_EXPRESSION, std::string(79, '1')},
        {"{" + std::string(100, 'b') + "}", TOKEN_EXPRESSION, "{" + std::string(77, 'b') + "}"},
        {"c:\\" + std::string(100, 'f'), TOKEN_FILE_NAME, "C:\\" + std::string(76, 'F')},
        {"?" + std::string(100, 'p'), TOKEN_EXPRESSION, "?" + std::string(78, 'p')},
        {"." + std::string(100, 'd'), TOKEN_OPERAND, "." + std::string(78, 'D')},
    };
    for (const Case &c : cases) {
        const char *cursor = c.input.c_str();
        char buffer[kTokenBufferSize];
        ReadToken(buffer, cursor, c.mode | TOKEN_TRUNCATE);
        EXPECT_EQ(std::string(buffer), c.token) << c.input;
        EXPECT_EQ(*cursor, '\0') << c.input;
    }
}

TEST(ReadToken, TruncatedUnfinishedQuoteStillRaises) {
    std::string text = "'" + std::string(120, 'q');
    const char *cursor = text.c_str();
    char buffer[kTokenBufferSize];
    // Truncation lifts the length limit but not the need for a closing quote. The argument is cut
    // to the quote and 78 letters, and the cursor stays at the start as for other errors.
    Raised r = Catch([&] { ReadToken(buffer, cursor, TOKEN_STATEMENT | TOKEN_TRUNCATE); });
    EXPECT_EQ(r.id, MSG_QUOTE_MISMATCH);
    EXPECT_EQ(r.argument, "'" + std::string(78, 'q'));
    EXPECT_EQ(cursor, text.c_str());
}

TEST(ReadToken, LiteralModeHasNoLengthLimit) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += static_cast<char>('a' + i % 26);
    std::string text = "\"" + body + "\"\"x\" , rest";
    // Literal mode does not stop at kTokenBufferSize, so the caller must provide the room. The
    // size of the source text plus a terminator is enough, because a token is not longer than its
    // source; doubled quotes even shorten it.
    std::vector<char> buffer(text.size() + 5, 'X');
    const char *cursor = text.c_str();
    ReadToken(buffer.data(), cursor, TOKEN_LITERAL);
    EXPECT_EQ(std::string(buffer.data()), "\"" + body + "\"x\"");
    // The doubled quote after the body did not end the token; the read stopped behind the quote
    // that follows x.
    EXPECT_EQ(*cursor, ' ');
    // TOKEN_TRUNCATE changes nothing there
    cursor = text.c_str();
    ReadToken(buffer.data(), cursor, TOKEN_LITERAL | TOKEN_TRUNCATE);
    EXPECT_EQ(std::string(buffer.data()), "\"" + body + "\"x\"");
}

TEST(ReadToken, GivenBackPeriodDoesNotCountAgainstTheLimit) {
    // 79 digits and 1.A-style period: the period is given back, no raise
    std::string text = std::string(79, '4') + ".A";
    const char *cursor = text.c_str();
    char buffer[kTokenBufferSize];
    ReadToken(buffer, cursor, TOKEN_OPERAND);
    EXPECT_EQ(std::string(buffer), std::string(79, '4'));
    // The period would have been character 80. It is still unread, so the next operand read would
    // begin with it.
    EXPECT_EQ(*cursor, '.');
}

// ---- character classes --------------------------------------------------------------

TEST(CharacterClasses, FollowTheFixedTable) {
    // The classes are spelled out here by code value, apart from the lexer's own functions, so a
    // change on either side shows. Byte 0 is included and belongs to no class, which keeps a name
    // from running over its terminator. From 0xC0 up all bytes are letters except 0xD7 and 0xF7.
    for (int c = 0; c < 256; ++c) {
        bool blank = (c >= 0x09 && c <= 0x0D) || c == ' ';
        bool digit = c >= '0' && c <= '9';
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= 0xC0 && c != 0xD7 && c != 0xF7);
        auto u = static_cast<unsigned char>(c);
        EXPECT_EQ(IsBlankChar(u), blank) << c;
        EXPECT_EQ(IsDigitChar(u), digit) << c;
        EXPECT_EQ(IsLetterChar(u), letter) << c;
        EXPECT_EQ(IsNameChar(u), letter || digit || c == '_') << c;
    }
}

// ---- decimal text ---------------------------------------------------------------------

struct ScanCase {
    const char *text;
    uint32_t value;
};

void PrintTo(const ScanCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class ScanGood : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanGood, GivesTheValue) {
    EXPECT_EQ(ScanUnsigned(GetParam().text), GetParam().value) << GetParam().text;
}

// Leading blanks and plus signs are skipped in any number and mix, trailing blanks are allowed,
// and text with nothing left counts as 0. Leading zeros do not use up digits: 0004294967295 is
// still the largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(Cases, ScanGood, ::testing::Values(
    ScanCase{"0", 0}, ScanCase{"", 0}, ScanCase{"   ", 0}, ScanCase{"+", 0},
    ScanCase{" + 12 ", 12}, ScanCase{"++ +7", 7}, ScanCase{"\t25\r\n", 25},
    ScanCase{"007", 7}, ScanCase{"4294967295", 4294967295u},
    ScanCase{"0004294967295", 4294967295u}, ScanCase{"429496729", 429496729u}));

struct ScanBadCase {
    const char *text;
    uint16_t id;
    // The text from the first character after the leading blanks and plus signs up to the end, so
    // " + 12 x" is reported as "12 x" and a trailing blank is kept.
    const char *argument;
};

void PrintTo(const ScanBadCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class ScanBad : public ::testing::TestWithParam<ScanBadCase> {};

TEST_P(ScanBad, Raises) {
    const ScanBadCase &c = GetParam();
    Raised r = Catch([&] { ScanUnsigned(c.text); });
    EXPECT_EQ(r.id, c.id) << c.text;
    EXPECT_EQ(r.argument, c.argument) << c.text;
}

// The size rows start one above the 32-bit limit. 4294967300 would wrap around to 4, so the
// overflow has to be noticed while the digits are added up and cannot be seen from the result. A
// blank or plus sign after the first digit is an error unless only blanks follow, as "12 34" and
// "1+" show.
INSTANTIATE_TEST_SUITE_P(Cases, ScanBad, ::testing::Values(
    ScanBadCase{"4294967296", MSG_NUMBER_TOO_LARGE, "4294967296"},
    ScanBadCase{"4294967300", MSG_NUMBER_TOO_LARGE, "4294967300"},
    ScanBadCase{"42949672950", MSG_NUMBER_TOO_LARGE, "42949672950"},
    ScanBadCase{"99999999999999999999", MSG_NUMBER_TOO_LARGE, "99999999999999999999"},
    ScanBadCase{" +4294967296 ", MSG_NUMBER_TOO_LARGE, "4294967296 "},
    ScanBadCase{"12.5", MSG_NUMBER_BAD_CHAR, "12.5"},
    ScanBadCase{"-1", MSG_NUMBER_BAD_CHAR, "-1"},
    ScanBadCase{" + 12 x", MSG_NUMBER_BAD_CHAR, "12 x"},
    ScanBadCase{"12 34", MSG_NUMBER_BAD_CHAR, "12 34"},
    ScanBadCase{"abc", MSG_NUMBER_BAD_CHAR, "abc"},
    ScanBadCase{"1+", MSG_NUMBER_BAD_CHAR, "1+"},
    ScanBadCase{"0x10", MSG_NUMBER_BAD_CHAR, "0x10"}));

// 65535 is the largest width. 70000 fits into 32 bits but would be cut to 4464 in 16, and 65536 to
// 0, so both must raise. A number beyond 32 bits gives the same id, so a caller need not tell the
// two limits apart.
TEST(ScanWidth, LimitsTo16Bits) {
    EXPECT_EQ(ScanWidth("65535"), 65535);
    EXPECT_EQ(ScanWidth(" 254 "), 254);
    EXPECT_EQ(ScanWidth(""), 0);
    Raised r = Catch([] { ScanWidth("70000"); });
    EXPECT_EQ(r.id, MSG_NUMBER_TOO_LARGE);
    EXPECT_EQ(r.argument, "70000");
    r = Catch([] { ScanWidth("65536"); });
    EXPECT_EQ(r.id, MSG_NUMBER_TOO_LARGE);
    r = Catch([] { ScanWidth("4294967296"); });
    EXPECT_EQ(r.id, MSG_NUMBER_TOO_LARGE);
    r = Catch([] { ScanWidth("12,5"); });
    EXPECT_EQ(r.id, MSG_NUMBER_BAD_CHAR);
    EXPECT_EQ(r.argument, "12,5");
}

}  // namespace
}  // namespace vx
