// The group file: whole group records written and loaded again (counts,
// values, AVG finished on the way out, no value for a group that saw none),
// the slot of one DISTINCT aggregate updated alone by a later pass, text
// MIN and MAX, and a record beyond the end of the file refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/trap.h"
#include "exec/group.h"
#include "exec/group_file.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "resources/strings.h"
#include "storage/statement.h"

namespace vx {
namespace {

struct GroupFixture {
    Statement s{};
    std::vector<AggregateDef> aggregates;
    std::vector<std::vector<uint8_t>> accumulators;
    char name[kMaxPathName] = {};

    // Aggregates in order: COUNT, SUM(N), AVG(N), MAX(C, width 4), COUNT DISTINCT.
    GroupFixture() {
        const struct {
            AggregateKind kind;
            char type;
            uint16_t width;
        } defs[] = {{AGG_COUNT, 'N', 8}, {AGG_SUM, 'N', 8}, {AGG_AVG, 'N', 8}, {AGG_MAX, 'C', 4},
                    {AGG_COUNT | AGG_DISTINCT, 'N', 8}};
        uint32_t offset = 0;
        for (const auto &d : defs) {
            AggregateDef a{};
            a.kind = d.kind;
            a.type = d.type;
            a.width = d.width;
            a.slotOffset = offset;
            offset += d.width + kAggregateCountSize;
            aggregates.push_back(a);
            accumulators.emplace_back(d.width, 0);
        }
        for (size_t i = 0; i < aggregates.size(); ++i) aggregates[i].accumulator = accumulators[i].data();
        s.aggregates = aggregates.data();
        s.aggregateCount = static_cast<uint16_t>(aggregates.size());
        s.aggregateSize = offset;
        uint16_t handle = 0;
        EXPECT_EQ(FileOpen(name, OF_TEMPNAME | OF_CREATE, &handle), 0);
        s.groupFile.handle = handle;
    }
    ~GroupFixture() {
        if (s.groupFile.handle) FileClose(s.groupFile.handle);
        FileDelete(name);
    }

    void Number(uint16_t a, double v) { Accumulate(s, a, reinterpret_cast<const uint8_t *>(&v), 8); }
    void Text(uint16_t a, const std::string &t) {
        Accumulate(s, a, reinterpret_cast<const uint8_t *>(t.data()), static_cast<uint32_t>(t.size()));
    }
    double NumberOf(uint16_t a) const {
        double d;
        std::memcpy(&d, aggregates[a].accumulator, 8);
        return d;
    }
    std::string TextOf(uint16_t a) const {
        const char *p = reinterpret_cast<const char *>(aggregates[a].accumulator);
        return std::string(p, strnlen(p, aggregates[a].width));
    }
};

const uint8_t kNoTables[1] = {0};  // the identity of a statement without tables

TEST(GroupFile, RecordsRoundTrip) {
    GroupFixture f;
    // Group 1.
    for (int i = 0; i < 3; ++i) f.Number(0, 0);
    f.Number(1, 1); f.Number(1, 2); f.Number(1, 3);
    f.Number(2, 2); f.Number(2, 4);
    f.Text(3, "ab"); f.Text(3, "b"); f.Text(3, "abc"); f.Text(3, "abcdef");
    f.Number(4, 0); f.Number(4, 0);
    WriteGroup(f.s, kNoTables, 4);
    // Group 2 saw no values at all.
    WriteGroup(f.s, kNoTables, 4);
    EXPECT_EQ(f.s.groupCursor, 2u);
    for (const AggregateDef &a : f.aggregates) EXPECT_EQ(a.count, 0u);  // every group starts from 0

    LoadGroup(f.s, 1);
    EXPECT_EQ(f.aggregates[0].count, 3u);
    EXPECT_EQ(f.NumberOf(1), 6);
    EXPECT_EQ(f.aggregates[2].count, 2u);
    EXPECT_EQ(f.NumberOf(2), 3);  // the average, finished when written
    EXPECT_EQ(f.TextOf(3), "b");  // texts compare over the width: "abcd" < "b"
    EXPECT_EQ(f.aggregates[4].count, 2u);

    LoadGroup(f.s, 2);
    for (const AggregateDef &a : f.aggregates) EXPECT_EQ(a.count, 0u);

    // A later pass of a DISTINCT aggregate updates its slot alone.
    f.s.groupCursor = 1;
    f.Number(4, 0); f.Number(4, 0); f.Number(4, 0); f.Number(4, 0); f.Number(4, 0);
    WriteGroup(f.s, nullptr, 4);
    LoadGroup(f.s, 2);
    EXPECT_EQ(f.aggregates[4].count, 5u);
    EXPECT_EQ(f.aggregates[0].count, 0u);
    LoadGroup(f.s, 1);
    EXPECT_EQ(f.aggregates[4].count, 2u);
    EXPECT_EQ(f.NumberOf(1), 6);
}

TEST(GroupFile, MinimumAndMaximumOfTexts) {
    GroupFixture f;
    f.aggregates[3].kind = AGG_MIN;
    for (const char *t : {"m", "mm", "b", "zz", "ba"}) f.Text(3, t);
    EXPECT_EQ(f.TextOf(3), "b");
    f.aggregates[3].count = 0;
    f.aggregates[3].kind = AGG_MAX;
    for (const char *t : {"m", "mm", "b", "zzzzzz", "ba"}) f.Text(3, t);
    EXPECT_EQ(f.TextOf(3), "zzzz");  // cut to the width
}

TEST(GroupFile, RecordBeyondTheFileIsRefused) {
    GroupFixture f;
    f.Number(0, 0);
    WriteGroup(f.s, kNoTables, -1);
    for (uint32_t g : {0u, 2u, 1000u}) {
        try {
            LoadGroup(f.s, g);
            ADD_FAILURE() << "group " << g << " loaded";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), MSG_IO_ERROR) << g;
        }
    }
    DropGroupFile(f.s);
    EXPECT_EQ(f.s.groupFile.handle, 0);
    try {
        LoadGroup(f.s, 1);
        ADD_FAILURE() << "loaded without a file";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_IO_ERROR);
    }
}

}  // namespace
}  // namespace vx
