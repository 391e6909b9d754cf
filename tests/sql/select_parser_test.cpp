// The SELECT parser on its own: select-list classification and * expansion,
// clause cutting in any order, UNION chains, outer-joined tables, the HAVING
// field check, the prepare-time checks and the ending of what was built.
//
// The routines of the layers above the parser are replaced through its call
// table by a small stand-in compiler that understands just enough: a name
// (optionally qualified), a number or a quoted text, optionally compared
// with =, *= or =* to another such operand. Its programs are real programs
// of those instructions, so the parser's walks over them are the real ones.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../storage/table_fixture.h"
#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/lexer.h"
#include "sql/select_calls.h"
#include "sql/select_parser.h"
#include "sql/union_columns.h"
#include "storage/row_store.h"

namespace {

using namespace vx;
using vx::testing::ScratchDir;

// ---- the stand-ins ------------------------------------------------------------

struct Compiled {
    std::string text;
    uint16_t flags;
};
std::vector<Compiled> g_compiled;
std::vector<uint16_t> g_checkFlags;  // statement flags at each prepare-time check
std::map<uint32_t, TableDef *> g_tables;

uint32_t FakeTableHandle(TableDef *table, Statement *) {
    for (const auto &[handle, t] : g_tables)
        if (t == table) return handle;
    const uint32_t handle = static_cast<uint32_t>(g_tables.size() + 1);
    g_tables[handle] = table;
    return handle;
}
TableDef *FakeTableFromHandle(uint32_t handle) {
    auto it = g_tables.find(handle);
    return it == g_tables.end() ? nullptr : it->second;
}
Statement *FakeStatementFromHandle(uint32_t) { return nullptr; }
void FakeRelease(Statement *) {}

const uint8_t *FakeNext(const uint8_t *at) {
    switch (*at) {
    case OP_FIELD: return at + kFieldInstrSize;
    case OP_NUM_CONST: return at + kDoubleInstrSize;
    case OP_STR_CONST: return at + 2 + std::strlen(reinterpret_cast<const char *>(at + 1));
    default: return at + 1;
    }
}
size_t FakeLength(const uint8_t *code) {
    const uint8_t *at = code;
    while (*at != OP_END) at = FakeNext(at);
    return static_cast<size_t>(at - code) + 1;
}
StackEffect FakeEffect(const uint8_t *at) {
    switch (*at) {
    case OP_FIELD:
    case OP_NUM_CONST:
    case OP_STR_CONST: return {0, 1};
    case OP_EQ:
    case OP_CONCAT: return {2, 1};
    default: return {0, 0};
    }
}

// One operand: writes its instruction, gives its type and width.
void FakeOperand(const char *&p, Statement *s, std::vector<uint8_t> &code, char &type,
                 uint16_t &width) {
    char token[kTokenBufferSize];
    ReadToken(token, p, TOKEN_STATEMENT);
    if (IsDigitChar(static_cast<unsigned char>(token[0]))) {
        code.push_back(OP_NUM_CONST);
        uint8_t d[8];
        WriteDouble(d, std::atof(token));
        code.insert(code.end(), d, d + 8);
        type = 'N';
        width = 8;
        return;
    }
    if (token[0] == '\'') {
        code.push_back(OP_STR_CONST);
        const size_t n = std::strlen(token) - 2;
        code.insert(code.end(), token + 1, token + 1 + n);
        code.push_back(0);
        type = 'C';
        width = static_cast<uint16_t>(n);
        return;
    }
    std::string qualifier, name = token;
    const char *save = p;
    ReadToken(token, p, TOKEN_STATEMENT);
    if (std::strcmp(token, ".") == 0) {
        qualifier = name;
        ReadToken(token, p, TOKEN_STATEMENT);
        name = token;
    } else {
        p = save;
    }
    for (TableDef *t = s->tables; t; t = t->nextTable) {
        if (!qualifier.empty() && !(t->alias && qualifier == t->alias)) continue;
        for (uint16_t k = 0; k < t->fieldCount; ++k) {
            if (name != t->fields[k].name) continue;
            code.push_back(OP_FIELD);
            uint8_t ref[6];
            WriteRef(ref, FakeTableHandle(t, s));
            WriteWord(ref + 4, k);
            code.insert(code.end(), ref, ref + 6);
            type = t->fields[k].type;
            width = t->fields[k].width;
            return;
        }
    }
    RaiseErrorText(MSG_EXPR_FIELD_NOT_FOUND, name.c_str());
}

uint16_t FakeCompile(uint16_t flags, const ExprGrammar &, uint16_t &width, char &type,
                     uint8_t *output, size_t outputSize, char *&cursor, Statement *s) {
    g_compiled.push_back({cursor, flags});
    const char *p = cursor;
    std::vector<uint8_t> code;
    FakeOperand(p, s, code, type, width);
    char token[kTokenBufferSize];
    const char *save = p;
    ReadToken(token, p, TOKEN_STATEMENT);
    const bool right = std::strcmp(token, "*=") == 0, left = std::strcmp(token, "=*") == 0;
    if (right || left || std::strcmp(token, "=") == 0) {
        char t2;
        uint16_t w2;
        FakeOperand(p, s, code, t2, w2);
        if (right) code.push_back(OP_OJ_RIGHT);
        if (left) code.push_back(OP_OJ_LEFT);
        code.push_back(OP_EQ);
        type = 'L';
        width = 1;
    } else {
        p = save;
    }
    code.push_back(OP_END);
    if (code.size() > outputSize) RaiseError(MSG_TOKEN_TOO_LONG);
    std::memcpy(output, code.data(), code.size());
    cursor += p - cursor;
    return static_cast<uint16_t>(code.size());
}

const ExprGrammar &FakeGrammar() {
    static const ExprGrammar grammar{};
    return grammar;
}

void FakeCheck(Statement *s) { g_checkFlags.push_back(s->flags); }

// ---- the fixture ------------------------------------------------------------------

class Parser : public ::testing::Test {
protected:
    void SetUp() override {
        SelectParserCalls calls;
        calls.compile = &FakeCompile;
        calls.grammar = &FakeGrammar;
        calls.next = &FakeNext;
        calls.programLength = &FakeLength;
        calls.stackEffect = &FakeEffect;
        calls.tableHandle = &FakeTableHandle;
        calls.tableFromHandle = &FakeTableFromHandle;
        calls.statementFromHandle = &FakeStatementFromHandle;
        calls.releaseHandles = &FakeRelease;
        calls.prepareCheck = &FakeCheck;
        saved_ = TheSelectParserCalls();
        SetSelectParserCalls(calls);
        g_compiled.clear();
        g_checkFlags.clear();
        g_tables.clear();

        dir_.Write("A.TXT", "NAME,QTY,CITY\nann,3,Rome\nbob,15,Oslo\n");
        dir_.Write("B.TXT", "NAME,CODE,Mixed Case\nann,x1,q\n");
        dir_.Write("W.TXT", "LONGNAME,K\nabcdefghijklmno,1\n");
        pools_ = PoolLiveCount();
        blocks_ = PoolLiveBlocks();
        files_ = OpenFileCount();
        connection_.pool = PoolCreate();
        connection_.flags = CF_HEADER_LINE | CF_GUESS_TYPES;
        connection_.delimiter = ',';
        connection_.scanRecords = 25;
    }
    void TearDown() override {
        for (Statement *s : made_) EndParsedStatement(s);
        CloseRowStore(&connection_);
        PoolDestroy(connection_.pool);
        EXPECT_EQ(PoolLiveCount(), pools_);
        EXPECT_EQ(PoolLiveBlocks(), blocks_);
        EXPECT_EQ(OpenFileCount(), files_);
        SetSelectParserCalls(saved_);
        ClearPendingError();
    }

    Statement *Parse(const std::string &sql) {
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
            const char *text = TheErrorTrap().pendingText;
            return std::to_string(e.id()) + " " + (text ? text : "");
        }
        return "ok";
    }

    ScratchDir dir_;
    Connection connection_{};
    std::string text_;
    std::vector<Statement *> made_;
    SelectParserCalls saved_;
    size_t pools_ = 0, blocks_ = 0;
    uint16_t files_ = 0;
};

// ---- select lists -------------------------------------------------------------------

TEST_F(Parser, SelectItemsAreClassified) {
    struct Case {
        const char *item;
        uint16_t flags;        // of the first column
        const char *compiled;  // the text handed to the compiler, or null for a plain item
    };
    const Case cases[] = {
        {"name", 0, nullptr},
        {"a.name", COL_QUALIFIED, nullptr},
        {"`A`.`NAME`", COL_QUALIFIED, nullptr},
        {"*", COL_STAR, nullptr},
        {"a.*", COL_QUALIFIED | COL_STAR, nullptr},
        {"qty = 1", COL_EXPRESSION, "qty = 1"},
        {"(name)", COL_EXPRESSION, "(name)"},
        {"'x'", COL_EXPRESSION, "'x'"},
        {"1", COL_EXPRESSION, "1"},
        {"null", COL_EXPRESSION, "null"},
        {"name qty", COL_EXPRESSION, "name qty"},
        {"a.name.x", COL_QUALIFIED | COL_EXPRESSION, "a.name.x"},
        {"   city   ", 0, nullptr},
        {"qty   =   3   ", COL_EXPRESSION, "qty   =   3"},
    };
    for (const Case &k : cases) {
        g_compiled.clear();
        const std::string sql = std::string("select ") + k.item + " , qty from A.TXT a";
        Statement *s = nullptr;
        try {
            s = Parse(sql);
        } catch (const DriverError &e) {
            // The stand-in compiler knows too little for some items; the
            // classification happened before it was called.
            ASSERT_NE(k.compiled, nullptr) << sql << " raised " << e.id();
            ASSERT_FALSE(g_compiled.empty()) << sql;
            EXPECT_EQ(g_compiled[0].text, k.compiled) << sql;
            continue;
        }
        EXPECT_EQ(s->columns[0].itemFlags, k.flags) << sql;
        if (k.compiled) {
            ASSERT_FALSE(g_compiled.empty()) << sql;
            EXPECT_EQ(g_compiled[0].text, k.compiled) << sql;
            EXPECT_EQ(g_compiled[0].flags, 0) << sql;
            EXPECT_NE(s->columns[0].program, nullptr) << sql;
        } else {
            EXPECT_TRUE(g_compiled.empty()) << sql;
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
        const char *error;
    };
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
        const char *where;  // text compiled for WHERE, or null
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
        {"select name from A.TXT where name = (x) order by 1", "name = (x)", nullptr, "1"},
        // A subquery keeps its own clauses inside the outer WHERE.
        {"select name from A.TXT where name = (select name from B.TXT where code = 1 order by 1)"
         " order by 2",
         "name = (select name from B.TXT where code = 1 order by 1)", nullptr, "2"},
    };
    for (const Case &k : cases) {
        g_compiled.clear();
        Statement *s = nullptr;
        try {
            s = Parse(k.sql);
        } catch (const DriverError &) {
            // The stand-in compiler cannot compile a subquery; the text it
            // was given is what matters.
        }
        const Compiled *where = nullptr;
        for (const Compiled &c : g_compiled)
            if (c.flags == EXPR_WHERE) where = &c;
        ASSERT_NE(where, nullptr) << k.sql;
        EXPECT_EQ(where->text, k.where) << k.sql;
        if (!s) continue;
        EXPECT_STREQ(s->groupByText, k.groupBy) << k.sql;
        EXPECT_STREQ(s->orderByText, k.orderBy) << k.sql;
        EXPECT_TRUE(s->flags & SF_OWNS_WHERE) << k.sql;
    }
}

TEST_F(Parser, PrepareTimeChecks) {
    Statement *s = Parse("select name from A.TXT group by name");
    ASSERT_EQ(g_checkFlags.size(), 2u);  // the GROUP BY list, then the whole statement
    EXPECT_TRUE(g_checkFlags[0] & SF_GROUPING);
    EXPECT_FALSE(g_checkFlags[1] & SF_GROUPING);
    EXPECT_FALSE(s->flags & SF_GROUPING);

    g_checkFlags.clear();
    Parse("select distinct name from A.TXT order by name");
    ASSERT_EQ(g_checkFlags.size(), 1u);
    EXPECT_TRUE(g_checkFlags[0] & SF_DISTINCT);
}

TEST_F(Parser, HavingUsesFieldsOnlyThroughGroupItems) {
    struct Case {
        const char *sql;
        const char *error;
    };
    const Case cases[] = {
        {"select name from A.TXT group by name having name = 'x'", "ok"},
        {"select name, city from A.TXT group by name, city having city = 'x'", "ok"},
        {"select name from A.TXT group by name having 'x' = name", "ok"},
        {"select name from A.TXT group by name having city = 'x'", "3974 "},
        {"select name from A.TXT group by name having city = name", "3974 "},
    };
    for (const Case &k : cases) {
        std::string got = ErrorOf(k.sql);
        if (got != "ok") got = got.substr(0, got.find(' ') + 1);
        EXPECT_EQ(got, k.error) << k.sql;
    }
}

TEST_F(Parser, OuterJoinedTables) {
    struct Case {
        const char *where;
        bool outerA, outerB;
    };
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
        uint16_t headFlags;  // union flags of the first statement
        int members;
    };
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
        EXPECT_EQ(s->flags & (SF_UNION | SF_UNION_ALL), k.headFlags) << k.sql;
        int n = 0;
        Statement *prev = nullptr;
        for (Statement *m = s; m; m = m->nextMember, ++n) {
            EXPECT_EQ(m->parent, prev) << k.sql;
            if (m != s) {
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
    s = Parse("select name from A.TXT where qty = 3 union select name from B.TXT where code = 1 "
              "order by 1");
    EXPECT_NE(s->whereProgram, nullptr);
    EXPECT_NE(s->nextMember->whereProgram, nullptr);
    EXPECT_STREQ(s->orderByText, "1");
}

// Conditions are compiled in the order they are written, so that bind
// parameters are numbered in that order across a UNION chain.
TEST_F(Parser, ConditionsCompileInTextOrder) {
    struct Case {
        const char *sql;
        const char *order;  // the WHERE texts as compiled, '|'-separated
    };
    const Case cases[] = {
        {"select name from A.TXT where qty = 1 union select name from B.TXT where code = 2",
         "qty = 1|code = 2"},
        {"select name from A.TXT where qty = 1 union select name from B.TXT where code = 2 "
         "union all select name from A.TXT where qty = 3",
         "qty = 1|code = 2|qty = 3"},
        {"select name from A.TXT union select name from B.TXT where code = 2 order by 1 "
         "where qty = 1",
         "code = 2|qty = 1"},
    };
    for (const Case &k : cases) {
        g_compiled.clear();
        Parse(k.sql);
        std::string order;
        for (const Compiled &c : g_compiled)
            if (c.flags == EXPR_WHERE) order += (order.empty() ? "" : "|") + c.text;
        EXPECT_EQ(order, k.order) << k.sql;
    }
}

TEST_F(Parser, UnionMembersShareTheirParameters) {
    Statement *s = Parse("select name from A.TXT union select name from B.TXT");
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
    for (const char *sql : failing) EXPECT_NE(ErrorOf(sql), "ok") << sql;
    Statement *s =
        Parse("select * from A.TXT, B.TXT union all select *, city, city, city from A.TXT");
    EXPECT_EQ(s->columnCount, 6);
}

// Every allocation of the parse failing in turn: each failure is a memory
// message, and the half-built statement (members, tables, columns, clause
// texts) is ended with it.
TEST_F(Parser, MemoryFailuresAtEveryStep) {
    OpenRowStore(&connection_);  // the connection's part exists beforehand
    const std::string sql =
        "select a.name, qty = 3, b.* from A.TXT a, B.TXT b where qty = 3 "
        "group by a.name, b.code having a.name = 'x' "
        "union all select city, qty = 1, a.name, a.name, code from A.TXT a, B.TXT b "
        "order by 1";
    const size_t pools = PoolLiveCount();
    const size_t blocks = PoolLiveBlocks();
    const uint16_t files = OpenFileCount();
    bool parsed = false;
    for (long n = 0; n < 10000 && !parsed; ++n) {
        PoolFailAfter(n);
        try {
            Statement *s = Parse(sql);
            PoolFailAfter(-1);
            parsed = true;
            EXPECT_EQ(s->columnCount, 5);
        } catch (const DriverError &e) {
            PoolFailAfter(-1);
            EXPECT_TRUE(e.id() == MSG_NO_MEMORY || e.id() == MSG_SYS_NO_MEMORY)
                << n << ": " << e.id();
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
    };
    void SetUp() override {
        SelectParserCalls calls;
        calls.programLength = &FakeLength;
        calls.tableHandle = &FakeTableHandle;
        saved_ = TheSelectParserCalls();
        SetSelectParserCalls(calls);
        g_tables.clear();
        pools_ = PoolLiveCount();
    }
    void TearDown() override {
        for (Member &m : members_) PoolDestroy(m.s.pool);
        EXPECT_EQ(PoolLiveCount(), pools_);
        SetSelectParserCalls(saved_);
        ClearPendingError();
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
        m.col.table = &table_;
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
        for (const uint8_t *at = c; *at != OP_END; at = FakeNext(at)) {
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
    TableDef table_{};
    SelectParserCalls saved_;
    size_t pools_ = 0;
};

TEST_F(Reconcile, CharacterColumnsArePaddedToTheWidest) {
    Add('C', 10, false);
    Add('C', 15, false);
    Run();
    EXPECT_EQ(Code(0), "field2 '     ' + end");
    EXPECT_EQ(Col(0).width, 15);
    EXPECT_EQ(Code(1), "plain");
    EXPECT_EQ(Col(1).width, 15);
}

TEST_F(Reconcile, ThreeMembersTakeTheWidestWidth) {
    Add('C', 10, false);
    Add('C', 20, false);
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
    const Case cases[] = {
        {8, false, 12, false, 12, 12, "field2 end", "field2 end"},
        {12, false, 8, false, 12, 12, "field2 end", "field2 end"},
        {8, false, 8, false, 8, 8, "plain", "plain"},
        {8, false, 5, true, 5, 5, "field2 end", "'v' end"},
        {5, true, 8, false, 5, 5, "'v' end", "field2 end"},
        {5, true, 9, true, 9, 9, "'v' end", "'v' end"},
    };
    for (const Case &k : cases) {
        members_.clear();
        Add('N', k.w0, k.c0);
        Add('N', k.w1, k.c1);
        Run();
        EXPECT_EQ(Col(0).width, k.width0) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Col(1).width, k.width1) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Code(0), k.code0) << k.w0 << "/" << k.w1;
        EXPECT_EQ(Code(1), k.code1) << k.w0 << "/" << k.w1;
        for (Member &m : members_) PoolDestroy(m.s.pool);
    }
    members_.clear();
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
        for (Member &m : members_) PoolDestroy(m.s.pool);
        members_.clear();
        Add(k.a, 8, false);
        Add(k.b, k.a == 'D' ? 12 : 8, false);
        bool raised = false;
        try {
            Run();
        } catch (const DriverError &e) {
            raised = true;
            EXPECT_EQ(e.id(), MSG_UNION_COLUMNS);
        }
        EXPECT_EQ(raised, !k.ok) << k.a << k.b;
    }
}

}  // namespace
