// The statement operands: field names, result-column numbers, aggregates,
// subqueries (through a small stand-in of the SELECT parser) and bind
// parameters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "expr/subquery_hooks.h"
#include "expr_fixture.h"
#include "resources/strings.h"

namespace vx {
namespace {

using testing::Compile;
using testing::CompileError;
using testing::Raised;
using testing::World;

// ---- a stand-in SELECT parser --------------------------------------------------
//
// Understands "SELECT item, ... FROM table [WHERE condition]" over the
// tables registered in `tables`: it makes the subquery statement, compiles
// its items and its WHERE with the real compiler, and records what it got.

struct ParserStandIn {
    // Borrowed from the fixture, which sets it before the hooks are installed; new subquery
    // statements are made in this world.
    World *world = nullptr;
    // Keyed by the table name exactly as the query text spells it. ParseStandIn looks names up
    // with at(), so a name that is not registered here throws instead of giving an empty table.
    std::map<std::string, std::vector<testing::FieldSpec>> tables;
    // One entry per call of ParseStandIn, added before any parsing, so the text is on record even
    // when the subquery fails to compile.
    std::vector<std::string> texts;
    // Filled at the very end of ParseStandIn, so a subquery whose items or WHERE raised an error
    // is missing here although its text is in `texts`.
    std::vector<Statement *> made;
    // Statements handed to the end hook, in call order. They are not taken out of `made`, which
    // lets tests compare the two lists.
    std::vector<Statement *> ended;
};
// The hooks are plain functions without a context argument, so they reach the current fixture's
// parser through this pointer. It is null outside a running OperandTest.
ParserStandIn *g_parser = nullptr;

// Strips blanks only, not tabs. " X " gives a = 1 and b = 1, hence the one character at 1; a text
// of nothing but blanks finds no first character and gives the empty string.
std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The order matters: the table is attached before any item is compiled, so that names in the items
// and in the WHERE can resolve against it, and the enclosing statement is passed on so that names
// missing here can be sought further out.
Statement *ParseStandIn(char *text, Statement *enclosing) {
    ParserStandIn &p = *g_parser;
    std::string t = text;
    p.texts.push_back(t);
    size_t from = t.find(" FROM ");
    size_t where = t.find(" WHERE ");
    // 7 is the length of "SELECT ". In "SELECT X FROM D" the text " FROM " starts at 8, so the
    // items are the 8 - 7 = 1 character at position 7.
    std::string items = t.substr(7, from - 7);
    // 6 is the length of " FROM ". In "SELECT X FROM D WHERE X = 1" it starts at 8 and " WHERE "
    // at 15, which leaves 15 - 8 - 6 = 1 character, "D". Without a WHERE the name runs to the end
    // of the text.
    std::string table = Trim(t.substr(from + 6, where == std::string::npos ? std::string::npos : where - from - 6));
    Statement *s = p.world->NewStatement(enclosing);
    // No alias is given, so the table goes by the base name of its path: C:\D.TXT is listed as D
    // in the programs.
    p.world->AddTable(s, ("C:\\" + table + ".TXT").c_str(), nullptr, p.tables.at(table));
    std::vector<std::string> list;
    // Splits at each comma without regard to parentheses, so an item must not hold a comma of its
    // own. "X, Y" gives "X" from position 0 and, from position 2, " Y", which is trimmed. The last
    // item is the one with no comma after it.
    for (size_t start = 0;;) {
        size_t comma = items.find(',', start);
        list.push_back(Trim(items.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    s->columnCount = static_cast<uint16_t>(list.size());
    s->columns = PoolNew<ResultColumn>(s->pool, s->columnCount);
    for (size_t i = 0; i < list.size(); ++i) {
        testing::Compiled c = Compile(s, list[i]);
        // The compiled bytes belong to `c`, which dies at the end of this pass, while the column's
        // program is read later. The copy in the statement's pool lives on with the statement.
        auto *code = static_cast<uint8_t *>(PoolAlloc(s->pool, static_cast<uint32_t>(c.code.size())));
        std::memcpy(code, c.code.data(), c.code.size());
        s->columns[i].program = AsProgram(code);
        s->columns[i].type = c.type;
        s->columns[i].width = c.width;
    }
    if (where != std::string::npos) {
        // 7 is the length of " WHERE ". The flag lets the condition use what a select list
        // refuses, such as bind parameters.
        testing::Compiled c = Compile(s, t.substr(where + 7), EXPR_WHERE);
        auto *code = static_cast<uint8_t *>(PoolAlloc(s->pool, static_cast<uint32_t>(c.code.size())));
        std::memcpy(code, c.code.data(), c.code.size());
        s->whereProgram = AsProgram(code);
    }
    p.made.push_back(s);
    return s;
}

// Records the pointer and releases nothing, so a test may still compare the statement with the
// entries of `made`.
void EndStandIn(Statement *s) { g_parser->ended.push_back(s); }

class OperandTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = world.NewStatement();
        // The order of the fields fixes the numbers in the listings: EMP.0 is NAME, EMP.1 is AGE,
        // EMP.2 is DEPT and EMP.3 is the field with a blank in its name.
        emp = world.AddTable(s, "C:\\DATA\\EMP.TXT", nullptr,
                             {{"NAME", 'C', 20}, {"AGE", 'N', 3}, {"DEPT", 'N', 4}, {"first name", 'C', 12}});
        parser.world = &world;
        // D has a NAME just as EMP has, which the shadowing check needs, and lacks DEPT, so that
        // DEPT inside a subquery over D has to come from the outer statement.
        parser.tables["D"] = {{"X", 'N', 4}, {"Y", 'C', 6}, {"NAME", 'C', 8}};
        parser.tables["F"] = {{"Z", 'N', 4}};
        g_parser = &parser;
        SubqueryHooks hooks;
        hooks.parse = ParseStandIn;
        hooks.end = EndStandIn;
        SetSubqueryHooks(hooks);
    }
    void TearDown() override {
        // The hooks outlive the fixture unless they are replaced. They are emptied before g_parser
        // is cleared, so there is no moment at which an installed hook would follow a null
        // pointer.
        SetSubqueryHooks(SubqueryHooks{});
        g_parser = nullptr;
    }

    World world;
    ParserStandIn parser;
    Statement *s = nullptr;
    TableDef *emp = nullptr;
};

// ---- field names ------------------------------------------------------------------

TEST_F(OperandTest, FieldNamesResolveByQualifierAliasAndBackQuotes) {
    world.AddTable(s, "C:\\DATA\\DEPTS.TXT", "`D2`", {{"NAME", 'C', 30}, {"BOSS", 'C', 5}});
    struct Case {
        const char *text;
        const char *code;
    };
    // Unquoted names match without regard to case, blanks around the dot are skipped, and an
    // unqualified name such as BOSS is accepted because a single table has it. The listing shows
    // the alias as it was given, back quotes included.
    const Case cases[] = {
        {"EMP.NAME", "OP_FIELD EMP.0; OP_END"},
        {"D2.NAME", "OP_FIELD `D2`.0; OP_END"},
        {"`D2`.`NAME`", "OP_FIELD `D2`.0; OP_END"},
        {"emp.age", "OP_FIELD EMP.1; OP_END"},
        {"BOSS", "OP_FIELD `D2`.1; OP_END"},
        {"`first name`", "OP_FIELD EMP.3; OP_END"},
        {"EMP . `first name`", "OP_FIELD EMP.3; OP_END"},
    };
    for (const Case &c : cases) EXPECT_EQ(Compile(s, c.text).Listing(), c.code) << c.text;

    // NAME without a qualifier is in both tables and is refused rather than taken from the first.
    // A back-quoted name keeps its case, so `FIRST NAME` does not find "first name". The message
    // carries the field part alone: EMP.BOSS reports BOSS.
    const struct {
        const char *text;
        Raised raised;
    } errors[] = {
        {"NAME", {MSG_DUPLICATE_FIELD, "NAME"}},
        {"FIRST", {MSG_EXPR_FIELD_NOT_FOUND, "FIRST"}},
        {"`FIRST NAME`", {MSG_EXPR_FIELD_NOT_FOUND, "FIRST NAME"}},
        {"EMP.BOSS", {MSG_EXPR_FIELD_NOT_FOUND, "BOSS"}},
        {"DEPTS.BOSS", {MSG_EXPR_FIELD_NOT_FOUND, "BOSS"}},  // the alias names the table
        {"XX.NAME", {MSG_EXPR_FIELD_NOT_FOUND, "NAME"}},
    };
    for (const auto &e : errors) EXPECT_EQ(CompileError(s, e.text), e.raised) << e.text;
}

TEST_F(OperandTest, FieldWidthIsCutToTheBuffer) {
    // One byte of the buffer goes to the end of the string, so 11 - 1 = 10 is the width reported
    // in place of the declared 20.
    emp->fields[0].bufferSize = 11;  // holds 10 characters of a 20-wide field
    EXPECT_EQ(Compile(s, "NAME").width, 10);
    // A numeric field reports 8 whatever its declared width, here 4.
    EXPECT_EQ(Compile(s, "DEPT").width, 8);
}

TEST_F(OperandTest, CorrelatedReferenceIsAnOuterField) {
    testing::Compiled c = Compile(s, "EXISTS (SELECT X FROM D WHERE X = DEPT)", EXPR_WHERE);
    // The five bytes are the opcode and a four-byte statement handle; the subquery's own program
    // is not embedded but reached through that handle.
    EXPECT_EQ(c.Listing(true), "OP_EXISTS/5; OP_END/1");
    EXPECT_EQ(c.type, 'L');
    ASSERT_EQ(parser.made.size(), 1u);
    Statement *sub = parser.made[0];
    EXPECT_EQ(parser.texts[0], "SELECT X FROM D WHERE X = DEPT");
    EXPECT_EQ(StatementFromHandle(ReadRef(c.code.data() + 1)), sub);
    const uint8_t *where = CodeOf(sub->whereProgram);
    // DEPT is not in D, so the search went on to the enclosing statement and gave OP_OUTER_FIELD.
    // Its length is 1 for the opcode, 4 for the statement handle and 7 for the embedded field
    // instruction, 12 in all.
    EXPECT_EQ(Disassemble(where, true), "OP_FIELD D.0/7; OP_OUTER_FIELD EMP.2/12; OP_EQ/1; OP_END/1");
    // The outer field embeds the whole OP_FIELD of the referenced field.
    const uint8_t *outer = where + 7;
    // Offsets from the opcode: 1 to 4 the statement handle, 5 the embedded OP_FIELD, 6 to 9 the
    // table handle, 10 and 11 the field number.
    EXPECT_EQ(StatementFromHandle(ReadRef(outer + 1)), s);
    EXPECT_EQ(outer[5], OP_FIELD);
    EXPECT_EQ(TableFromHandle(ReadRef(outer + 6)), emp);
    EXPECT_EQ(ReadWord(outer + 10), 2);
    // The flag marks the statement whose field is used from inside, not the subquery that uses it.
    EXPECT_TRUE(s->flags & SF_CORRELATED);
    EXPECT_FALSE(sub->flags & SF_CORRELATED);
    // A name of the subquery's own table wins over the outer one.
    Compile(s, "EXISTS (SELECT X FROM D WHERE NAME = 'a')", EXPR_WHERE);
    EXPECT_EQ(Disassemble(CodeOf(parser.made[1]->whereProgram)), "OP_FIELD D.2; OP_STR_CONST 'a'; OP_EQ; OP_END");
}

TEST_F(OperandTest, QualifiedNameStopsAtItsTable) {
    // D is the subquery's table and lacks DEPT; the outer EMP has it, but the
    // qualifier already named the table.
    parser.tables["EMP"] = {{"X", 'N', 4}};
    // Here the subquery's own table is called EMP too and has only X. The qualifier matches it
    // first, and the search ends there with an error instead of going on to the outer EMP, which
    // does have DEPT.
    EXPECT_EQ(CompileError(s, "EXISTS (SELECT X FROM EMP WHERE EMP.DEPT = 1)", EXPR_WHERE),
              (Raised{MSG_EXPR_FIELD_NOT_FOUND, "DEPT"}));
}

// ---- result-column numbers ------------------------------------------------------

TEST_F(OperandTest, ResultColumnNumbersInKeys) {
    s->columnCount = 3;
    s->columns = PoolNew<ResultColumn>(s->pool, 3);
    // Three kinds of column: number 1 is a plain character field, number 2 has a program of its
    // own, number 3 is a numeric field. The first is set to an empty ResultColumn before its
    // members are filled.
    s->columns[0] = ResultColumn{};
    s->columns[0].table = emp;
    s->columns[0].fieldIndex = 0;
    s->columns[0].type = 'C';
    s->columns[0].width = 20;
    testing::Compiled computed = Compile(s, "AGE + 1");
    // The column points into the bytes held by `computed`, so that object must stay alive until
    // the last key has been compiled.
    s->columns[1].program = AsProgram(computed.code.data());
    s->columns[1].type = 'N';
    s->columns[1].width = 8;
    s->columns[2].table = emp;
    s->columns[2].fieldIndex = 1;
    s->columns[2].type = 'N';
    s->columns[2].width = 3;

    testing::Compiled two = Compile(s, "2", EXPR_ORDER_KEY);
    // The number stands for the column, so the key gets the column's own instructions and not the
    // constant 2.
    EXPECT_EQ(two.Listing(), "OP_FIELD EMP.1; OP_NUM_CONST 1; OP_ADD; OP_END");
    EXPECT_EQ(Compile(s, "1 DESC", EXPR_ORDER_KEY).Listing(), "OP_FIELD EMP.0; OP_END");
    // The column says 3 but the key is 8 wide, the width numeric values have in programs. ASC and
    // DESC are accepted after the number and leave no instruction behind.
    EXPECT_EQ(Compile(s, "3 ASC", EXPR_ORDER_KEY).width, 8);
    EXPECT_EQ(Compile(s, "3", EXPR_ORDER_KEY).type, 'N');
    // Not a bare number: a constant.
    EXPECT_EQ(Compile(s, "2 + 1", EXPR_ORDER_KEY).Listing(), "OP_NUM_CONST 2; OP_NUM_CONST 1; OP_ADD; OP_END");
    EXPECT_EQ(Compile(s, "(2)", EXPR_ORDER_KEY).Listing(), "OP_NUM_CONST 2; OP_END");

    // With three columns, 0 and 4 fall just outside the range 1 to 3. 1.5 and 99999 already fail
    // as numbers, before any column is looked up. In a GROUP BY a number is not a column reference
    // at all and is refused as a constant.
    const struct {
        const char *text;
        CompileFlags flags;
        Raised raised;
    } errors[] = {
        {"0", EXPR_ORDER_KEY, {MSG_ORDER_BY_COLUMN, "0"}},
        {"4", EXPR_ORDER_KEY, {MSG_ORDER_BY_COLUMN, "4"}},
        {"1.5", EXPR_ORDER_KEY, {MSG_NUMBER_BAD_CHAR, "1.5"}},
        {"99999", EXPR_ORDER_KEY, {MSG_NUMBER_TOO_LARGE, "99999"}},
        {"1", EXPR_ORDER_KEY | EXPR_GROUP_BY, {MSG_GROUP_BY_CONSTANT, ""}},
    };
    for (const auto &e : errors) EXPECT_EQ(CompileError(s, e.text, e.flags), e.raised) << e.text;
}

// ---- aggregates -------------------------------------------------------------------

TEST_F(OperandTest, AggregatesAreRegisteredOnceAndTyped) {
    // Both COUNT(*) have the same kind and argument, so they share entry 0 and the program refers
    // to it twice.
    EXPECT_EQ(Compile(s, "COUNT(*) + COUNT(*)").Listing(), "OP_AGGREGATE 0; OP_AGGREGATE 0; OP_ADD; OP_END");
    ASSERT_EQ(s->aggregateCount, 1);
    // The star has no expression to compile, so a constant string takes its place, a value that is
    // not null for any row.
    EXPECT_EQ(Disassemble(s->aggregates[0].argument), "OP_STR_CONST 'A'; OP_END");
    // Opcode, 'A', its NUL and OP_END make 4 bytes: the argument buffer was shrunk to what the
    // program needs.
    EXPECT_EQ(PoolBlockSize32(s->pool, s->aggregates[0].argument), 4u);

    EXPECT_EQ(Compile(s, "COUNT(AGE)").Listing(), "OP_AGGREGATE 1; OP_END");
    EXPECT_FALSE(s->flags & SF_DISTINCT_AGGREGATE);
    // DISTINCT is part of what identifies an aggregate. The same argument gets a new entry, and
    // the statement is flagged from now on.
    EXPECT_EQ(Compile(s, "COUNT(DISTINCT AGE)").Listing(), "OP_AGGREGATE 2; OP_END");
    EXPECT_TRUE(s->flags & SF_DISTINCT_AGGREGATE);
    // Blanks inside the parentheses do not make another aggregate; entry 1 is found again.
    EXPECT_EQ(Compile(s, "COUNT( AGE )").Listing(), "OP_AGGREGATE 1; OP_END");
    testing::Compiled max = Compile(s, "MAX(NAME)");
    EXPECT_EQ(max.type, 'C');
    EXPECT_EQ(max.width, 20);
    Compile(s, "MIN(DISTINCT AGE)");
    // The five are COUNT(*), COUNT(AGE), COUNT(DISTINCT AGE), MAX(NAME) and MIN(AGE).
    ASSERT_EQ(s->aggregateCount, 5);

    // Each slot here takes the value's width and 4 bytes more: 8 + 4 = 12 for the three counts
    // gives 0, 12 and 24, the MAX starts at 36, and its 20 + 4 puts the MIN at 60. DISTINCT is
    // dropped for the MIN, as it cannot change the result.
    const struct {
        AggregateKind kind;
        char type;
        uint16_t width;
        uint32_t slot;
    } expected[] = {
        {AGG_COUNT, 'N', 8, 0},
        {AGG_COUNT, 'N', 8, 12},
        {AGG_COUNT | AGG_DISTINCT, 'N', 8, 24},
        {AGG_MAX, 'C', 20, 36},
        {AGG_MIN, 'N', 8, 60},
    };
    for (int i = 0; i < 5; ++i) {
        const AggregateDef &a = s->aggregates[i];
        EXPECT_EQ(a.kind, expected[i].kind) << i;
        EXPECT_EQ(a.type, expected[i].type) << i;
        EXPECT_EQ(a.width, expected[i].width) << i;
        EXPECT_EQ(a.slotOffset, expected[i].slot) << i;
        EXPECT_EQ(a.count, 0u) << i;
        EXPECT_NE(a.accumulator, nullptr) << i;
    }
    EXPECT_EQ(s->aggregateSize, 60u + 12);
    // An undetermined character width is held to the longest value.
    Compile(s, "MAX(SPACE(AGE))");
    // SPACE(AGE) has a length known only per row, so the sixth aggregate cannot take its width
    // from the argument.
    EXPECT_EQ(s->aggregates[5].width, kMaxCharValue);
}

TEST_F(OperandTest, AggregateErrors) {
    // A type error names the whole expression, as in "1 + AVG(NAME)", not just the aggregate.
    // COUNT(?) shows the order of the checks: in a WHERE the aggregate itself is refused first,
    // elsewhere the parameter is.
    const struct {
        const char *text;
        CompileFlags flags;
        Raised raised;
    } cases[] = {
        {"SUM(NAME)", 0, {MSG_INCOMPATIBLE_TYPES, "SUM(NAME)"}},
        {"1 + AVG(NAME)", 0, {MSG_INCOMPATIBLE_TYPES, "1 + AVG(NAME)"}},
        {"COUNT(SUM(AGE))", 0, {MSG_NESTED_AGGREGATE, "COUNT(SUM(AGE))"}},
        {"SUM(AGE) > 1", EXPR_WHERE, {MSG_AGGREGATE_NOT_ALLOWED, ""}},
        {"SUM(AGE)", EXPR_GROUP_BY, {MSG_AGGREGATE_NOT_ALLOWED, ""}},
        {"SUM(AGE", 0, {MSG_MISSING_RIGHT_PAREN, ""}},
        {"SUM(AGE AGE)", 0, {MSG_BAD_OPERATOR, "AGE"}},
        {"COUNT(?)", EXPR_WHERE, {MSG_AGGREGATE_NOT_ALLOWED, ""}},
        {"COUNT(?)", 0, {MSG_PARAMS_IN_SELECT_LIST, ""}},
    };
    for (const auto &c : cases) EXPECT_EQ(CompileError(s, c.text, c.flags), c.raised) << c.text;
}

TEST_F(OperandTest, AggregateArgumentStartsItsOwnNestingCount) {
    // 24 levels inside the argument and 20 around the aggregate would exceed the limit if they
    // were added up. They pass because the argument is counted from zero.
    std::string arg = std::string(24, '(') + "AGE" + std::string(24, ')');
    std::string text = std::string(20, '(') + "SUM(" + arg + ")" + std::string(20, ')');
    EXPECT_EQ(Compile(s, text).type, 'N');
    // One level more than above, with nothing around the aggregate, is too deep: the argument has
    // a limit of its own, not none.
    std::string deep = "SUM(" + std::string(25, '(') + "AGE" + std::string(25, ')') + ")";
    EXPECT_EQ(CompileError(s, deep).id, MSG_NESTING_TOO_DEEP);
}

TEST_F(OperandTest, MemoryFailuresRaiseTheirMessages) {
    // Allocations in order: argument buffer, its shrink, the array, the accumulator.
    const struct {
        long succeed;
        const char *text;
        CompileFlags flags;
        uint16_t id;
    } cases[] = {
        {0, "SUM(AGE)", 0, MSG_NO_MEMORY},
        {1, "SUM(AGE)", 0, MSG_SYS_NO_MEMORY},
        {2, "SUM(AGE)", 0, MSG_NO_MEMORY},
        {3, "SUM(AGE)", 0, MSG_SYS_NO_MEMORY},
        {0, "AGE = ?", EXPR_WHERE, MSG_NO_MEMORY},
    };
    for (const auto &c : cases) {
        Statement *t = world.NewStatement();
        world.AddCopy(t, emp);
        PoolFailAfter(c.succeed);
        Raised r = CompileError(t, c.text, c.flags);
        PoolFailAfter(-1);
        EXPECT_EQ(r.id, c.id) << c.succeed << " " << c.text;
    }
    Statement *t = world.NewStatement();
    world.AddCopy(t, emp);
    EXPECT_EQ(Compile(t, "SUM(AGE)").Listing(), "OP_AGGREGATE 0; OP_END");
}

// ---- bind parameters --------------------------------------------------------------

TEST_F(OperandTest, ParametersTakeTheTypeOfTheirPartner) {
    const struct {
        const char *text;
        char type;
        uint16_t width;
    } cases[] = {
        {"NAME = ?", 'C', 20},
        {"? = AGE", 'N', 8},
        {"AGE BETWEEN 1 AND ?", 'N', 8},
        {"AGE IN (1, ?)", 'N', 8},
        {"LEFT(NAME, 4) <> ?", 'C', 4},
    };
    for (const auto &c : cases) {
        Statement *t = world.NewStatement();
        world.AddCopy(t, emp);
        testing::Compiled r = Compile(t, c.text, EXPR_WHERE);
        ASSERT_EQ(t->paramCount, 1) << c.text;
        EXPECT_EQ(t->params[0].type, c.type) << c.text;
        EXPECT_EQ(t->params[0].width, c.width) << c.text;
        EXPECT_EQ(t->params[0].value, nullptr) << c.text;
        EXPECT_NE(r.Listing().find("OP_PARAM 0"), std::string::npos) << c.text;
    }
    const struct {
        const char *text;
        CompileFlags flags;
        Raised raised;
    } errors[] = {
        {"? = ?", EXPR_WHERE, {MSG_EXPR_FIELD_NOT_FOUND, "?"}},
        {"NAME LIKE ?", EXPR_WHERE, {MSG_INCOMPATIBLE_TYPES, "NAME LIKE ?"}},
        {"? + 1 = 2", EXPR_WHERE, {MSG_INCOMPATIBLE_TYPES, "? + 1 = 2"}},
        {"UPPER(?) = NAME", EXPR_WHERE, {MSG_BAD_ARGUMENT_TYPE, "UPPER"}},
        {"? IN (1, 2)", EXPR_WHERE, {MSG_INCOMPATIBLE_TYPES, "? IN (1, 2)"}},
        {"? BETWEEN 1 AND 2", EXPR_WHERE, {MSG_INCOMPATIBLE_TYPES, "? BETWEEN 1 AND 2"}},
        {"AGE BETWEEN ? AND 2", EXPR_WHERE, {MSG_INCOMPATIBLE_TYPES, "AGE BETWEEN ? AND 2"}},
        {"NAME = ?", 0, {MSG_PARAMS_IN_SELECT_LIST, ""}},
        {"NAME = ?", EXPR_ORDER_KEY, {MSG_PARAMS_IN_SELECT_LIST, ""}},
    };
    for (const auto &e : errors) {
        Statement *t = world.NewStatement();
        world.AddCopy(t, emp);
        EXPECT_EQ(CompileError(t, e.text, e.flags), e.raised) << e.text;
    }
}

TEST_F(OperandTest, ParameterArrayGrowsByTen) {
    std::string text = "AGE = ?";
    // Ten more comparisons after the first make 11 parameters, one more than the first block
    // holds.
    for (int i = 1; i < 11; ++i) text += " AND AGE = ?";
    Compile(s, text, EXPR_WHERE);
    EXPECT_EQ(s->paramCount, 11);
    // Growth goes from 10 entries to 20, not to 11, and the block is exactly that large.
    EXPECT_EQ(PoolBlockSize32(s->pool, s->params), 20 * sizeof(ParamDef));
    EXPECT_EQ(s->params[10].type, 'N');
}

// ---- subqueries ---------------------------------------------------------------------

TEST_F(OperandTest, SubqueryOperandsAreFollowedByTheirConsumer) {
    const struct {
        const char *text;
        const char *code;
    } cases[] = {
        {"AGE IN (SELECT X FROM D)", "OP_FIELD EMP.1; OP_SUBQUERY; OP_IN_LIST 0; OP_END"},
        {"AGE NOT IN (SELECT X FROM D)", "OP_FIELD EMP.1; OP_SUBQUERY; OP_IN_LIST 0; OP_NOT; OP_END"},
        {"AGE > ANY (SELECT X FROM D)", "OP_FIELD EMP.1; OP_SUBQUERY; OP_ANY 0 OP_GT; OP_END"},
        {"AGE <> ALL (SELECT X + 1 FROM D)", "OP_FIELD EMP.1; OP_SUBQUERY; OP_ALL 0 OP_NE; OP_END"},
        {"AGE = (SELECT X FROM D)", "OP_FIELD EMP.1; OP_SUBQUERY; OP_EQ; OP_END"},
        {"NAME IN (SELECT Y FROM D) OR AGE = 1",
         "OP_FIELD EMP.0; OP_SUBQUERY; OP_IN_LIST 0; OP_FIELD EMP.1; OP_NUM_CONST 1; OP_EQ; OP_OR; OP_END"},
    };
    for (const auto &c : cases) {
        Statement *t = world.NewStatement();
        world.AddCopy(t, emp);
        testing::Compiled r = Compile(t, c.text, EXPR_WHERE);
        EXPECT_EQ(r.Listing(), c.code) << c.text;
        EXPECT_TRUE(t->flags & SF_SUBQUERIES) << c.text;
        EXPECT_EQ(InfoOf(r.code[7]).length, 5);
        EXPECT_EQ(StatementFromHandle(ReadRef(r.code.data() + 8)), parser.made.back()) << c.text;
    }
    EXPECT_TRUE(parser.ended.empty());
    EXPECT_EQ(parser.texts[0], "SELECT X FROM D");
}

TEST_F(OperandTest, SubqueryErrorsEndWhatTheCompilationMade) {
    const struct {
        const char *text;
        Raised raised;
        // How many subqueries the compiler has to end itself. It is 0 where the parser returned no
        // statement, as when the error arose inside the subquery, and 1 where a finished one was
        // rejected or a later part of the expression failed.
        size_t ended;
        // The cases with an aggregate pass 0, because in a WHERE the aggregate would be refused
        // before its argument mattered.
        CompileFlags flags = EXPR_WHERE;
    } cases[] = {
        {"AGE IN (SELECT * FROM D)", {MSG_SUBQUERY_COLUMNS, ""}, 0},
        {"AGE IN (SELECT X, Y FROM D)", {MSG_SUBQUERY_COLUMNS, ""}, 1},
        {"NAME IN (SELECT X FROM D)", {MSG_INCOMPATIBLE_TYPES, "NAME IN (SELECT X FROM D)"}, 1},
        {"(SELECT X FROM D) = AGE", {MSG_INCOMPATIBLE_TYPES, "(SELECT X FROM D) = AGE"}, 0},
        {"AGE + (SELECT X FROM D) = 1", {MSG_INCOMPATIBLE_TYPES, "AGE + (SELECT X FROM D) = 1"}, 1},
        {"AGE *= (SELECT X FROM D)", {MSG_INCOMPATIBLE_TYPES, "AGE *= (SELECT X FROM D)"}, 1},
        {"EXISTS (SELECT X FROM D) AND FOO = 1", {MSG_EXPR_FIELD_NOT_FOUND, "FOO"}, 1},
        {"EXISTS (SELECT X FROM D", {MSG_MISSING_RIGHT_PAREN, ""}, 0},
        {"EXISTS (1)", {MSG_BAD_ARGUMENT_COUNT, "EXISTS"}, 0},
        {"EXISTS ()", {MSG_VALUE_EXPECTED, ""}, 0},
        {"EXISTS (SELECT X FROM D WHERE FOO = 1)", {MSG_EXPR_FIELD_NOT_FOUND, "FOO"}, 0},
        // An aggregate argument's subquery is ended when the aggregate is refused.
        {"SUM(EXISTS (SELECT X FROM D))", {MSG_INCOMPATIBLE_TYPES, "SUM(EXISTS (SELECT X FROM D))"}, 1, 0},
        {"COUNT(EXISTS (SELECT X FROM D)", {MSG_MISSING_RIGHT_PAREN, ""}, 1, 0},
    };
    for (const auto &c : cases) {
        // Both lists would otherwise go on growing from case to case, and the counts would not be
        // those of one compilation.
        parser.made.clear();
        parser.ended.clear();
        EXPECT_EQ(CompileError(s, c.text, c.flags), c.raised) << c.text;
        EXPECT_EQ(parser.ended.size(), c.ended) << c.text;
        for (size_t i = 0; i < parser.ended.size(); ++i) EXPECT_EQ(parser.ended[i], parser.made[i]) << c.text;
    }
}

TEST_F(OperandTest, SubqueryTextIsMarkedOnlyWhileItIsParsed) {
    // A writable array, since the compiler works in the caller's text. The inner (1) makes sure
    // the subquery ends at its own closing parenthesis and not at the first one met.
    char text[] = "EXISTS (SELECT X FROM D WHERE X = (1)) AND .T.";
    const std::string before = text;
    char *cursor = text;
    uint8_t code[256];
    uint16_t width;
    char type;
    // Called directly instead of through the Compile helper, so that the very buffer the compiler
    // worked on can be examined afterwards.
    CompileExpression(EXPR_WHERE, TheExprGrammar(), width, type, code, sizeof code, cursor, s);
    EXPECT_EQ(std::string(text), before);
    EXPECT_EQ(parser.texts[0], "SELECT X FROM D WHERE X = (1)");
    // The cursor ends on the final NUL: the part after the subquery was read too, which needs the
    // text to be whole again by then.
    EXPECT_EQ(*cursor, '\0');
}

TEST_F(OperandTest, SubqueriesShareAndHandBackTheParameters) {
    Compile(s, "AGE IN (SELECT X FROM D WHERE Y = ?) AND AGE = ?", EXPR_WHERE);
    // Parameters are numbered over the whole text in reading order. The one inside the subquery is
    // number 0 with the type of Y, the outer one number 1, and both end up in the outer
    // statement's array.
    EXPECT_EQ(s->paramCount, 2);
    EXPECT_EQ(s->params[0].type, 'C');
    EXPECT_EQ(s->params[0].width, 6);
    EXPECT_EQ(s->params[1].type, 'N');
}

TEST_F(OperandTest, WithoutAParserSubqueriesAreAClearError) {
    SetSubqueryHooks(SubqueryHooks{});
    // An empty hook is reported as a syntax error at SELECT rather than called. EXISTS and IN meet
    // it on different paths, hence both.
    EXPECT_EQ(CompileError(s, "EXISTS (SELECT X FROM D)", EXPR_WHERE), (Raised{MSG_SQL_SYNTAX, "SELECT"}));
    EXPECT_EQ(CompileError(s, "AGE IN (SELECT X FROM D)", EXPR_WHERE), (Raised{MSG_SQL_SYNTAX, "SELECT"}));
}

}  // namespace
}  // namespace vx
