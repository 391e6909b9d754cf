// The join index over an inner table read beyond 2 GiB: its records lie at
// offsets past 4 GiB (tables held in memory, read through the position
// services), so the index takes the wide layout, in memory and spilled, and
// gives the rows of the nested loop in its order, each row's identities
// loaded again from the row store.
#include "exec/join_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/scope_guard.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "expr/expr_fixture.h"
#include "files/file_io.h"
#include "platform/settings.h"
#include "storage/row_store.h"

namespace vx {
namespace {

using testing::Compile;
using testing::World;

// Record i of a table begins at kStart + i * kStride, and every record after
// the first kFar bytes further.
constexpr uint64_t kStart = 9;
constexpr uint64_t kStride = 12;
constexpr uint64_t kFar = (uint64_t{1} << 32) + 3;
uint64_t OffsetOf(uint64_t i) { return kStart + i * kStride + (i > 0 ? kFar : 0); }

// The records of each table: one text per field.
std::map<const TableDef *, std::vector<std::vector<std::string>>> g_records;
int g_innerReads = 0;
const TableDef *g_inner = nullptr;

uint64_t ReadAt(TableDef &t, uint64_t offset) {
    const auto &records = g_records.at(&t);
    const uint64_t i = offset == kStart ? 0 : (offset - kStart - kFar) / kStride;
    t.currentPos = static_cast<int64_t>(offset);
    if (offset < kStart || i >= records.size() || OffsetOf(i) != offset) return 0;
    if (&t == g_inner) ++g_innerReads;
    for (uint16_t f = 0; f < t.fieldCount; ++f)
        std::snprintf(t.fields[f].value, t.fields[f].bufferSize, "%s", records[i][f].c_str());
    return OffsetOf(i + 1);
}

bool ReadNext(TableDef &t) {
    const uint64_t following = ReadAt(t, t.nextPos);
    if (following == 0) return true;
    t.nextPos = following;
    return false;
}

struct WideJoin {
    World world;
    Statement *s = world.NewStatement();
    Connection connection{};
    TableDef *outer = nullptr;
    TableDef *inner = nullptr;
    testing::Compiled where;
    PositionServices saved = ThePositionServices();
    DriverSettings settings = Settings();

    WideJoin(const std::vector<std::vector<std::string>> &outerRecords,
             const std::vector<std::vector<std::string>> &innerRecords) {
        connection.pool = PoolCreate();
        s->connection = &connection;
        outer = world.AddTable(s, "C:\\DATA\\O.TXT", "O", {{"K", 'C', 8}});
        inner = world.AddTable(s, "C:\\DATA\\I.TXT", "I", {{"K", 'C', 8}, {"V", 'C', 8}});
        g_records[outer] = outerRecords;
        g_records[inner] = innerRecords;
        g_inner = inner;
        for (TableDef *t : {outer, inner}) {
            const uint64_t end = OffsetOf(g_records[t].size());
            t->dataStart = kStart;
            t->stampSize = end;
            t->readEnd = end;
            t->readEndSet = true;
        }
        ThePositionServices().readRecord = ReadAt;
        ThePositionServices().nextRecord = ReadNext;
    }
    ~WideJoin() {
        Settings() = settings;
        ThePositionServices() = saved;
        delete s->executionCache;
        s->executionCache = nullptr;
        ReleaseRowStoreChunks(s);
        CloseRowStore(&connection);
        PoolDestroy(connection.pool);
        g_records.clear();
        g_inner = nullptr;
    }

    // The rows of `condition` as "outer|inner key|inner value", each
    // positioned again from the last to the first.
    std::vector<std::string> Rows(const std::string &condition) {
        delete s->executionCache;
        s->executionCache = nullptr;
        ReleaseRowStoreChunks(s);
        InvalidateJoinIndexes();
        where = Compile(s, condition, EXPR_WHERE);
        s->whereProgram = const_cast<ExprProgram *>(where.program());
        s->rowCount = -1;
        s->rowsFound = 0;
        s->currentRow = 0;
        s->flags = StatementFlags();
        s->widePositions = true;
        for (TableDef *t : {outer, inner}) {
            t->nextPos = kStart;
            t->currentPos = POS_BEFORE_FIRST;
        }
        g_innerReads = 0;
        std::vector<std::string> rows;
        for (uint32_t n = 1; PositionRow(*s, n, false) == 1; ++n) rows.push_back(Row());
        for (uint32_t n = static_cast<uint32_t>(rows.size()); n >= 1; --n) {
            EXPECT_EQ(PositionRow(*s, n, false), 1);
            EXPECT_EQ(Row(), rows[n - 1]) << n;
        }
        return rows;
    }

    std::string Row() const {
        return std::string(outer->fields[0].value) + "|" + inner->fields[0].value + "|" + inner->fields[1].value;
    }
};

TEST(WideJoinIndex, InnerTableBeyondFourGiBGivesTheNestedLoopsRows) {
    // Keys of one to many records, keys found nowhere, an empty (NULL) key.
    std::vector<std::vector<std::string>> outerRecords = {{"b"}, {"a"}, {"zz"}, {""}, {"b"}, {"c"}};
    std::vector<std::vector<std::string>> innerRecords;
    for (int i = 0; i < 300; ++i) {
        // A key of its own for most records: enough keys to spill a small budget.
        const std::string key = i % 3 == 0 ? std::string(1, "abc"[i % 9 / 3]) : "k" + std::to_string(i);
        innerRecords.push_back({key, std::to_string(i)});
    }
    innerRecords.push_back({"", "empty"});
    struct Case {
        const char *name;
        uint32_t joinIndexMemory;
        bool spills;
    };
    const Case cases[] = {{"InMemory", kDefaultJoinIndexMemory, false}, {"Spilled", kMinJoinIndexMemory, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WideJoin f(outerRecords, innerRecords);
        Settings().joinIndexMemory = c.joinIndexMemory;
        const std::vector<std::string> nested = f.Rows("(I.K = O.K) OR 1 = 0");
        const int nestedReads = g_innerReads;
        const JoinIndexCounts before = TheJoinIndexCounts();
        const std::vector<std::string> indexed = f.Rows("I.K = O.K");
        const JoinIndexCounts after = TheJoinIndexCounts();
        EXPECT_EQ(indexed, nested);
        ASSERT_EQ(nested.size(), 2u * 33 + 34 + 33);  // b twice, a once, c once
        EXPECT_EQ(nested.front(), "b|b|3");
        EXPECT_EQ(nested.back(), "c|c|294");
        EXPECT_GT(static_cast<uint64_t>(f.inner->currentPos), kFar);
        // Built once and used: the index read the table once, then only
        // the candidates of each key.
        EXPECT_EQ(after.built, before.built + 1);
        EXPECT_EQ(after.spilled, before.spilled + (c.spills ? 1 : 0));
        EXPECT_LT(g_innerReads, nestedReads);
    }
}

}  // namespace
}  // namespace vx
