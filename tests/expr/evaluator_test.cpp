// The evaluator over records of a small table: values, null states,
// three-valued logic, outer-join marks, sort keys, parameters, aggregates,
// subqueries through stand-in hooks, and the limits.
#include <gtest/gtest.h>

#include <string>

#include "expr/subquery_hooks.h"
#include "expr_fixture.h"
#include "platform/collate.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace vx {
namespace {

using testing::Compile;
using testing::Evaluate;
using testing::EvaluateError;
using testing::Raised;
using testing::World;

// Each test compiles an expression text, or builds opcode bytes by hand, runs EvaluateExpression
// into an output buffer and compares the result, mostly as the text that Describe makes of it. The
// fixtures own a World whose statements and tables supply records, and a test changes currentPos
// or the field buffers to turn a read row into an unread or an exhausted one. Pinned date,
// settings and subquery hooks outlive a single test, so whoever changes them puts them back. The
// subquery tests replace the runner with hooks that record what they were asked.
class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PinToday({1993, 12, 25});
        s = world.NewStatement();
        emp = world.AddTable(s, "C:\\DATA\\EMP.TXT", nullptr,
                             {{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"HIRED", 'D', 8}, {"EMPTY", 'C', 5},
                              {"SAL", 'N', 7, 2}, {"CODE", 'C', 6}});
        // The texts are raw file contents, converted only on evaluation: "1,234.5" is read as
        // 1234.5, and the empty fourth text makes EMPTY the NULL field that many cases rely on.
        // SetRecord also sets currentPos to 0, which marks the row as read.
        World::SetRecord(emp, {"Smith", "42", "12/25/93", "", "1,234.5", "ab\t"});
    }
    void TearDown() override { PinToday({0, 0, 0}); }

    World world;
    Statement *s = nullptr;
    TableDef *emp = nullptr;
};

// The value is the text Describe gives for the result, such as "N:43" or "L:F/noOJ", so type and
// value are checked together.
struct Case {
    const char *text;
    const char *value;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed text names the one
// that failed. An error raised by the compiler or evaluator is not caught here and ends the test,
// so cases that should raise go through EvaluateError.
void Check(Statement *s, const std::vector<Case> &cases, CompileFlags flags = 0) {
    for (const Case &c : cases) EXPECT_EQ(Evaluate(s, c.text, flags), c.value) << c.text;
}

// Division and MOD by zero give NULL and no error, and MOD takes the sign of the dividend, so
// MOD(-7, 3) is -1. Minus on texts moves trailing blanks of the left side to the end: 'ab  ' -
// 'cd' is 'abcd  '. NULL is not symmetric in concatenation: on the right it adds nothing, so the
// length stays 2, while on the left it makes the result NULL.
TEST_F(EvaluatorTest, FieldsAndArithmetic) {
    Check(s, {
                 {"NAME", "C:'Smith'"},
                 {"AGE + 1", "N:43"},
                 {"SAL", "N:1234.5"},
                 {"SAL * 2", "N:2469"},
                 {"HIRED", "D:1993-12-25"},
                 {"HIRED + 7", "D:1994-01-01"},
                 {"7 + HIRED", "D:1994-01-01"},
                 {"HIRED - {12/01/93}", "N:24"},
                 {"{01/31/93} + 1", "D:1993-02-01"},
                 {"{03/01/93} - {02/01/93}", "N:28"},
                 {"-AGE", "N:-42"},
                 {"2 ** 10", "N:1024"},
                 {"2 ^ 0.5 * 2 ^ 0.5", "N:2"},
                 {"10 / 4", "N:2.5"},
                 {"10 / 0", "NULL"},
                 {"MOD(10, 0)", "NULL"},
                 {"MOD(-7, 3)", "N:-1"},
                 {"MOD(7.5, 2)", "N:1.5"},
                 {"1 + NULL", "NULL"},
                 {"AGE - 2 - 10", "N:30"},
                 {"'ab' + 'cd'", "C:'abcd'"},
                 {"'ab  ' - 'cd'", "C:'abcd  '"},
                 {"LEN('ab' + NULL)", "N:2"},
                 {"LEN(NULL + 'ab')", "NULL"},
             });
}

// A comparison with a NULL operand is plain FALSE, so NOT turns it into TRUE. Only a NULL that is
// itself an operand of AND or OR follows three-valued logic, where .F. AND NULL is FALSE but .T.
// AND NULL stays NULL. Empty and all-blank texts count as NULL too.
TEST_F(EvaluatorTest, NullOperandsInComparisonsAndLogic) {
    Check(s, {
                 {"EMPTY = 'x'", "L:F"},
                 {"EMPTY <> 'x'", "L:F"},
                 {"NOT (EMPTY = 'x')", "L:T"},
                 {"EMPTY IS NULL", "L:T"},
                 {"EMPTY IS NOT NULL", "L:F"},
                 {"LEN(EMPTY + 'a')", "NULL"},
                 {"LEN(UPPER(EMPTY))", "NULL"},
                 {"LEN(EMPTY)", "NULL"},
                 {"'   ' IS NULL", "L:T"},
                 {"'' IS NULL", "L:T"},
                 {"' x ' IS NULL", "L:F"},
                 {"0 IS NULL", "L:F"},
                 {"HIRED IS NOT NULL", "L:T"},
                 {".T. AND NULL", "NULL"},
                 {".F. AND NULL", "L:F"},
                 {".T. OR NULL", "L:T"},
                 {".F. OR NULL", "NULL"},
                 {"EMPTY IN ('a', 'b')", "L:F"},
                 {"EMPTY BETWEEN 'a' AND 'z'", "L:F"},
                 {"IIF(NULL, 'yes', 'no') IS NULL", "L:T"},
                 {"IIF(EMPTY > 'a', 'yes', 'no')", "C:'no'"},
                 {"IIF(AGE > 1, 'yes', NULL) = 'yes'", "L:T"},
                 {"IIF(AGE > 1, NULL, 'no') IS NULL", "L:T"},
             });
}

// Trailing blanks do not count in a comparison. Without locale collation the order is by character
// code, so 'a' (97) is above 'B' (66), and LIKE tells upper from lower case.
TEST_F(EvaluatorTest, ComparisonsOfTexts) {
    Check(s, {
                 {"'abc' = 'abc   '", "L:T"},
                 {"'abc   ' = 'abc'", "L:T"},
                 {"'abc' < 'abd'", "L:T"},
                 {"'ab' < 'abc'", "L:T"},
                 {"'abc' > 'ab '", "L:T"},
                 {"'a' > 'B'", "L:T"},
                 {"NAME = 'Smith'", "L:T"},
                 {"NAME LIKE 'Sm%'", "L:T"},
                 {"NAME LIKE 'SM%'", "L:F"},
                 {"NAME NOT LIKE 'x%'", "L:T"},
                 {".T. > .F.", "L:T"},
                 {"(AGE > 1) = .T.", "L:T"},
                 {"HIRED > {12/24/93}", "L:T"},
             });
}

TEST_F(EvaluatorTest, LocaleCollationDecidesOnlyDifferingTexts) {
    // A copy, not a reference, since the next line changes the global settings. Check does not
    // stop at a failed case, so a mismatch still reaches the restore below.
    DriverSettings saved = Settings();
    Settings().localeCollation = true;
    SetCollationLanguage("esp");
    Check(s, {
                 {"'a' < 'B'", "L:T"},
                 {"'b' > 'A'", "L:T"},
                 {"'abc' = 'abc  '", "L:T"},
                 {"'abc' < 'abd'", "L:T"},
             });
    Settings() = saved;
    // With the saved settings back, 'a' < 'B' is FALSE again, which shows that the setting decides
    // the order and that no collation choice sticks to the statement.
    EXPECT_EQ(Evaluate(s, "'a' < 'B'"), "L:F");
}

// A NULL element compares as FALSE, so it spoils ALL but not IN or ANY: AGE <> ALL (NULL, 1) is
// FALSE although 42 differs from 1, while AGE IN (NULL, 42) is TRUE. BETWEEN does not swap its
// bounds, so 42 is not between 50 and 40.
TEST_F(EvaluatorTest, ListsAndRanges) {
    Check(s, {
                 {"AGE IN (1, 42, 3)", "L:T"},
                 {"AGE IN (1, 2)", "L:F"},
                 {"AGE NOT IN (1, 2)", "L:T"},
                 {"AGE IN (NULL, 42)", "L:T"},
                 {"NAME IN ('Jones', 'Smith  ')", "L:T"},
                 {"3 > ANY (1, 5)", "L:T"},
                 {"3 > ALL (1, 5)", "L:F"},
                 {"AGE > ALL (1, 5)", "L:T"},
                 {"AGE = ANY (NULL)", "L:F"},
                 {"AGE <> ALL (NULL, 1)", "L:F"},
                 {"AGE BETWEEN 40 AND 50", "L:T"},
                 {"AGE BETWEEN 42 AND 42", "L:T"},
                 {"AGE BETWEEN 43 AND 50", "L:F"},
                 {"AGE BETWEEN 50 AND 40", "L:F"},
                 {"AGE NOT BETWEEN 1 AND 2", "L:T"},
                 {"NAME BETWEEN 'A' AND 'T'", "L:T"},
                 {"AGE BETWEEN NULL + 1 AND 50", "L:F"},
             });
    // A list far longer than 31 values.
    std::string list = "AGE IN (";
    // The values run from 1000 to 1899 and none equals 42, so only the last element, added below,
    // can make the result TRUE. A list cut short anywhere would give FALSE.
    for (int i = 0; i < 900; ++i) list += std::to_string(1000 + i) + ", ";
    std::vector<uint8_t> buffer;
    // A numeric constant in the form that Num builds takes nine bytes, so 901 of them come to 8109
    // bytes, beyond the 4096 that Compile allows by default.
    testing::Compiled c = Compile(s, list + "42)", 0, 16384);
    uint8_t out[kResultBufferSize];
    // A logical result has length 1 and its truth in out[0]; NULL would return 0 and an unread
    // record -1.
    ASSERT_EQ(EvaluateExpression(s, c.program(), out), 1);
    EXPECT_EQ(out[0], 1);
}

TEST_F(EvaluatorTest, UnreadRecordsAreUnknown) {
    // Before the first row a field has no value yet, so the result is UNKNOWN, which is not NULL:
    // even IS NULL cannot be answered. AND and OR still settle when the other side decides alone,
    // as in AGE = 1 AND .F.
    emp->currentPos = POS_BEFORE_FIRST;
    Check(s, {
                 {"AGE = 1", "UNKNOWN"},
                 {"AGE = 1 AND .F.", "L:F"},
                 {"AGE = 1 OR .T.", "L:T"},
                 {"AGE = 1 AND .T.", "UNKNOWN"},
                 {"AGE IS NULL", "UNKNOWN"},
                 {"NOT AGE = 1", "UNKNOWN"},
                 {"AGE IN (1, 2)", "UNKNOWN"},
                 {"AGE BETWEEN 1 AND 2", "UNKNOWN"},
                 {"'a' + NAME", "UNKNOWN"},
                 {"NAME + 'a'", "UNKNOWN"},
                 {"AGE + 1", "UNKNOWN"},
                 {"AGE = 1 AND EMPTY = 'x'", "UNKNOWN"},
             });
    // Past the last row the fields read as NULL instead, although the buffers still hold "42".
    // Hence AGE = 1 is now FALSE and AGE IS NULL is TRUE.
    emp->currentPos = POS_EXHAUSTED;
    Check(s, {
                 {"AGE = 1", "L:F"},
                 {"AGE + 1", "NULL"},
                 {"AGE IS NULL", "L:T"},
             });
}

// Two one-row tables start with X = 1 and Y = 2, so the join comparison fails until a test changes
// a record or moves a position. Setting currentPos to POS_EXHAUSTED makes a table supply its
// null-extended row without touching the buffers.
class OuterJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = world.NewStatement();
        a = world.AddTable(s, "C:\\A.TXT", nullptr, {{"X", 'N', 4}});
        b = world.AddTable(s, "C:\\B.TXT", nullptr, {{"Y", 'N', 4}, {"Z", 'C', 4}});
        World::SetRecord(a, {"1"});
        World::SetRecord(b, {"2", "q"});
    }
    World world;
    Statement *s = nullptr;
    TableDef *a = nullptr;
    TableDef *b = nullptr;
};

TEST_F(OuterJoinTest, AMarkOnTheNullRowStepsOverItsComparisonOnly) {
    b->currentPos = POS_EXHAUSTED;
    // Room for two field loads, the mark and the longest tail of three bytes.
    uint8_t code[2 * kFieldInstrSize + 4];
    uint8_t *p = WriteFieldInstruction(code, a, 0, s);
    p = WriteFieldInstruction(p, b, 0, s);
    *p++ = OP_OJ_RIGHT;
    uint8_t *comparison = p;
    // The comparison is stepped over, the NOT after it runs; a mark just
    // before the end of a program has nothing to step over.
    const std::vector<std::vector<uint8_t>> tails = {{OP_EQ, OP_NOT, OP_END}, {OP_END}};
    // In the first program the mark leaves TRUE in place of the skipped OP_EQ and OP_NOT turns it
    // into 0. In the second, TRUE is the result as it stands.
    const uint8_t expected[] = {0, 1};
    for (size_t k = 0; k < tails.size(); ++k) {
        // The tail is written over the previous one, so in the second round the old OP_NOT still
        // follows OP_END. A mark that stepped over OP_END would run it and give 0 instead of the
        // expected 1.
        std::memcpy(comparison, tails[k].data(), tails[k].size());
        uint8_t out[kResultBufferSize] = {};
        ASSERT_GT(EvaluateExpression(s, AsProgram(code), out), 0) << k;
        EXPECT_EQ(out[0], expected[k]) << k;
    }
}

// The second result byte is separate from the truth value. Describe prints "/noOJ" when it is 0,
// which happens when an outer comparison failed, even where OR .T. makes the whole condition TRUE.
// A failed plain comparison leaves it alone.
TEST_F(OuterJoinTest, MarksTellWhetherEveryOuterComparisonHeld) {
    Check(s, {{"X *= Y", "L:F/noOJ"}, {"X = Y", "L:F"}, {"X *= Y OR .T.", "L:T/noOJ"}}, EXPR_WHERE);
    World::SetRecord(b, {"1", "q"});
    // Now X and Y are both 1. In the last case the condition is FALSE because of X = 2, yet there
    // is no "/noOJ", since the outer comparison itself held.
    Check(s, {{"X *= Y", "L:T"}, {"X =* Y", "L:T"}, {"X *= Y AND X = 2", "L:F"}}, EXPR_WHERE);
    World::SetRecord(b, {"", "q"});  // a real row with a NULL value
    Check(s, {{"X *= Y", "L:F/noOJ"}}, EXPR_WHERE);
    b->currentPos = POS_EXHAUSTED;  // the null-extended row of B
    // The null-extended row satisfies X *= Y but no ordinary comparison, so Z = 'q' is FALSE
    // although the buffer still holds "q".
    Check(s, {{"X *= Y", "L:T"}, {"X *= Y AND Z = 'q'", "L:F"}, {"X = Y", "L:F"}}, EXPR_WHERE);
    a->currentPos = POS_EXHAUSTED;
    b->currentPos = 0;
    // With A exhausted the roles turn round: =* accepts a null row on the left, while *= does not
    // and reports its failure.
    Check(s, {{"X =* Y", "L:T"}, {"X *= Y", "L:F/noOJ"}}, EXPR_WHERE);
    b->currentPos = POS_BEFORE_FIRST;
    a->currentPos = 0;
    Check(s, {{"X *= Y", "UNKNOWN"}}, EXPR_WHERE);
}

// A field operand reads the record its handle names at the time of the run,
// however many runs of the statement's programs came before: never a table
// whose statement has ended, also when a later table takes over the handle's
// slot and value, and always the table's current fields.
TEST_F(EvaluatorTest, FieldOperandsReadTheRecordTheirHandleNamesNow) {
    const auto fieldOf = [](uint32_t handle) {
        std::vector<uint8_t> code = {OP_FIELD};
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(handle >> (8 * i)));
        code.insert(code.end(), {0, 0, OP_END});
        return code;
    };
    // A table of a statement of its own, which can end before `s` does.
    struct Other {
        Statement *statement;
        TableDef *table;
        uint32_t handle;
    };
    const auto other = [&](const char *value) {
        Pool *pool = PoolCreate();
        auto *st = PoolNew<Statement>(pool);
        st->pool = pool;
        TableDef *t = world.AddTable(st, "C:\\DATA\\OTHER.TXT", nullptr, {{"NAME", 'C', 10}});
        World::SetRecord(t, {value});
        return Other{st, t, TableHandle(t, st)};
    };
    const auto end = [](const Other &o) {
        ReleaseStatementHandles(o.statement);
        PoolDestroy(o.statement->pool);
    };
    const auto value = [&](Statement *st, const std::vector<uint8_t> &code) {
        std::string text;
        try {
            uint8_t out[kResultBufferSize];
            testing::Compiled c;
            c.type = 'C';
            c.code = code;
            text = testing::Describe(c, EvaluateExpression(st, c.program(), out), out);
        } catch (const DriverError &e) {
            text = "error " + std::to_string(e.id());
        }
        ClearPendingError();
        return text;
    };
    const std::string notFound = "error " + std::to_string(MSG_EXPR_FIELD_NOT_FOUND);

    const Other ann = other("Ann");
    const std::vector<uint8_t> program = fieldOf(ann.handle);
    EXPECT_EQ(value(s, program), "C:'Ann'");
    EXPECT_EQ(value(s, program), "C:'Ann'");
    EXPECT_EQ(value(nullptr, program), "C:'Ann'");
    end(ann);
    EXPECT_EQ(value(s, program), notFound);
    EXPECT_EQ(value(nullptr, program), notFound);

    // Slots are reused and generations wrap: a later table gets the same
    // handle, and the same program reads it.
    const Other first = other("Bob");
    EXPECT_EQ(value(s, fieldOf(first.handle)), "C:'Bob'");
    Other later = first;
    for (int i = 0; i < 1024 && later.handle != ann.handle; ++i) {
        end(later);
        later = other("Cy");
    }
    ASSERT_EQ(later.handle, ann.handle);
    EXPECT_EQ(value(s, program), "C:'Cy'");

    // The record is read where it stands: a new value, a new definition of
    // its fields, its position.
    World::SetRecord(later.table, {"Di"});
    EXPECT_EQ(value(s, program), "C:'Di'");
    auto *fields = PoolNew<FieldDef>(later.statement->pool, 1);
    fields[0] = later.table->fields[0];
    fields[0].value = PoolCopyText(later.statement->pool, "Ed");
    later.table->fields = fields;
    EXPECT_EQ(value(s, program), "C:'Ed'");
    later.table->currentPos = POS_BEFORE_FIRST;
    EXPECT_EQ(value(s, program), "UNKNOWN");
    later.table->currentPos = 0;
    later.table->fieldCount = 0;
    EXPECT_EQ(value(s, program), notFound);
    end(later);
    EXPECT_EQ(value(s, program), notFound);
}

// Each OP_KEY_PART stores the value on the stack into the output up to its end offset, counted
// from the start of the key. The parts take bytes 0-10 for NAME, 11-18 for AGE, 19-24 for EMPTY
// and 25 for the logical constant, 26 in all.
TEST_F(EvaluatorTest, SortKeyPartsMakeOneKey) {
    const uint32_t t = TableHandle(emp, s);
    std::vector<uint8_t> code;
    // A field load is the opcode, the table handle in four bytes, low byte first, and a two-byte
    // index. The high index byte is fixed at 0, so this helper serves indexes below 256 only.
    auto field = [&](uint16_t index) {
        code.push_back(OP_FIELD);
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(t >> (8 * i)));
        code.push_back(static_cast<uint8_t>(index));
        code.push_back(0);
    };
    auto keyPart = [&](uint16_t end) {
        code.push_back(OP_KEY_PART);
        code.push_back(static_cast<uint8_t>(end));
        code.push_back(static_cast<uint8_t>(end >> 8));
    };
    field(0);  // NAME, width 10
    keyPart(11);
    field(1);  // AGE
    keyPart(19);
    field(3);  // EMPTY (NULL)
    keyPart(25);
    code.push_back(OP_BOOL_CONST);
    code.push_back(1);
    keyPart(26);
    code.push_back(OP_END);
    uint8_t out[64];
    // The fill is not zero, so the zero bytes expected after "Smith" and in the NULL part must
    // have been written by the evaluator.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(EvaluateExpression(s, AsProgram(code.data()), out), 26);
    const uint8_t name[11] = {'S', 'm', 'i', 't', 'h', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, name, 11), 0);
    uint8_t number[8];
    const double age = 42;
    std::memcpy(number, &age, 8);
    // The key holds the number in the form NumberToKey makes, not as a plain double. The expected
    // bytes come from the same function, so this checks that the conversion is applied and placed,
    // not the order it produces.
    NumberToKey(number);
    EXPECT_EQ(std::memcmp(out + 11, number, 8), 0);
    // A NULL part is zeros over its full width, which puts it below a text that starts with a
    // nonzero byte.
    for (int i = 19; i < 25; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[25], 2);  // TRUE becomes 2, above FALSE 1 and null 0
}

TEST_F(EvaluatorTest, ParametersAndAggregates) {
    testing::Compiled c = Compile(s, "AGE = ? AND NAME = ?", EXPR_WHERE);
    uint8_t out[kResultBufferSize];
    EXPECT_EQ(testing::CatchRaise([&] { EvaluateExpression(s, c.program(), out); }).id, MSG_PARAMS_NOT_SET);
    double age = 42;
    s->params[0].value = &age;
    s->params[0].valueLength = 8;
    char name[] = {'S', 'm', 'i', 't', 'h', 'X', 'X'};  // only 5 bytes are the value
    s->params[1].value = name;
    s->params[1].valueLength = 5;
    EXPECT_EQ(testing::Describe(c, EvaluateExpression(s, c.program(), out), out), "L:T");
    age = 41;
    EXPECT_EQ(testing::Describe(c, EvaluateExpression(s, c.program(), out), out), "L:F");

    // A logical parameter holds a 16-bit integer and compares as 0 or 1.
    Statement *l = world.NewStatement();
    world.AddCopy(l, emp);
    testing::Compiled logical = Compile(l, "(AGE > 1) = ?", EXPR_WHERE);
    ASSERT_EQ(l->params[0].type, 'L');
    int16_t truth = 1;
    l->params[0].value = &truth;
    l->params[0].valueLength = 2;
    EXPECT_EQ(testing::Describe(logical, EvaluateExpression(l, logical.program(), out), out), "L:T");
    truth = 0;
    EXPECT_EQ(testing::Describe(logical, EvaluateExpression(l, logical.program(), out), out), "L:F");

    Statement *g = world.NewStatement();
    world.AddCopy(g, emp);
    testing::Compiled sum = Compile(g, "SUM(AGE)");
    testing::Compiled count = Compile(g, "COUNT(*)");
    testing::Compiled max = Compile(g, "MAX(NAME)");
    EXPECT_EQ(testing::Describe(sum, EvaluateExpression(g, sum.program(), out), out), "NULL");
    EXPECT_EQ(testing::Describe(count, EvaluateExpression(g, count.program(), out), out), "N:0");
    const double total = 10.5;
    std::memcpy(g->aggregates[0].accumulator, &total, 8);
    g->aggregates[0].count = 2;
    g->aggregates[1].count = 7;
    std::memcpy(g->aggregates[2].accumulator, "Zed", 4);
    g->aggregates[2].count = 1;
    EXPECT_EQ(testing::Describe(sum, EvaluateExpression(g, sum.program(), out), out), "N:10.5");
    EXPECT_EQ(testing::Describe(count, EvaluateExpression(g, count.program(), out), out), "N:7");
    EXPECT_EQ(testing::Describe(max, EvaluateExpression(g, max.program(), out), out), "C:'Zed'");
}

TEST_F(EvaluatorTest, LimitsOfTheWorkArea) {
    // Character results above 512 characters.
    EXPECT_EQ(Evaluate(s, "LEN(SPACE(512))"), "N:512");
    EXPECT_EQ(EvaluateError(s, "SPACE(513)").id, MSG_STRING_TOO_LONG);
    EXPECT_EQ(EvaluateError(s, "SPACE(-1)").id, MSG_STRING_TOO_LONG);
    EXPECT_EQ(EvaluateError(s, "SPACE(300) + SPACE(300)").id, MSG_STRING_TOO_LONG);
    EXPECT_EQ(Evaluate(s, "LEN(SPACE(300) + SPACE(212))"), "N:512");
    // Character constants may not fill the work area.
    std::string list = "NAME IN (";
    // The list elements stay on the stack until the IN is evaluated, so thirty texts of 70
    // characters add up to 2100. Each is far below 512, so it is the sum and not a single text
    // that raises the error.
    for (int i = 0; i < 30; ++i) list += "'" + std::string(70, 'a') + "', ";
    EXPECT_EQ(EvaluateError(s, list + "'b')").id, MSG_EVAL_STACK_OVERFLOW);
    // Fields are loaded only below the field limit.
    std::string numbers = "AGE IN (";
    for (int i = 0; i < 190; ++i) numbers += "1, ";
    // The field is loaded on top of 191 values, the tested AGE and 190 constants. The next check
    // puts a constant at the same depth and passes, so the limit belongs to field loads.
    EXPECT_EQ(EvaluateError(s, numbers + "AGE)").id, MSG_EVAL_STACK_OVERFLOW);
    EXPECT_EQ(Evaluate(s, numbers + "42)"), "L:T");  // constants have no field limit
    // The value stack itself: a thousand values fit, a few more do not.
    uint8_t out[kResultBufferSize];
    // The tested value and the final .T. come on top of n, so 1002 values must fit and 1102 must
    // not.
    for (int n : {1000, 1100}) {
        std::string many = ".T. IN (";
        for (int i = 0; i < n; ++i) many += ".F., ";
        testing::Compiled c = Compile(s, many + ".T.)", 0, 16384);
        Raised r = testing::CatchRaise([&] { EvaluateExpression(s, c.program(), out); });
        EXPECT_EQ(r.id, n == 1000 ? 0 : MSG_EVAL_STACK_OVERFLOW) << n;
    }
}

TEST_F(EvaluatorTest, OverlongFieldTextIsRefused) {
    Statement *t = world.NewStatement();
    TableDef *wide = world.AddTable(t, "C:\\W.TXT", nullptr, {{"TEXT", 'C', 600}, {"SHORT", 'C', 5}});
    std::string text(600, 'x');
    // SetRecord itself cuts the second text: the buffer of SHORT has six bytes, so five characters
    // and the terminating zero remain.
    World::SetRecord(wide, {text.c_str(), "abcdefgh"});
    EXPECT_EQ(EvaluateError(t, "TEXT").id, MSG_EVAL_STACK_OVERFLOW);
    // The whole field is loaded before LEFT runs, so asking for three characters does not help.
    EXPECT_EQ(EvaluateError(t, "LEFT(TEXT, 3)").id, MSG_EVAL_STACK_OVERFLOW);
    EXPECT_EQ(Evaluate(t, "SHORT"), "C:'abcde'");  // cut to its width
}

TEST_F(EvaluatorTest, FloatingPointErrorsAbortTheEvaluation) {
    const std::string nines(79, '9');
    const Case errors[] = {
        {"10 ** 400", ""},
        {"10 ** 300 * 10 ** 300", ""},
        {"(0 - 8) ** 0.5", ""},
        {"0 ** (0 - 1)", ""},
    };
    // Overflow, a root of a negative number and a negative power of zero all raise the same error,
    // where division by zero gives NULL.
    for (const Case &c : errors) EXPECT_EQ(EvaluateError(s, c.text).id, MSG_FLOAT_EXCEPTION) << c.text;
    // Each factor is close to 1e79, so three of them make about 1e237 and still fit a double,
    // while the fourth would reach 1e316, beyond the limit near 1.8e308.
    EXPECT_EQ(EvaluateError(s, nines + " * " + nines + " * " + nines + " * " + nines + " * " + nines).id,
              MSG_FLOAT_EXCEPTION);
    // Values near the limit are fine as long as no step leaves the range, and the statement still
    // evaluates after the errors above.
    EXPECT_EQ(Evaluate(s, "10 ** 300 / 10 ** 300"), "N:1");
    EXPECT_EQ(Evaluate(s, "MOD(1, 0)"), "NULL");
    // A date outside the calendar is no date.
    EXPECT_EQ(Evaluate(s, "{01/01/93} + 10 ** 9"), "NULL");
    EXPECT_EQ(Evaluate(s, "{01/01/93} - 10 ** 7"), "NULL");
}

TEST_F(EvaluatorTest, UnterminatedFieldBuffersAreReadWithinThemselves) {
    // No terminating zero anywhere in the buffers: nothing beyond is read.
    std::memset(emp->fields[0].value, 'z', emp->fields[0].bufferSize);
    std::memset(emp->fields[1].value, '1', emp->fields[1].bufferSize);
    std::memset(emp->fields[2].value, '1', emp->fields[2].bufferSize);
    // The buffer has eleven bytes of 'z' but the result has ten: the field width bounds the read
    // when no zero ends the text.
    EXPECT_EQ(Evaluate(s, "NAME"), "C:'zzzzzzzzzz'");
    EXPECT_EQ(Evaluate(s, "AGE"), "NULL");
    EXPECT_EQ(Evaluate(s, "HIRED"), "NULL");
}

TEST_F(EvaluatorTest, MalformedFieldTextsAreNull) {
    const struct {
        const char *age;
        const char *hired;
        const char *value;
    } cases[] = {
        {"12A", "13/45/93", "NULL"},
        {"", "", "NULL"},
        {"12-", "02/29/93", "NULL"},
        {"1 2", "ab/cd/ef", "NULL"},
        {"$", "12/25", "NULL"},
    };
    for (const auto &c : cases) {
        // Each row tests an age and a date at once. Only three texts are given, so the later
        // fields keep their contents. 02/29/93 is well formed but NULL, as 1993 is no leap year.
        World::SetRecord(emp, {"Smith", c.age, c.hired});
        EXPECT_EQ(Evaluate(s, "AGE"), c.value) << c.age;
        EXPECT_EQ(Evaluate(s, "HIRED"), c.value) << c.hired;
    }
    World::SetRecord(emp, {"Smith", "(12)", "02/28/93"});
    // Parentheses mean a negative number, whereas the trailing minus of "12-" above is not
    // accepted.
    EXPECT_EQ(Evaluate(s, "AGE"), "N:-12");
    EXPECT_EQ(Evaluate(s, "HIRED"), "D:1993-02-28");
}

TEST(EvaluatorPrograms, CharacterConstantsAboveTheLimitAreRefused) {
    // Programs built by other parts (widened UNION columns) may hold long
    // constants; the lexer never makes one this long.
    for (size_t n : {512u, 513u}) {
        std::vector<uint8_t> code = {OP_STR_CONST};
        // The constant is stored as its characters up to a zero byte, with no length in front.
        // Only constants are used, so the program can run without a statement.
        code.insert(code.end(), n, ' ');
        code.push_back(0);
        code.push_back(OP_END);
        uint8_t out[kResultBufferSize];
        int16_t length = 0;
        testing::Raised r = testing::CatchRaise([&] { length = EvaluateExpression(nullptr, AsProgram(code.data()), out); });
        EXPECT_EQ(r.id, n == 512 ? 0 : MSG_STRING_TOO_LONG) << n;
        if (n == 512) {
            EXPECT_EQ(length, 512);
        }
    }
}

TEST(EvaluatorPrograms, UnassignedOpcodesAreOneByteWithoutEffect) {
    // 26 and 50 lie inside the instruction set, 59 and 255 beyond it.
    const std::vector<uint8_t> code = {OP_BOOL_CONST, 1, 26, 50, OP_NOT, 59, 255, OP_END};
    uint8_t out[kResultBufferSize] = {};
    ASSERT_EQ(EvaluateExpression(nullptr, AsProgram(code.data()), out), 1);
    EXPECT_EQ(out[0], 0);  // NOT .T.
}

TEST(EvaluatorPrograms, MalformedProgramsAreRefusedNotRun) {
    // Each program asks for more values than the stack holds, for instance five list elements with
    // a single NULL present. Too few values raise the same error as too many.
    const std::vector<std::vector<uint8_t>> programs = {
        {OP_ADD, OP_END},
        {OP_NULL, OP_IN_LIST, 5, 0, OP_END},
        {OP_NULL, OP_OJ_RIGHT, OP_EQ, OP_END},
        {OP_KEY_PART, 4, 0, OP_END},
        {OP_NULL, OP_SUBSTR, 3, OP_END},
    };
    for (const auto &p : programs) {
        uint8_t out[kResultBufferSize];
        EXPECT_EQ(testing::CatchRaise([&] { EvaluateExpression(nullptr, AsProgram(p.data()), out); }).id,
                  MSG_EVAL_STACK_OVERFLOW)
            << Disassemble(p.data());
    }
}

// ---- subqueries through stand-in hooks ---------------------------------------------

struct RunnerStandIn {
    int firstRowCalls = 0;
    bool hasRow = true;
    int searches = 0;
    uint8_t kind = 0, comparison = 0;
    double tested = 0;
    // What the search returns: in these tests 0 makes the comparison TRUE and 1 makes it FALSE.
    int answer = 0;
    int refreshes = 0;
};
// The hooks are plain functions without a context argument, so they reach the counters through
// this pointer. It must be set before a subquery is evaluated.
RunnerStandIn *g_runner = nullptr;

bool FirstRowStandIn(Statement *) {
    ++g_runner->firstRowCalls;
    return g_runner->hasRow;
}
int SearchStandIn(Statement *, const Value &v, uint8_t kind, uint8_t comparison) {
    ++g_runner->searches;
    g_runner->kind = kind;
    g_runner->comparison = comparison;
    // Reads the tested value as a double, so the subquery programs may hand only numbers to the
    // search.
    std::memcpy(&g_runner->tested, v.data, 8);
    return g_runner->answer;
}
void RefreshStandIn(Statement *) { ++g_runner->refreshes; }

class SubqueryRunTest : public EvaluatorTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates s, the parent of the subquery.
        EvaluatorTest::SetUp();
        sub = world.NewStatement(s);
        sub->columnCount = 1;
        subTable = world.AddTable(sub, "C:\\D.TXT", nullptr, {{"X", 'N', 4}});
        // The two positions differ so that a return to the start of the data shows up as 30.
        subTable->dataStart = 30;
        subTable->nextPos = 500;
        g_runner = &runner;
        SubqueryHooks hooks;
        hooks.firstRow = FirstRowStandIn;
        hooks.search = SearchStandIn;
        hooks.refresh = RefreshStandIn;
        SetSubqueryHooks(hooks);
    }
    void TearDown() override {
        // The hooks go before the pointer they use is cleared, so they cannot be called with a
        // null g_runner.
        SetSubqueryHooks(SubqueryHooks{});
        g_runner = nullptr;
        EvaluatorTest::TearDown();
    }
    // The type is set by hand to 'L', since these bytes never passed the compiler and Describe
    // needs a type to read the result.
    std::string Run(std::vector<uint8_t> code) {
        uint8_t out[kResultBufferSize];
        testing::Compiled c;
        c.type = 'L';
        c.code = code;
        return testing::Describe(c, EvaluateExpression(s, c.program(), out), out);
    }
    std::vector<uint8_t> Ref(Statement *st) {
        uint32_t h = StatementHandle(st);
        return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
                static_cast<uint8_t>(h >> 24)};
    }
    std::vector<uint8_t> Num(double d) {
        std::vector<uint8_t> v = {OP_NUM_CONST};
        uint8_t b[8];
        std::memcpy(b, &d, 8);
        v.insert(v.end(), b, b + 8);
        return v;
    }
    // Lays out the tested value, OP_SUBQUERY with the four-byte handle, and then the opcodes that
    // say how to compare: a list, ANY or ALL opcode with a zero count, or a bare comparison for a
    // scalar subquery.
    std::vector<uint8_t> Subquery(std::vector<uint8_t> tested, std::vector<uint8_t> follow) {
        std::vector<uint8_t> code = tested;
        code.push_back(OP_SUBQUERY);
        auto r = Ref(sub);
        code.insert(code.end(), r.begin(), r.end());
        code.insert(code.end(), follow.begin(), follow.end());
        code.push_back(OP_END);
        return code;
    }

    RunnerStandIn runner;
    Statement *sub = nullptr;
    TableDef *subTable = nullptr;
};

TEST_F(SubqueryRunTest, ExistsPositionsThenResetsTheSubquery) {
    // These values all differ from those of a fresh run, so the checks below show that EXISTS
    // resets each of them after taking its row. The next evaluation then starts from the
    // beginning.
    sub->currentRow = 5;
    sub->rowCount = 9;
    sub->rowsFound = 3;
    sub->materialisedRows = 4;
    sub->flags = SF_MATERIALISED;
    std::vector<uint8_t> code = {OP_EXISTS};
    auto r = Ref(sub);
    code.insert(code.end(), r.begin(), r.end());
    code.push_back(OP_END);
    EXPECT_EQ(Run(code), "L:T");
    EXPECT_EQ(runner.firstRowCalls, 1);
    EXPECT_EQ(sub->currentRow, 0u);
    EXPECT_EQ(sub->rowCount, -1);
    EXPECT_EQ(sub->rowsFound, 0u);
    EXPECT_EQ(sub->materialisedRows, 0u);
    EXPECT_EQ(sub->flags, SF_EXECUTE);
    EXPECT_EQ(subTable->nextPos, 30u);
    runner.hasRow = false;
    EXPECT_EQ(Run(code), "L:F");
}

TEST_F(SubqueryRunTest, ComparisonsAskTheSearch) {
    EXPECT_EQ(Run(Subquery(Num(7), {OP_IN_LIST, 0, 0})), "L:T");
    EXPECT_EQ(runner.kind, OP_IN_LIST);
    EXPECT_EQ(runner.tested, 7);
    EXPECT_EQ(Run(Subquery(Num(7), {OP_ALL, 0, 0, OP_LT})), "L:T");
    EXPECT_EQ(runner.kind, OP_ALL);
    EXPECT_EQ(runner.comparison, OP_LT);
    runner.answer = 1;
    // A bare comparison reaches the search as ANY, with the comparison passed on.
    EXPECT_EQ(Run(Subquery(Num(7), {OP_GE})), "L:F");
    EXPECT_EQ(runner.kind, OP_ANY);
    EXPECT_EQ(runner.comparison, OP_GE);
    // A scalar subquery of two rows.
    sub->rowCount = 2;
    EXPECT_EQ(testing::CatchRaise([&] { Run(Subquery(Num(7), {OP_EQ})); }).id, MSG_SUBQUERY_ROWS);
    // A NULL tested value does not consult the subquery.
    const int before = runner.searches;
    // The result is FALSE rather than NULL, so the OP_NOT in the next program gives TRUE. The
    // unchanged search count proves that the subquery was not asked.
    EXPECT_EQ(Run(Subquery({OP_NULL}, {OP_EQ})), "L:F");
    EXPECT_EQ(Run(Subquery({OP_NULL}, {OP_ANY, 0, 0, OP_GT, OP_NOT})), "L:T");
    EXPECT_EQ(runner.searches, before);
    // A correlated statement refreshes its subqueries first.
    sub->rowCount = 1;
    s->flags |= SF_CORRELATED;
    uint8_t where[] = {OP_BOOL_CONST, 1, OP_END};
    s->whereProgram = AsProgram(where);
    // Only the refresh count matters here. The row count was set back to 1 because two rows would
    // raise the error tested above.
    Run(Subquery(Num(1), {OP_EQ}));
    EXPECT_EQ(runner.refreshes, 1);
}

TEST_F(SubqueryRunTest, WithoutRunnerHooksSubqueriesAreAClearError) {
    SetSubqueryHooks(SubqueryHooks{});
    // The argument is compared as well as the id, so the message has to name SELECT.
    EXPECT_EQ(testing::CatchRaise([&] { Run(Subquery(Num(7), {OP_EQ})); }),
              (Raised{MSG_SQL_SYNTAX, "SELECT"}));
    // A correlated statement without the refresh is refused, not run stale.
    SubqueryHooks hooks;
    hooks.firstRow = FirstRowStandIn;
    hooks.search = SearchStandIn;
    SetSubqueryHooks(hooks);
    s->flags |= SF_CORRELATED;
    uint8_t where[] = {OP_BOOL_CONST, 1, OP_END};
    s->whereProgram = AsProgram(where);
    EXPECT_EQ(testing::CatchRaise([&] { Run(Subquery(Num(7), {OP_EQ})); }),
              (Raised{MSG_SQL_SYNTAX, "SELECT"}));
    // The refusal comes before the search, so no answer is taken from rows of an earlier outer
    // record.
    EXPECT_EQ(runner.searches, 0);
}

}  // namespace
}  // namespace vx
