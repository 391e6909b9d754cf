// UNION and UNION ALL results through the exported interface: duplicate
// rules of two- and three-member chains mixing both, DISTINCT members,
// ordering, grouped and aggregate members, empty members, positioning in
// both directions, and the union-result file going with the statement.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Unions : public vxtest::QueryTest {
protected:
    Unions() {
        tables_.Write("U1.TXT", "N,S\n1,a\n2,b\n2,b\n");
        tables_.Write("U2.TXT", "N,S\n2,b\n3,c\n");
        tables_.Write("U3.TXT", "N,S\n3,c\n1,a\n");
        tables_.Write("ONE.TXT", "N,S\n1,a\n");
    }
};

TEST_F(Unions, DuplicateRules) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT N, S FROM {ONE} UNION SELECT N, S FROM {ONE}", {"1|a"}},
        {"SELECT N, S FROM {ONE} UNION ALL SELECT N, S FROM {ONE}", {"1|a", "1|a"}},
        {"SELECT N, S FROM {U1} UNION SELECT N, S FROM {U2}", {"1|a", "2|b", "3|c"}},
        {"SELECT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2}",
         {"1|a", "2|b", "2|b", "2|b", "3|c"}},
        // Three members: a UNION makes everything before it one distinct set.
        {"SELECT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2} UNION SELECT N, S FROM {U3}",
         {"1|a", "2|b", "3|c"}},
        {"SELECT N, S FROM {U1} UNION SELECT N, S FROM {U2} UNION ALL SELECT N, S FROM {U3}",
         {"1|a", "1|a", "2|b", "3|c", "3|c"}},
        {"SELECT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2} UNION ALL SELECT N, S FROM {U3}",
         {"1|a", "1|a", "2|b", "2|b", "2|b", "3|c", "3|c"}},
        {"SELECT N, S FROM {U1} UNION SELECT N, S FROM {U2} UNION SELECT N, S FROM {U3}",
         {"1|a", "2|b", "3|c"}},
        // A DISTINCT member drops its own duplicates only.
        {"SELECT DISTINCT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2}",
         {"1|a", "2|b", "2|b", "3|c"}},
        // Members differing in one column are different rows.
        {"SELECT N, S FROM {U1} UNION SELECT N, 'z' FROM {U2}", {"1|a", "2|b", "2|z", "3|z"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

TEST_F(Unions, OrderingFiltersAndMembersOfEveryKind) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT S, N FROM {U2} UNION ALL SELECT S, N FROM {U3} ORDER BY 2", {"a|1", "b|2", "c|3", "c|3"}},
        {"SELECT N FROM {U1} WHERE N > 1 UNION SELECT N FROM {U3} WHERE N < 3", {"1", "2"}},
        {"SELECT N FROM {U1} WHERE N > 9 UNION SELECT N FROM {U2}", {"2", "3"}},
        {"SELECT N FROM {U1} WHERE N > 9 UNION ALL SELECT N FROM {U2} WHERE N > 9", {}},
        {"SELECT S, COUNT(*) FROM {U1} GROUP BY S UNION SELECT S, COUNT(*) FROM {U2} GROUP BY S",
         {"a|1", "b|1", "b|2", "c|1"}},
        {"SELECT COUNT(*) FROM {U1} UNION ALL SELECT COUNT(*) FROM {U2}", {"2", "3"}},
        // A member of DISTINCT aggregates gives its one row of aggregates.
        {"SELECT COUNT(DISTINCT S) FROM {U1} UNION ALL SELECT COUNT(*) FROM {U3}", {"2", "2"}},
        {"SELECT S FROM {U1} UNION SELECT S FROM {U2} WHERE S IN (SELECT S FROM {U3})", {"a", "b", "c"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

TEST_F(Unions, PositioningAndTheResultFile) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2} UNION SELECT N, S FROM {U3}",
                      &s),
              0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);  // last
    EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "3|c");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);  // prior
    EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "2|b");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 1, &fetched), 0);  // absolute 1
    EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "1|a");
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 4, &fetched), RC_NO_ROW);
    EXPECT_EQ(Api().DBCOUNT(s), 3);
    EXPECT_GE(vxtest::ScratchFileCount(), 2);  // the union-result file beside the row store
    End(s);
    EXPECT_LE(vxtest::ScratchFileCount(), 1);
}

// EXCEPT and INTERSECT [ALL] under the Today conventions: INTERSECT binds
// first, UNION and EXCEPT go from left to right, the forms without ALL give
// a row once, and the rows are the same under every memory budget. Under
// Classic the words stay the names they were and the forms stay errors.
TEST_F(Unions, ExceptAndIntersect) {
    tables_.Write("WORDS.TXT", "EXCEPT,INTERSECT\n1,2\n");
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT N, S FROM {U1} EXCEPT SELECT N, S FROM {U2}", {"1|a"}},
        {"SELECT N, S FROM {U1} EXCEPT ALL SELECT N, S FROM {U2}", {"1|a", "2|b"}},
        {"SELECT N, S FROM {U2} EXCEPT ALL SELECT N, S FROM {U1}", {"3|c"}},
        {"SELECT N, S FROM {U1} INTERSECT SELECT N, S FROM {U2}", {"2|b"}},
        {"SELECT N, S FROM {U1} INTERSECT ALL SELECT N, S FROM {U1}", {"1|a", "2|b", "2|b"}},
        {"SELECT N, S FROM {U1} INTERSECT ALL SELECT N, S FROM {U2}", {"2|b"}},
        {"SELECT N, S FROM {U1} INTERSECT SELECT N, S FROM {U1} WHERE N = 9", {}},
        // a DISTINCT member counts each of its rows once
        {"SELECT DISTINCT N, S FROM {U1} INTERSECT ALL SELECT N, S FROM {U1}", {"1|a", "2|b"}},
        // INTERSECT before UNION and EXCEPT; those from left to right
        {"SELECT N, S FROM {U1} UNION ALL SELECT N, S FROM {U2} EXCEPT ALL SELECT N, S FROM {U3}",
         {"2|b", "2|b", "2|b"}},
        {"SELECT N, S FROM {U1} UNION SELECT N, S FROM {U2} INTERSECT SELECT N, S FROM {U3}",
         {"1|a", "2|b", "3|c"}},
        {"SELECT N, S FROM {U2} INTERSECT SELECT N, S FROM {U3} UNION ALL SELECT N, S FROM {U1}",
         {"1|a", "2|b", "2|b", "3|c"}},
        {"SELECT N, S FROM {U1} EXCEPT SELECT N, S FROM {U2} UNION SELECT N, S FROM {U3}", {"1|a", "3|c"}},
        {"SELECT N, S FROM {U1} EXCEPT ALL SELECT N, S FROM {U2} UNION ALL SELECT N, S FROM {U1}",
         {"1|a", "1|a", "2|b", "2|b", "2|b"}},
        {"SELECT N FROM {U1} EXCEPT SELECT N FROM {U2} INTERSECT SELECT N FROM {U3}", {"1", "2"}},
        // ordering, filters, subqueries, statements without FROM, LIMIT
        {"SELECT N, 5 - N FROM {U1} EXCEPT ALL SELECT N, 5 - N FROM {U2} ORDER BY 2", {"2|3", "1|4"}},
        {"SELECT N FROM {U1} EXCEPT SELECT N FROM {U1}", {}},
        {"SELECT N FROM {U3} WHERE N IN (SELECT N FROM {U1} EXCEPT SELECT N FROM {U1})", {}},
        {"SELECT N FROM {U3} WHERE EXISTS (SELECT N FROM {U1} INTERSECT SELECT N FROM {U2} WHERE N = 9)", {}},
        {"SELECT N FROM {U1} WHERE N > 1 EXCEPT SELECT N FROM {U2} WHERE N = 3", {"2"}},
        {"SELECT N FROM {U3} WHERE N IN (SELECT N FROM {U1} EXCEPT SELECT N FROM {U2})", {"1"}},
        {"SELECT 1 INTERSECT SELECT N FROM {U3}", {"1"}},
        {"SELECT 5 EXCEPT SELECT N FROM {U3}", {"5"}},
        // NULLs are equal values here
        {"SELECT NULL, 1 INTERSECT SELECT NULL, 1", {"NULL|1"}},
        {"SELECT NULL EXCEPT SELECT NULL", {}},
        {"SELECT N FROM {U1} UNION ALL SELECT N FROM {U2} EXCEPT ALL SELECT N FROM {U3} LIMIT 2", {"2", "2"}},
        {"SELECT COUNT(*) FROM {U1} INTERSECT SELECT COUNT(*) FROM {U3} GROUP BY S", {}},
    };
    // EXCEPT and INTERSECT keep their meaning as aliases and field names
    const Case names[] = {
        {"SELECT EXCEPT.N FROM {U1} EXCEPT WHERE EXCEPT.N = 1", {"1"}},
        {"SELECT INTERSECT.N FROM {U1} INTERSECT, {ONE} O WHERE INTERSECT.N = O.N", {"1"}},
        {"SELECT EXCEPT, INTERSECT FROM {WORDS} WHERE EXCEPT = 1 ORDER BY INTERSECT", {"1|2"}},
        {"SELECT N FROM {U1} EXCEPT ORDER BY EXCEPT.N DESC", {"2", "2", "1"}},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
        for (const Case &k : names) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
        EXPECT_EQ(PrepareError("SELECT N FROM {U1} ORDER BY 1 EXCEPT SELECT N FROM {U2}"),
                  PrepareError("SELECT N FROM {U1} ORDER BY 1 UNION SELECT N FROM {U2}"));
        EXPECT_EQ(PrepareError("SELECT N FROM {U1} INTERSECT SELECT N, S FROM {U2}"),
                  PrepareError("SELECT N FROM {U1} UNION SELECT N, S FROM {U2}"));
        // repeated rows are served in both directions
        Statement *s = nullptr;
        ASSERT_EQ(Prepare("SELECT N, S FROM {U1} INTERSECT ALL SELECT N, S FROM {U1}", &s), 0);
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);  // last
        EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "2|b");
        ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);  // prior
        EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "2|b");
        ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);
        EXPECT_EQ(Value(s, 1) + "|" + Value(s, 2), "1|a");
        EXPECT_EQ(Api().DBCOUNT(s), 3);
        End(s);

        Reconnect(budget);
        for (const Case &k : names) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
        for (const Case &k : cases) EXPECT_NE(PrepareError(k.sql), "") << k.sql;
        EXPECT_EQ(PrepareError("SELECT N FROM {U1} EXCEPT SELECT N FROM {U2}"),
                  "3902: Hay caracteres sobrantes al final de la consulta: SELECT");
    }
}

// A text of a narrower member is padded with blanks to the widest member's
// width. Under Today the rows that UNION, EXCEPT, INTERSECT and DISTINCT
// find equal are those equal as = finds them, which ignores trailing
// blanks: "Oslo" padded to "Oslo  " is the wider member's "Oslo". Classic
// compares the padded bytes, and UNION ALL keeps every row under both.
TEST_F(Unions, TrailingBlanksUnderToday) {
    tables_.Write("W4.TXT", "C\nOslo\nRoma\n");
    tables_.Write("W6.TXT", "C\nOslo\nMadrid\n");
    struct Case {
        const char *sql;
        Rows today, classic;
    };
    // (the values come without their trailing blanks)
    const Rows all = {"Madrid", "Oslo", "Oslo", "Roma"}, once = {"Madrid", "Oslo", "Roma"};
    const Case cases[] = {
        {"SELECT C FROM {W4} UNION SELECT C FROM {W6}", once, all},
        {"SELECT C FROM {W6} UNION SELECT C FROM {W4}", once, all},
        {"SELECT C FROM {W4} UNION ALL SELECT C FROM {W6}", all, all},
        {"SELECT C FROM {W4} UNION SELECT C FROM {W6} ORDER BY 1", once, all},
        {"SELECT C FROM {W4} UNION SELECT C FROM {W6} UNION ALL SELECT C FROM {W4}",
         {"Madrid", "Oslo", "Oslo", "Roma", "Roma"}, {"Madrid", "Oslo", "Oslo", "Oslo", "Roma", "Roma"}},
        {"SELECT C FROM {W4} EXCEPT SELECT C FROM {W6}", {"Roma"}, {}},
        {"SELECT C FROM {W4} EXCEPT ALL SELECT C FROM {W6}", {"Roma"}, {}},
        {"SELECT C FROM {W4} INTERSECT SELECT C FROM {W6}", {"Oslo"}, {}},
        {"SELECT C FROM {W6} INTERSECT ALL SELECT C FROM {W4}", {"Oslo"}, {}},
        {"SELECT DISTINCT IIF(C = 'Roma', 'Oslo ', C) FROM {W4}", {"Oslo"}, {"Oslo", "Oslo"}},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.today) << k.sql;
        Reconnect(budget);
        for (const Case &k : cases) {
            if (std::string(k.sql).find("EXCEPT") == std::string::npos &&
                std::string(k.sql).find("INTERSECT") == std::string::npos) {
                EXPECT_EQ(Query(k.sql), k.classic) << k.sql;
            }
        }
    }
}

}  // namespace
