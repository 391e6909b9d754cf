// The SELECT parser with the expression compiler it calls: select-list
// classification and * expansion, clause cutting in any order, UNION
// chains, outer-joined tables, the HAVING field check, the prepare-time
// checks and the ending of what was built.
//
// What the parser handed the compiler shows in the programs it kept: each
// is compared byte for byte with the program the compiler makes of the
// expected text against the same statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../storage/table_fixture.h"
#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/select_parser.h"
#include "sql/union_columns.h"
#include "storage/row_store.h"

namespace {

using namespace vx;
using vx::testing::ScratchDir;

// The bytes of a program, OP_END included (empty for none).
std::vector<uint8_t> BytesOf(const ExprProgram *program) {
    if (!program) return {};
    const uint8_t *code = CodeOf(program);
    return std::vector<uint8_t>(code, code + ProgramLength(code));
}

// The program the compiler makes of `text` against `s` with `flags`.
std::vector<uint8_t> CompiledBytes(Statement *s, const std::string &text, CompileFlags flags) {
    // The compiler moves a writable cursor through the text, so it gets a copy of the const
    // argument.
    std::string copy = text;
    char *cursor = copy.data();
    uint8_t out[1024];
    uint16_t width = 0;
    char type = 0;
    const uint16_t n =
        CompileExpression(flags, TheExprGrammar(), width, type, out, sizeof out, cursor, s);
    return std::vector<uint8_t>(out, out + n);
}

// The statement the first OP_SUBQUERY or OP_EXISTS of a program names.
Statement *FirstSubquery(const ExprProgram *program) {
    if (!program) return nullptr;
    // The walk goes from instruction to instruction because an operand byte can have the same
    // value as an opcode; a plain byte search could stop inside a constant. The statement's handle
    // follows the opcode directly.
    for (const uint8_t *at = CodeOf(program); *at != OP_END; at = NextInstruction(at))
        if (*at == OP_SUBQUERY || *at == OP_EXISTS) return StatementFromHandle(ReadRef(at + 1));
    return nullptr;
}

// The type letters of a statement's bind parameters, in their order.
std::string ParamTypes(const Statement *s) {
    std::string out;
    for (uint16_t k = 0; k < s->paramCount; ++k) out += s->params[k].type;
    return out;
}

// ---- the fixture ------------------------------------------------------------------

class Parser : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSubqueryParser();  // as the library does when it loads
        // NAME stands in both A.TXT and B.TXT, so an unqualified name is ambiguous when both are
        // in FROM. The blank in Mixed Case means that column can be written only in back quotes.
        dir_.Write("A.TXT", "NAME,QTY,CITY\nann,3,Rome\nbob,15,Oslo\n");
        dir_.Write("B.TXT", "NAME,CODE,Mixed Case\nann,x1,q\n");
        dir_.Write("W.TXT", "LONGNAME,K\nabcdefghijklmno,1\n");
        // The counts are taken before the connection's pool is created, so TearDown must get back
        // to them exactly once that pool is gone too.
        pools_ = PoolLiveCount();
        blocks_ = PoolLiveBlocks();
        files_ = OpenFileCount();
        handles_ = LiveHandleCount();
        connection_.pool = PoolCreate();
        // The header line supplies the column names, and guessing makes QTY numeric from 3 and 15.
        // The expected 'N' of a parameter compared with QTY depends on it.
        connection_.flags = CF_HEADER_LINE | CF_GUESS_TYPES;
        connection_.delimiter = ',';
        connection_.scanRecords = 25;
    }
    void TearDown() override {
        // Only the statement that Parse returned is in made_. Ending it has to end its UNION
        // members and subqueries as well, or the counts below differ. Statements go first, then
        // the row store and the pool of the connection they were parsed on.
        for (Statement *s : made_) EndParsedStatement(s);
        CloseRowStore(&connection_);
        PoolDestroy(connection_.pool);
        EXPECT_EQ(PoolLiveCount(), pools_);
        EXPECT_EQ(PoolLiveBlocks(), blocks_);
        EXPECT_EQ(OpenFileCount(), files_);
        EXPECT_EQ(LiveHandleCount(), handles_);
        // ErrorOf leaves the text of a caught error pending; clearing it keeps it from showing up
        // as the argument of an error in a later test.
        ClearPendingError();
    }

    // A parse that raises never gets to push_back, so made_ holds finished statements only.
    // Whatever a failed parse had built must be freed by the parser itself, as TearDown has no
    // pointer to it.
    Statement *Parse(const std::string &sql) {
        // The text is replaced by the next call while earlier statements stay in made_ until
        // TearDown, so they are ended after their SQL text is gone.
        text_ = sql;
        char *cursor = text_.data();
        Statement *s = ParseSelect(&connection_, cursor, UNION_KIND_NONE, nullptr);
        made_.push_back(s);
        return s;
    }
    // "id argument" of the error parsing `sql` raises, or "ok".
    std::string ErrorOf(const std::string &sql) {
        try {
            Parse(sql);
        } catch (const DriverError &e) {
            // With no pending text the argument is empty and the answer ends in the blank, as in
            // "3905 ".
            const char *text = TheErrorTrap().pendingText;
            return std::to_string(e.id()) + " " + (text ? text : "");
        }
        return "ok";
    }

    ScratchDir dir_;
    Connection connection_{};
    std::string text_;
    std::vector<Statement *> made_;
    size_t pools_ = 0, blocks_ = 0, handles_ = 0;
    uint16_t files_ = 0;
};

// ---- select lists -------------------------------------------------------------------

TEST_F(Parser, SelectItemsAreClassified) {
    struct Case {
        const char *item;
        ColumnFlags flags;     // of the first column
        const char *compiled;  // the text handed to the compiler, or null for a plain item
        const char *error;     // what the compiler makes of that text, when it refuses it
    };
    const Case cases[] = {
        {"name", 0, nullptr, nullptr},
        {"a.name", COL_QUALIFIED, nullptr, nullptr},
        {"`A`.`NAME`", COL_QUALIFIED, nullptr, nullptr},
        {"*", COL_STAR, nullptr, nullptr},
        {"a.*", COL_QUALIFIED | COL_STAR, nullptr, nullptr},
        {"qty = 1", COL_EXPRESSION, "qty = 1", nullptr},
        {"(name)", COL_EXPRESSION, "(name)", nullptr},
        {"'x'", COL_EXPRESSION, "'x'", nullptr},
        {"1", COL_EXPRESSION, "1", nullptr},
        {"null", COL_EXPRESSION, "null", nullptr},
        {"name qty", COL_EXPRESSION, "name qty", "3925 QTY"},
        {"a.name.x", COL_QUALIFIED | COL_EXPRESSION, "a.name.x", "3925 ."},
        {"   city   ", 0, nullptr, nullptr},
        {"qty   =   3   ", COL_EXPRESSION, "qty   =   3", nullptr},
    };
    for (const Case &k : cases) {
        // The item is followed by " , qty", so blanks at its end are part of the trial: "   city
        // " must still be a plain column, and "qty   =   3   " must compile like the text without
        // its tail. The alias a lets a.name resolve.
        const std::string sql = std::string("select ") + k.item + " , qty from A.TXT a";
        // Two names in a row, "name qty", are classed as an expression, and only the compiler
        // finds that QTY can't follow NAME. In "a.name.x" it stops at the second period.
        if (k.error) {
            // The compiler's refusal names the text it was handed.
            EXPECT_EQ(ErrorOf(sql), k.error) << sql;
            continue;
        }
        Statement *s = Parse(sql);
        // The flags are compared as a whole, so a flag set in excess fails as much as a missing
        // one.
        EXPECT_EQ(s->columns[0].itemFlags, k.flags) << sql;
        if (k.compiled) {
            // The expected text is compiled against the same statement, so that its names resolve
            // to the same tables and fields.
            EXPECT_EQ(BytesOf(s->columns[0].program), CompiledBytes(s, k.compiled, 0)) << sql;
        } else {
            EXPECT_EQ(s->columns[0].program, nullptr) << sql;
        }
    }
}

TEST_F(Parser, StarExpansionAndNameMatching) {
    struct Case {
        const char *sql;
        const char *columns;  // table:field ... of the result columns
    };
    const Case cases[] = {
        {"select * from A.TXT, B.TXT", "0:0 0:1 0:2 1:0 1:1 1:2"},
        {"select b.* from A.TXT, B.TXT", "1:0 1:1 1:2"},
        {"select x.* from A.TXT x", "0:0 0:1 0:2"},
        {"select a.* from A.TXT x, A.TXT", "1:0 1:1 1:2"},  // an alias hides the base name
        {"select b.name, a.city from A.TXT, B.TXT", "1:0 0:2"},
        {"select `Mixed Case`, code from B.TXT", "0:2 0:1"},
        {"select `x`.`Mixed Case` from B.TXT `x`", "0:2"},
        {"select `x`.* from A.TXT, B.TXT `x`", "1:0 1:1 1:2"},
    };
    for (const Case &k : cases) {
        Statement *s = Parse(k.sql);
        std::string got;
        for (uint16_t i = 0; i < s->columnCount; ++i) {
            int t = 0;
            // Finds the table's place in FROM order by walking the list up to the column's table.
            // For "select b.name, a.city from A.TXT, B.TXT" the result is "1:0 0:2". A pointer
            // that isn't in the list would give the number of tables, which no expected text
            // holds.
            for (TableDef *p = s->tables; p && p != s->columns[i].table; p = p->nextTable) ++t;
            got += (i ? " " : "") + std::to_string(t) + ":" +
                   std::to_string(s->columns[i].fieldIndex);
        }
        EXPECT_EQ(got, k.columns) << k.sql;
    }
}

TEST_F(Parser, Errors) {
    struct Case {
        const char *sql;
        // The id, a blank and the argument. A text that ends in the blank pins down the id only.
        const char *error;
    };
    // Mixed alone is not found, as the field's name is Mixed Case. Nor does x.name reach a table
    // whose alias was given as `x`, while `x`.`Mixed Case` does in the expansion test above.
    const Case cases[] = {
        {"select name from A.TXT, B.TXT", "3904 name"},
        {"select Mixed from B.TXT", "3903 Mixed"},
        {"select x.name from B.TXT `x`", "3903 x.name"},
        {"select (select name from B.TXT)", "3900 FROM"},
        {"select name", "3900 FROM"},
        {"select a.b from A.TXT", "3903 a.b"},
        {"select name from A.TXT x y", "3902 Y"},
        {"select name from A.TXT where", "3905 "},
        {"select name from A.TXT group", "3900 BY"},
        {"select name from A.TXT order by name order by name", "3804 ORDER"},
        {"select name from A.TXT where name where name", "3804 WHERE"},
        {"select name from A.TXT having qty = 1", "3975 "},
        {"select name from A.TXT where qty", "3901 "},
        {"select name from A.TXT group by name having qty = 1", "3974 "},
        {"select name from A.TXT union select name, qty from A.TXT", "3980 "},
        {"select name from A.TXT union select qty from A.TXT", "3980 "},
        {"select name from A.TXT order by 1 union select name from A.TXT", "3981 "},
        {"select name from A.TXT union select name from A.TXT order by 1 desc", "3982 "},
        {"select name from A.TXT union name from A.TXT", "3800 "},
        {"select name from A.TXT, NOSUCH.TXT", "30040 "},
    };
    for (const Case &k : cases) {
        std::string got = ErrorOf(k.sql);
        // The argument of an error raised without one is whatever was pending.
        if (std::strchr(k.error, ' ')[1] == '\0') got = got.substr(0, got.find(' ') + 1);
        EXPECT_EQ(got, k.error) << k.sql;
    }
}

// ---- clauses --------------------------------------------------------------------------

TEST_F(Parser, ClausesInAnyOrder) {
    struct Case {
        const char *sql;
        const char *where;  // text compiled for WHERE
        // Null when the statement has no such clause. EXPECT_STREQ takes two nulls as equal and a
        // null as different from any text, the empty one included.
        const char *groupBy;
        const char *orderBy;
    };
    const Case cases[] = {
        {"select name from A.TXT where qty = 3 order by name desc", "qty = 3", nullptr,
         "name desc"},
        {"select name from A.TXT order by name desc where qty = 3", "qty = 3", nullptr,
         "name desc"},
        {"select name from A.TXT group by name, city order by 1 where  qty = 3  ", "qty = 3",
         "name, city", "1"},
        {"select name from A.TXT where name = (city) order by 1", "name = (city)", nullptr, "1"},
    };
    for (const Case &k : cases) {
        Statement *s = Parse(k.sql);
        // WHERE is compared as a program, so the extra blanks in "where  qty = 3  " don't matter.
        // GROUP BY and ORDER BY are kept as text, and there the comparison also shows that the cut
        // ends right at the next clause word.
        EXPECT_EQ(BytesOf(s->whereProgram), CompiledBytes(s, k.where, EXPR_WHERE)) << k.sql;
        EXPECT_STREQ(s->groupByText, k.groupBy) << k.sql;
        EXPECT_STREQ(s->orderByText, k.orderBy) << k.sql;
        EXPECT_TRUE(s->flags & SF_OWNS_WHERE) << k.sql;
    }
    // A subquery keeps its own clauses inside the outer WHERE.
    Statement *s = Parse(
        "select name from A.TXT where name = (select name from B.TXT where code = 'x1' order by 1)"
        " order by name");
    // Were the clause words inside the parentheses taken for the outer statement's, the inner
    // WHERE and ORDER BY would be cut out of the condition, and the outer ones would then count as
    // repeated clauses.
    EXPECT_STREQ(s->orderByText, "name");
    // The subquery is reached only through the handle in the outer WHERE program. Its parent must
    // be the outer statement, and it has an ORDER BY text and a WHERE program of its own.
    Statement *sub = FirstSubquery(s->whereProgram);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->parent, s);
    EXPECT_STREQ(sub->orderByText, "1");
    EXPECT_NE(sub->whereProgram, nullptr);
}

TEST_F(Parser, PrepareTimeChecks) {
    struct Case {
        const char *sql;
        const char *error;
    };
    const Case cases[] = {
        // The GROUP BY list is checked as the grouping pass compiles it...
        {"select name from A.TXT group by name", "ok"},
        {"select name, count(*) from A.TXT group by name", "ok"},
        {"select city from A.TXT group by name", "3971 "},
        {"select name from A.TXT group by name desc desc", "3906 DESC"},
        // ... and the ORDER BY list as the sort of the whole statement does.
        {"select distinct name from A.TXT order by name", "ok"},
        {"select distinct name from A.TXT order by city", "3990 "},
        {"select name from A.TXT order by city, name asc", "ok"},
        {"select name from A.TXT order by city name", "3906 NAME"},
    };
    for (const Case &k : cases) {
        std::string got = ErrorOf(k.sql);
        // The whole answer is compared here, so a row such as "3971 " also demands an empty
        // argument.
        EXPECT_EQ(got, k.error) << k.sql;
    }
    // The grouping pass's flag is set for its check only.
    Statement *s = Parse("select name from A.TXT group by name");
    EXPECT_FALSE(s->flags & SF_GROUPING);
}

TEST_F(Parser, HavingUsesFieldsOnlyThroughGroupItems) {
    struct Case {
        const char *sql;
        const char *error;
    };
    // Every field in HAVING has to be a GROUP BY item, on either side of the comparison. In "city
    // = name" the grouped name does not make up for city, which is not grouped.
    const Case cases[] = {
        {"select name from A.TXT group by name having name = 'x'", "ok"},
        {"select name, city from A.TXT group by name, city having city = 'x'", "ok"},
        {"select name from A.TXT group by name having 'x' = name", "ok"},
        {"select name from A.TXT group by name having city = 'x'", "3974 "},
        {"select name from A.TXT group by name having city = name", "3974 "},
    };
    for (const Case &k : cases) {
        std::string got = ErrorOf(k.sql);
        // Only the id is compared: the answer is cut right after its blank, whatever argument text
        // follows.
        if (got != "ok") got = got.substr(0, got.find(' ') + 1);
        EXPECT_EQ(got, k.error) << k.sql;
    }
}

TEST_F(Parser, OuterJoinedTables) {
    struct Case {
        const char *where;
        bool outerA, outerB;
    };
    // The flag goes to the table on the side away from the star: the right one for *= and the left
    // one for =*. It follows the operator and not the FROM order, so "b.name *= a.name" marks A. A
    // constant on the other side names no table, and none is marked.
    const Case cases[] = {
        {"a.name *= b.name", false, true},
        {"a.name =* b.name", true, false},
        {"b.name *= a.name", true, false},
        {"a.name = b.name", false, false},
        {"a.name *= 'x'", false, false},
    };
    for (const Case &k : cases) {
        Statement *s = Parse(std::string("select a.name from A.TXT a, B.TXT b where ") + k.where);
        EXPECT_EQ((s->tables->flags & TF_OUTER) != 0, k.outerA) << k.where;
        EXPECT_EQ((s->tables->nextTable->flags & TF_OUTER) != 0, k.outerB) << k.where;
    }
    // One table: no outer join.
    Statement *s = Parse("select name from A.TXT where name *= 'x'");
    EXPECT_FALSE(s->tables->flags & TF_OUTER);
}

// ---- UNION chains -------------------------------------------------------------------------

TEST_F(Parser, UnionChains) {
    struct Case {
        const char *sql;
        StatementFlags headFlags;  // union flags of the first statement
        int members;
    };
    // One plain UNION anywhere in the chain decides the first statement's flag: "union all ...
    // union" gives SF_UNION. SF_UNION_ALL stays only when all links are UNION ALL.
    const Case cases[] = {
        {"select name from A.TXT union select name from B.TXT", SF_UNION, 2},
        {"select name from A.TXT union all select name from B.TXT", SF_UNION_ALL, 2},
        {"select name from A.TXT union all select name from B.TXT union select name from A.TXT",
         SF_UNION, 3},
        {"select name from A.TXT UNION ALL select name from B.TXT union all select city from "
         "A.TXT order by 1",
         SF_UNION_ALL, 3},
    };
    for (const Case &k : cases) {
        Statement *s = Parse(k.sql);
        // The mask keeps both flags, so a head that carries the two of them at once fails too.
        EXPECT_EQ(s->flags & (SF_UNION | SF_UNION_ALL), k.headFlags) << k.sql;
        int n = 0;
        Statement *prev = nullptr;
        for (Statement *m = s; m; m = m->nextMember, ++n) {
            // The members form a two-way chain: parent leads back to the previous member and is
            // null for the first.
            EXPECT_EQ(m->parent, prev) << k.sql;
            if (m != s) {
                // The ORDER BY is written after the last member but orders the whole union, so its
                // text must be with the first statement and with no other.
                EXPECT_EQ(m->orderByText, nullptr) << k.sql;
            }
            prev = m;
        }
        EXPECT_EQ(n, k.members) << k.sql;
    }
    Statement *s = Parse("select name from A.TXT union select name from B.TXT order by 1");
    EXPECT_STREQ(s->orderByText, "1");
    Statement *m = s->nextMember;
    EXPECT_TRUE(m->flags & SF_UNION);
    // WHERE of a member stays with the member.
    s = Parse("select name from A.TXT where qty = 3 union select name from B.TXT where code = 'x1' "
              "order by 1");
    // Each condition must have stayed with its own member, while the ORDER BY behind the second
    // one went to the first statement.
    EXPECT_NE(s->whereProgram, nullptr);
    EXPECT_NE(s->nextMember->whereProgram, nullptr);
    EXPECT_STREQ(s->orderByText, "1");
}

// Conditions are compiled in the order they are written, so that bind
// parameters are numbered in that order across a UNION chain.
TEST_F(Parser, ConditionsCompileInTextOrder) {
    struct Case {
        const char *sql;
        const char *params;  // the parameters' types: a number for QTY, a text for CODE
    };
    // In the last row QTY exists in A.TXT only, so the WHERE after ORDER BY is the first
    // statement's. It is read after the member's condition on CODE, which makes the order C, N
    // even though its statement comes first in the chain.
    const Case cases[] = {
        {"select name from A.TXT where qty = ? union select name from B.TXT where code = ?", "NC"},
        {"select name from A.TXT where qty = ? union select name from B.TXT where code = ? "
         "union all select name from A.TXT where qty = ?",
         "NCN"},
        {"select name from A.TXT union select name from B.TXT where code = ? order by 1 "
         "where qty = ?",
         "CN"},
    };
    for (const Case &k : cases) {
        Statement *s = Parse(k.sql);
        EXPECT_EQ(ParamTypes(s), k.params) << k.sql;
    }
}

TEST_F(Parser, UnionMembersShareTheirParameters) {
    Statement *s = Parse("select name from A.TXT union select name from B.TXT");
    // The members must point at one and the same array, not at equal copies, and agree on its
    // count, so that a parameter number means the same in all of them.
    EXPECT_EQ(s->params, s->nextMember->params);
    EXPECT_EQ(s->paramCount, s->nextMember->paramCount);
}

// ---- ending ---------------------------------------------------------------------------------

TEST_F(Parser, FailuresAndEndingFreeEverything) {
    // Each of these builds part of a statement (tables, columns, members)
    // before it fails; the teardown checks pools, blocks and files.
    const char *const failing[] = {
        "select name from A.TXT, B.TXT, W.TXT",
        "select name from A.TXT union select name from B.TXT union select name, code from B.TXT",
        "select name from A.TXT union select name from B.TXT order by name",
        "select qty = 1, nosuch from A.TXT",
        "select name from A.TXT where qty = 1 where qty = 2",
        "select name from A.TXT group by name having city = 1",
    };
    // Parse records nothing when it raises, so any table, column or member still allocated after
    // one of these shows up in the counts of TearDown.
    for (const char *sql : failing) EXPECT_NE(ErrorOf(sql), "ok") << sql;
    Statement *s =
        Parse("select * from A.TXT, B.TXT union all select *, city, city, city from A.TXT");
    // The first statement has three columns from each file. The second reaches the same 6 with
    // three from the star and city three times, and the types agree column by column: QTY meets
    // QTY, and the rest is text.
    EXPECT_EQ(s->columnCount, 6);
}

// Every allocation of the parse failing in turn: each failure is a memory
// message, and the half-built statement (members, tables, columns, clause
// texts) is ended with it.
TEST_F(Parser, MemoryFailuresAtEveryStep) {
    OpenRowStore(&connection_);  // the connection's part exists beforehand
    // Built to pass through much of the parser: two tables on each side of a UNION, a star,
    // computed columns, WHERE, GROUP BY, HAVING and ORDER BY. Both lists have five columns, as b.*
    // stands for three.
    const std::string sql =
        "select a.name, b.*, count(*) from A.TXT a, B.TXT b where qty = 3 "
        "group by a.name, b.name, b.code, b.`Mixed Case` having a.name = 'x' "
        "union all select city, a.name, code, `Mixed Case`, qty + 1 from A.TXT a, B.TXT b "
        "order by 1";
    // Counted anew, because the connection's pool and its row store exist by now and SetUp's
    // numbers no longer fit.
    const size_t pools = PoolLiveCount();
    const size_t blocks = PoolLiveBlocks();
    const uint16_t files = OpenFileCount();
    bool parsed = false;
    // Each round lets one more allocation through before the failure, so every allocation of the
    // parse is the failing one once. The loop ends with the first parse that needs no more than n;
    // the upper bound ends it if that never happens, and the last expectation then fails.
    for (long n = 0; n < 10000 && !parsed; ++n) {
        PoolFailAfter(n);
        try {
            Statement *s = Parse(sql);
            // Failing is switched off at once, here and in the handler, so that the checks and the
            // teardown can allocate.
            PoolFailAfter(-1);
            parsed = true;
            EXPECT_EQ(s->columnCount, 5);
        } catch (const DriverError &e) {
            PoolFailAfter(-1);
            EXPECT_TRUE(e.id() == MSG_NO_MEMORY || e.id() == MSG_SYS_NO_MEMORY)
                << n << ": " << e.id();
            // Compared after every single failure, so a leak is reported with the n that caused
            // it.
            EXPECT_EQ(PoolLiveCount(), pools) << n;
            EXPECT_EQ(PoolLiveBlocks(), blocks) << n;
            EXPECT_EQ(OpenFileCount(), files) << n;
        }
    }
    PoolFailAfter(-1);
    EXPECT_TRUE(parsed);
}

// ---- reconciliation ------------------------------------------------------------------------

// Two or three hand-made statements of one column each.
class Reconcile : public ::testing::Test {
protected:
    struct Member {
        Statement s{};
        ResultColumn col{};
        TableDef table{};  // a statement's tables are its own
    };
    void SetUp() override {
        pools_ = PoolLiveCount();
        handles_ = LiveHandleCount();
    }
    void TearDown() override {
        Clear();
        EXPECT_EQ(PoolLiveCount(), pools_);
        EXPECT_EQ(LiveHandleCount(), handles_);
        ClearPendingError();
    }
    // Ends the members made so far.
    void Clear() {
        for (Member &m : members_) {
            ReleaseStatementHandles(&m.s);
            PoolDestroy(m.s.pool);
        }
        members_.clear();
    }
    // A member with a plain field column (program null) or a computed one.
    Statement *Add(char type, uint16_t width, bool computed, uint8_t decimals = 0) {
        Member &m = members_.emplace_back();
        m.s.pool = PoolCreate();
        m.s.columnCount = 1;
        m.s.columns = &m.col;
        m.col.type = type;
        m.col.width = width;
        m.col.decimals = decimals;
        m.col.table = &m.table;
        m.col.fieldIndex = 2;
        if (computed) {
            auto *code = static_cast<uint8_t *>(PoolAlloc(m.s.pool, 4));
            code[0] = OP_STR_CONST;
            code[1] = 'v';
            code[2] = 0;
            code[3] = OP_END;
            m.col.program = AsProgram(code);
        }
        if (members_.size() > 1) members_[members_.size() - 2].s.nextMember = &m.s;
        return &m.s;
    }
    // The reconciliation as the parser runs it: from the end of the chain.
    void Run() {
        for (size_t i = members_.size() - 1; i-- > 0;) ReconcileUnionColumns(&members_[i].s);
    }
    ResultColumn &Col(size_t i) { return members_[i].col; }
    std::string Code(size_t i) {
        const ExprProgram *p = Col(i).program;
        if (!p) return "plain";
        const uint8_t *c = CodeOf(p);
        std::string out;
        for (const uint8_t *at = c; *at != OP_END; at = NextInstruction(at)) {
            if (*at == OP_FIELD) out += "field" + std::to_string(ReadWord(at + 5)) + " ";
            else if (*at == OP_STR_CONST)
                out += "'" + std::string(reinterpret_cast<const char *>(at + 1)) + "' ";
            else if (*at == OP_CONCAT) out += "+ ";
            else out += "? ";
        }
        return out + "end";
    }

    std::vector<Member> members_ = [] {
        std::vector<Member> v;
        v.reserve(4);  // the statements point at each other
        return v;
    }();
    size_t pools_ = 0, handles_ = 0;
};

TEST_F(Reconcile, CharacterColumnsArePaddedToTheWidest) {
    Add('C', 10, false);
    Add('C', 15, false);
    Run();
    // The narrower column gets 15 - 10 = 5 blanks joined on. The widest one needs no change and
    // stays a plain field.
    EXPECT_EQ(Code(0), "field2 '     ' + end");
    EXPECT_EQ(Col(0).width, 15);
    EXPECT_EQ(Code(1), "plain");
    EXPECT_EQ(Col(1).width, 15);
}

TEST_F(Reconcile, ThreeMembersTakeTheWidestWidth) {
    Add('C', 10, false);
    Add('C', 20, false);
    // Run takes the second member first: 20 against 15 adds 5 blanks to the computed column. Then
    // the first member, 10 against 20, gets 10 blanks. The middle one already has the final width
    // and stays plain.
    Add('C', 15, true);
    Run();
    EXPECT_EQ(Col(0).width, 20);
    EXPECT_EQ(Col(1).width, 20);
    EXPECT_EQ(Col(2).width, 20);
    EXPECT_EQ(Code(0), "field2 '          ' + end");
    EXPECT_EQ(Code(1), "plain");
    EXPECT_EQ(Code(2), "'v' '     ' + end");  // a computed column grows its program
}

TEST_F(Reconcile, NumericColumns) {
    struct Case {
        uint16_t w0;
        bool c0;
        uint16_t w1;
        bool c1;
        uint16_t width0, width1;
        const char *code0, *code1;
    };
    // Numbers are never padded. Two plain fields take the larger width, and both become programs
    // if the widths differ. A plain field next to a computed column takes the computed width even
    // when that is smaller, 8 and 5 giving 5. Two computed columns take the larger width and keep
    // their programs.
    const Case cases[] = {
        {8, false, 12, false, 12, 12, "field2 end", "field2 end"},
        {12, false, 8, false, 12, 12, "field2 end", "field2 end"},
        {8, false, 8, false, 8, 8, "plain", "plain"},
        {8, false, 5, true, 5, 5, "field2 end", "'v' end"},
        {5, true, 8, false, 5, 5, "'v' end", "field2 end"},
        {5, true, 9, true, 9, 9, "'v' end", "'v' end"},
    };
    for (const Case &k : cases) {
        // Each row starts with an empty chain; the members of the last row are left for TearDown.
        Clear();
        Add('N', k.w0, k.c0);
        Add('N', k.w1, k.c1);
        Run();
        EXPECT_EQ(Col(0).width, k.width0) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Col(1).width, k.width1) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Code(0), k.code0) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Code(1), k.code1) << k.w0 << "/" << k.w1;
    }
    Clear();
    // Other decimals alone make the columns computed.
    Add('N', 8, false, 2);
    Add('N', 8, false, 0);
    Run();
    EXPECT_EQ(Code(0), "field2 end");
    EXPECT_EQ(Col(0).decimals, 2);
}

TEST_F(Reconcile, TypesMustAgree) {
    struct Case {
        char a, b;
        bool ok;
    };
    const Case cases[] = {
        {'C', 'N', false}, {'N', 'D', false}, {'L', 'C', false},
        {'D', 'D', true},  {'L', 'L', true},  {'F', 'N', true},
    };
    for (const Case &k : cases) {
        Clear();
        Add(k.a, 8, false);
        // The two dates get widths 8 and 12, so the row also shows that different widths alone are
        // no disagreement.
        Add(k.b, k.a == 'D' ? 12 : 8, false);
        bool raised = false;
        try {
            Run();
        } catch (const DriverError &e) {
            raised = true;
            EXPECT_EQ(e.id(), MSG_UNION_COLUMNS);
        }
        // One comparison catches both a missing raise and one too many. F beside N is accepted, as
        // both are numeric, while the other mixed pairs are refused.
        EXPECT_EQ(raised, !k.ok) << k.a << k.b;
    }
}

}  // namespace
