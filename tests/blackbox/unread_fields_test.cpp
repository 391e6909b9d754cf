// A scan converts only the fields its statement reads; the others are split
// and measured. What a field left unconverted must still give: its value to
// a condition added later, even for the record already in the buffers; its
// cut to the truncated-field report and the loss counts, rejected records
// included; and the same rows as a statement that reads it from the start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/params_util.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class UnreadFields : public vxtest::OptionTest {
protected:
    UnreadFields() {
        tables_.Write("N.TXT",
                      "ID,GRP,V\n"
                      "1,a,1\n2,b,3\n3,b,4\n4,a,5\n5,a,1\n6,b,6\n"
                      "7,a,7\n8,b,8\n9,b,9\n10,a,1\n11,a,2\n12,a,5\n");
        tables_.Write("M.TXT", "GRP,K\na,x\nb,y\na,z\n");
        // The rows of N in columns of 3, 2 and 2 characters; the last line
        // ends within its second field.
        tables_.Write("F.TXT",
                      "1  a 1 \n2  b 3 \n3  b 4 \n4  a 5 \n5  a 1 \n6  b 6 \n"
                      "7  a 7 \n8  b 8 \n9  b 9 \n10 a 1 \n11 a 2 \n12 a\n");
        // NAME is declared 3 wide: "abcdef" and "toolong" are cut.
        tables_.Write("W.TXT", "ID,NAME,NOTE\n1,abcdef,p\n2,ab,q\n3,abc,toolong\n4,toolong,r\n");
    }

    std::string LossSummary(Statement *s) {
        const int32_t n = Api().VxGetLosses(s, nullptr, 0);
        std::vector<VxFieldLoss> losses(static_cast<size_t>(n > 0 ? n : 0));
        Api().VxGetLosses(s, losses.data(), n);
        std::string out;
        for (const VxFieldLoss &l : losses) {
            if (!out.empty()) out += "; ";
            out += std::string(l.fieldName) + " " + std::to_string(l.cut);
        }
        return out;
    }
};

// The last row's record stays in the buffers; a condition added afterwards
// tests that row against fields the scan had no reason to convert.
TEST_F(UnreadFields, ConditionAddedLaterReadsFieldsNothingReadBefore) {
    struct Case {
        const char *select;
        uint16_t columns;
        const char *added;
        Rows before, after;
    };
    const Case cases[] = {
        {"SELECT ID FROM {N} WHERE ID = 12", 1, "V > 4", {"12"}, {"12"}},
        {"SELECT ID FROM {N} WHERE ID = 12", 1, "V > 5", {"12"}, {}},
        {"SELECT ID FROM {N} WHERE ID = 12", 1, "GRP = 'a'", {"12"}, {"12"}},
        {"SELECT ID FROM {N} WHERE ID > 10", 1, "V = 5 AND GRP = 'a'", {"11", "12"}, {"12"}},
        {"SELECT n.ID FROM {N} n, {M} m WHERE n.GRP = m.GRP AND n.ID = 12", 1, "m.K = 'z'",
         {"12", "12"}, {"12"}},
        {"SELECT n.ID FROM {N} n, {M} m WHERE n.GRP = m.GRP AND n.ID = 12", 1, "m.K = 'x'",
         {"12", "12"}, {"12"}},
        {"SELECT n.ID FROM {N} n LEFT JOIN {M} m ON n.GRP = m.GRP WHERE n.ID = 12", 1, "n.V = 5",
         {"12", "12"}, {"12", "12"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.select) + " + " + k.added);
        Statement *s = Must(k.select);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(All(s, k.columns), k.before);
        ASSERT_EQ(Option(s, OPT_ADD_CONDITION, k.added), 0) << ErrorText(s);
        EXPECT_EQ(All(s, k.columns), k.after);
        End(s);
    }
}

// Cuts of a field the statement does not read are found all the same: a
// result column cut in a record the condition rejects is reported by 16428,
// and a field the statement comes to read counts the cuts of the whole scan.
TEST_F(UnreadFields, CutsOfFieldsLeftUnconvertedAreStillFound) {
    const char *w = "{W} (NUM(3), CHAR(3), CHAR(4))";
    struct Case {
        std::string select;
        const char *report;  // the fields 16428 lists, or "" for none
    };
    const Case cases[] = {
        {std::string("SELECT NAME FROM ") + w + " WHERE ID = 2", "NAME"},
        {std::string("SELECT NAME, NOTE FROM ") + w + " WHERE ID = 2", "NAME, NOTE"},
        {std::string("SELECT ID FROM ") + w, ""},
        {std::string("SELECT ID FROM ") + w + " WHERE NOTE = 'q'", ""},
        {std::string("SELECT COUNT(*) FROM ") + w + " WHERE NAME = 'abc'", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.select);
        Statement *s = Must(k.select);
        ASSERT_NE(s, nullptr);
        All(s);
        if (*k.report == '\0') {
            EXPECT_EQ(Option(s, OPT_TRUNCATED), 0);
        } else {
            EXPECT_EQ(Option(s, OPT_TRUNCATED), RC_ERROR_RECORDED);
            const std::string text = OnlyError(s, vx::MSG_FIELDS_TRUNCATED);
            const std::string tail = std::string("truncados: ") + k.report;
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        }
        End(s);
    }

    // NAME and NOTE are read by no expression until the condition comes;
    // their cuts in every record scanned are counted all the same, also in
    // the records the first condition rejected.
    Statement *s = Must(std::string("SELECT ID FROM ") + w + " WHERE ID = 2");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s), (Rows{"2"}));
    EXPECT_EQ(LossSummary(s), "");
    ASSERT_EQ(Option(s, OPT_ADD_CONDITION, "NAME <> 'x' AND NOTE <> 'x'"), 0) << ErrorText(s);
    EXPECT_EQ(All(s), (Rows{"2"}));
    EXPECT_EQ(LossSummary(s), "NAME 2; NOTE 1");
    End(s);
    // As a statement that reads them from the start counts them.
    Statement *t = Must(std::string("SELECT ID FROM ") + w + " WHERE ID = 2 AND NAME <> 'x' AND NOTE <> 'x'");
    ASSERT_NE(t, nullptr);
    All(t);
    EXPECT_EQ(LossSummary(t), "NAME 2; NOTE 1");
    End(t);
}

// A fixed-width table's fields nobody reads are measured, not converted:
// a condition added later reads them from the record, the record in the
// buffers included, and every statement gets the values a statement that
// shows every field gets.
TEST_F(UnreadFields, FixedWidthFieldsLeftUnconverted) {
    const std::string f = "{F} (HEADERLINE=0, PARSE=\"[   ][  ][  ]\", NUM(3), CHAR(2), NUM(2))";
    struct Added {
        const char *select, *added;
        Rows before, after;
    };
    const Added added[] = {
        // the last record, still in the buffers
        {"WHERE CAMPO_1 = 12", "CAMPO_2 = 'a'", {"12"}, {"12"}},
        {"WHERE CAMPO_1 > 11", "CAMPO_2 <> 'a'", {"12"}, {}},
        {"WHERE CAMPO_1 = 11", "CAMPO_3 = 2", {"11"}, {"11"}},
        {"WHERE CAMPO_1 = 11", "CAMPO_2 = 'b'", {"11"}, {}},
        {"WHERE CAMPO_1 > 9", "CAMPO_2 = 'a' AND CAMPO_3 = 1", {"10", "11", "12"}, {"10"}},
        {"WHERE CAMPO_1 > 10", "CAMPO_3 IS NULL", {"11", "12"}, {"12"}},
    };
    for (const Added &k : added) {
        const std::string select = "SELECT CAMPO_1 FROM " + f + " " + k.select;
        SCOPED_TRACE(select + " + " + k.added);
        Statement *s = Must(select);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(All(s, 1), k.before);
        ASSERT_EQ(Option(s, OPT_ADD_CONDITION, k.added), 0) << ErrorText(s);
        EXPECT_EQ(All(s, 1), k.after);
        End(s);
    }
    struct Same {
        std::string partial, whole;
        uint16_t columns;
    };
    const Same same[] = {
        {"SELECT CAMPO_3 FROM " + f + " WHERE CAMPO_2 = 'a'",
         "SELECT CAMPO_3, CAMPO_1, CAMPO_2 FROM " + f + " WHERE CAMPO_2 = 'a'", 1},
        {"SELECT CAMPO_2, SUM(CAMPO_3) FROM " + f + " GROUP BY CAMPO_2",
         "SELECT CAMPO_2, SUM(CAMPO_3), MAX(CAMPO_1) FROM " + f + " GROUP BY CAMPO_2", 2},
        {"SELECT CAMPO_1 FROM " + f + " ORDER BY CAMPO_3 DESC, CAMPO_1",
         "SELECT CAMPO_1, CAMPO_2 FROM " + f + " ORDER BY CAMPO_3 DESC, CAMPO_1", 1},
        {"SELECT CAMPO_1 FROM " + f + ", {M} m WHERE CAMPO_2 = m.GRP AND m.K = 'y'",
         "SELECT CAMPO_1, CAMPO_3, m.K FROM " + f + ", {M} m WHERE CAMPO_2 = m.GRP AND m.K = 'y'", 1},
    };
    for (const Same &k : same) {
        SCOPED_TRACE(k.partial);
        Statement *s = Must(k.partial);
        Statement *t = Must(k.whole);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(t, nullptr);
        const Rows rows = All(s, k.columns);
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ(rows, All(t, k.columns));
        End(s);
        End(t);
    }
}

// Every field a statement reads, whatever reads it, gives the value a
// statement that shows every field gives.
TEST_F(UnreadFields, RowsAreThoseOfAStatementThatReadsEveryField) {
    struct Case {
        const char *partial, *whole;
        uint16_t columns;
    };
    const Case cases[] = {
        {"SELECT V FROM {N} WHERE GRP = 'a'", "SELECT V, ID, GRP FROM {N} WHERE GRP = 'a'", 1},
        {"SELECT GRP, SUM(V) FROM {N} GROUP BY GRP", "SELECT GRP, SUM(V), MAX(ID) FROM {N} GROUP BY GRP", 2},
        {"SELECT ID FROM {N} ORDER BY V DESC, ID", "SELECT ID, GRP FROM {N} ORDER BY V DESC, ID", 1},
        {"SELECT DISTINCT GRP FROM {N}", "SELECT DISTINCT GRP, '' FROM {N}", 1},
        {"SELECT m.K FROM {N} n, {M} m WHERE n.GRP = m.GRP AND n.V > 6",
         "SELECT m.K, n.ID, m.GRP FROM {N} n, {M} m WHERE n.GRP = m.GRP AND n.V > 6", 1},
        {"SELECT ID FROM {N} WHERE GRP IN (SELECT GRP FROM {M} WHERE K = 'y')",
         "SELECT ID, V FROM {N} WHERE GRP IN (SELECT GRP FROM {M} WHERE K = 'y')", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.partial);
        Statement *s = Must(k.partial);
        Statement *t = Must(k.whole);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(t, nullptr);
        const Rows rows = All(s, k.columns);
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ(rows, All(t, k.columns));
        End(s);
        End(t);
    }
}

}  // namespace
