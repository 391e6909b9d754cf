// Grouping and aggregates through the exported interface: GROUP BY rules
// at prepare time, groups and their aggregates, HAVING, ORDER BY and
// DISTINCT over groups, aggregates without GROUP BY (one row, or one row
// per row scanned), empty tables, AVG over no values, DISTINCT aggregates
// in memory and over a grouping pass that spilled to run files, and the
// scratch files left behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Grouping : public vxtest::QueryTest {
protected:
    Grouping() {
        tables_.Write("G.TXT", "K,V,W\nb,1,x\na,2,y\nb,3,y\nc,,z\n");
        tables_.Write("E.TXT", "K,V\n");
        // Duplicates within groups for the DISTINCT aggregates.
        tables_.Write("D.TXT", "K,V,W\nb,1,x\na,2,y\nb,1,y\nb,3,x\na,2,y\nb,3,z\n");
    }
};

TEST_F(Grouping, GroupByRulesAreCheckedAtPrepare) {
    struct Case {
        const char *sql;
        int code;  // 0: accepted
    };
    const Case cases[] = {
        {"SELECT K, V FROM {G} GROUP BY K", 3971},
        {"SELECT K, COUNT(*) FROM {G} GROUP BY K", 0},
        {"SELECT K, V, COUNT(*) FROM {G} GROUP BY K, V", 0},
        {"SELECT V + 1, COUNT(*) FROM {G} GROUP BY V + 1", 0},
        {"SELECT V + 1, COUNT(*) FROM {G} GROUP BY V", 3971},
        {"SELECT K FROM {G} GROUP BY K HAVING V = 1", 3974},
        {"SELECT K FROM {G} GROUP BY K HAVING K = 'b'", 0},
        {"SELECT K FROM {G} GROUP BY K HAVING SUM(V) > 1", 0},
        {"SELECT K FROM {G} HAVING K = 'b'", 3975},
        {"SELECT COUNT(*) FROM {G} HAVING COUNT(*) > 1", 3975},
    };
    for (const Case &k : cases) {
        const std::string error = PrepareError(k.sql);
        if (k.code == 0) {
            EXPECT_EQ(error, "") << k.sql;
        } else {
            EXPECT_EQ(error.substr(0, 5), std::to_string(k.code) + ":") << k.sql << " -> " << error;
        }
    }
}

// Under the Today conventions a select item of a GROUP BY query may be any
// expression of the GROUP BY items and aggregates; a field outside them is
// still 3971, and under Classic every such item is, as it was.
TEST_F(Grouping, TodaySelectsExpressionsOfTheKeys) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case accepted[] = {
        {"SELECT K, UPPER(K), COUNT(*) FROM {G} GROUP BY K", {"a|A|1", "b|B|2", "c|C|1"}},
        {"SELECT V + 1, COUNT(*) FROM {G} WHERE V > 1 GROUP BY V", {"3|1", "4|1"}},
        {"SELECT K + W, COUNT(*) FROM {D} GROUP BY K, W", {"ay|2", "bx|2", "by|1", "bz|1"}},
        {"SELECT 'n', K FROM {G} GROUP BY K", {"n|a", "n|b", "n|c"}},
        {"SELECT 1 + COUNT(*), K FROM {G} GROUP BY K", {"2|a", "3|b", "2|c"}},
        {"SELECT UPPER(K) + MAX(W) FROM {G} GROUP BY K", {"Ay", "By", "Cz"}},
        {"SELECT UPPER(K) + 'x' FROM {G} GROUP BY UPPER(K)", {"Ax", "Bx", "Cx"}},
        {"SELECT IIF(K = 'b', 'yes', 'no'), SUM(V) FROM {D} GROUP BY K HAVING K <> 'c' ORDER BY 2",
         {"no|4", "yes|8"}},
        {"SELECT DISTINCT UPPER(W) FROM {D} GROUP BY K, W", {"X", "Y", "Z"}},
    };
    const char *const refused[] = {
        "SELECT K, V FROM {G} GROUP BY K",
        "SELECT K + W FROM {G} GROUP BY K",
        "SELECT K FROM {G} GROUP BY UPPER(K)",
        "SELECT UPPER(W), COUNT(*) FROM {G} GROUP BY K",
        "SELECT V + 1 FROM {G} GROUP BY V + 2",
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        for (const Case &k : accepted) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
        for (const char *sql : refused) EXPECT_EQ(PrepareError(sql).substr(0, 5), "3971:") << sql;
        Reconnect(budget);
        for (const Case &k : accepted) EXPECT_EQ(PrepareError(k.sql).substr(0, 5), "3971:") << k.sql;
        for (const char *sql : refused) EXPECT_EQ(PrepareError(sql).substr(0, 5), "3971:") << sql;
    }
}

TEST_F(Grouping, GroupsAndTheirAggregates) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT K, COUNT(*) FROM {G} GROUP BY K", {"a|1", "b|2", "c|1"}},
        // A group whose values are all null: COUNT 0, the others null.
        {"SELECT K, COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V) FROM {G} GROUP BY K",
         {"a|1|2|2|2|2", "b|2|4|2|1|3", "c|0|NULL|NULL|NULL|NULL"}},
        {"SELECT K, MIN(W), MAX(W) FROM {G} GROUP BY K", {"a|y|y", "b|x|y", "c|z|z"}},
        {"SELECT W, COUNT(*), SUM(V) FROM {G} GROUP BY W", {"x|1|1", "y|2|5", "z|1|NULL"}},
        {"SELECT UPPER(K), COUNT(*) FROM {G} GROUP BY UPPER(K)", {"A|1", "B|2", "C|1"}},
        {"SELECT K, W, COUNT(*) FROM {D} GROUP BY K, W", {"a|y|2", "b|x|2", "b|y|1", "b|z|1"}},
        // Groups are filtered by WHERE before they are formed.
        {"SELECT K, COUNT(*) FROM {G} WHERE V > 1 GROUP BY K", {"a|1", "b|1"}},
        {"SELECT K, COUNT(*) FROM {G} WHERE V > 10 GROUP BY K", {}},
        {"SELECT K, COUNT(*) FROM {E} GROUP BY K", {}},
        // A join grouped by a field of the first table.
        {"SELECT X.K, COUNT(*) FROM {G} X, {D} Y WHERE X.K = Y.K GROUP BY X.K", {"a|2", "b|8"}},
        // An outer join: group c's row stands on the null row of D.
        {"SELECT X.K, COUNT(Y.W), COUNT(*), MAX(Y.W) FROM {G} X, {D} Y WHERE X.K *= Y.K GROUP BY X.K",
         {"a|2|2|y", "b|8|8|z", "c|0|1|NULL"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

TEST_F(Grouping, HavingOrderAndDistinctOverGroups) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT K, COUNT(*) FROM {G} GROUP BY K HAVING COUNT(*) > 1", {"b|2"}},
        {"SELECT K, COUNT(*) FROM {D} GROUP BY K HAVING COUNT(*) > 10", {}},
        {"SELECT K, SUM(V) FROM {D} GROUP BY K HAVING K <> 'a'", {"b|8"}},
        {"SELECT K, COUNT(*) FROM {G} GROUP BY K ORDER BY 2 DESC, 1", {"b|2", "a|1", "c|1"}},
        {"SELECT K, COUNT(*) FROM {G} GROUP BY K ORDER BY 1 DESC", {"c|1", "b|2", "a|1"}},
        {"SELECT K, COUNT(*) FROM {D} GROUP BY K HAVING COUNT(*) > 1 ORDER BY 2 DESC",
         {"b|4", "a|2"}},
        {"SELECT DISTINCT COUNT(*) FROM {G} GROUP BY K", {"1", "2"}},
        // Aggregates of HAVING alone, and a DISTINCT aggregate in HAVING.
        {"SELECT K FROM {G} GROUP BY K HAVING SUM(V) > 1", {"a", "b"}},
        {"SELECT K, COUNT(DISTINCT W) FROM {D} GROUP BY K HAVING COUNT(DISTINCT W) > 1", {"b|3"}},
        {"SELECT K FROM {D} GROUP BY K HAVING COUNT(DISTINCT V) = 1 AND MAX(W) = 'y'", {"a"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

TEST_F(Grouping, AggregatesWithoutGroupBy) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT COUNT(*) FROM {G}", {"4"}},
        {"SELECT COUNT(*) FROM {E}", {"0"}},
        {"SELECT COUNT(*), MAX(V) FROM {E}", {"0|NULL"}},
        {"SELECT COUNT(V), SUM(V), AVG(V), MIN(W), MAX(W) FROM {G}", {"3|6|2|x|z"}},
        {"SELECT COUNT(*) + 1, 7 FROM {G}", {"5|7"}},
        // A field after the aggregate reads the first row found, over one
        // table and over a join of many rows (only that row is kept).
        {"SELECT COUNT(*), MAX(V) + V FROM {G} WHERE V > 1", {"2|5"}},
        {"SELECT COUNT(*), MIN(a.V) + b.V, MAX(b.V) + a.V FROM {G} a, {D} b WHERE a.V > 0 AND b.V > 1",
         {"12|3|4"}},
        {"SELECT COUNT(*) FROM {G} WHERE V > 10", {"0"}},
        // Beside plain fields: every row, with the aggregate of all of them.
        {"SELECT K, SUM(V) FROM {G}", {"b|6", "a|6", "b|6", "c|6"}},
        {"SELECT K, COUNT(*) FROM {E}", {}},
        // DISTINCT aggregates without GROUP BY.
        {"SELECT COUNT(DISTINCT V) FROM {D}", {"3"}},
        {"SELECT COUNT(DISTINCT V) FROM {E}", {"0"}},
        {"SELECT COUNT(DISTINCT K), COUNT(DISTINCT W), SUM(DISTINCT V), COUNT(*) FROM {D}",
         {"2|3|6|6"}},
        {"SELECT AVG(DISTINCT V), MIN(V) FROM {D}", {"2|1"}},
        {"SELECT K, COUNT(DISTINCT W) FROM {D} WHERE K = 'a'", {"a|1", "a|1"}},
        {"SELECT COUNT(*) FROM {D} ORDER BY 1", {"6"}},
        // The one row over an empty table has no records to read again.
        {"SELECT COUNT(*) FROM {E} ORDER BY 1", {"0"}},
        {"SELECT DISTINCT COUNT(*) FROM {E}", {"0"}},
        {"SELECT COUNT(*) FROM {E} UNION SELECT COUNT(*) FROM {E}", {"0"}},
        {"SELECT COUNT(DISTINCT K) FROM {E} UNION ALL SELECT COUNT(*) FROM {E}", {"0", "0"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

TEST_F(Grouping, AverageOverNoValuesAndOverflowingSumsAreErrors) {
    for (const char *sql : {"SELECT AVG(V) FROM {G} WHERE K = 'c'", "SELECT AVG(V) FROM {G} WHERE V > 9",
                            "SELECT AVG(DISTINCT V) FROM {G} WHERE K = 'c'"}) {
        const Rows rows = Query(sql);
        ASSERT_EQ(rows.size(), 1u) << sql;
        EXPECT_EQ(rows[0].substr(0, 5), "3972:") << sql << " -> " << rows[0];
    }
    // A sum beyond the largest double is refused as the arithmetic is.
    for (const char *sql : {"SELECT SUM(V * 5 * 10 ^ 307) FROM {D}", "SELECT K, AVG(V * 5 * 10 ^ 307) FROM {D} GROUP BY K"}) {
        const Rows rows = Query(sql);
        ASSERT_FALSE(rows.empty()) << sql;
        EXPECT_EQ(rows.back().substr(0, 5), "3944:") << sql << " -> " << rows.back();
    }
    // Inside a group an average over no values is simply null.
    EXPECT_EQ(Query("SELECT K, AVG(V) FROM {G} WHERE K = 'c' GROUP BY K"), (Rows{"c|NULL"}));
}

TEST_F(Grouping, DistinctAggregatesPerGroup) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT K, COUNT(DISTINCT V) FROM {D} GROUP BY K", {"a|1", "b|2"}},
        {"SELECT K, COUNT(DISTINCT W), COUNT(DISTINCT V), COUNT(*), SUM(V) FROM {D} GROUP BY K",
         {"a|1|1|2|4", "b|3|2|4|8"}},
        {"SELECT K, SUM(DISTINCT V), AVG(DISTINCT V), COUNT(DISTINCT W) FROM {D} GROUP BY K",
         {"a|2|2|1", "b|4|2|3"}},
        {"SELECT K, COUNT(DISTINCT V) FROM {G} GROUP BY K", {"a|1", "b|2", "c|0"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

// Enough rows that the grouping pass writes runs: the later DISTINCT
// aggregates must still see every record of every group.
TEST_F(Grouping, SeveralDistinctAggregatesOverASpilledSort) {
    std::string text = "K,V,W\n";
    std::map<int, std::set<int>> vs, ws;
    std::map<int, int> counts;
    for (int i = 0; i < 6000; ++i) {
        const int k = i % 7, v = (i * 13) % 50, w = (i * 7) % 31;
        text += "k" + std::to_string(k) + "," + std::to_string(v) + ",w" + std::to_string(w) + "\n";
        vs[k].insert(v);
        ws[k].insert(w);
        ++counts[k];
    }
    tables_.Write("BIG.TXT", text);
    Rows expected;
    for (const auto &[k, n] : counts)
        expected.push_back("k" + std::to_string(k) + "|" + std::to_string(vs[k].size()) + "|" +
                           std::to_string(ws[k].size()) + "|" + std::to_string(n));
    EXPECT_EQ(Query("SELECT K, COUNT(DISTINCT V), COUNT(DISTINCT W), COUNT(*) FROM {BIG} GROUP BY K"),
              expected);
    std::set<int> allV, allW;
    for (const auto &[k, s] : vs) allV.insert(s.begin(), s.end());
    for (const auto &[k, s] : ws) allW.insert(s.begin(), s.end());
    EXPECT_EQ(Query("SELECT COUNT(DISTINCT W), COUNT(DISTINCT V), COUNT(*) FROM {BIG}"),
              (Rows{std::to_string(allW.size()) + "|" + std::to_string(allV.size()) + "|6000"}));
    EXPECT_LE(vxtest::ScratchFileCount(), 1);  // the connection's row store alone
}

TEST_F(Grouping, PositioningOverGroupsMovesBothWays) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT K, COUNT(*) FROM {D} GROUP BY K", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);  // last
    EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "b|4");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);  // first
    EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "a|2");
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 3, &fetched), RC_NO_ROW);
    EXPECT_EQ(Api().DBCOUNT(s), 2);
}

TEST_F(Grouping, ScratchFilesGoWithTheStatement) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT K, COUNT(DISTINCT V) FROM {D} GROUP BY K ORDER BY 2", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_GE(vxtest::ScratchFileCount(), 1);  // the group file (and the row store)
    End(s);
    Query("SELECT COUNT(DISTINCT V) FROM {D}");
    EXPECT_LE(vxtest::ScratchFileCount(), 1);  // at most the connection's row store
}

}  // namespace

namespace {

int EscapeAfter(void *context) {
    int *calls = static_cast<int *>(context);
    return (*calls)-- == 0 ? 1 : 0;
}

// Escape while the result is being built: the fetch answers 2, the result
// files are gone, and the next fetch builds the whole result again (also
// the aggregates of a one-row result, whose scan keeps no rows).
TEST_F(Grouping, EscapeWhileBuildingLeavesNothingAndTheNextFetchStartsAgain) {
    std::string text = "K,V\n";
    for (int i = 0; i < 300; ++i) text += "k" + std::to_string(i % 5) + "," + std::to_string(i % 11) + "\n";
    tables_.Write("M.TXT", text);
    const char *queries[] = {
        "SELECT K, COUNT(*), SUM(V) FROM {M} GROUP BY K",
        "SELECT K, COUNT(DISTINCT V) FROM {M} GROUP BY K",
        // The rows of a sort or of DISTINCT in memory are not kept while
        // they are read: the next fetch reads the table again.
        "SELECT DISTINCT K FROM {M}",
        "SELECT K, V FROM {M} ORDER BY V DESC, K",
        "SELECT K FROM {M} UNION SELECT K FROM {G}",
        "SELECT K FROM {G} WHERE V IN (SELECT V FROM {M} WHERE V > 2)",
        // One row of aggregates: the scan starts again from the first record.
        "SELECT COUNT(*), SUM(V), MIN(V) + V FROM {M} WHERE V > 2",
        "SELECT COUNT(*), SUM(b.V) FROM {G} a, {M} b WHERE a.K < b.K",
    };
    for (const char *sql : queries) {
        const Rows expected = Query(sql);
        ASSERT_FALSE(expected.empty()) << sql;
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(sql, &s), 0) << sql;
        int calls = 3;
        Api().VxSetAbortPoll(EscapeAfter, &calls);
        int32_t fetched = 0;
        EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_ESCAPE) << sql;
        Api().VxSetAbortPoll(nullptr, nullptr);
        EXPECT_LE(vxtest::ScratchFileCount(), 1) << sql;  // the row store alone
        Rows rows;
        while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
            std::string row;
            for (int16_t c = 1; c <= Api().DBNUMCOLS(s); ++c) row += (c > 1 ? "|" : "") + Value(s, c);
            rows.push_back(row);
        }
        EXPECT_EQ(rows, expected) << sql;
        End(s);
    }
}

}  // namespace
