// Result building over statements: key compilation, the prepare-time checks,
// and sorted, distinct results built from tables held in memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/build_result.h"
#include "exec/group.h"
#include "exec/group_file.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "exec/union_result.h"
#include "expr/compiler.h"
#include "expr/convert.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "expr/subquery_hooks.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "platform/host_hooks.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/row_store.h"
#include "storage/sort_scratch_dir.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// ---- tables held in memory ------------------------------------------------------------

// Record r of a table lies at offset r * kStride, and every record after the
// first gFar bytes further (beyond 4 GiB for the wide layout).
constexpr uint32_t kStride = 10;
uint64_t gFar = 0;
uint64_t OffsetOfRow(uint32_t row) { return uint64_t{row} * kStride + (row > 0 ? gFar : 0); }
uint32_t RowAt(uint64_t offset) { return offset == 0 ? 0 : static_cast<uint32_t>((offset - gFar) / kStride); }

// Stands in for a table file: rows[r][f] is the text of field f in record r. The services below
// find it by the address of its TableDef.
struct MemoryTable {
    TableDef *table;
    std::vector<std::vector<std::string>> rows;
    int reads = 0;  // records read (scan and re-read)
};

// The position services are plain functions that get only a TableDef, so the way from there to the
// rows leads through this list. It does not own the tables; TearDown empties it.
std::vector<MemoryTable *> &Tables() {
    static std::vector<MemoryTable *> tables;
    return tables;
}

MemoryTable &Find(TableDef &t) {
    for (MemoryTable *m : Tables())
        if (m->table == &t) return *m;
    throw std::runtime_error("unknown table");
}

void Load(MemoryTable &m, uint32_t row) {
    TableDef &t = *m.table;
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        std::string v = m.rows[row][f];
        std::strncpy(t.fields[f].value, v.c_str(), t.fields[f].bufferSize - 1);
        t.fields[f].value[t.fields[f].bufferSize - 1] = 0;
    }
    t.currentPos = static_cast<int64_t>(OffsetOfRow(row));
    ++m.reads;
}

uint64_t MemoryReadRecord(TableDef &t, uint64_t offset) {
    MemoryTable &m = Find(t);
    uint32_t row = RowAt(offset);
    if (row >= m.rows.size()) return 0;
    Load(m, row);
    return OffsetOfRow(row + 1);
}

bool MemoryNextRecord(TableDef &t) {
    MemoryTable &m = Find(t);
    uint32_t row = RowAt(t.nextPos);
    if (row >= m.rows.size()) return true;
    Load(m, row);
    t.nextPos = OffsetOfRow(row + 1);
    return false;
}

// Row-store entries of the statements under test, in memory.
std::map<const Statement *, std::vector<int32_t>> &Entries() {
    static std::map<const Statement *, std::vector<int32_t>> entries;
    return entries;
}
int32_t *MemoryEntryAddress(Statement &s, uint32_t index, bool) {
    std::vector<int32_t> &v = Entries()[&s];
    // Grows well past the index asked for, with zeros as the new entries. Growing can move the
    // vector, so an address returned earlier must not be kept across calls.
    if (index >= v.size()) v.resize(index + 1024, 0);
    return &v[index];
}

struct FieldShape {
    const char *name;
    char type;
    uint16_t width;
};

// A statement over one or two tables held in memory, with its own
// temporary directory for scratch files.
class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool_ = PoolCreate();
        s_ = PoolNew<Statement>(pool_);
        s_->pool = pool_;
        s_->state = STMT_PREPARED;
        s_->flags = SF_EXECUTE;
        // -1 means that the number of rows is not known yet; 0 would be taken as a result known to
        // be empty.
        s_->rowCount = -1;
        // The services are global. The originals are kept here and put back by TearDown, so that
        // other tests do not read through the memory tables.
        savedServices_ = ThePositionServices();
        ThePositionServices().readRecord = MemoryReadRecord;
        ThePositionServices().nextRecord = MemoryNextRecord;
        ThePositionServices().entryAddress = MemoryEntryAddress;
        // The map is keyed by address, and a new statement may lie where one of an earlier test
        // lay.
        Entries().clear();
        scratch_ = std::make_unique<vxtest::ScratchDirectory>("buildtest_");
        // These cases follow rows read back from their records, counted by
        // the memory tables; carried values are checked through the driver
        // (tests/blackbox/carried_values_test.cpp).
        Settings().carryValues = false;
    }
    // Runs after a failed test too. It first undoes the global switches a test may have set, then
    // checks the scratch directory, and only then frees the statements.
    void TearDown() override {
        ThePositionServices() = savedServices_;
        SetSortMemoryLimit(0);
        SetAbortPoll(nullptr, nullptr);
        ResetFileCalls();
        Settings().localeCollation = false;
        Settings().carryValues = true;
        EXPECT_TRUE(ScratchFiles().empty());
        Tables().clear();
        // The statements lie in the pool, so their handles must be released before it is
        // destroyed. The members go first, while the list that starts at s_ can still be followed.
        for (Statement *m = s_->nextMember; m; m = m->nextMember) ReleaseStatementHandles(m);
        ReleaseStatementHandles(s_);
        PoolDestroy(pool_);
        scratch_.reset();
        ClearPendingError();
    }

    MemoryTable &AddTable(const char *path, std::vector<FieldShape> fields) {
        return AddTableTo(*s_, path, std::move(fields));
    }
    // Builds a table definition by hand, with no file behind it, and appends it to the statement's
    // doubly linked list. The tables of a join therefore stand in the order in which they were
    // added.
    MemoryTable &AddTableTo(Statement &st, const char *path, std::vector<FieldShape> fields) {
        auto *t = PoolNew<TableDef>(pool_);
        t->path = PoolCopyText(pool_, path);
        t->fieldCount = static_cast<uint16_t>(fields.size());
        t->fields = PoolNew<FieldDef>(pool_, t->fieldCount);
        t->currentPos = POS_BEFORE_FIRST;
        for (size_t i = 0; i < fields.size(); ++i) {
            FieldDef &f = t->fields[i];
            f.type = fields[i].type;
            f.width = fields[i].width;
            std::strcpy(f.name, fields[i].name);
            // One byte more than the width, for the terminating zero.
            f.bufferSize = static_cast<uint16_t>(f.width + 1);
            f.value = static_cast<char *>(PoolAllocZero(pool_, f.bufferSize));
        }
        if (!st.tables) {
            st.tables = t;
        } else {
            TableDef *last = st.tables;
            while (last->nextTable) last = last->nextTable;
            last->nextTable = t;
            t->prevTable = last;
        }
        ++st.tableCount;
        // Held by pointer, so that the references given to the tests and the addresses in Tables()
        // stay good when the vector grows.
        memory_.push_back(std::make_unique<MemoryTable>());
        memory_.back()->table = t;
        Tables().push_back(memory_.back().get());
        return *memory_.back();
    }

    // Result columns: plain fields of the first table, or an expression.
    void AddFieldColumn(uint16_t field, TableDef *table = nullptr, Statement *st = nullptr) {
        ResultColumn &c = NewColumn(st ? *st : *s_);
        // Without a table the column belongs to the first table of its statement, which must
        // therefore have been added before.
        c.table = table ? table : (st ? st : s_)->tables;
        c.fieldIndex = field;
        c.type = c.table->fields[field].type;
        c.width = c.table->fields[field].width;
    }
    void AddExpressionColumn(const char *text) {
        ResultColumn &c = NewColumn(*s_);
        // The compiler takes a modifiable cursor and moves it along the text, so it works on a
        // copy.
        std::vector<char> copy(text, text + std::strlen(text) + 1);
        char *cursor = copy.data();
        uint8_t code[512];
        uint16_t width = 0;
        char type = 0;
        // Compiling against s_ does more than return code: an aggregate such as SUM(B) is also
        // entered in the statement's aggregates, which the grouping tests count on. Width and type
        // come back through the references.
        uint16_t n = CompileExpression(0, TheExprGrammar(), width, type, code, sizeof code, cursor, s_);
        // The code is copied from the local buffer to the pool, where it lives as long as the
        // statement.
        c.program = AsProgram(static_cast<uint8_t *>(PoolAlloc(pool_, n)));
        std::memcpy(c.program, code, n);
        c.itemFlags = COL_EXPRESSION;
        c.type = type;
        c.width = width;
    }
    // Makes room for one column more. The array may move, so a ResultColumn reference is good only
    // until the next call.
    ResultColumn &NewColumn(Statement &st) {
        void *block = st.columns;
        uint32_t size = sizeof(ResultColumn) * (st.columnCount + 1u);
        if (!block) {
            block = PoolAllocZero(pool_, size);
        } else {
            EXPECT_TRUE(PoolResize(pool_, &block, size));
        }
        st.columns = static_cast<ResultColumn *>(block);
        ResultColumn &c = st.columns[st.columnCount++];
        // The block may hold the columns of an earlier case when a test has set columnCount back
        // to 0, so the new one is cleared.
        c = ResultColumn{};
        return c;
    }

    void SetOrderBy(const char *text) { s_->orderByText = PoolCopyText(pool_, text); }
    void SetGroupBy(const char *text) { s_->groupByText = PoolCopyText(pool_, text); }

    // The raised message id of `f`, or 0.
    template <class F>
    static uint16_t RaisedBy(F f) {
        // Catching the exception does not clear the trap: the pending text can still be looked at
        // afterwards, and stays until it is cleared or replaced.
        try {
            f();
        } catch (const DriverError &e) {
            return e.id();
        }
        return 0;
    }

    // Field `field` of table `t` for result rows 1..rowCount, positioned one
    // after the other.
    std::vector<std::string> Column(MemoryTable &m, uint16_t field) {
        std::vector<std::string> values;
        // Positioning loads the record into the field buffers, so the value is read from there.
        // The loop ends at the first row number for which PositionRow returns 0.
        for (uint32_t r = 1; PositionRow(*s_, r, false); ++r) values.push_back(m.table->fields[field].value);
        return values;
    }
    // Like Column, but gives the file position of each row, which tells apart rows with equal
    // values.
    std::vector<int32_t> Positions(MemoryTable &m) {
        std::vector<int32_t> pos;
        for (uint32_t r = 1; PositionRow(*s_, r, false); ++r) pos.push_back(m.table->currentPos);
        return pos;
    }

    Pool *pool_ = nullptr;
    Statement *s_ = nullptr;
    std::vector<std::unique_ptr<MemoryTable>> memory_;
    std::unique_ptr<vxtest::ScratchDirectory> scratch_;
    PositionServices savedServices_{};
    std::vector<std::string> ScratchFiles() const { return scratch_->ScratchFiles(); }
};

// ---- key layout -----------------------------------------------------------------------

TEST_F(BuildTest, KeyLayoutFollowsTheKeyList) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}, {"D", 'D', 8}});
    AddFieldColumn(0);
    AddFieldColumn(1);
    struct Descriptor {
        uint16_t offset, length;
        bool descending;
    };
    struct Case {
        const char *orderBy;
        bool distinct;
        uint16_t recordLength;
        std::vector<Descriptor> descriptors;
    };
    const Case cases[] = {
        // A character key keeps its NUL: width 10 gives 11 bytes.
        {"A", false, 15, {{0, 11, false}, {11, 4, false}}},
        {"A ASC", false, 15, {{0, 11, false}, {11, 4, false}}},
        // The tail takes the direction of the first key.
        {"B DESC, A", false, 23, {{0, 8, true}, {8, 11, false}, {19, 4, true}}},
        {"A, B DESC", false, 23, {{0, 11, false}, {11, 8, true}, {19, 4, false}}},
        {"D", false, 12, {{0, 8, false}, {8, 4, false}}},
        // Column numbers name result columns.
        {"2 desc", false, 12, {{0, 8, true}, {8, 4, true}}},
        // DISTINCT: one descriptor over all result columns after the keys.
        {"B", true, 31, {{0, 8, false}, {8, 19, false}, {27, 4, false}}},
        {nullptr, true, 23, {{0, 19, false}, {19, 4, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy ? c.orderBy : "(none)");
        SortKeys keys;
        s_->flags = c.distinct ? SF_DISTINCT : StatementFlags();
        CompileSortKeys(*s_, c.orderBy, c.distinct ? SORT_DISTINCT : SORT_ORDER, -1, keys, false);
        EXPECT_EQ(keys.recordLength, c.recordLength);
        ASSERT_EQ(keys.descriptorCount, c.descriptors.size());
        for (size_t i = 0; i < c.descriptors.size(); ++i) {
            EXPECT_EQ(keys.descriptors[i].offset, c.descriptors[i].offset) << i;
            EXPECT_EQ(keys.descriptors[i].length, c.descriptors[i].length) << i;
            EXPECT_EQ(keys.descriptors[i].descending, c.descriptors[i].descending) << i;
        }
        // The program ends every key part with OP_KEY_PART and its end offset.
        const uint8_t *p = keys.program;
        for (uint16_t i = 0; i < keys.itemCount; ++i) {
            const KeyItem &item = keys.items[i];
            const uint8_t *part = keys.program + item.codeOffset + item.codeLength;
            EXPECT_EQ(part[0], OP_KEY_PART);
            EXPECT_EQ(ReadWord(part + 1), item.keyOffset + item.keyLength);
            p = part + 3;
        }
        EXPECT_EQ(*p, OP_END);
    }
}

TEST_F(BuildTest, CharacterKeysCollateUnderALocaleLanguage) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    AddFieldColumn(0);
    for (bool locale : {false, true}) {
        Settings().localeCollation = locale;
        SortKeys keys;
        CompileSortKeys(*s_, "A, B", SORT_ORDER, -1, keys, false);
        EXPECT_EQ(keys.descriptors[0].compare, locale ? KEY_COLLATE : KEY_BYTES);
        EXPECT_EQ(keys.descriptors[1].compare, KEY_BYTES);  // numbers never collate
        EXPECT_EQ(keys.descriptors[2].compare, KEY_BYTES);  // nor does the tail
    }
}

TEST_F(BuildTest, KeyListErrors) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}, {"W", 'C', 600}});
    AddFieldColumn(0);
    auto repeat = [](const char *key, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? ", " : "") + std::string(key);
        return text;
    };
    struct Case {
        std::string orderBy;
        uint16_t id;
        const char *argument;  // expected argument text, or null for none checked
    };
    const std::vector<Case> cases = {
        {"A B", MSG_ORDER_BY_SYNTAX, "B"},
        {"A DESC B", MSG_ORDER_BY_SYNTAX, "B"},
        {"A ASC DESC", MSG_ORDER_BY_SYNTAX, "DESC"},
        {"A; B", MSG_ORDER_BY_SYNTAX, ";"},
        {repeat("B", 64), MSG_SORT_STACK_OVERFLOW, nullptr},
        {repeat("B", 63), 0, nullptr},
        // Four texts of 512 characters and their NULs pass 2004 bytes.
        {repeat("W", 4), MSG_SORT_STACK_OVERFLOW, nullptr},
        {repeat("W", 3), 0, nullptr},
        // The key program buffer runs out before 63 long expressions fit.
        {repeat("A + A + A + A + A + A + A + A + A + A + A + A + A + A + A + A", 30), MSG_STRING_TOO_LONG,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy.substr(0, 40));
        ClearPendingError();
        SortKeys keys;
        uint16_t id = RaisedBy([&] { CompileSortKeys(*s_, c.orderBy.c_str(), SORT_ORDER, -1, keys, false); });
        EXPECT_EQ(id, c.id);
        if (c.argument) {
            ASSERT_NE(TheErrorTrap().pendingText, nullptr);
            EXPECT_STREQ(TheErrorTrap().pendingText, c.argument);
        }
    }
}

TEST_F(BuildTest, DistinctAndUnionKeepRoomForTheirDescriptorsBeyondSixtyThreeKeys) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    AddFieldColumn(1);
    std::string keys63;
    for (int i = 0; i < 63; ++i) keys63 += (i ? ", " : "") + std::string("B");
    struct Case {
        SortPurpose purpose;
        uint16_t descriptors;  // 63 keys, the mode part, the tail
    };
    const Case cases[] = {{SORT_ORDER, 64}, {SORT_DISTINCT, 65}, {SORT_UNION, 67}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.purpose);
        SortKeys keys;
        CompileSortKeys(*s_, keys63.c_str(), c.purpose, -1, keys, false);
        EXPECT_EQ(keys.descriptorCount, c.descriptors);
        ExternalSort sort(keys.recordLength, keys.descriptors, keys.descriptorCount, 10);
    }
}

// Subquery statements made by a stand-in parser, with their handles.
struct SubqueryLog {
    std::vector<Statement *> made;
};
// The parse hook is a plain function without a context, so the statements it makes are noted in
// this one log.
SubqueryLog &TheSubqueryLog() {
    static SubqueryLog log;
    return log;
}
// Ignores the text and returns an empty statement. Each one gets a pool of its own, so that it can
// be ended without touching the enclosing statement.
Statement *StandInSubqueryParser(char *, Statement *enclosing) {
    Pool *pool = PoolCreate();
    auto *sub = PoolNew<Statement>(pool);
    sub->pool = pool;
    sub->parent = enclosing;
    sub->rowCount = -1;
    TheSubqueryLog().made.push_back(sub);
    return sub;
}

TEST_F(BuildTest, SubqueriesOfWrittenKeysEndWithTheKeys) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}});
    SubqueryHooks saved = TheSubqueryHooks();
    SubqueryHooks hooks = saved;
    hooks.parse = StandInSubqueryParser;
    SetSubqueryHooks(hooks);
    TheSubqueryLog() = SubqueryLog{};
    AddExpressionColumn("EXISTS (SELECT X FROM U)");  // the column owns this one
    ASSERT_EQ(TheSubqueryLog().made.size(), 1u);
    Statement *columns = TheSubqueryLog().made[0];
    const uint32_t columnsHandle = StatementHandle(columns);
    struct Case {
        const char *orderBy;
        SortPurpose purpose;
        size_t made;  // statements the keys make and end
    };
    const Case cases[] = {
        {"EXISTS (SELECT X FROM U), A", SORT_ORDER, 1},
        {"A, EXISTS (SELECT X FROM U) DESC, EXISTS (SELECT Y FROM V)", SORT_ORDER, 2},
        {"1", SORT_ORDER, 0},          // the column's own code
        {"A", SORT_DISTINCT, 0},       // the mode part copies the column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy);
        size_t before = TheSubqueryLog().made.size();
        std::vector<uint32_t> made;
        {
            SortKeys keys;
            CompileSortKeys(*s_, c.orderBy, c.purpose, -1, keys, false);
            for (size_t k = before; k < TheSubqueryLog().made.size(); ++k)
                made.push_back(StatementHandle(TheSubqueryLog().made[k]));
            // Alive while the keys are.
            for (uint32_t h : made) EXPECT_NE(StatementFromHandle(h), nullptr);
        }
        EXPECT_EQ(made.size(), c.made);
        // Ended with the keys: their handles no longer resolve.
        for (uint32_t h : made) EXPECT_EQ(StatementFromHandle(h), nullptr);
        EXPECT_EQ(StatementFromHandle(columnsHandle), columns);
    }
    SetSubqueryHooks(saved);
    ReleaseStatementHandles(columns);
    PoolDestroy(columns->pool);
}

// ---- check mode -------------------------------------------------------------------------

TEST_F(BuildTest, CheckModeValidatesDistinctOrderLists) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    AddFieldColumn(0);  // SELECT DISTINCT A ...
    s_->flags = SF_DISTINCT;
    struct Case {
        const char *orderBy;
        uint16_t id;
    };
    // A key must be among the selected columns, here A alone. "1" is the same column by number,
    // and a direction makes no difference. In "A, B" the second key is enough to refuse the list.
    const Case cases[] = {
        {"A", 0},
        {"1", 0},
        {"A DESC", 0},
        {"B", MSG_DISTINCT_ORDER_BY},
        {"A, B", MSG_DISTINCT_ORDER_BY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy);
        SetOrderBy(c.orderBy);
        EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_CHECK); }), c.id);
    }
    // Without DISTINCT any key goes.
    s_->flags = 0;
    // The same key that was refused above, now without the flag.
    SetOrderBy("B");
    EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_CHECK); }), 0);
}

TEST_F(BuildTest, CheckModeValidatesGroupedColumns) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    struct Case {
        std::vector<const char *> columns;  // "A"/"B" plain fields, else expressions
        const char *groupBy;
        uint16_t id;
    };
    // A column passes if it is a GROUP BY key or an aggregate. Expressions are matched as a whole:
    // B + 1 passes under GROUP BY B + 1 but not under GROUP BY B, although its only field is a key
    // there.
    const Case cases[] = {
        {{"A", "COUNT(*)"}, "A", 0},
        {{"A", "B"}, "A", MSG_GROUP_BY_FIELDS},
        {{"A", "B"}, "A, B", 0},
        {{"B + 1", "SUM(B)"}, "B + 1", 0},
        {{"B + 1"}, "B", MSG_GROUP_BY_FIELDS},
        {{"SUM(B)"}, "A", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.groupBy);
        // Starts the column list over; NewColumn goes on with the same block.
        s_->columnCount = 0;
        for (const char *col : c.columns) {
            if (std::strcmp(col, "A") == 0)
                AddFieldColumn(0);
            else if (std::strcmp(col, "B") == 0)
                AddFieldColumn(1);
            else
                AddExpressionColumn(col);
        }
        SetGroupBy(c.groupBy);
        s_->flags = SF_GROUPING;
        EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_CHECK); }), c.id);
    }
}

// ---- building sorted results -----------------------------------------------------------------

TEST_F(BuildTest, OrderByStoresTheRowsInKeyOrder) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    t.rows = {{"pear", "3"}, {"apple", "10"}, {"fig", "-2"}, {"", "7"}, {"kiwi", ""}};
    AddFieldColumn(0);
    AddFieldColumn(1);
    struct Case {
        const char *orderBy;
        uint16_t field;
        std::vector<std::string> want;
    };
    // By value -2 comes before 3 and 10 comes last, while as text "10" would stand before "3". An
    // empty number sorts below the negative one.
    const Case cases[] = {
        // An empty text sorts first (its key is all zeros), numbers by value.
        {"A", 0, {"", "apple", "fig", "kiwi", "pear"}},
        {"A DESC", 0, {"pear", "kiwi", "fig", "apple", ""}},
        {"B", 1, {"", "-2", "3", "7", "10"}},
        {"2 DESC", 1, {"10", "7", "3", "-2", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy);
        // The statement is used for several builds, so each case puts the scan back to the start.
        ResetScan(*s_);
        SetOrderBy(c.orderBy);
        BuildResult(*s_, BUILD_RESULT);
        EXPECT_EQ(s_->rowCount, 5);
        EXPECT_EQ(s_->rowsFound, 5u);
        // The result is built but not positioned; the first row is loaded by the first
        // PositionRow.
        EXPECT_EQ(s_->currentRow, 0u);
        EXPECT_EQ(Column(t, c.field), c.want);
    }
}

TEST_F(BuildTest, EqualKeysKeepFileOrderOrItsReverse) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    t.rows = {{"x", "1"}, {"x", "2"}, {"y", "3"}, {"x", "4"}};
    AddFieldColumn(0);
    AddFieldColumn(1);
    struct Case {
        const char *orderBy;
        std::vector<std::string> want;  // B values in result order
    };
    // The file position is the last part of the key and follows the direction of the first. Under
    // A DESC the y row comes first and the three x rows follow from the end of the file: 4, 2, 1.
    const Case cases[] = {
        {"A", {"1", "2", "4", "3"}},
        {"A DESC", {"3", "4", "2", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy);
        ResetScan(*s_);
        SetOrderBy(c.orderBy);
        BuildResult(*s_, BUILD_RESULT);
        EXPECT_EQ(Column(t, 1), c.want);
    }
}

TEST_F(BuildTest, DistinctKeepsTheFirstOfEqualRows) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    // The records lie at 0, 10, 20, 30 and 40. The one at 20 repeats the one at 0, and the one at
    // 40 the one at 10.
    t.rows = {{"b", "1"}, {"a", "2"}, {"b", "1"}, {"a", "1"}, {"a", "2"}};
    AddFieldColumn(0);
    AddFieldColumn(1);
    // There is no ORDER BY: the sort over the result columns alone brings equal rows together and
    // gives the order a 1, a 2, b 1.
    s_->flags |= SF_DISTINCT;
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(s_->rowCount, 3);
    EXPECT_EQ(Column(t, 0), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(Column(t, 1), (std::vector<std::string>{"1", "2", "1"}));
    // Of two equal rows the one with the lower file position remains.
    EXPECT_EQ(Positions(t), (std::vector<int32_t>{3 * kStride, 1 * kStride, 0}));
}

TEST_F(BuildTest, JoinRowsCarryEveryTablesPosition) {
    MemoryTable &t1 = AddTable("C:\\T1.TXT", {{"A", 'C', 4}});
    MemoryTable &t2 = AddTable("C:\\T2.TXT", {{"B", 'N', 4}});
    t1.rows = {{"p"}, {"q"}};
    t2.rows = {{"2"}, {"1"}};
    AddFieldColumn(0, t1.table);
    AddFieldColumn(0, t2.table);
    // Two rows in each table and no condition give 2 * 2 rows. B decides first, so both rows with
    // 1 come before those with 2, and within each pair q stands before p.
    SetOrderBy("B, A DESC");
    BuildResult(*s_, BUILD_RESULT);
    ASSERT_EQ(s_->rowCount, 4);
    std::vector<std::string> rows;
    // One call positions both tables, as each stored row holds a position for either.
    for (uint32_t r = 1; PositionRow(*s_, r, false); ++r)
        rows.push_back(std::string(t1.table->fields[0].value) + t2.table->fields[0].value);
    EXPECT_EQ(rows, (std::vector<std::string>{"q1", "p1", "q2", "p2"}));
}

TEST_F(BuildTest, NoRowsMeansNoSort) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}});
    t.rows = {{"a"}};
    AddFieldColumn(0);
    SetOrderBy("A");
    // The table does hold a record, so a scan made in spite of this count would show in t.reads.
    s_->rowCount = 0;  // a previous scan found none
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(t.reads, 0);
    EXPECT_EQ(s_->rowsFound, 0u);
    // An empty table that is not known to be empty sorts nothing either.
    t.rows.clear();
    // Back to not known: this time the build has to scan, and it finds out itself that there are
    // no rows.
    s_->rowCount = -1;
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(s_->rowCount, 0);
}

TEST_F(BuildTest, AfterTheBuildPositioningReadsOnlyTheStoredRecords) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}});
    t.rows = {{"c"}, {"a"}, {"b"}};
    AddFieldColumn(0);
    SetOrderBy("A");
    BuildResult(*s_, BUILD_RESULT);
    // Forgets the reads of the build, so that the count below covers the two positioning calls
    // alone: one record each, with no scan on the way to row 3.
    t.reads = 0;
    ASSERT_EQ(PositionRow(*s_, 3, false), 1);
    EXPECT_STREQ(t.table->fields[0].value, "c");
    ASSERT_EQ(PositionRow(*s_, 1, false), 1);
    EXPECT_STREQ(t.table->fields[0].value, "a");
    EXPECT_EQ(t.reads, 2);
    EXPECT_EQ(PositionRow(*s_, 4, false), 0);
}

// A statement over a table read beyond 2 GiB keeps 8-byte positions in its
// sort records and group records: sorted, distinct, joined and grouped
// results as in the narrow layout, their records read back beyond 4 GiB.
TEST_F(BuildTest, WideLayoutGivesTheNarrowResults) {
    MemoryTable &t1 = AddTable("C:\\T1.TXT", {{"A", 'C', 4}, {"B", 'N', 5}});
    MemoryTable &t2 = AddTable("C:\\T2.TXT", {{"C", 'N', 4}});
    t1.rows = {{"y", "1"}, {"x", "2"}, {"y", "3"}, {"x", "2"}};
    t2.rows = {{"2"}, {"1"}};
    AddFieldColumn(0, t1.table);
    AddFieldColumn(1, t1.table);
    AddFieldColumn(0, t2.table);
    struct Case {
        const char *orderBy;
        bool distinct;
    };
    const Case cases[] = {{"A DESC, 3", false}, {"3, B DESC", true}, {nullptr, true}};
    ScopeExit restore([] { gFar = 0; });
    std::map<bool, std::vector<std::string>> results;
    for (bool wide : {false, true}) {
        gFar = wide ? uint64_t{1} << 32 : 0;
        s_->widePositions = wide;
        std::vector<std::string> &rows = results[wide];
        for (const Case &c : cases) {
            SCOPED_TRACE(c.orderBy ? c.orderBy : "(none)");
            ResetScan(*s_);
            s_->orderByText = c.orderBy ? PoolCopyText(pool_, c.orderBy) : nullptr;
            s_->flags = c.distinct ? SF_EXECUTE | SF_DISTINCT : SF_EXECUTE;
            SortKeys keys;
            CompileSortKeys(*s_, c.orderBy, c.distinct ? SORT_DISTINCT : SORT_ORDER, -1, keys, false);
            EXPECT_EQ(keys.recordLength - keys.tailOffset, wide ? 16 : 8);
            BuildResult(*s_, BUILD_RESULT);
            for (uint32_t r = 1; PositionRow(*s_, r, false); ++r) {
                rows.push_back(std::string(t1.table->fields[0].value) + t1.table->fields[1].value +
                               t2.table->fields[0].value);
                if (r == 1 && wide) {
                    EXPECT_GT(t1.table->currentPos, int64_t{1} << 32);
                }
            }
            rows.push_back("|");
        }
    }
    EXPECT_EQ(results[true], results[false]);
    // 8 joined rows, 6 distinct ones twice, and the three separators.
    EXPECT_EQ(results[false].size(), 8u + 6u + 6u + 3u);
}

TEST_F(BuildTest, WideLayoutUnionsAsTheNarrowOne) {
    // SELECT A FROM T1 UNION ALL SELECT A FROM T2, the values carried with
    // the union rows: each row served from its payload, whose record offset
    // (beyond 4 GiB in the wide layout) becomes the member's position.
    Settings().carryValues = true;
    MemoryTable &t1 = AddTable("C:\\T1.TXT", {{"A", 'C', 4}});
    t1.rows = {{"b"}, {"a"}, {"d"}};
    AddFieldColumn(0);
    auto *member = PoolNew<Statement>(pool_);
    member->pool = pool_;
    member->rowCount = -1;
    MemoryTable &t2 = AddTableTo(*member, "C:\\T2.TXT", {{"A", 'C', 4}});
    t2.rows = {{"a"}, {"c"}};
    AddFieldColumn(0, nullptr, member);
    s_->nextMember = member;
    ScopeExit restore([] { gFar = 0; });
    std::map<bool, std::vector<std::string>> rows;
    for (bool wide : {false, true}) {
        gFar = wide ? uint64_t{1} << 32 : 0;
        for (Statement *m : {s_, member}) {
            ResetScan(*m);
            m->rowCount = -1;
            m->widePositions = wide;
        }
        member->flags = SF_EXECUTE | SF_UNION_ALL;
        s_->flags = SF_EXECUTE | SF_BUILD_UNION;
        s_->materialisedRows = 0;
        DropUnionFile(*s_);
        BuildResult(*s_, BUILD_RESULT);
        ASSERT_EQ(s_->materialisedRows, 5u);
        t1.reads = t2.reads = 0;
        for (uint32_t n = 1; n <= s_->materialisedRows; ++n) {
            ASSERT_EQ(PositionRow(*s_, n, false), 1);
            const TableDef &t = *s_->resultSource->tables;
            rows[wide].push_back(std::string(t.fields[0].value) + "@" +
                                 std::to_string(static_cast<uint64_t>(t.currentPos) - (t.currentPos ? gFar : 0)));
        }
        EXPECT_EQ(t1.reads + t2.reads, 0) << "served from the payloads";
    }
    EXPECT_EQ(rows[true], rows[false]);
    EXPECT_EQ(rows[false], (std::vector<std::string>{"a@10", "a@0", "b@0", "c@10", "d@20"}));
    DropUnionFile(*s_);
}

TEST_F(BuildTest, WideLayoutGroupsAsTheNarrowOne) {
    // SELECT A, SUM(B) FROM T GROUP BY A: each group's record read back at
    // its last row's offset, beyond 4 GiB in the wide layout.
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 4}, {"B", 'N', 5}});
    t.rows = {{"y", "1"}, {"x", "2"}, {"y", "3"}, {"z", "5"}};
    AddFieldColumn(0);
    AddExpressionColumn("SUM(B)");
    SetGroupBy("A");
    ScopeExit restore([] { gFar = 0; });
    std::map<bool, std::vector<std::string>> groups;
    for (bool wide : {false, true}) {
        gFar = wide ? uint64_t{1} << 32 : 0;
        s_->widePositions = wide;
        ResetScan(*s_);
        GroupRows(*s_);
        ASSERT_EQ(s_->groupCount, 3u);
        EXPECT_EQ(GroupRecordSize(*s_), s_->aggregateSize + (wide ? 8u : 4u));
        for (uint32_t g = 1; g <= s_->groupCount; ++g) {
            t.reads = 0;
            LoadGroup(*s_, g);
            double d;
            std::memcpy(&d, s_->aggregates[0].accumulator, 8);
            groups[wide].push_back(std::string(t.table->fields[0].value) + "=" + std::to_string(d));
            EXPECT_EQ(t.reads, 1);
        }
        DropGroupFile(*s_);
    }
    EXPECT_EQ(groups[true], groups[false]);
    EXPECT_EQ(groups[false], (std::vector<std::string>{"x=2.000000", "y=4.000000", "z=5.000000"}));
}

TEST_F(BuildTest, MemoryFailuresRaiseTheirMessages) {
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 10}});
    t.rows = {{"b"}, {"a"}};
    AddFieldColumn(0);
    SetOrderBy("A");
    // No key program buffer: 30043.
    PoolFailAfter(0);
    uint16_t id = RaisedBy([&] { BuildResult(*s_, BUILD_RESULT); });
    // Switched off before anything else is checked, so that the later builds get their memory.
    PoolFailAfter(-1);
    EXPECT_EQ(id, MSG_SYS_NO_MEMORY);
    // Not even 8 records fit in memory: 3907.
    SetSortMemoryLimit(7 * 15);
    EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_RESULT); }), MSG_SORT_MEMORY);
    SetSortMemoryLimit(0);
    // After two failed builds the same statement must still give a proper result.
    ResetScan(*s_);
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(Column(t, 0), (std::vector<std::string>{"a", "b"}));
}

TEST_F(BuildTest, UnionMembersShareOneSort) {
    // SELECT A FROM T1 UNION ALL SELECT A FROM T2: the members' rows sorted
    // together by their columns, then by member ordinal and row.
    MemoryTable &t1 = AddTable("C:\\T1.TXT", {{"A", 'C', 4}});
    t1.rows = {{"b"}, {"a"}, {"d"}};
    AddFieldColumn(0);
    auto *member = PoolNew<Statement>(pool_);
    // Shares the pool of the head, so TearDown frees both with one PoolDestroy.
    member->pool = pool_;
    member->flags = SF_EXECUTE | SF_UNION_ALL;  // every record stays
    member->rowCount = -1;
    MemoryTable &t2 = AddTableTo(*member, "C:\\T2.TXT", {{"A", 'C', 4}});
    t2.rows = {{"a"}, {"c"}};
    AddFieldColumn(0, nullptr, member);
    // The members are found through this list, and SF_BUILD_UNION on the head makes the build go
    // through them.
    s_->nextMember = member;
    s_->flags = SF_EXECUTE | SF_BUILD_UNION;
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(s_->rowCount, 5);
    ASSERT_EQ(s_->materialisedRows, 5u);
    // The union-result file: the value, member and row of each record in order.
    std::vector<std::string> records;
    for (uint32_t n = 1; n <= s_->materialisedRows; ++n) {
        Statement *m = nullptr;
        uint32_t row = 0;
        // Returns the member that a record came from and its row number there, counted from 1, so
        // "c 2 member" is t2.rows[1].
        ReadUnionRow(*s_, n, m, row);
        MemoryTable &from = m == s_ ? t1 : t2;
        ASSERT_GE(row, 1u);
        records.push_back(from.rows[row - 1][0] + " " + std::to_string(row) +
                          (m == s_ ? " head" : " member"));
    }
    // Both tables hold an "a". The head's comes first although it is row 2 there and the member's
    // is row 1, because the member ordinal is compared before the row.
    EXPECT_EQ(records, (std::vector<std::string>{"a 2 head", "a 1 member", "b 1 head",
                                                 "c 2 member", "d 3 head"}));
    // The union file outlives the build, and TearDown expects an empty scratch directory.
    DropUnionFile(*s_);
}

TEST_F(BuildTest, GroupingPassHandsKeysAndAggregateArguments) {
    // SELECT A, SUM(B) FROM T GROUP BY A: records ordered by A, each with
    // B's value, so that the group breaks sum each group's values.
    MemoryTable &t = AddTable("C:\\T.TXT", {{"A", 'C', 4}, {"B", 'N', 5}});
    t.rows = {{"y", "1"}, {"x", "2"}, {"y", "3"}};
    AddFieldColumn(0);
    AddExpressionColumn("SUM(B)");
    // The aggregate was entered when the column was compiled; without it the grouping pass would
    // have nothing to sum.
    ASSERT_EQ(s_->aggregateCount, 1);
    SetGroupBy("A");
    GroupRows(*s_);
    ASSERT_EQ(s_->groupCount, 2u);
    struct Group {
        std::string key;
        uint32_t count;
        double sum;
    };
    // x has the single value 2, and y has 1 and 3 from records that are not neighbours in the
    // file, which the sort brings together.
    const Group groups[] = {{"x", 1, 2}, {"y", 2, 4}};
    for (uint32_t g = 1; g <= 2; ++g) {
        SCOPED_TRACE(g);
        // Puts the group's key back into the field buffer and its totals into the aggregates, so
        // both can be read as if the group were the current row.
        LoadGroup(*s_, g);
        const AggregateDef &sum = s_->aggregates[0];
        EXPECT_EQ(t.table->fields[0].value, groups[g - 1].key);
        EXPECT_EQ(sum.count, groups[g - 1].count);
        double d;
        // The accumulator is raw storage that holds a double here, hence the copy instead of a
        // cast.
        std::memcpy(&d, sum.accumulator, 8);
        EXPECT_EQ(d, groups[g - 1].sum);
    }
    // The group file has to go before TearDown looks for leftover scratch files.
    DropGroupFile(*s_);
}

TEST_F(BuildTest, GroupingRecordsCarryEveryAggregateArgument) {
    AddTable("C:\\T.TXT", {{"A", 'C', 10}, {"B", 'N', 5}});
    AddFieldColumn(0);
    struct Case {
        const char *column;
        uint16_t length;  // of the argument's key part
    };
    const Case cases[] = {
        // COUNT(*) counts every row whatever its argument: one byte.
        {"COUNT(*)", 1},
        {"SUM(B)", 8},
        {"MIN(A)", 10},
        // A distinct count keeps whole values apart: a field's own width
        // and NUL, any other text the longest one.
        {"COUNT(DISTINCT A)", 11},
        {"COUNT(DISTINCT B)", 8},
        {"COUNT(DISTINCT A + A)", 513},
    };
    for (const Case &c : cases) AddExpressionColumn(c.column);
    ASSERT_EQ(s_->aggregateCount, std::size(cases));
    SortKeys keys;
    CompileSortKeys(*s_, "A", SORT_GROUPING, 3, keys, false);
    uint16_t offset = 11;  // after the GROUP BY key
    for (size_t a = 0; a < std::size(cases); ++a) {
        SCOPED_TRACE(cases[a].column);
        const KeyItem &item = keys.items[keys.firstAggregateItem + a];
        EXPECT_EQ(item.keyOffset, offset);
        EXPECT_EQ(item.keyLength, cases[a].length);
        offset = static_cast<uint16_t>(offset + item.keyLength);
    }
    // Descriptors: the key, the first distinct aggregate's argument, the tail.
    ASSERT_EQ(keys.descriptorCount, 3);
    EXPECT_EQ(keys.descriptors[1].offset, keys.items[keys.firstAggregateItem + 3].keyOffset);
    EXPECT_EQ(keys.descriptors[1].length, 11);
    EXPECT_EQ(keys.recordLength, offset + 4);
}

TEST_F(BuildTest, GroupingRecordLimitCountsTheWholeWidthOfCountStar) {
    // Keys of 3 x 501 and 490 bytes, COUNT(*)'s 8 and the tail's 4 make
    // 2005 bytes: refused, though the record holds one byte for the count.
    // One key byte fewer makes 2004: accepted.
    AddTable("C:\\T.TXT", {{"A", 'C', 500}, {"B", 'C', 489}, {"E", 'C', 488}});
    AddFieldColumn(0);
    AddExpressionColumn("COUNT(*)");
    struct Case {
        const char *groupBy;
        uint16_t id;
    };
    const Case cases[] = {{"A, A, A, B", MSG_SORT_STACK_OVERFLOW}, {"A, A, A, E", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.groupBy);
        ClearPendingError();
        SortKeys keys;
        EXPECT_EQ(RaisedBy([&] { CompileSortKeys(*s_, c.groupBy, SORT_GROUPING, -1, keys, false); }), c.id);
    }
}

// ---- large sorts -----------------------------------------------------------------------------

// Records of 100 bytes: a 95-character key with its NUL, and one position.
class LargeBuildTest : public BuildTest {
protected:
    // At 100 bytes a record this makes 20 million bytes, enough to force the sort out to scratch
    // files.
    static constexpr uint32_t kRows = 200000;
    void SetUp() override {
        BuildTest::SetUp();
        table_ = &AddTable("C:\\BIG.TXT", {{"K", 'C', 95}});
        table_->rows.reserve(kRows);
        for (uint32_t i = 0; i < kRows; ++i) {
            char key[16];
            // The multiplication wraps at 32 bits and scatters the keys over the file. Padding
            // with zeros to 8 digits makes their order as text the same as by number. Keys may
            // repeat, so the tests tell records apart by position.
            std::snprintf(key, sizeof key, "%08u", (i * 2654435761u) % 1000003u);
            table_->rows.push_back({key});
        }
        AddFieldColumn(0);
        SetOrderBy("K");
    }
    MemoryTable *table_ = nullptr;
};

TEST_F(LargeBuildTest, SpillsAndMergesToTheSortedResult) {
    // The full buffer: 313 runs and one final merge; a buffer of 81 records
    // (memory short): 2470 runs, a merge pass, then the final merge.
    for (uint32_t limit : {0u, 16000u}) {
        // 313 runs mean about 640 records in each. With 81 in a run, 200000 / 81 is a little over
        // 2469, hence 2470 runs, too many for a single merge.
        SCOPED_TRACE(limit);
        SetSortMemoryLimit(limit);
        ResetScan(*s_);
        BuildResult(*s_, BUILD_RESULT);
        // The runs must be gone as soon as the result is built; the rows below come from the
        // stored positions.
        EXPECT_TRUE(ScratchFiles().empty());
        ASSERT_EQ(s_->rowCount, static_cast<int32_t>(kRows));
        std::string previous;
        uint32_t n = 0;
        // Sorted order alone would not show a lost or doubled record. No record seen twice and
        // kRows rows in all together mean that each came exactly once.
        std::vector<bool> seen(kRows, false);
        for (uint32_t r = 1; PositionRow(*s_, r, false); ++r, ++n) {
            std::string v = table_->table->fields[0].value;
            // Asserted rather than expected, so that a broken sort stops at its first wrong row
            // and does not report thousands.
            ASSERT_LE(previous, v) << "row " << r;
            uint32_t record = static_cast<uint32_t>(table_->table->currentPos) / kStride;
            ASSERT_FALSE(seen[record]) << "record " << record << " twice";
            seen[record] = true;
            previous = v;
        }
        EXPECT_EQ(n, kRows);
    }
}

TEST_F(LargeBuildTest, SharesTheScratchDirectoryWithTheConnectionsRowStore) {
    // The row store's own scratch file stays; the sort's go.
    auto *connection = PoolNew<Connection>(pool_);
    connection->pool = pool_;
    s_->connection = connection;
    // The fixture's entries in memory would create no file, so this test goes back to the real row
    // store. That one belongs to a connection, which must be set before PrepareRowStore.
    ThePositionServices().entryAddress = DefaultPositionServices().entryAddress;
    PrepareRowStore(s_);
    BuildResult(*s_, BUILD_RESULT);
    EXPECT_EQ(ScratchFiles().size(), 1u);
    ASSERT_EQ(s_->rowCount, static_cast<int32_t>(kRows));
    std::string previous;
    // A sample of every 997th row, 201 rows in all, reaches from one end of the row store to the
    // other without reading everything.
    for (uint32_t r = 1; r <= kRows; r += 997) {
        ASSERT_EQ(PositionRow(*s_, r, false), 1);
        std::string v = table_->table->fields[0].value;
        ASSERT_LE(previous, v) << "row " << r;
        previous = v;
    }
    // The chunks are given back before the store is closed, and closing removes the file that
    // TearDown would otherwise find.
    ReleaseRowStoreChunks(s_);
    EXPECT_EQ(CloseRowStore(connection), 0);
}

// Counts its calls in the context and answers yes from the fiftieth on.
int EscapeAtFifty(void *context) { return ++*static_cast<int *>(context) >= 50; }

TEST_F(LargeBuildTest, EscapeAbortsTheBuildAndLeavesNoScratchFile) {
    int polls = 0;
    SetAbortPoll(EscapeAtFifty, &polls);
    EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_RESULT); }), MSG_ABORTED);
    // Exactly 50: the build stops at the first yes and does not ask again while cleaning up.
    // TearDown then checks that the runs written so far are gone.
    EXPECT_EQ(polls, 50);
}

// Fails the way pwrite does on a full disk, with -1 and errno set, so the error takes the same
// path as a real one.
ssize_t FullDisk(int, const void *, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(LargeBuildTest, FileFailureAbortsTheBuildAndLeavesNoScratchFile) {
    // Takes effect only because this table is large enough to spill; a sort that stays in memory
    // would not write. TearDown puts the real call back and checks the scratch directory.
    TheFileCalls().pwrite = FullDisk;
    EXPECT_EQ(RaisedBy([&] { BuildResult(*s_, BUILD_RESULT); }), MSG_DISK_FULL);
}

}  // namespace
}  // namespace vx
