// Option commands that change a prepared statement's rows: the sort order,
// the condition replaced and narrowed (with the re-check of the rows already
// found), reopening the files and toggling DISTINCT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/params_util.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Conditions : public vxtest::OptionTest {
protected:
    Conditions() {
        tables_.Write("N.TXT",
                      "ID,GRP,V\n"
                      "1,a,1\n2,b,3\n3,b,4\n4,a,5\n5,a,1\n6,b,6\n"
                      "7,a,7\n8,b,8\n9,b,9\n10,a,1\n11,a,2\n12,a,5\n");
        tables_.Write("M.TXT", "GRP,K\na,x\nb,y\na,z\n");
    }

    // Every row of a statement prepared fresh with `where` (empty: none).
    Rows Fresh(const std::string &select, const std::string &where, uint16_t columns = 1) {
        Statement *s = Must(select + (where.empty() ? "" : " WHERE " + where));
        if (!s) return {"prepare failed"};
        Rows rows = All(s, columns);
        End(s);
        return rows;
    }
};

TEST_F(Conditions, SortOrderReplaced) {
    Statement *s = Must("SELECT NAME FROM {A}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s), (Rows{"ann", "bob", "cid"}));
    EXPECT_EQ(Option(s, OPT_ORDER_BY, "QTY DESC"), 0) << ErrorText(s);
    EXPECT_EQ(All(s), (Rows{"bob", "cid", "ann"}));
    EXPECT_EQ(Option(s, OPT_ORDER_BY_ALSO, "CITY, NAME DESC"), 0);
    EXPECT_EQ(All(s), (Rows{"bob", "cid", "ann"}));
    EXPECT_EQ(Option(s, OPT_ORDER_BY, static_cast<uintptr_t>(0)), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "bob", "cid"}));
    // A column that does not exist is found when the list is compiled.
    EXPECT_EQ(Option(s, OPT_ORDER_BY, "NOPE"), 0);
    EXPECT_TRUE(Codes(s).empty());
    EXPECT_EQ(All(s), Rows{"fetch 3"});
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_EXPR_FIELD_NOT_FOUND});
    End(s);
}

TEST_F(Conditions, ConditionReplacedAndRemoved) {
    Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > 5");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s), (Rows{"bob", "cid"}));
    EXPECT_EQ(Option(s, OPT_SET_CONDITION, static_cast<uintptr_t>(0)), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "bob", "cid"}));
    EXPECT_EQ(Option(s, OPT_SET_CONDITION, "CITY = 'Rome'"), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "cid"}));
    EXPECT_EQ(Option(s, OPT_SET_CONDITION, "QTY < 10"), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "cid"}));
    End(s);
}

// The conditions of JOIN ... ON stay when the WHERE condition is replaced
// or removed, and a narrowing condition is added to both.
TEST_F(Conditions, JoinConditionsStayWithANewCondition) {
    Statement *s = Must("SELECT N.ID, M.K FROM {N} N LEFT JOIN {M} M ON N.GRP = M.GRP WHERE N.ID < 3");
    ASSERT_NE(s, nullptr);
    const uint16_t two = 2;
    EXPECT_EQ(All(s, two), (Rows{"1|x", "1|z", "2|y"}));
    EXPECT_EQ(Option(s, OPT_SET_CONDITION, "N.ID = 4"), 0) << ErrorText(s);
    EXPECT_EQ(All(s, two), (Rows{"4|x", "4|z"}));
    EXPECT_EQ(Option(s, OPT_SET_CONDITION, static_cast<uintptr_t>(0)), 0);
    EXPECT_EQ(All(s, two).size(), 19u);  // 36 without the join condition
    EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "M.K = 'y' AND N.ID < 4"), 0);
    EXPECT_EQ(All(s, two), (Rows{"2|y", "3|y"}));
    End(s);
}

// A text that does not compile is refused and the condition in force stays.
TEST_F(Conditions, MalformedConditionsChangeNothing) {
    struct Case {
        const char *text;
        int32_t code;
    };
    const Case cases[] = {
        {"QTY >", vx::MSG_VALUE_EXPECTED},
        {"NOPE = 1", vx::MSG_EXPR_FIELD_NOT_FOUND},
        {"QTY + 1", vx::MSG_WHERE_NOT_LOGICAL},
        {"NAME = 1", vx::MSG_INCOMPATIBLE_TYPES},
        {"QTY > 1 AND EXISTS (SELECT * FROM {B} WHERE NOPE = 1)", vx::MSG_EXPR_FIELD_NOT_FOUND},
        {"", vx::MSG_VALUE_EXPECTED},
    };
    for (uint16_t code : {OPT_SET_CONDITION, OPT_ADD_CONDITION}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.text) + " option " + std::to_string(code));
            Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > 5");
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Next(s, 1), Rows{"bob"});
            const std::string text = tables_.Sql(k.text);
            EXPECT_EQ(Option(s, code, text.c_str()), RC_ERROR_RECORDED);
            const auto codes = Codes(s);
            ASSERT_EQ(codes.size(), 1u);
            EXPECT_EQ(codes[0], k.code);
            EXPECT_EQ(Next(s, 2), (Rows{"cid", "fetch -5"}));
            EXPECT_EQ(All(s), (Rows{"bob", "cid"}));
            End(s);
        }
    }
}

// 16390 twice on a statement without WHERE: the first sets the condition,
// the second narrows the rows found, and the result is what a statement
// prepared with both conditions gives.
TEST_F(Conditions, NarrowedTwiceAfterEveryRowWasFetched) {
    Statement *s = Must("SELECT ID FROM {N}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s).size(), 12u);
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "V > 2"), 0);
    EXPECT_EQ(All(s), Fresh("SELECT ID FROM {N}", "V > 2"));
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "GRP = 'a'"), 0) << ErrorText(s);
    const Rows both = Fresh("SELECT ID FROM {N}", "V > 2 AND GRP = 'a'");
    EXPECT_EQ(both, (Rows{"4", "7", "12"}));
    EXPECT_EQ(All(s), both);
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBCOUNT(s), 3);
    End(s);
}

// Narrowing after some rows were fetched, and again while the rows found
// before are being tested again: the rows are exactly those that satisfy
// every condition, in file order, however far each step had fetched.
TEST_F(Conditions, NarrowedWhileRowsAreRechecked) {
    const char *c1 = "V > 2", *c2 = "GRP = 'b' OR V > 6", *c3 = "ID <> 8";
    const Rows expected = Fresh("SELECT ID FROM {N}", std::string(c1) + " AND (" + c2 + ") AND " + c3);
    ASSERT_FALSE(expected.empty());
    for (int first = 0; first <= 9; ++first) {
        for (int second = 0; second <= 5; ++second) {
            SCOPED_TRACE("fetched " + std::to_string(first) + " then " + std::to_string(second));
            Statement *s = Must("SELECT ID FROM {N}");
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c1), 0);
            Next(s, first);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c2), 0);
            Next(s, second);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c3), 0);
            EXPECT_EQ(All(s), expected);
            // Moving back loads the rows found, without a scan.
            int32_t fetched = 0;
            ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), 0);
            EXPECT_EQ(Row(s, 1), expected[1]);
            End(s);
        }
    }
}

// The same over a join: a row is one record of each table.
TEST_F(Conditions, NarrowedJoinRows) {
    const std::string select = "SELECT n.ID, m.K FROM {N} n, {M} m";
    const char *c1 = "n.GRP = m.GRP", *c2 = "n.V > 2", *c3 = "m.K <> 'z'";
    const Rows expected = Fresh(select, std::string(c1) + " AND " + c2 + " AND " + c3, 2);
    ASSERT_FALSE(expected.empty());
    for (int first : {0, 1, 3, 7}) {
        for (int second : {0, 1, 2, 4}) {
            SCOPED_TRACE("fetched " + std::to_string(first) + " then " + std::to_string(second));
            Statement *s = Must(select);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c1), 0);
            Next(s, first, 2);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c2), 0);
            Next(s, second, 2);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, c3), 0);
            EXPECT_EQ(All(s, 2), expected);
            End(s);
        }
    }
}

// Sorted and distinct results are narrowed in their own order.
TEST_F(Conditions, NarrowedMaterialisedResults) {
    struct Case {
        const char *select;  // with {W} for the first condition
        const char *tail;
    };
    const Case cases[] = {
        {"SELECT ID, V FROM {N}", " ORDER BY V DESC, ID"},
        {"SELECT DISTINCT GRP, V FROM {N}", ""},
        {"SELECT DISTINCT GRP, V FROM {N}", " ORDER BY 2"},
    };
    for (const Case &k : cases) {
        for (int first : {0, 1, 4, 20}) {
            SCOPED_TRACE(std::string(k.select) + k.tail + " fetched " + std::to_string(first));
            Statement *s = Must(std::string(k.select) + " WHERE V > 1" + k.tail);
            ASSERT_NE(s, nullptr);
            Next(s, first, 2);
            ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "V < 8"), 0) << ErrorText(s);
            const Rows expected = Fresh(k.select, std::string("V > 1 AND V < 8") + k.tail, 2);
            EXPECT_EQ(All(s, 2), expected);
            End(s);
        }
    }
}

// A narrowed condition with a bind parameter of its own, and a parameter
// array that grows under a subquery that shares it.
TEST_F(Conditions, NarrowedWithParameters) {
    Statement *s = Must("SELECT ID FROM {N} WHERE V > ? AND EXISTS (SELECT * FROM {M} WHERE K = ?)");
    ASSERT_NE(s, nullptr);
    double two = 2;
    ASSERT_EQ(Api().DBSETPARAM(s, 0, 1, HOST_DOUBLE, 0, 0, 0, &two, 8), 0);
    ASSERT_EQ(Api().DBSETPARAM(s, 0, 2, HOST_CHARS, 0, 0, 0, "x", 1), 0);
    Next(s, 3);
    std::string more = "ID <> ?";
    for (int i = 0; i < 12; ++i) more += " AND ID <> ?";
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, more.c_str()), 0) << ErrorText(s);
    for (uint16_t n = 3; n <= 15; ++n) {
        double v = n == 3 ? 4 : 100 + n;
        ASSERT_EQ(Api().DBSETPARAM(s, 0, n, HOST_DOUBLE, 0, 0, 0, &v, 8), 0) << n;
    }
    EXPECT_EQ(Api().DBSETPARAM(s, 0, 16, HOST_DOUBLE, 0, 0, 0, &two, 8), RC_BAD_NUMBER);
    EXPECT_EQ(All(s), Fresh("SELECT ID FROM {N}", "V > 2 AND ID <> 4"));
    End(s);
}

// A condition added to a grouped statement narrows its groups (HAVING).
TEST_F(Conditions, GroupedStatementsNarrowTheirGroups) {
    Statement *s = Must("SELECT GRP, COUNT(*) FROM {N} GROUP BY GRP");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s, 2), (Rows{"a|7", "b|5"}));
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "COUNT(*) > 5"), 0) << ErrorText(s);
    EXPECT_EQ(All(s, 2), (Rows{"a|7"}));
    // New aggregates: the groups are computed again.
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "SUM(V) > 1"), 0) << ErrorText(s);
    EXPECT_EQ(All(s, 2), (Rows{"a|7"}));
    ASSERT_EQ(Option(s, OPT_SET_CONDITION, "MAX(V) = 9"), 0) << ErrorText(s);
    EXPECT_EQ(All(s, 2), (Rows{"b|5"}));
    EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "V = ?"), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_PARAMS_IN_SELECT_LIST});
    End(s);
}

// An outer join brought in or taken away by a new condition.
TEST_F(Conditions, OuterJoinSidesFollowTheCondition) {
    const std::string select = "SELECT m.K, n.ID FROM {M} m, {N} n";
    Statement *s = Must(select + " WHERE m.GRP *= n.GRP AND n.V > 8");
    ASSERT_NE(s, nullptr);
    const Rows outer = All(s, 2);
    EXPECT_EQ(outer, Fresh(select, "m.GRP *= n.GRP AND n.V > 8", 2));
    ASSERT_EQ(Option(s, OPT_SET_CONDITION, "m.GRP = n.GRP AND n.V > 8"), 0);
    EXPECT_EQ(All(s, 2), Fresh(select, "m.GRP = n.GRP AND n.V > 8", 2));
    End(s);
}

TEST_F(Conditions, ReopenSeesTheFileAsItIsNow) {
    Statement *s = Must("SELECT NAME FROM {A}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Next(s, 1), Rows{"ann"});
    tables_.Write("A.TXT", "NAME,QTY,CITY\nzed,3,Rome\nyan,15,Oslo\ncid,7,Rome\nxia,1,Lima\n");
    ASSERT_EQ(Option(s, OPT_REOPEN), 0) << ErrorText(s);
    EXPECT_EQ(All(s), (Rows{"zed", "yan", "cid", "xia"}));
    End(s);
}

TEST_F(Conditions, ReopenOfAFileThatIsGone) {
    tables_.Write("GONE.TXT", "G\nx\n");
    Statement *s = Must("SELECT NAME FROM {A}, {GONE}");
    ASSERT_NE(s, nullptr);
    const std::string gone = tables_.Dos("GONE.TXT");
    ASSERT_EQ(Option(nullptr, OPT_DELETE_FILE, gone.c_str()), 0);  // deleted through the driver
    EXPECT_EQ(Option(s, OPT_REOPEN), RC_ERROR_RECORDED);
    const std::string text = OnlyError(s, vx::MSG_CANNOT_OPEN);
    EXPECT_NE(text.find(tables_.Dos("GONE.TXT")), std::string::npos) << text;
    EXPECT_EQ(All(s).back().rfind("fetch 3", 0), 0u);
    End(s);  // the closed handle is not closed twice
}

TEST_F(Conditions, DistinctToggled) {
    Statement *s = Must("SELECT CITY FROM {A}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s), (Rows{"Rome", "Oslo", "Rome"}));
    ASSERT_EQ(Option(s, OPT_TOGGLE_DISTINCT), 0);
    const Rows distinct = All(s);
    EXPECT_EQ(distinct, Fresh("SELECT DISTINCT CITY FROM {A}", ""));
    EXPECT_EQ(distinct.size(), 2u);
    ASSERT_EQ(Option(s, OPT_TOGGLE_DISTINCT), 0);
    EXPECT_EQ(All(s), (Rows{"Rome", "Oslo", "Rome"}));

    Statement *d = Must("SELECT DISTINCT CITY FROM {A}");
    ASSERT_EQ(Option(d, OPT_TOGGLE_DISTINCT), 0);
    EXPECT_EQ(All(d), (Rows{"Rome", "Oslo", "Rome"}));
    End(d);
    End(s);
}

// The order of a UNION chain belongs to its first statement; DISTINCT
// toggles on every member.
TEST_F(Conditions, UnionChains) {
    Statement *s = Must("SELECT CITY FROM {A} UNION ALL SELECT NAME FROM {B}");
    ASSERT_NE(s, nullptr);
    // Values come out at the width the members share: CITY is the widest.
    EXPECT_EQ(All(s), (Rows{"Oslo", "Rome", "Rome", "ann ", "dan "}));
    EXPECT_EQ(Option(s, OPT_ORDER_BY, "1 DESC"), 0);
    EXPECT_EQ(All(s), (Rows{"dan ", "ann ", "Rome", "Rome", "Oslo"}));
    EXPECT_EQ(Option(s, OPT_TOGGLE_DISTINCT), 0);
    EXPECT_EQ(All(s), (Rows{"dan ", "ann ", "Rome", "Oslo"}));
    EXPECT_EQ(Option(s, OPT_ORDER_BY, static_cast<uintptr_t>(0)), 0);
    EXPECT_EQ(Option(s, OPT_TOGGLE_DISTINCT), 0);
    EXPECT_EQ(All(s), (Rows{"Oslo", "Rome", "Rome", "ann ", "dan "}));
    End(s);
}

}  // namespace
