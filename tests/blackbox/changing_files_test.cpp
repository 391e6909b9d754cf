// Table files that change under a prepared statement: rewritten in place
// between prepare and fetch, growing while they are fetched (a log being
// written), and many connections each holding a table open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/params_util.h"
#include "descriptor_limit.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class ChangingFiles : public vxtest::OptionTest {
protected:
    // "A,B" and rows 1,r1 .. n,rn.
    static std::string Numbered(int n) {
        std::string text = "A,B\n";
        for (int i = 1; i <= n; ++i) text += std::to_string(i) + ",r" + std::to_string(i) + "\n";
        return text;
    }
};

// Rewritten in place (same file, new content) after prepare: the first
// fetch reads the new content, not the read-ahead of the old one. The same
// after rows were fetched, when a reset makes the next fetch execute the
// statement again.
TEST_F(ChangingFiles, RewrittenInPlaceBetweenPrepareAndFetch) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT A, B FROM {T}", {"1|x"}},
        {"SELECT A, B FROM {T} ORDER BY B DESC", {"2|y", "1|x"}},
        {"SELECT DISTINCT B FROM {T} WHERE A < 3", {"x", "y"}},
        {"SELECT COUNT(*), MAX(B) FROM {T}", {"2|y"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sql);
        const uint16_t columns = std::string(k.sql).find("A, B") != std::string::npos ||
                                         std::string(k.sql).find("COUNT") != std::string::npos
                                     ? 2
                                     : 1;
        tables_.Write("T.TXT", Numbered(2000));
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        tables_.Write("T.TXT", k.rows.size() == 1 && columns == 2 && k.rows[0] == "1|x"
                                   ? "A,B\n1,x\n"
                                   : "A,B\n1,x\n2,y\n");
        EXPECT_EQ(All(s, columns), k.rows);
        End(s);
    }

    // The table of a subquery is checked with its statement's.
    tables_.Write("T.TXT", Numbered(2000));
    Statement *q = Must("SELECT NAME FROM {A} WHERE QTY IN (SELECT A FROM {T})");
    ASSERT_NE(q, nullptr);
    tables_.Write("T.TXT", "A,B\n7,x\n");
    EXPECT_EQ(All(q), Rows{"cid"});
    End(q);

    tables_.Write("T.TXT", Numbered(2000));
    Statement *s = Must("SELECT A, B FROM {T}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Next(s, 2, 2), (Rows{"1|r1", "2|r2"}));
    tables_.Write("T.TXT", "A,B\n7,z\n");
    ASSERT_EQ(Option(s, OPT_ORDER_BY, static_cast<const char *>(nullptr)), 0);  // no sort order: a reset
    EXPECT_EQ(All(s, 2), Rows{"7|z"});
    End(s);
}

// A table that grows while it is fetched: one line appended after each
// fetch. The execution ends at the end of the file as it was when the
// execution began; the next execution reads the lines added since.
TEST_F(ChangingFiles, GrowingWhileFetchedEndsAtTheStartingSize) {
    for (const char *sql : {"SELECT A FROM {T}", "SELECT A FROM {T} WHERE A > 0"}) {
        SCOPED_TRACE(sql);
        tables_.Write("T.TXT", Numbered(3));
        Statement *s = Must(sql);
        ASSERT_NE(s, nullptr);
        Rows rows;
        int32_t fetched = 0;
        int added = 3;
        while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0 && rows.size() < 100) {
            rows.push_back(Row(s, 1));
            ++added;
            tables_.Append("T.TXT", std::to_string(added) + ",r\n");
        }
        EXPECT_EQ(rows, (Rows{"1", "2", "3"}));
        ASSERT_EQ(Option(s, OPT_ORDER_BY, static_cast<const char *>(nullptr)), 0);
        EXPECT_EQ(All(s).size(), static_cast<size_t>(added));
        End(s);
    }
}

// A table that grows past 2 GiB between executions (sparse: no disk is
// used) is read by the next execution, not answered from its first 2 GiB
// or refused: its first rows come as before, also when read again from
// their stored identities. (Counting the whole grown file reads 2 GiB: that is
// in scripts/big_data.sh.)
TEST_F(ChangingFiles, GrownPastTwoGiBBetweenExecutions) {
    for (const char *sql : {"SELECT A, B FROM {T}", "SELECT A, B FROM {T} WHERE A > 1"}) {
        SCOPED_TRACE(sql);
        tables_.Write("T.TXT", Numbered(3));
        Statement *s = Must(sql);
        ASSERT_NE(s, nullptr);
        const Rows before = All(s, 2);
        EXPECT_EQ(before.size(), std::string(sql).find("WHERE") != std::string::npos ? 2u : 3u);
        std::error_code failed;
        std::filesystem::resize_file(tables_.path() + "/T.TXT", (uint64_t{2} << 30) + 10, failed);
        if (failed) GTEST_SKIP() << "no sparse files here";
        ASSERT_EQ(Option(s, OPT_ORDER_BY, static_cast<const char *>(nullptr)), 0);
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0) << ErrorText(s);
        EXPECT_EQ(Row(s, 2), before[0]);
        EXPECT_EQ(Next(s, 1, 2), Rows{before[1]});
        // Back to the first row: read again from its stored identity.
        ASSERT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0) << ErrorText(s);
        EXPECT_EQ(Row(s, 2), before[0]);
        End(s);
    }
}

// Each connection holds its table file (and its row store, when it has one)
// open: far more than a thousand handles at once. At the process's own
// limit the prepare fails with the cannot-open message and the path.
TEST_F(ChangingFiles, ManyConnectionsWithAnOpenTable) {
    vxtest::DescriptorLimit limit;
    if (!limit.Set(4096)) GTEST_SKIP() << "the hard limit on descriptors is below 4096";

    const std::string sql = tables_.Sql("SELECT NAME FROM {A}");
    std::vector<std::unique_ptr<vxhost::Session>> sessions;
    for (int i = 0; i < 1500; ++i) {
        sessions.push_back(std::make_unique<vxhost::Session>(vxtest::Driver()));
        Statement *s = nullptr;
        ASSERT_EQ(Api().DBPREPARE(sessions.back()->connection(), sql.c_str(), 0, &s), 0)
            << "connection " << i + 1;
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0) << "connection " << i + 1;
    }

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (a pipe to probe memory):
    // the process cannot be run out of them here.
    sessions.clear();
    return;
#endif
    // Now at the limit (the count includes the descriptor it reads them
    // through): the next open table fails by name.
    vxhost::Session last(vxtest::Driver());
    ASSERT_TRUE(limit.Set(static_cast<rlim_t>(vxtest::OpenDescriptors() - 1)));
    Statement *s = nullptr;
    EXPECT_EQ(Api().DBPREPARE(last.connection(), sql.c_str(), 0, &s), RC_ERROR_RECORDED);
    const auto errors = last.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, vx::MSG_CANNOT_OPEN);
    EXPECT_EQ(errors[0].text, "No es posible de abrir el archivo: " + tables_.Dos("A.TXT"));
    sessions.clear();
}

}  // namespace
