// Searching a sorted subquery result: the answers of IN, ANY and ALL with
// every comparison, over results with and without nulls and over no rows,
// and how few rows the search positions. The subquery here is a grouped
// statement whose group g carries the g-th value of a list in its one
// aggregate, so positioning row g loads exactly that value and can be
// counted.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "exec/group.h"
#include "exec/group_file.h"
#include "exec/row_services.h"
#include "exec/subquery.h"
#include "expr/program.h"
#include "files/file_name.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// The sorted values of the subquery; nullopt is a null value.
std::vector<std::optional<double>> g_values;
int g_loads = 0;

struct SortedSubquery {
    Statement q{};
    AggregateDef aggregate{};
    double accumulator = 0;
    ResultColumn column{};
    uint8_t program[4] = {OP_AGGREGATE, 0, 0, OP_END};
    TableDef table{};
    char groupName[kMaxPathName] = {};
    PositionServices saved = ThePositionServices();

    explicit SortedSubquery(std::vector<std::optional<double>> values) {
        g_values = std::move(values);
        g_loads = 0;
        aggregate.kind = AGG_MAX;
        aggregate.type = 'N';
        aggregate.width = 8;
        aggregate.accumulator = reinterpret_cast<uint8_t *>(&accumulator);
        column.program = AsProgram(program);
        column.type = 'N';
        column.width = 8;
        q.columns = &column;
        q.columnCount = 1;
        q.aggregates = &aggregate;
        q.aggregateCount = 1;
        q.flags = SF_MATERIALISED;
        q.groupCount = static_cast<uint32_t>(g_values.size());
        q.rowCount = static_cast<int32_t>(g_values.size());
        q.resultSource = &q;
        q.tables = &table;
        q.tableCount = 1;
        q.aggregateSize = aggregate.width + kAggregateCountSize;
        // Group g: the g-th value (none for a null), its last row at offset 1.
        uint16_t handle = 0;
        EXPECT_EQ(FileOpen(groupName, OF_TEMPNAME | OF_CREATE, &handle), 0);
        q.groupFile.handle = handle;
        const uint8_t identity[4] = {0, 0, 0, 1};
        for (const std::optional<double> &v : g_values) {
            if (v) Accumulate(q, 0, reinterpret_cast<const uint8_t *>(&*v), sizeof(double));
            WriteGroup(q, identity, -1);
        }
        q.groupCursor = 0;
        ThePositionServices().readRecord = [](TableDef &, uint64_t offset) -> uint64_t {
            ++g_loads;
            return offset + 1;
        };
    }
    ~SortedSubquery() {
        DropGroupFile(q);
        ThePositionServices() = saved;
    }

    bool Holds(double x, uint8_t kind, uint8_t comparison) {
        const Value tested{VT_NUMBER, reinterpret_cast<const uint8_t *>(&x), sizeof x};
        return SearchSubquery(q, tested, kind, comparison) == 0;
    }
};

struct Case {
    std::vector<std::optional<double>> values;
    double x;
    uint8_t kind;
    uint8_t comparison;
    bool holds;
};

TEST(SearchSubquery, AnswersEveryKindAndComparison) {
    const std::vector<std::optional<double>> odd = {1, 3, 5, 7};
    const std::vector<std::optional<double>> withNull = {std::nullopt, 2, 8};
    const std::vector<std::optional<double>> none = {};
    const Case cases[] = {
        {odd, 5, OP_IN_LIST, 0, true},
        {odd, 4, OP_IN_LIST, 0, false},
        {odd, 1, OP_IN_LIST, 0, true},
        {odd, 7, OP_IN_LIST, 0, true},
        {odd, 8, OP_IN_LIST, 0, false},
        {odd, 0, OP_IN_LIST, 0, false},
        {odd, 3, OP_ANY, OP_EQ, true},
        {odd, 2, OP_ANY, OP_GT, true},
        {odd, 1, OP_ANY, OP_GT, false},
        {odd, 1, OP_ANY, OP_GE, true},
        {odd, 6, OP_ANY, OP_LT, true},
        {odd, 7, OP_ANY, OP_LT, false},
        {odd, 7, OP_ANY, OP_LE, true},
        {odd, 5, OP_ANY, OP_NE, true},
        {{4, 4}, 4, OP_ANY, OP_NE, false},
        {odd, 8, OP_ALL, OP_GT, true},
        {odd, 7, OP_ALL, OP_GT, false},
        {odd, 7, OP_ALL, OP_GE, true},
        {odd, 0, OP_ALL, OP_LT, true},
        {odd, 1, OP_ALL, OP_LT, false},
        {odd, 1, OP_ALL, OP_LE, true},
        {{4, 4}, 4, OP_ALL, OP_EQ, true},
        {odd, 1, OP_ALL, OP_EQ, false},
        // Not equal to all is "not in".
        {odd, 4, OP_ALL, OP_NE, true},
        {odd, 5, OP_ALL, OP_NE, false},
        {odd, 1, OP_ALL, OP_NE, false},
        // No rows: nothing is in it, no value of it compares, all of them do.
        {none, 1, OP_IN_LIST, 0, false},
        {none, 1, OP_ANY, OP_GT, false},
        {none, 1, OP_ALL, OP_GT, true},
        {none, 1, OP_ALL, OP_NE, true},
        // A null is ordered first; ANY skips it, ALL never holds with it.
        {withNull, 3, OP_ANY, OP_GT, true},
        {withNull, 1, OP_ANY, OP_GT, false},
        {withNull, 1, OP_ANY, OP_LT, true},
        {withNull, 9, OP_ALL, OP_GT, false},
        {withNull, 8, OP_IN_LIST, 0, true},
        {withNull, 5, OP_IN_LIST, 0, false},
        {{std::nullopt}, 5, OP_ANY, OP_NE, false},
    };
    for (const Case &k : cases) {
        SortedSubquery sub(k.values);
        EXPECT_EQ(sub.Holds(k.x, k.kind, k.comparison), k.holds)
            << "x = " << k.x << " kind " << int(k.kind) << " comparison " << int(k.comparison)
            << " over " << k.values.size() << " values";
    }
}

TEST(SearchSubquery, PositionsFewRows) {
    struct Loads {
        std::vector<std::optional<double>> values;
        double x;
        uint8_t kind, comparison;
        int loads;
    };
    std::vector<std::optional<double>> many;
    for (int i = 0; i < 1000; ++i) many.push_back(2.0 * i);
    const Loads cases[] = {
        {{1, 3, 5, 7}, 5, OP_IN_LIST, 0, 2},  // rows 2 and 3
        {{1, 3, 5, 7}, 4, OP_IN_LIST, 0, 2},
        {{2, 9}, 10, OP_ALL, OP_GT, 2},        // the first row (for a null) and the last
        {{2, 9}, 1, OP_ANY, OP_LT, 2},
        {{2, 9}, 3, OP_ANY, OP_GT, 1},
        {many, 777, OP_IN_LIST, 0, 10},        // log2 of 1000, rounded up
    };
    for (const Loads &k : cases) {
        SortedSubquery sub(k.values);
        sub.Holds(k.x, k.kind, k.comparison);
        EXPECT_LE(g_loads, k.loads) << "x = " << k.x << " over " << k.values.size() << " values";
    }
}

}  // namespace
}  // namespace vx
