// The program format: instruction lengths, stack effects, walking,
// disassembly, and the record handles programs refer to.
#include <gtest/gtest.h>

#include <vector>

#include "expr/handles.h"
#include "expr/program.h"
#include "expr_fixture.h"

namespace vx {
namespace {

using testing::World;

TEST(OpcodeTable, LengthsAndStackEffectsOfEveryAssignedOpcode) {
    struct Case {
        uint8_t op;
        uint8_t length;
        StackKind stack;
        uint8_t k;
    };
    // Lengths include the opcode byte: 9 is an opcode and 8 bytes of value, 7 an opcode, a 4-byte
    // handle and a 2-byte field number. For Combine, k is how far the stack gets lower: 0 for
    // OP_NEG, 1 for OP_ADD, 2 for OP_BETWEEN.
    const Case cases[] = {
        {OP_END, 1, StackKind::None, 0},          {OP_DATE_CONST, 9, StackKind::Push, 0},
        {OP_NUM_CONST, 9, StackKind::Push, 0},    {OP_BOOL_CONST, 2, StackKind::Push, 0},
        {OP_NULL, 1, StackKind::Push, 0},         {OP_FIELD, 7, StackKind::Push, 0},
        {OP_NEG, 1, StackKind::Combine, 0},       {OP_ADD, 1, StackKind::Combine, 1},
        {OP_OJ_RIGHT, 1, StackKind::Marker, 0},   {OP_OJ_LEFT, 1, StackKind::Marker, 0},
        {OP_IS_NULL, 1, StackKind::Combine, 0},   {OP_SUBSTR, 2, StackKind::ByteMinus1, 0},
        {OP_KEY_PART, 3, StackKind::PopTop, 0},   {OP_BETWEEN, 1, StackKind::Combine, 2},
        {OP_IIF, 1, StackKind::Combine, 2},       {OP_AGGREGATE, 3, StackKind::Push, 0},
        {OP_IN_LIST, 3, StackKind::Word, 0},      {OP_EXISTS, 5, StackKind::Push, 0},
        {OP_ANY, 4, StackKind::Word, 0},          {OP_ALL, 4, StackKind::Word, 0},
        {OP_SUBQUERY, 5, StackKind::Combine, 0},  {OP_PARAM, 3, StackKind::Push, 0},
        {OP_OUTER_FIELD, 12, StackKind::Push, 0},
    };
    for (const Case &c : cases) {
        const OpcodeInfo &info = InfoOf(c.op);
        ASSERT_NE(info.name, nullptr) << int(c.op);
        EXPECT_EQ(info.length, c.length) << info.name;
        EXPECT_EQ(info.stack, c.stack) << info.name;
        EXPECT_EQ(info.k, c.k) << info.name;
    }
}

TEST(OpcodeTable, UnassignedOpcodesAreOneByteWithoutEffect) {
    for (int op : {26, 50, 59, 100, 255}) {
        const OpcodeInfo &info = InfoOf(static_cast<uint8_t>(op));
        // There is no name to print, so code that shows an instruction must allow for null here.
        EXPECT_EQ(info.name, nullptr) << op;
        // A length of 1 rather than 0 keeps a walk moving over an unknown byte.
        EXPECT_EQ(info.length, 1) << op;
        uint8_t code[] = {static_cast<uint8_t>(op), OP_END};
        EXPECT_EQ(NextInstruction(code), code + 1);
        EXPECT_EQ(StackEffectOf(code).pushes, 0);
        EXPECT_EQ(StackEffectOf(code).pops, 0);
    }
}

TEST(ProgramWalk, StringConstantsRunToTheirNul) {
    // The length of a string constant is in its bytes, not in the table: opcode, characters and
    // NUL make 5 for 'abc' and 2 for the empty string. With OP_NOT and OP_END the program has 5 +
    // 2 + 1 + 1 = 9 bytes.
    const uint8_t code[] = {OP_STR_CONST, 'a', 'b', 'c', 0, OP_STR_CONST, 0, OP_NOT, OP_END};
    EXPECT_EQ(NextInstruction(code), code + 5);
    EXPECT_EQ(NextInstruction(code + 5), code + 7);
    EXPECT_EQ(ProgramLength(code), sizeof code);
    EXPECT_EQ(Disassemble(code, true), "OP_STR_CONST 'abc'/5; OP_STR_CONST ''/2; OP_NOT/1; OP_END/1");
}

TEST(ProgramWalk, StackEffectsReadTheOperands) {
    // The operand byte is the number of arguments. Three are taken and one result is left, so the
    // stack gets lower by that byte minus 1.
    uint8_t substr[] = {OP_SUBSTR, 3};
    EXPECT_EQ(StackEffectOf(substr).pops, 3);
    EXPECT_EQ(StackEffectOf(substr).pushes, 1);
    // The count is stored low byte first: 0x2C + 0x01 * 256 = 44 + 256 = 300. The value that is
    // looked for lies on the stack too, hence 301.
    uint8_t in[] = {OP_IN_LIST, 0x2C, 0x01};  // 300 list values
    EXPECT_EQ(StackEffectOf(in).pops, 301);
    // A key part moves the top value into the key, so it takes one and leaves nothing.
    uint8_t key[] = {OP_KEY_PART, 11, 0};
    EXPECT_EQ(StackEffectOf(key).pops, 1);
    EXPECT_EQ(StackEffectOf(key).pushes, 0);
}

TEST(ProgramWalk, InstructionsStepOverOperandsAndStopAtTheEnd) {
    // The instructions start at 0 (4 bytes), 4 (2 bytes), 6 and 7, with OP_END at 8. OP_END stops
    // the walk and is not visited itself.
    const uint8_t code[] = {OP_STR_CONST, 'a', 'b', 0, OP_BOOL_CONST, 1, OP_NOT, OP_NULL, OP_END};
    struct Case {
        const char *what;
        Instructions walk;
        std::vector<size_t> offsets;  // of the instructions visited
    };
    // The optional second pointer is exclusive: with code + 6 the OP_NOT at 6 is left out. A null
    // program counts as an empty one, so callers need no check of their own.
    const Case cases[] = {
        {"whole program", Instructions(code), {0, 4, 6, 7}},
        {"as a program", Instructions(AsProgram(code)), {0, 4, 6, 7}},
        {"up to a boundary", Instructions(code, code + 6), {0, 4}},
        {"empty range", Instructions(code, code), {}},
        {"only OP_END", Instructions(code + 8), {}},
        {"no program", Instructions(static_cast<const ExprProgram *>(nullptr)), {}},
    };
    for (const Case &c : cases) {
        std::vector<size_t> got;
        for (const uint8_t *at : c.walk) got.push_back(static_cast<size_t>(at - code));
        EXPECT_EQ(got, c.offsets) << c.what;
    }
}

TEST(ProgramWalk, SubqueryOfNamesTheStatementOfExistsAndSubqueryOnly) {
    World world;
    Statement *s = world.NewStatement();
    Statement *sub = world.NewStatement(s);
    TableDef *t = world.AddTable(s, "C:\\T.TXT", nullptr, {{"X", 'C', 3}});
    // Five bytes are enough for the opcode and a handle. The field has its handle at the same
    // offset, so the opcode has to decide whether a statement is looked up.
    uint8_t exists[5] = {OP_EXISTS}, subquery[5] = {OP_SUBQUERY}, field[5] = {OP_FIELD};
    WriteRef(exists + 1, StatementHandle(sub));
    WriteRef(subquery + 1, StatementHandle(sub));
    WriteRef(field + 1, TableHandle(t, s));
    EXPECT_EQ(SubqueryOf(exists), sub);
    EXPECT_EQ(SubqueryOf(subquery), sub);
    EXPECT_EQ(SubqueryOf(field), nullptr);
    WriteRef(exists + 1, TableHandle(t, s));  // a handle of another kind
    EXPECT_EQ(SubqueryOf(exists), nullptr);
    ReleaseStatementHandles(sub);
    // This instruction still holds the old handle of `sub`. It now gives null instead of a pointer
    // to a statement that was let go.
    EXPECT_EQ(SubqueryOf(subquery), nullptr);  // stale
}

TEST(ProgramWalk, OuterJoinComparisonLeavesOneValue) {
    World world;
    Statement *s = world.NewStatement();
    world.AddTable(s, "C:\\A.TXT", nullptr, {{"X", 'N', 5}});
    world.AddTable(s, "C:\\B.TXT", nullptr, {{"Y", 'N', 5}});
    testing::Compiled c = testing::Compile(s, "X *= Y", EXPR_WHERE);
    EXPECT_EQ(c.Listing(), "OP_FIELD A.0; OP_FIELD B.0; OP_OJ_RIGHT; OP_EQ; OP_END");
    EXPECT_EQ(StackHeightAfter(c.code.data()), 1);
}

TEST(ProgramWalk, StackHeightFollowsTheInstructionsTheEvaluatorRuns) {
    const uint8_t num[] = {OP_NUM_CONST, 0, 0, 0, 0, 0, 0, 0, 0};
    auto program = [&](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> code;
        for (const auto &p : parts) code.insert(code.end(), p.begin(), p.end());
        code.push_back(OP_END);
        return code;
    };
    const std::vector<uint8_t> n(num, num + sizeof num);
    const struct {
        const char *what;
        std::vector<uint8_t> code;
        int height;
    } cases[] = {
        {"empty", program({}), 0},
        {"constant", program({n}), 1},
        {"sum", program({n, n, {OP_ADD}}), 1},
        // OP_SUBQUERY runs the comparison after it: that one takes nothing more.
        {"subquery comparison", program({n, {OP_SUBQUERY, 0, 0, 0, 0}, {OP_EQ}}), 1},
        {"subquery in a conjunction",
         program({n, {OP_SUBQUERY, 0, 0, 0, 0}, {OP_IN_LIST, 0, 0}, n, n, {OP_EQ}, {OP_AND}}), 1},
        {"key parts", program({n, {OP_KEY_PART, 8, 0}, n, {OP_KEY_PART, 16, 0}}), 0},
        {"outer-join mark", program({n, n, {OP_OJ_LEFT}, {OP_EQ}}), 1},
        {"too few values", program({n, {OP_ADD}}), -1},
        {"a part of nothing", program({{OP_KEY_PART, 8, 0}}), -1},
    };
    for (const auto &c : cases) EXPECT_EQ(StackHeightAfter(c.code.data()), c.height) << c.what;
}

TEST(Handles, SameRecordSameHandleAndReleasedHandlesStopResolving) {
    // The count covers the whole process, so the checks below are made relative to its value at
    // the start.
    size_t before = LiveHandleCount();
    World world;
    Statement *s = world.NewStatement();
    TableDef *t = world.AddTable(s, "C:\\T.TXT", nullptr, {{"X", 'C', 3}});
    uint32_t h = TableHandle(t, s);
    EXPECT_NE(h, 0u);
    // Asking again gives the same number, which is what lets equal references be compared as
    // bytes.
    EXPECT_EQ(TableHandle(t, s), h);
    EXPECT_EQ(TableFromHandle(h), t);
    EXPECT_EQ(StatementFromHandle(h), nullptr);  // another kind
    uint32_t hs = StatementHandle(s);
    EXPECT_EQ(StatementFromHandle(hs), s);
    EXPECT_EQ(TableFromHandle(0), nullptr);
    // Two records have handles, the table and the statement; the repeated requests added none.
    EXPECT_EQ(LiveHandleCount(), before + 2);

    // The table's handle was made on behalf of `s`, so it goes together with the statement's own.
    ReleaseStatementHandles(s);
    EXPECT_EQ(TableFromHandle(h), nullptr);
    EXPECT_EQ(StatementFromHandle(hs), nullptr);
    EXPECT_EQ(LiveHandleCount(), before);
    // A later record may reuse the slot, never the old handle.
    TableDef *u = world.AddTable(s, "C:\\U.TXT", nullptr, {{"Y", 'C', 3}});
    uint32_t hu = TableHandle(u, s);
    // Were the old number given out again, a program still holding it would silently read the
    // wrong table.
    EXPECT_NE(hu, h);
    EXPECT_EQ(TableFromHandle(h), nullptr);
    EXPECT_EQ(TableFromHandle(hu), u);
}

TEST(Handles, FieldInstructionsOfOneFieldAreEqual) {
    World world;
    Statement *s = world.NewStatement();
    TableDef *t = world.AddTable(s, "C:\\T.TXT", "X", {{"A", 'C', 3}, {"B", 'N', 3}});
    // One byte more than the instruction, for the OP_END that Disassemble needs to stop.
    uint8_t a[kFieldInstrSize + 1], b[kFieldInstrSize + 1];
    EXPECT_EQ(WriteFieldInstruction(a, t, 1, s), a + kFieldInstrSize);
    WriteFieldInstruction(b, t, 1, s);
    a[kFieldInstrSize] = b[kFieldInstrSize] = OP_END;
    // Since a record keeps one handle, two references to the same field agree byte for byte, and
    // programs can be compared with memcmp.
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(Disassemble(a, true), "OP_FIELD X.1/7; OP_END/1");
}

TEST(Handles, CompiledProgramsGiveTheirHandlesBackWithTheirStatements) {
    const size_t before = LiveHandleCount();
    {
        // The inner block ends the world, and with it both statements, before the last count is
        // taken.
        World world;
        Statement *outer = world.NewStatement();
        world.AddTable(outer, "C:\\A.TXT", nullptr, {{"X", 'N', 4}});
        Statement *inner = world.NewStatement(outer);
        world.AddTable(inner, "C:\\B.TXT", nullptr, {{"Y", 'N', 4}});
        testing::Compile(inner, "Y = X AND Y = 1", EXPR_WHERE);
        EXPECT_EQ(LiveHandleCount(), before + 3);  // both tables and the outer statement
        testing::CompileError(inner, "Y = X AND FOO = 1", EXPR_WHERE);
        // Neither a second compilation over the same records nor one that fails halfway adds a
        // handle.
        EXPECT_EQ(LiveHandleCount(), before + 3);
    }
    EXPECT_EQ(LiveHandleCount(), before);
}

TEST(Grammar, TablesHaveTheirSizes) {
    const ExprGrammar &g = TheExprGrammar();
    EXPECT_EQ(g.functionCount, 26);
    EXPECT_EQ(g.operatorCount, 41);
    EXPECT_EQ(g.prefixCount, 3);
    EXPECT_EQ(g.tokenMode, 0);
    EXPECT_EQ(g.operandMode, 3);
    EXPECT_STREQ(g.operators[32].name, "IS NOT NULL");
    EXPECT_STREQ(g.functions[21].name, "EXISTS");
}

}  // namespace
}  // namespace vx
