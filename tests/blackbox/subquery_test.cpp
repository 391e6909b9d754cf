// Subqueries through the exported interface: IN, NOT IN, ANY and ALL with
// every comparison, scalar comparisons (and their one-row rule), EXISTS and
// NOT EXISTS, correlated subqueries refreshed for every outer row, empty
// subqueries, nulls among the values, character values, subqueries in
// HAVING, nested subqueries and UNION subqueries.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Rows;

class Subqueries : public vxtest::QueryTest {
protected:
    Subqueries() {
        tables_.Write("S.TXT", "X,C\n1,ab\n3,cd\n5,ef\n7,gh\n");
        tables_.Write("O.TXT", "K,Y,T\n1,4,abc\n2,5,ab\n3,9,zz\n4,0,cd\n");
        tables_.Write("SN.TXT", "X,Z\n2,a\n,b\n8,c\n");
    }

    // The K values of O's rows where `condition` holds.
    Rows Where(const std::string &condition) {
        return Query("SELECT K FROM {O} OO WHERE " + condition);
    }
};

TEST_F(Subqueries, ComparedByValue) {
    struct Case {
        const char *condition;
        Rows keys;
    };
    const Case cases[] = {
        {"Y IN (SELECT X FROM {S})", {"2"}},
        {"Y NOT IN (SELECT X FROM {S})", {"1", "3", "4"}},
        {"Y = ANY (SELECT X FROM {S})", {"2"}},
        {"Y <> ANY (SELECT X FROM {S})", {"1", "2", "3", "4"}},
        {"Y > ANY (SELECT X FROM {S})", {"1", "2", "3"}},
        {"Y >= ANY (SELECT X FROM {S} WHERE X > 3)", {"2", "3"}},
        {"Y < ANY (SELECT X FROM {S})", {"1", "2", "4"}},
        {"Y <= ANY (SELECT X FROM {S} WHERE X < 5)", {"4"}},
        {"Y > ALL (SELECT X FROM {S})", {"3"}},
        {"Y >= ALL (SELECT X FROM {S} WHERE X < 5)", {"1", "2", "3"}},
        {"Y < ALL (SELECT X FROM {S})", {"4"}},
        {"Y <= ALL (SELECT X FROM {S} WHERE X > 3)", {"1", "2", "4"}},
        {"Y = ALL (SELECT X FROM {S} WHERE X = 5)", {"2"}},
        {"Y = ALL (SELECT X FROM {S})", {}},
        {"Y <> ALL (SELECT X FROM {S})", {"1", "3", "4"}},
        // Scalar comparisons with a one-row subquery.
        {"Y = (SELECT MAX(X) FROM {S} WHERE X < 6)", {"2"}},
        {"Y > (SELECT MIN(X) FROM {S})", {"1", "2", "3"}},
        {"Y < (SELECT X FROM {S} WHERE X = 3)", {"4"}},
        // Character values compare whole, blank-padded.
        {"T IN (SELECT C FROM {S})", {"2", "4"}},
        {"T > ALL (SELECT C FROM {S})", {"3"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Where(k.condition), k.keys) << k.condition;
}

TEST_F(Subqueries, EmptyResultsAndNulls) {
    struct Case {
        const char *condition;
        Rows keys;
    };
    const Case cases[] = {
        // No rows: no value matches, and every one of no values does.
        {"Y IN (SELECT X FROM {S} WHERE X > 100)", {}},
        {"Y NOT IN (SELECT X FROM {S} WHERE X > 100)", {"1", "2", "3", "4"}},
        {"Y > ANY (SELECT X FROM {S} WHERE X > 100)", {}},
        {"Y > ALL (SELECT X FROM {S} WHERE X > 100)", {"1", "2", "3", "4"}},
        {"Y = (SELECT X FROM {S} WHERE X > 100)", {}},
        // A null among the values: ANY looks at the others, ALL never holds.
        {"Y > ANY (SELECT X FROM {SN})", {"1", "2", "3"}},
        {"Y < ANY (SELECT X FROM {SN})", {"1", "2", "4"}},
        {"Y > ALL (SELECT X FROM {SN})", {}},
        {"Y IN (SELECT X FROM {SN})", {}},
    };
    for (const Case &k : cases) EXPECT_EQ(Where(k.condition), k.keys) << k.condition;
}

TEST_F(Subqueries, ScalarSubqueryWithSeveralRowsIsAnError) {
    const Rows rows = Where("Y = (SELECT X FROM {S})");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 5), "3996:") << rows[0];
}

TEST_F(Subqueries, ExistsAndCorrelatedSubqueries) {
    struct Case {
        const char *condition;
        Rows keys;
    };
    const Case cases[] = {
        {"EXISTS (SELECT * FROM {S} WHERE X > 6)", {"1", "2", "3", "4"}},
        {"EXISTS (SELECT * FROM {S} WHERE X > 60)", {}},
        {"NOT EXISTS (SELECT * FROM {S} WHERE X > 60)", {"1", "2", "3", "4"}},
        {"EXISTS (SELECT COUNT(*) FROM {S} WHERE X > 60)", {"1", "2", "3", "4"}},
        // Correlated: the subquery reads the outer row (OO).
        {"EXISTS (SELECT * FROM {S} WHERE X = OO.Y)", {"2"}},
        {"NOT EXISTS (SELECT * FROM {S} WHERE X = OO.Y)", {"1", "3", "4"}},
        {"EXISTS (SELECT * FROM {S} WHERE X < OO.Y AND X > OO.K)", {"1", "2", "3"}},
        {"Y IN (SELECT X FROM {S} WHERE X > OO.K)", {"2"}},
        {"Y > (SELECT MIN(X) FROM {S} WHERE X > OO.K)", {"1", "2", "3"}},
        {"Y > ALL (SELECT X FROM {S} WHERE X < OO.K)", {"1", "2", "3"}},
        {"K = (SELECT COUNT(*) FROM {S} WHERE X < OO.Y)", {"2"}},
        // Beside a correlated subquery, one that does not read the outer row.
        {"Y > (SELECT MIN(X) FROM {S} WHERE X > OO.K) AND K IN (SELECT X FROM {S})", {"1", "3"}},
        {"K IN (SELECT X FROM {S}) AND Y > (SELECT MIN(X) FROM {S} WHERE X > OO.K)", {"1", "3"}},
        // Three levels: the innermost reads the outermost row, so it is
        // prepared again for every row, though the middle one is not correlated.
        {"EXISTS (SELECT * FROM {S} WHERE X IN (SELECT K FROM {O} WHERE K = OO.K))", {"1", "3"}},
        {"Y IN (SELECT X + 1 FROM {S} WHERE X IN (SELECT K FROM {O} WHERE K <= OO.K + 2))", {"1"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Where(k.condition), k.keys) << k.condition;
}

// A subquery that reads a table after the first of the statement around it
// is first met while that table has no record yet: it is unknown there (as
// a comparison with the table's field would be), not run over the missing
// record, and decides once the record is read. Its NOT form alike.
TEST_F(Subqueries, CorrelatedWithALaterTable) {
    tables_.Write("T1.TXT", "K,V\nab,1\n,3\n");
    tables_.Write("T2.TXT", "K,W\nab,20\n");
    struct Case {
        const char *sql;
        Rows rows;
    };
    const std::string join = "SELECT A.V FROM {T1} A JOIN {T2} B ON A.K = B.K WHERE ";
    const std::string comma = "SELECT A.V FROM {T1} A, {T2} B WHERE A.K = B.K AND ";
    const Case cases[] = {
        {"EXISTS (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {"1"}},
        {"NOT EXISTS (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {}},
        {"NOT EXISTS (SELECT C.W FROM {T2} C WHERE C.W <> B.W)", {"1"}},
        {"EXISTS (SELECT * FROM {T2} C WHERE EXISTS (SELECT * FROM {T1} D WHERE D.K = C.K AND C.W = B.W))",
         {"1"}},
        {"20 = (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {"1"}},
        {"21 > (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {"1"}},
        {"20 IN (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {"1"}},
        {"20 NOT IN (SELECT C.W FROM {T2} C WHERE C.W = B.W)", {}},
        {"20 <> ALL (SELECT C.W FROM {T2} C WHERE C.W <> B.W)", {"1"}},
        // two rows once B's record is there
        {"20 = (SELECT C.W FROM {T1} D, {T2} C WHERE C.W = B.W)",
         {"3996: La subconsulta devuelve m\xe1s de un registro."}},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(Query(join + k.sql), k.rows) << k.sql;
        EXPECT_EQ(Query(comma + k.sql), k.rows) << k.sql;
    }
}

TEST_F(Subqueries, NestedUnionAndHavingSubqueries) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT K FROM {O} WHERE K IN (SELECT X FROM {S} WHERE X < (SELECT MAX(K) FROM {O}))",
         {"1", "3"}},
        {"SELECT K FROM {O} WHERE Y IN (SELECT X FROM {S} UNION SELECT K FROM {O})", {"1", "2"}},
        {"SELECT K, COUNT(*) FROM {O} GROUP BY K HAVING K IN (SELECT X FROM {S})", {"1|1", "3|1"}},
        // A correlated subquery in HAVING is computed for every group, with
        // and without a WHERE clause.
        {"SELECT Y, COUNT(*) FROM {O} OO GROUP BY Y HAVING COUNT(*) > (SELECT COUNT(*) FROM {S} WHERE X < OO.Y)",
         {"0|1"}},
        {"SELECT Y, COUNT(*) FROM {O} OO WHERE K > 0 GROUP BY Y HAVING COUNT(*) > "
         "(SELECT COUNT(*) FROM {S} WHERE X < OO.Y)",
         {"0|1"}},
        {"SELECT X FROM {S} WHERE X IN (SELECT Y FROM {O}) ORDER BY 1", {"5"}},
        {"SELECT COUNT(*) FROM {O} WHERE Y NOT IN (SELECT X FROM {S})", {"3"}},
        {"SELECT DISTINCT C FROM {S} SS WHERE EXISTS (SELECT * FROM {O} WHERE T = SS.C)",
         {"ab", "cd"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Query(k.sql), k.rows) << k.sql;
}

}  // namespace
