// Row positioning over tables held in memory: the join order, outer joins,
// laziness, stored rows loaded again, candidates after a narrowed filter,
// rowCount as an upper bound, and an interrupted scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/group_file.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/row_store.h"

namespace vx {
namespace {

// Offsets of the in-memory records: record i begins at kStart + i * kStride,
// and every record after the first gFar bytes further (beyond 4 GiB for the
// statements of the wide layout; the first record stays where the data
// starts).
constexpr uint32_t kStart = 7;
constexpr uint32_t kStride = 10;
uint64_t gFar = 0;
uint64_t OffsetOf(uint64_t i) { return kStart + i * kStride + (i > 0 ? gFar : 0); }

// Each MemTable is held through a unique_ptr, so the addresses of def, field and value stay put
// while further tables are added. The statement's table list and the references returned by Add
// rely on that.
struct MemTable {
    std::vector<std::string> records;  // one field per record
    TableDef def{};
    FieldDef field{};
    char value[64] = {};
    int reads = 0;  // records read, by scan or by position
};

struct Fixture;
// The fakes are plain static functions without a context argument, so they reach their fixture
// through this pointer. Only one Fixture may therefore be alive at a time.
Fixture *current = nullptr;

// What the fake evaluator sees: each table's record, or its position marker.
struct View {
    // A table's value buffer keeps its last text when the table goes back before its first record
    // or is null-extended. A filter that uses an inner table's text must ask before() and
    // nullRow() first, or it compares stale text.
    std::vector<const MemTable *> tables;
    bool before(size_t i) const { return tables[i]->def.currentPos == POS_BEFORE_FIRST; }
    bool nullRow(size_t i) const { return tables[i]->def.currentPos == POS_EXHAUSTED; }
    std::string at(size_t i) const { return tables[i]->value; }
};

// A filter's outcome as the evaluator would report it.
struct Outcome {
    int16_t rc;       // 0 NULL, -1 unknown, 1 logical
    bool truth = false;
    bool matched = true;
};

struct Fixture {
    std::vector<std::unique_ptr<MemTable>> tables;
    Statement s{};
    // Evaluate looks this up on each call, so a test may swap the filter after Start and the next
    // evaluation uses the new one. It must be set before Start if there is to be a filter at all,
    // since Start decides then whether the statement has a whereProgram.
    std::function<Outcome(const View &)> filter;
    // Only the address of this byte is used, as a whereProgram that is not null; the fake
    // evaluator ignores the program it is handed.
    char programByte = 0;
    // Copied when the fixture is constructed, before Start puts the fakes in, so the destructor
    // can put the original services back for the next test.
    PositionServices saved = ThePositionServices();
    int escapeAfter = -1;  // NextRecord raises MSG_ABORTED after this many calls

    Connection connection{};
    char groupName[kMaxPathName] = {};

    // The statement's rows go to a real row store of its own connection.
    Fixture() {
        current = this;
        connection.pool = PoolCreate();
        s.pool = PoolCreate();
        s.connection = &connection;
    }
    ~Fixture() {
        // The order counts: the statement gives up its group file and row store chunks first, then
        // the connection's store closes, and the pools behind both go last.
        DropGroupFile(s);
        ThePositionServices() = saved;
        current = nullptr;
        ReleaseRowStoreChunks(&s);
        CloseRowStore(&connection);
        PoolDestroy(s.pool);
        PoolDestroy(connection.pool);
    }

    MemTable *Find(TableDef &t) {
        for (auto &m : tables)
            if (&m->def == &t) return m.get();
        return nullptr;
    }

    static uint64_t Read(TableDef &t, uint64_t offset) {
        MemTable *m = current->Find(t);
        uint64_t i = offset == kStart ? 0 : (offset - kStart - gFar) / kStride;
        t.currentPos = static_cast<int64_t>(offset);
        if (i >= m->records.size()) return 0;
        ++m->reads;
        std::snprintf(m->value, sizeof m->value, "%s", m->records[i].c_str());
        return OffsetOf(i + 1);
    }
    static bool Next(TableDef &t) {
        if (current->escapeAfter == 0) RaiseError(MSG_ABORTED);
        if (current->escapeAfter > 0) --current->escapeAfter;
        uint64_t following = Read(t, t.nextPos);
        if (following == 0) return true;
        t.nextPos = following;
        return false;
    }
    static int16_t Evaluate(Statement &, ExprProgram *, void *out) {
        View v;
        for (auto &m : current->tables) v.tables.push_back(m.get());
        Outcome o = current->filter(v);
        auto *bytes = static_cast<unsigned char *>(out);
        bytes[0] = o.truth;
        bytes[1] = o.matched;
        return o.rc;
    }

    // The order of the Add calls is the join order: each new table is linked behind the previous
    // one in both directions. Call it before Start, which takes the table count.
    MemTable &Add(std::vector<std::string> records, bool outer = false) {
        auto m = std::make_unique<MemTable>();
        m->records = std::move(records);
        m->def.dataStart = kStart;
        m->def.nextPos = kStart;
        m->def.currentPos = POS_BEFORE_FIRST;
        m->def.flags = outer ? TF_OUTER : TableFlags();
        m->def.fieldCount = 1;
        m->def.fields = &m->field;
        m->field.value = m->value;
        if (!tables.empty()) {
            tables.back()->def.nextTable = &m->def;
            m->def.prevTable = &tables.back()->def;
        }
        tables.push_back(std::move(m));
        return *tables.back();
    }

    // A group file of `count` groups without aggregates; the last row of
    // group g is record (g - 1) % n of the first table's n records. After
    // Start.
    void Groups(uint32_t count) {
        uint16_t handle = 0;
        ASSERT_EQ(FileOpen(groupName, OF_TEMPNAME | OF_CREATE, &handle), 0);
        s.groupFile.handle = handle;
        const uint32_t n = static_cast<uint32_t>(tables.front()->records.size());
        for (uint32_t g = 1; g <= count; ++g) {
            // The remainder lets there be more groups than records: with one record every group
            // gets offset 7, and with four records group 4 gets 7 + 3 * 10 = 37. The offset is
            // stored with its high byte first.
            const uint32_t offset = kStart + (g - 1) % n * kStride;
            const uint8_t identity[4] = {static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
                                         static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
            WriteGroup(s, identity, -1);
        }
        // Writing the groups moved the cursor forward; it goes back to 0 so that stepping through
        // them begins with group 1.
        s.groupCursor = 0;
        s.groupCount = count;
    }

    // Prepares the statement and installs the fakes.
    void Start() {
        s.state = STMT_PREPARED;
        s.rowCount = -1;
        s.tables = tables.empty() ? nullptr : &tables.front()->def;
        s.tableCount = static_cast<uint16_t>(tables.size());
        s.whereProgram = filter ? reinterpret_cast<ExprProgram *>(&programByte) : nullptr;
        PositionServices &p = ThePositionServices();
        p.readRecord = Read;
        p.nextRecord = Next;
        p.evaluate = Evaluate;
    }

    // The current row as "a|b|..." with "-" for a null-extended table.
    std::string Row() {
        std::string out;
        for (auto &m : tables) {
            if (!out.empty()) out += '|';
            // The position is checked before the value, because a null-extended table still holds
            // the text of the last record read.
            out += m->def.currentPos == POS_EXHAUSTED ? std::string("-") : std::string(m->value);
        }
        return out;
    }

    // Asks for rows 1, 2, 3 and so on until one is refused, so the scan has also run to its end
    // and rowCount is known when this returns.
    std::vector<std::string> AllRows() {
        std::vector<std::string> rows;
        for (uint32_t n = 1; PositionRow(s, n, false) == 1; ++n) rows.push_back(Row());
        return rows;
    }

    // Counts records fetched by scanning and by loading a stored row alike. Attempts past the end
    // are not counted, which lets the tests compare this with an exact number of rows.
    int TotalReads() {
        int n = 0;
        for (auto &m : tables) n += m->reads;
        return n;
    }
};

// ---- filters ------------------------------------------------------------------

// t0 = t1 on the first character, unknown while t1 is not on a record.
Outcome JoinFirstChar(const View &v) {
    // With t1 not yet on a record the condition can't be decided. Answering -1 keeps the outer
    // record in play; a false here would reject it before any of its partners were tried.
    if (v.before(1)) return {-1};
    return {1, v.at(0)[0] == v.at(1)[0]};
}

// t0 *= t1 on the first character: t1 optional.
Outcome OuterJoinFirstChar(const View &v) {
    if (v.before(1)) return {-1};
    // A null-extended row has nothing left to compare and must pass, or an unmatched t0 record
    // would vanish from the result.
    if (v.nullRow(1)) return {1, true, true};
    bool eq = v.at(0)[0] == v.at(1)[0];
    return {1, eq, eq};
}

// ---- join order and results -------------------------------------------------------

struct JoinCase {
    // Becomes part of the test's name through the generator at the end of the list, so it must be
    // unique and made of letters and digits.
    const char *name;
    std::vector<std::vector<std::string>> tables;
    // May be shorter than tables; a table without an entry here is joined as an inner one.
    std::vector<bool> outer;
    std::function<Outcome(const View &)> filter;
    std::vector<std::string> rows;
};

class JoinResult : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinResult, RowsComeInNestedFromOrder) {
    const JoinCase &c = GetParam();
    Fixture f;
    for (size_t i = 0; i < c.tables.size(); ++i)
        f.Add(c.tables[i], i < c.outer.size() && c.outer[i]);
    f.filter = c.filter;
    f.Start();
    EXPECT_EQ(f.AllRows(), c.rows);
    EXPECT_EQ(f.s.rowCount, static_cast<int32_t>(c.rows.size()));
    EXPECT_EQ(f.s.rowsFound, c.rows.size());
    // Without a filter change between the calls, the stored candidates are exactly the rows found.
    EXPECT_EQ(f.s.candidateCount, c.rows.size());
    EXPECT_EQ(f.s.currentRow, 0u);
}

// In the outer join case, a1 pairs with a9 and a7 and so gets no null row, b1 finds no partner and
// yields "b1|-", and c1 pairs with c8. The inner join differs only by dropping b1.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinResult,
    ::testing::Values(
        JoinCase{"SingleTable", {{"a", "b", "c"}}, {}, nullptr, {"a", "b", "c"}},
        JoinCase{"EmptyTable", {{}}, {}, nullptr, {}},
        JoinCase{"CrossJoin", {{"a", "b"}, {"1", "2"}}, {}, nullptr, {"a|1", "a|2", "b|1", "b|2"}},
        JoinCase{"ThreeTables",
                 {{"x", "y"}, {"1", "2"}, {"p", "q"}},
                 {},
                 nullptr,
                 {"x|1|p", "x|1|q", "x|2|p", "x|2|q", "y|1|p", "y|1|q", "y|2|p", "y|2|q"}},
        JoinCase{"InnerJoinDropsUnmatched",
                 {{"a1", "b1", "c1"}, {"a9", "c8", "a7"}},
                 {},
                 JoinFirstChar,
                 {"a1|a9", "a1|a7", "c1|c8"}},
        JoinCase{"OuterJoinKeepsUnmatched",
                 {{"a1", "b1", "c1"}, {"a9", "c8", "a7"}},
                 {false, true},
                 OuterJoinFirstChar,
                 {"a1|a9", "a1|a7", "b1|-", "c1|c8"}},
        JoinCase{"OuterJoinOverEmptyTable", {{"a", "b"}, {}}, {false, true}, OuterJoinFirstChar,
                 {"a|-", "b|-"}},
        JoinCase{"OuterSideInTheMiddle",
                 {{"a", "b"}, {"a2"}, {"1", "2"}},
                 {false, true, false},
                 [](const View &v) -> Outcome {
                     // The third table plays no part in this condition, so the null-extended "b|-"
                     // still has to be combined with both of its records.
                     if (v.before(1)) return {-1};
                     if (v.nullRow(1)) return {1, true, true};
                     bool eq = v.at(0)[0] == v.at(1)[0];
                     return {1, eq, eq};
                 },
                 {"a|a2|1", "a|a2|2", "b|-|1", "b|-|2"}},
        JoinCase{"FilterOnOuterTablePrunes",
                 {{"a", "b", "c"}, {"1", "2"}},
                 {},
                 [](const View &v) -> Outcome { return {1, v.at(0) != "b"}; },
                 {"a|1", "a|2", "c|1", "c|2"}},
        JoinCase{"NullFilterRejectsACompleteRow",
                 {{"a", "b"}},
                 {},
                 [](const View &v) -> Outcome {
                     // A NULL outcome on a complete row counts as a rejection, not as undecided,
                     // so only "b" is left.
                     if (v.at(0) == "a") return {0};
                     return {1, true};
                 },
                 {"b"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- laziness and stored rows --------------------------------------------------------

TEST(PositionRow, ReadsOnlyAsFarAsTheRowAsked) {
    Fixture f;
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("r" + std::to_string(i));
    f.Add(many);
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    // One record read for one row shows that the scan does not look ahead.
    EXPECT_EQ(f.TotalReads(), 1);
    EXPECT_EQ(f.s.rowCount, -1);
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    EXPECT_EQ(f.Row(), "r2");
    EXPECT_EQ(f.TotalReads(), 3);
}

TEST(PositionRow, SameRowTwiceReadsNothing) {
    Fixture f;
    f.Add({"a", "b"});
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    int reads = f.TotalReads();
    EXPECT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.TotalReads(), reads);
}

TEST(PositionRow, BeyondTheEndCountsAndEarlierRowsLoadWithoutScanning) {
    Fixture f;
    f.Add({"a", "b", "c"});
    f.Start();
    EXPECT_EQ(PositionRow(f.s, 5, false), 0);
    EXPECT_EQ(f.s.rowCount, 3);
    EXPECT_EQ(f.s.currentRow, 0u);
    // After three records this is 7 + 3 * 10 = 37. Loading row 2 goes by its stored offset and
    // must leave this value alone, since a later scan continues from it.
    uint32_t scanEnd = f.tables[0]->def.nextPos;
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.Row(), "b");
    EXPECT_EQ(f.s.currentRow, 2u);
    EXPECT_EQ(f.tables[0]->def.nextPos, scanEnd);  // loaded, not scanned
    // Past the known count: no scan at all, and the current row stays.
    int reads = f.TotalReads();
    EXPECT_EQ(PositionRow(f.s, 4, false), 0);
    EXPECT_EQ(f.TotalReads(), reads);
    EXPECT_EQ(f.s.currentRow, 2u);
}

TEST(PositionRow, RowZeroIsNoRow) {
    Fixture f;
    f.Add({"a"});
    f.Start();
    EXPECT_EQ(PositionRow(f.s, 0, false), 0);
}

TEST(PositionRow, ContinuesAfterJumpingBackInAJoin) {
    // The full order is a|1, a|2, b|1, b|2, c|1, c|2. Going back to row 1 puts the first table on
    // a, so row 4 comes out right only if b is loaded again before the second table moves on to 2.
    Fixture f;
    f.Add({"a", "b", "c"});
    f.Add({"1", "2"});
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    EXPECT_EQ(f.Row(), "b|1");
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    EXPECT_EQ(f.Row(), "a|1");
    // The scan goes on after row 3 with the outer record of row 3 restored.
    ASSERT_EQ(PositionRow(f.s, 4, false), 1);
    EXPECT_EQ(f.Row(), "b|2");
    ASSERT_EQ(PositionRow(f.s, 5, false), 1);
    EXPECT_EQ(f.Row(), "c|1");
    EXPECT_EQ(PositionRow(f.s, 7, false), 0);
    EXPECT_EQ(f.s.rowCount, 6);
}

TEST(PositionRow, StoredNullExtendedRowLoadsAsNull) {
    Fixture f;
    f.Add({"a1", "b1"});
    f.Add({"a9"}, true);
    f.filter = OuterJoinFirstChar;
    f.Start();
    // Row 2 is null-extended because b1 has no partner. Loading row 1 then puts the second table
    // on a9, so the later return to row 2 has to restore the null marker from the stored row.
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.Row(), "b1|-");
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    EXPECT_EQ(f.Row(), "a1|a9");
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.tables[1]->def.currentPos, POS_EXHAUSTED);
    EXPECT_EQ(PositionRow(f.s, 3, false), 0);
}

TEST(PositionRow, RowCountIsLoweredByRejectionsOnceKnown) {
    Fixture f;
    f.Add({"a", "b", "c", "d"});
    f.filter = [](const View &v) -> Outcome { return {1, v.at(0) != "c"}; };
    f.Start();
    // Set after Start, which resets the count. Rows 1 and 2 reject nothing and the bound stays 4;
    // on the way to row 3 the record c is rejected, which lowers it to 3.
    f.s.rowCount = 4;  // an upper bound known from before
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.s.rowCount, 4);
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    EXPECT_EQ(f.Row(), "d");
    EXPECT_EQ(f.s.rowCount, 3);
    EXPECT_EQ(PositionRow(f.s, 4, false), 0);
}

// ---- candidates after a narrowed filter --------------------------------------------------

TEST(PositionRow, NarrowedFilterTestsTheCandidatesAgain) {
    Fixture f;
    f.Add({"a", "b", "c", "d"});
    f.filter = [](const View &) -> Outcome { return {1, true}; };
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);  // candidates: a b c
    // The filter narrows: rows 1..3 are tested again before the files are.
    f.filter = [](const View &v) -> Outcome { return {1, v.at(0) != "b"}; };
    // These four fields restart the numbering of rows but leave candidateCount, so the stored
    // candidates a, b and c remain to be tested again.
    f.s.rowsFound = 0;
    f.s.currentRow = 0;
    f.s.candidatesUsed = 0;
    f.s.candidateCursor = 0;
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    EXPECT_EQ(f.Row(), "c");
    // All three candidates were used up to find two rows: a passed as row 1, b was rejected and c
    // passed as row 2.
    EXPECT_EQ(f.s.candidateCursor, 3u);
    EXPECT_EQ(f.s.rowsFound, 2u);
    // Past the candidates the scan goes on in the file after c.
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    EXPECT_EQ(f.Row(), "d");
    EXPECT_EQ(PositionRow(f.s, 4, false), 0);
    EXPECT_EQ(f.s.rowCount, 3);
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    EXPECT_EQ(f.Row(), "a");
}

TEST(PositionRow, RemovedRowsArePassedOverAmongCandidates) {
    Fixture f;
    f.Add({"a", "b", "c"});
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    *ThePositionServices().entryAddress(f.s, 1, false) = ROW_SKIP;  // b removed
    // Entries are counted from 0, so the entry marked above is the second row. The restart makes
    // the candidates run again, and the marked one must take up no row number: c becomes row 2.
    f.s.rowsFound = 0;
    f.s.currentRow = 0;
    f.s.candidatesUsed = 0;
    f.s.candidateCursor = 0;
    EXPECT_EQ(f.AllRows(), (std::vector<std::string>{"a", "c"}));
}

// A statement over tables read beyond 2 GiB keeps each record offset in two
// row-store entries: the same rows in the same order, loaded again from
// their identities beyond 4 GiB, candidates and removed rows included. In
// the narrow layout such an offset is refused, never cut.
TEST(PositionRow, WideLayoutKeepsOffsetsBeyondFourGiB) {
    struct Case {
        const char *name;
        std::vector<std::vector<std::string>> tables;
        std::vector<bool> outer;
        std::function<Outcome(const View &)> filter;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SingleTable", {{"a", "b", "c"}}, {}, nullptr, {"a", "b", "c"}},
        {"OuterJoin", {{"a1", "b1", "c1"}, {"a9", "c8", "a7"}}, {false, true}, OuterJoinFirstChar,
         {"a1|a9", "a1|a7", "b1|-", "c1|c8"}},
    };
    ScopeExit restore([] { gFar = 0; });
    gFar = uint64_t{1} << 32;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (size_t i = 0; i < c.tables.size(); ++i) f.Add(c.tables[i], i < c.outer.size() && c.outer[i]);
        f.filter = c.filter;
        f.Start();
        f.s.widePositions = true;
        EXPECT_EQ(f.AllRows(), c.rows);
        const uint32_t n = static_cast<uint32_t>(c.rows.size());
        for (uint32_t r = n; r >= 1; --r) {
            ASSERT_EQ(PositionRow(f.s, r, false), 1);
            EXPECT_EQ(f.Row(), c.rows[r - 1]);
        }
        // Each offset in two entries, low half then high half: the first
        // table's of the last row is that of its third record.
        const uint32_t last = 2 * (n - 1) * f.s.tableCount;
        EXPECT_EQ(ReadRowEntry(&f.s, last), static_cast<int32_t>(kStart + 2 * kStride));
        EXPECT_EQ(ReadRowEntry(&f.s, last + 1), 1);
        // Candidates tested again, the second one removed.
        WriteRowSlot(f.s, f.s.tableCount, ROW_SKIP);
        f.s.rowsFound = 0;
        f.s.currentRow = 0;
        f.s.candidatesUsed = 0;
        f.s.candidateCursor = 0;
        std::vector<std::string> kept = c.rows;
        kept.erase(kept.begin() + 1);
        EXPECT_EQ(f.AllRows(), kept);
    }

    Fixture f;
    f.Add({"a", "b"});
    f.Start();
    try {
        PositionRow(f.s, 2, false);
        ADD_FAILURE() << "no raise";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_RESULT_TOO_LARGE);
    }
}

// Row counts are 32-bit signed (-1: not counted): a result that would have
// a row 2^31 says it is too large instead of counting wrong.
int32_t *FarEntry(Statement &, uint32_t, bool) {
    static int32_t entry;
    entry = kStart;  // every stored row is the first record
    return &entry;
}

TEST(PositionRow, ARowBeyondTwoToTheThirtyFirstIsRefused) {
    Fixture f;
    f.Add({"a", "b"});
    f.Start();
    ThePositionServices().entryAddress = FarEntry;
    const uint32_t last = static_cast<uint32_t>(INT32_MAX);
    f.s.rowsFound = f.s.candidatesUsed = f.s.candidateCursor = f.s.candidateCount = last;
    f.s.flags = StatementFlags();
    ASSERT_EQ(PositionRow(f.s, last, false), 1);
    EXPECT_EQ(f.Row(), "a");
    try {
        PositionRow(f.s, last + 1, false);
        ADD_FAILURE() << "no raise";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_RESULT_TOO_LARGE);
    }
}

// ---- an interrupted scan --------------------------------------------------------------------

TEST(PositionRow, EscapeMidScanKeepsTheRowsAndTheScanResumesExactly) {
    Fixture f;
    f.Add({"a", "b", "c"});
    f.Add({"1", "2"});
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    // Escape arrives after the scan has moved on to the next outer record.
    f.escapeAfter = 3;
    try {
        PositionRow(f.s, 6, false);
        FAIL() << "no abort";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_ABORTED);
    }
    f.escapeAfter = -1;
    EXPECT_EQ(f.s.rowsFound, 2u);
    std::vector<std::string> rows;
    // Rows 1 and 2 come from the store; row 3 must resume with b and its first partner. A lost
    // position would show up as a missing or repeated row.
    for (uint32_t n = 1; PositionRow(f.s, n, false) == 1; ++n) rows.push_back(f.Row());
    EXPECT_EQ(rows, (std::vector<std::string>{"a|1", "a|2", "b|1", "b|2", "c|1", "c|2"}));
}

TEST(PositionRow, FilterErrorLeavesEarlierRows) {
    Fixture f;
    f.Add({"a", "b", "boom", "c"});
    // The error comes out of the evaluator at the third record, after a and b were accepted. They
    // must stay counted and loadable.
    f.filter = [](const View &v) -> Outcome {
        if (v.at(0) == "boom") RaiseError(MSG_FLOAT_EXCEPTION);
        return {1, true};
    };
    f.Start();
    EXPECT_THROW(PositionRow(f.s, 3, false), DriverError);
    EXPECT_EQ(f.s.rowsFound, 2u);
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    EXPECT_EQ(f.Row(), "a");
}

TEST(PositionRow, RecordGoneFromTheFileIsAnError) {
    Fixture f;
    f.Add({"a", "b", "c"});
    f.Start();
    ASSERT_EQ(PositionRow(f.s, 3, false), 1);
    // Row 2 is stored with offset 17, which is record 1. With one record left Read returns 0 for
    // it, and a stored row that can't be read must raise an error rather than look like the end of
    // the result.
    f.tables[0]->records.resize(1);  // the file was cut short
    try {
        PositionRow(f.s, 2, false);
        FAIL() << "no error";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_IO_ERROR);
    }
}

// ---- grouped results ------------------------------------------------------------------------

TEST(PositionRow, GroupedResultWithoutGroupFileRaisesClearly) {
    Fixture f;
    f.Add({"a"});
    f.Start();
    f.s.flags |= SF_MATERIALISED;
    // A count of 2 puts row 1 within the result, so the request gets as far as the group file,
    // whose handle is still 0.
    f.s.groupCount = 2;
    try {
        PositionRow(f.s, 1, false);
        FAIL() << "no error";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_IO_ERROR);
    }
}

TEST(PositionRow, PlainGroupedResultAddressesGroupsDirectly) {
    Fixture f;
    f.Add({"a"});
    f.Start();
    f.s.flags |= SF_MATERIALISED;
    // Three groups share the single record, so the positions checked below can only be group
    // numbers: the record's own offset would be 7 each time.
    f.Groups(3);
    // A loaded group names itself in the first table's position.
    std::vector<int32_t> loaded;
    EXPECT_EQ(PositionRow(f.s, 2, false), 1);
    loaded.push_back(f.s.tables->currentPos);
    EXPECT_EQ(PositionRow(f.s, 3, false), 1);
    loaded.push_back(f.s.tables->currentPos);
    EXPECT_EQ(PositionRow(f.s, 4, false), 0);
    EXPECT_EQ(loaded, (std::vector<int32_t>{2, 3}));
}

TEST(PositionRow, HavingStepsThroughGroupsAndStoresThePassingOnes) {
    Fixture f;
    // Group g's last row is record g - 1, whose value is g.
    f.Add({"1", "2", "3", "4"});
    f.Start();
    f.s.flags |= SF_MATERIALISED;
    f.Groups(4);
    f.s.groupByText = const_cast<char *>("X");
    // Only its address matters, as a program pointer that is not null; the evaluator below ignores
    // it.
    static char program = 0;
    f.s.havingProgram = reinterpret_cast<ExprProgram *>(&program);
    // Replaces the fake that Start installed, so it has to come after Start. It reads the first
    // table's value, which only Read fills, so it works only if the group's last row was loaded
    // before the condition is evaluated.
    ThePositionServices().evaluate = [](Statement &, ExprProgram *, void *out) -> int16_t {
        const int group = std::atoi(current->tables.front()->value);
        static_cast<unsigned char *>(out)[0] = group % 2 == 0;  // even groups pass
        return 1;
    };
    ASSERT_EQ(PositionRow(f.s, 2, false), 1);
    // Groups 1 and 3 fail, so row 1 is group 2 and row 2 is group 4. Row numbers and group numbers
    // differ here, which is why the passing groups have to be stored.
    EXPECT_EQ(f.s.tables->currentPos, 4);
    ASSERT_EQ(PositionRow(f.s, 1, false), 1);
    EXPECT_EQ(f.s.tables->currentPos, 2);  // loaded through the stored group number
    EXPECT_EQ(PositionRow(f.s, 3, false), 0);
    EXPECT_EQ(f.s.rowCount, 2);
}

}  // namespace
}  // namespace vx
