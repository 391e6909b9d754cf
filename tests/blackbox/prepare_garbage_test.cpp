// Statements of every kind of garbage: each is refused with an error (or,
// where it happens to be valid, accepted), nothing crashes, hangs or stays
// open. Run under the sanitizer build as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "blackbox/prepare_util.h"
#include "descriptor_limit.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::OpenDescriptors;

class Garbage : public vxtest::StatementTest {
protected:
    void SetUp() override {
        ASSERT_EQ(Prepare("select name from {A}"), 0);  // the row store exists from here on
        descriptors_ = OpenDescriptors();
        scratch_ = vxtest::ScratchFileCount();
    }
    void TearDown() override {
        EXPECT_EQ(OpenDescriptors(), descriptors_);
        EXPECT_EQ(vxtest::ScratchFileCount(), scratch_);
    }
    // 0, or 3 with exactly one error recorded; the code of that error.
    int32_t Outcome(const std::string &sql) {
        Statement *s = nullptr;
        const int16_t rc = Prepare(sql, &s);
        if (rc == 0) {
            End(s);  // so that its files are closed before they are counted
            return 0;
        }
        auto errors = Errors();
        EXPECT_EQ(rc, RC_ERROR_RECORDED) << sql;
        EXPECT_EQ(errors.size(), 1u) << sql;
        return errors.empty() ? -1 : errors[0].code;
    }
    int descriptors_ = 0;
    int scratch_ = 0;
};

TEST_F(Garbage, MalformedStatementsAreRefused) {
    const char *const cases[] = {
        "select",
        "select ",
        "SELECT *",
        "select * from",
        "select * from ,",
        "select * from {A},",
        "select * from {A}, ,",
        "select * from (",
        "select * from {A} (",
        "select * from {A} (headerline",
        "select (",
        "select ((((((((((",
        "select )))))) from {A}",
        "select name) from {A}",
        "select (name from {A}",
        "select name from {A} where (((qty = 1",
        "select name from {A} where qty = 1)))",
        "select name from {A} where qty = 1) order by name",
        "select name from {A} where name = 'open",
        "select name from {A} where name = \"open",
        "select `open from {A}",
        "select name from {A} where {open",
        "select name from {A} order by ((name",
        "select name from {A} group by (name",
        "select name from {A} where qty = (select",
        "select name from {A} where exists (select name from",
        "select name from {A} where exists (select name from {B}",
        "select name from {A} where qty in (select qty from {A} where)",
        "select name from {A} where name in (select name from {B} union)",
        "select * from {A} union select * from {B} union",
        "select * from {A} union all",
        "select * from {A} union all all select * from {B}",
        "select * from {A} ; drop table x",
        "select * from {A} where qty = ? ?",
        "select ? from {A}",
        "select * from {A} order by 99",
        "select * from {A} order by name desc asc",
        "select * from {A} group by 1",
        "select *.* from {A}",
        "select a.b.c from {A}",
        "select . from {A}",
        "select * from C:\\NO\\SUCH\\DIR\\X.TXT",
        "select * from C:\\",
        "select * from CON",
        "select * from {A} (delimiter='')",
        "select * from {A} (char(0))",
        "select \x01\x02\x03 from {A}",
        "select \xFF\xFE from {A}",
        "\x80\x81",
        ")",
        "select * from {A} where qty = 1 and",
        "select * from {A} where not",
        "select * from {A} where qty between 1",
        "select count( from {A}",
        "select sum(sum(qty)) from {A}",
        "select name from {A} where sum(qty) > 1",
        "select distinct name from {A} order by qty",
        "select name, count(*) from {A} group by city",
    };
    for (const char *sql : cases) {
        EXPECT_NE(Outcome(sql), 0) << sql;
        EXPECT_EQ(OpenDescriptors(), descriptors_) << sql;
    }
}

// Deterministic random statements from a small vocabulary of SQL tokens:
// whatever they mean, each gives 0 or one error and leaves nothing open.
TEST_F(Garbage, RandomTokenSequences) {
    const char *const vocabulary[] = {
        "select", "from", "where", "group", "by", "order", "having", "union", "all",
        "distinct", "(", ")", ",", ".", "*", "=", "<", "+", "-", "and", "or", "not", "in",
        "exists", "between", "like", "is", "null", "?", "1", "'x'", "name", "qty", "city",
        "a", "b", "count", "sum", "{A}", "{B}", "desc", "[d '1992-03-15 00:00:00.000000']",
    };
    const size_t words = sizeof vocabulary / sizeof vocabulary[0];
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int n = 0; n < 400; ++n) {
        std::string sql = n % 2 ? "select " : "";
        const int length = 1 + static_cast<int>(next() % 24);
        for (int i = 0; i < length; ++i) {
            sql += vocabulary[next() % words];
            sql += ' ';
        }
        Outcome(sql);
        ASSERT_EQ(OpenDescriptors(), descriptors_) << sql;
    }
}

TEST_F(Garbage, VeryLongStatements) {
    struct Case {
        std::string sql;
        bool accepted;
    };
    auto repeat = [](const std::string &piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    const Case cases[] = {
        // 10,000 select-list tokens: 5,000 columns.
        {"select name" + repeat(", name", 4999) + " from {A}", true},
        // More result columns than a signed 16-bit count holds.
        {"select name" + repeat(", name", 32767) + " from {A}", false},
        // A long condition.
        {"select name from {A} where qty = 1" + repeat(" or qty = 1", 2500), true},
        // Deep parentheses, deep subqueries and long unions are refused.
        {"select name from {A} where " + repeat("(", 5000) + "qty = 1" + repeat(")", 5000),
         false},
        {"select name from {A} where " + repeat("exists (select name from {A} where ", 1000) +
             "qty = 1" + repeat(")", 1000),
         false},
        {"select name from {A}" + repeat(" union select name from {A}", 2000), false},
        {"select name from {A}" + repeat(" union all select name from {A}", 1000), true},
        // A token longer than a token may be.
        {"select " + std::string(10000, 'x') + " from {A}", false},
        {"select name from {A} where name = '" + std::string(10000, 'x') + "'", false},
        // Unbalanced, at length.
        {"select name from {A} where " + repeat("(", 10000), false},
        {"select name from {A} where qty = 1" + repeat(")", 10000), false},
    };
    for (const Case &k : cases) {
        const int32_t code = Outcome(k.sql);
        if (k.accepted)
            EXPECT_EQ(code, 0) << k.sql.substr(0, 60);
        else
            EXPECT_NE(code, 0) << k.sql.substr(0, 60);
        EXPECT_EQ(OpenDescriptors(), descriptors_) << k.sql.substr(0, 60);
    }
}

}  // namespace

namespace {

// A UNION chain is parsed member inside member: beyond 1024 members it is
// refused as too large, before the recursion could exhaust the stack (each
// member holds its table open, so the process may open enough files here).
TEST_F(Garbage, LongUnionChainsAreRefusedAsTooLarge) {
    vxtest::DescriptorLimit limit;
    if (!limit.Set(4096)) GTEST_SKIP() << "the hard limit on descriptors is below 4096";

    auto chain = [](int members) {
        std::string sql = "select name from {A}";
        for (int i = 1; i < members; ++i) sql += " union all select name from {A}";
        return sql;
    };
    Statement *s = nullptr;
    ASSERT_EQ(Prepare(chain(1025), &s), 0) << Errors()[0].text;
    End(s);
    for (int members : {1026, 3000}) {
        EXPECT_EQ(Outcome(chain(members)), vx::MSG_TOKEN_TOO_LONG) << members;
        EXPECT_EQ(OpenDescriptors(), descriptors_) << members;
    }
    Prepare(chain(1026));
    EXPECT_EQ(Errors()[0].text, "Orden demasiado grande: UNION");
}

}  // namespace
