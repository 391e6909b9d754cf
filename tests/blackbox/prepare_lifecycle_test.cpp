// How statements live and end: date escapes before parsing, UNION chains
// with their reconciled columns, several statements on one connection, and
// ending statements and connections without leaving files open or behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;
using vxtest::OpenDescriptors;

class Lifecycle : public vxtest::StatementTest {
protected:
    std::string Error() {
        auto e = Errors();
        return e.empty() ? std::string("no error") : std::to_string(e[0].code) + ": " + e[0].text;
    }
    // Type code A and size A of a column.
    std::pair<int16_t, int32_t> TypeOf(Statement *s, uint16_t col) {
        int16_t length = 0, ta = 0, tb, nullable;
        int32_t sa = 0, sb;
        EXPECT_EQ(Api().DBDESCRIBECOL(s, col, nullptr, &length, &ta, &sa, &tb, &sb, &nullable), 0);
        return {ta, sa};
    }
    // Column `col` of the current row as text (character data).
    std::string Text(Statement *s, uint16_t col) {
        char buffer[600];
        int32_t length = sizeof buffer;
        if (Api().DBGETDATA(s, col, buffer, &length) != 0) return "<error>";
        return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    }
    // Every row of column 1 (fetching forward), '|'-separated.
    std::string Rows(Statement *s) {
        std::string out;
        int32_t fetched = 0;
        for (int row = 0; row < 100; ++row) {
            int16_t rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
            if (rc == RC_NO_ROW) break;
            if (rc != 0) {
                auto e = session_->Errors(s);
                const std::string why = e.empty() ? "" : ": " + e[0].text;
                return out + "<fetch " + std::to_string(rc) + why + ">";
            }
            if (!out.empty()) out += '|';
            out += Text(s, 1);
        }
        return out;
    }
};

TEST_F(Lifecycle, DateEscapesBecomeDateLiterals) {
    struct Case {
        const char *select;      // the select-list item
        int16_t type;            // type code A of the column
        const char *value;       // what DBGETDATA delivers for it
    };
    const Case cases[] = {
        {"[d '1992-03-15 00:00:00.000000']", HOST_DATE_A, "1992-03-15 00:00:00.000000"},
        {"[d '2001-03-15 00:00:00.000000']", HOST_DATE_A, "2001-03-15 00:00:00.000000"},
        {"[ d  '1999-12-31 23:59:59.000000']", HOST_DATE_A, "1999-12-31 00:00:00.000000"},
        {"[d'1992-03-15 00:00:00.000000'] + 1", HOST_DATE_A, "1992-03-16 00:00:00.000000"},
        // Inside quoted text a bracket starts no clause.
        {"\"[d '1992-03-15 00:00:00.000000']\"", HOST_CHARS, "[d '1992-03-15 00:00:00.000000']"},
        {"'x[d ''1992-03-15 00:00:00.000000'']'", HOST_CHARS, "x[d '1992-03-15 00:00:00.000000']"},
    };
    for (const Case &k : cases) {
        Statement *s = nullptr;
        const std::string sql = std::string("select ") + k.select + " from {A}";
        ASSERT_EQ(Prepare(sql, &s), 0) << sql << ": " << Error();
        EXPECT_EQ(TypeOf(s, 1).first, k.type) << sql;
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0) << sql;
        if (k.type == HOST_DATE_A) {
            char buffer[40];
            int32_t length = sizeof buffer;
            ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0)
                << sql << ": " << session_->Errors(s)[0].text;
            EXPECT_EQ(std::string(buffer, 26), k.value) << sql;
        } else {
            EXPECT_EQ(Text(s, 1), k.value) << sql;
        }
    }
}

TEST_F(Lifecycle, IncompleteDateEscapesAreLeftAlone) {
    // Too short, unclosed, or not a d clause: the text is parsed as written,
    // and the bracket is then an error of the expression, never a crash.
    const char *const cases[] = {
        "select [d '1992-03-15'] from {A}",
        "select [d '1992-03-15 00:00:00.000000' from {A}",
        "select [x '1992-03-15 00:00:00.000000'] from {A}",
        "select name from {A} where name = [d '",
        "select name from {A} where name = [",
    };
    for (const char *sql : cases) {
        Statement *s = nullptr;
        EXPECT_EQ(Prepare(sql, &s), RC_ERROR_RECORDED) << sql;
        EXPECT_EQ(Errors().size(), 1u) << sql;
    }
}

TEST_F(Lifecycle, UnionColumnsAreReconciled) {
    tables_.Write("T10.TXT", "C\nabcdefghij\n");
    tables_.Write("T20.TXT", "C\nabcdefghijklmnopqrst\n");
    tables_.Write("T15.TXT", "C\nabcdefghijklmno\n");
    struct Case {
        const char *sql;
        int16_t type;
        int32_t size;
    };
    const Case cases[] = {
        {"select c from {T10} union all select c from {T20}", HOST_CHARS, 20},
        {"select c from {T20} union all select c from {T10}", HOST_CHARS, 20},
        {"select c from {T10} union all select c from {T20} union all select c from {T15}", HOST_CHARS, 20},
        {"select c + 'xy' from {T10} union all select c from {T15}", HOST_CHARS, 15},
        // Numbers of other widths become computed doubles.
        {"select qty from {A} union select big from {W}", HOST_DOUBLE, 8},
        {"select qty + 1 from {A} union select big from {W}", HOST_DOUBLE, 8},
        {"select big from {W} union select qty from {A}", HOST_DOUBLE, 8},
    };
    for (const Case &k : cases) {
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(k.sql, &s), 0) << k.sql << ": " << Error();
        EXPECT_EQ(TypeOf(s, 1), std::make_pair(k.type, k.size)) << k.sql;
    }

    // Every member delivers values of the common width (a union result comes
    // out in the order of its values).
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select c from {T10} union all select c from {T20} union all "
                      "select c from {T15}",
                      &s),
              0);
    EXPECT_EQ(Rows(s),
              "abcdefghij          |abcdefghijklmno     |abcdefghijklmnopqrst");
}

TEST_F(Lifecycle, UnionChainsKeepOrDropDuplicates) {
    struct Case {
        const char *sql;
        const char *rows;
    };
    const Case cases[] = {
        {"select city from {A} union all select city from {A} order by 1",
         "Oslo|Oslo|Rome|Rome|Rome|Rome"},
        {"select city from {A} union select city from {A} order by 1", "Oslo|Rome"},
        {"select city from {A} union all select city from {A} union select city from {A} "
         "order by 1",
         "Oslo|Rome"},
        {"select name from {A} union select name from {B} order by 1", "ann|bob|cid|dan"},
    };
    for (const Case &k : cases) {
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(k.sql, &s), 0) << k.sql << ": " << Error();
        EXPECT_EQ(Rows(s), k.rows) << k.sql;
    }
}

// The optional side of an outer-join comparison is marked when the
// statement is prepared: its rows are null-extended instead of dropped.
TEST_F(Lifecycle, OuterJoinedTables) {
    struct Case {
        const char *sql;
        const char *rows;
    };
    const Case cases[] = {
        {"select a.name from {A}, {B} where a.name *= b.name", "ann|bob|cid"},
        {"select b.name from {B}, {A} where a.name =* b.name", "ann|dan"},
        {"select a.name from {A}, {B} where a.name = b.name", "ann"},
        // Values before the comparison on the evaluator's stack.
        {"select a.name from {A}, {B} where qty in (3, 15, 7, 99) and a.name *= b.name",
         "ann|bob|cid"},
        {"select a.name from {A}, {B} where upper(a.name) *= upper(b.name)", "ann|bob|cid"},
    };
    for (const Case &k : cases) {
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(k.sql, &s), 0) << k.sql << ": " << Error();
        EXPECT_EQ(Rows(s), k.rows) << k.sql;
    }
}

// Bind parameters count in the order they are written, across the members
// of a UNION chain too.
TEST_F(Lifecycle, ParametersOfAUnionChainCountInTextOrder) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name from {A} where qty = ? union select name from {B} "
                      "where code = ? order by 1",
                      &s),
              0)
        << Error();
    const double qty = 3;
    const char code[] = "y22";
    ASSERT_EQ(Api().DBSETPARAM(s, 0, 1, HOST_DOUBLE, 0, 8, 0, &qty, 8), 0);  // a double for QTY
    ASSERT_EQ(Api().DBSETPARAM(s, 0, 2, HOST_CHARS, 0, 3, 0, code, 3), 0);  // characters for CODE
    EXPECT_EQ(Rows(s), "ann|dan");
}

// Parameters after a subquery's grow the shared array past its first size;
// every statement of the tree reads the final array, even before any value
// is set (run under the sanitizers): fetching then reports the missing
// values.
TEST_F(Lifecycle, ParametersAfterASubqueryBeforeAnyValue) {
    std::string sql = "select name from {A} x where exists (select name from {B} "
                      "where b.name = x.name and code = ?)";
    for (int i = 0; i < 12; ++i) sql += " and qty <> ?";
    Statement *s = nullptr;
    ASSERT_EQ(Prepare(sql, &s), 0) << Error();
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_ERROR_RECORDED);  // values are missing: an error
    EXPECT_EQ(session_->Errors(s).size(), 1u);
}

TEST_F(Lifecycle, TwoStatementsOnOneConnection) {
    Statement *first = nullptr;
    Statement *second = nullptr;
    ASSERT_EQ(Prepare("select name from {A}", &first), 0);
    ASSERT_EQ(Prepare("select code, name from {B}", &second), 0);
    EXPECT_EQ(Rows(first), "ann|bob|cid");
    End(first);
    EXPECT_EQ(Api().DBNUMCOLS(first), RC_BAD_POINTER);  // gone
    EXPECT_EQ(Api().DBENDSTMT(first, 0), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBNUMCOLS(second), 2);
    EXPECT_EQ(Rows(second), "x1|y22");

    // A failed prepare leaves the others alone.
    EXPECT_EQ(Prepare("select nosuch from {B}"), RC_ERROR_RECORDED);
    EXPECT_EQ(Api().DBNUMCOLS(second), 2);
}

using vxtest::ScratchBytes;  // the connection's row store here

TEST_F(Lifecycle, EndedStatementsGiveTheirRowStoreBack) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name from {A}", &s), 0);
    EXPECT_EQ(Rows(s), "ann|bob|cid");
    const uintmax_t bytes = ScratchBytes();
    EXPECT_GT(bytes, 0u);
    for (int round = 0; round < 3; ++round) {
        End(s);
        ASSERT_EQ(Prepare("select city from {A}", &s), 0);
        EXPECT_EQ(Rows(s), "Rome|Oslo|Rome");
        EXPECT_EQ(ScratchBytes(), bytes) << round;  // the chunks are used again
    }
}

TEST_F(Lifecycle, EndingReleasesFilesAndScratchFiles) {
    const int descriptors = OpenDescriptors();
    const int scratch = vxtest::ScratchFileCount();
    {
        vxhost::Session session(vxtest::Driver());
        const char *const statements[] = {
            "select a.name from {A}, {B} where a.name = b.name",
            "select city, count(*) from {A} group by city",
            "select distinct city from {A}",
            "select name from {A} union select name from {B}",
            "select name from {A} where exists (select name from {B} where b.name = a.name)",
            "select name from {A} where qty in (select qty from {A} where qty > 5)",
            "select city, sum(distinct qty) from {A} group by city having count(*) > 0",
        };
        for (const char *text : statements) {
            const std::string sql = tables_.Sql(text);
            Statement *s = nullptr;
            ASSERT_EQ(Api().DBPREPARE(session.connection(), sql.c_str(), 0, &s), 0)
                << text << ": " << session.Errors()[0].text;
            int32_t fetched = 0;
            for (int i = 0; i < 10 && Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0; ++i) {
            }
            ASSERT_EQ(Api().DBENDSTMT(s, 0), 0) << text;
            // The connection's row store alone remains.
            EXPECT_EQ(vxtest::ScratchFileCount(), scratch + 1) << text;
        }
        // Statements left open are ended by DBCLOSE.
        for (const char *text : statements) {
            const std::string sql = tables_.Sql(text);
            Statement *s = nullptr;
            ASSERT_EQ(Api().DBPREPARE(session.connection(), sql.c_str(), 0, &s), 0) << text;
            int32_t fetched = 0;
            Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(vxtest::ScratchFileCount(), scratch);
}

TEST_F(Lifecycle, FailedPreparesLeaveNothingOpen) {
    ASSERT_EQ(Prepare("select name from {A}"), 0);  // the connection's row store exists now
    const int descriptors = OpenDescriptors();
    const int scratch = vxtest::ScratchFileCount();
    const char *const statements[] = {
        "select nosuch from {A}, {B}",
        "select name from {A}, {B}, {W} where qty",
        "select name from {A} union select name from {B} union select name, code from {B}",
        "select name from {A} where exists (select name from {B} where nosuch = 1)",
        "select name from {A} where name in (select name, code from {B})",
        "select name from {A}, {NOSUCH}",
        "select name from {A} group by name having qty = 1",
    };
    for (const char *sql : statements) EXPECT_EQ(Prepare(sql), RC_ERROR_RECORDED) << sql;
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(vxtest::ScratchFileCount(), scratch);
}

}  // namespace
