// The statement resets of each caller: a two-member UNION chain in a used
// state goes through each routine, and every field a reset may touch is
// compared with what that caller's list says, for the first statement and
// for the member behind it.
#include <gtest/gtest.h>

#include <string>

#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "storage/scratch_file.h"
#include "storage/statement_reset.h"
#include "storage/table_def.h"

namespace vx {
namespace {

constexpr uint32_t kDataStart = 30;
constexpr uint32_t kScanPlace = 500;

// One statement of the chain, with one table and a group file.
struct Member {
    Statement s{};
    TableDef table{};

    explicit Member(StatementFlags flags) {
        s.pool = PoolCreate();
        s.tables = &table;
        s.tableCount = 1;
        s.flags = flags;
        s.rowCount = 7;
        s.currentRow = 3;
        s.rowsFound = 5;
        s.candidatesUsed = 4;
        s.candidateCursor = 4;
        s.candidateCount = 5;
        s.groupCount = 2;
        s.groupCursor = 1;
        s.materialisedRows = 9;
        table.dataStart = kDataStart;
        table.nextPos = kScanPlace;
        CreateScratchFile(s.groupFile);
    }
    ~Member() {
        DropScratchFile(s.groupFile);
        PoolDestroy(s.pool);
    }

    // The fields in a fixed order: rowCount currentRow, the four counters,
    // groupCount groupCursor materialisedRows, flags, nextPos, and whether
    // the group file is still there.
    std::string Fields() const {
        std::string out;
        for (long v : {long{s.rowCount}, long{s.currentRow}, long{s.rowsFound}, long{s.candidatesUsed},
                       long{s.candidateCursor}, long{s.candidateCount}, long{s.groupCount},
                       long{s.groupCursor}, long{s.materialisedRows}})
            out += std::to_string(v) + " ";
        out += "flags " + std::to_string(s.flags.bits()) + " pos " + std::to_string(table.nextPos);
        out += s.groupFile.handle ? " file" : " no file";
        return out;
    }
};

std::string Fields(long rowCount, long currentRow, long counters, long groupCount, long groupCursor,
                   long materialised, StatementFlags flags, uint32_t pos, bool file) {
    std::string out = std::to_string(rowCount) + " " + std::to_string(currentRow) + " ";
    if (counters < 0) {
        out += "5 4 4 5 ";
    } else {
        for (int k = 0; k < 4; ++k) out += std::to_string(counters) + " ";
    }
    out += std::to_string(groupCount) + " " + std::to_string(groupCursor) + " " +
           std::to_string(materialised) + " flags " + std::to_string(flags.bits()) + " pos " +
           std::to_string(pos) + (file ? " file" : " no file");
    return out;
}

constexpr StatementFlag X = SF_EXECUTE, M = SF_MATERIALISED, D = SF_DISTINCT;
constexpr long kKept = -1;  // the counters as they were

TEST(StatementReset, EachCallerClearsItsOwnList) {
    struct Case {
        const char *routine;
        void (*reset)(Statement &);
        StatementFlags flags; // of both statements before
        std::string head;     // the first statement after
        bool memberToo;       // the member changes as the first statement does
    };
    const Case cases[] = {
        {"ResetStatement", ResetStatement, M | D,
         Fields(-1, 0, 0, 0, 1, 9, X | D, kDataStart, true), true},
        {"ResetForReopen", ResetForReopen, M | D,
         Fields(-1, 0, 0, 0, 1, 9, X | D, kScanPlace, false), true},
        // DISTINCT just turned on: the rows found stay valid.
        {"ResetForDistinctToggle on", ResetForDistinctToggle, M | D,
         Fields(7, 3, kKept, 2, 1, 9, X | M | D, kScanPlace, true), true},
        // Turned off: the rows are counted again, a materialised count stays.
        {"ResetForDistinctToggle off", ResetForDistinctToggle, M,
         Fields(7, 0, 0, 2, 1, 9, X | M, kScanPlace, true), true},
        {"ResetForDistinctToggle off, not materialised", ResetForDistinctToggle, 0,
         Fields(-1, 0, 0, 2, 1, 9, X, kScanPlace, true), true},
        {"ResetForExists", [](Statement &s) { ResetForExists(&s); }, M | D,
         Fields(-1, 0, 0, 2, 1, 0, X | D, kDataStart, true), true},
        {"ResetSubqueryForRun", ResetSubqueryForRun, M | D,
         Fields(-1, 0, 0, 0, 0, 0, X | D, kDataStart, true), true},
        {"ResetScan", ResetScan, M | D,
         Fields(-1, 0, 0, 2, 1, 0, M | D, kDataStart, true), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        Member head(c.flags), member(c.flags);
        head.s.nextMember = &member.s;
        const std::string untouched = member.Fields();
        c.reset(head.s);
        EXPECT_EQ(head.Fields(), c.head);
        EXPECT_EQ(member.Fields(), c.memberToo ? c.head : untouched);
    }
}

}  // namespace
}  // namespace vx
