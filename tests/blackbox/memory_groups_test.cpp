// Groups and DISTINCT rows kept in memory give, byte for byte, what the
// sort gives. Every query runs under the default sort budget, where its
// groups fit in memory, and under the least budget, where wide keys make
// them outgrow it, so that the result comes from the sort; the values are
// compared as the bytes DBGETDATA hands out (sums and averages of numbers
// with many decimals depend on the order they are added in).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class MemoryGroups : public vxtest::OptionTest {
protected:
    MemoryGroups() {
        std::string m = "ID,K,T,V\n", n = "K,R\n";
        for (int i = 0; i < 400; ++i) {
            m += std::to_string(i) + ",k" + std::to_string((i * 7) % 61) + ",t" + std::to_string(i % 3) + ",";
            if (i % 11 != 0) m += std::to_string((i * 7919) % 1000) + "." + std::to_string(100 + (i * 31) % 900);
            m += "\n";
        }
        for (int k = 0; k < 61; k += 2) n += "k" + std::to_string(k) + ",r" + std::to_string(k % 5) + "\n";
        tables_.Write("M.TXT", m);
        // Keys equal only with their blanks padded: a group shows its last row.
        std::string q = "K,V\nab,1\n\"ab \",2\nab,3\n\"ab  \",4\n";
        for (int k = 0; k < 70; ++k) q += "x" + std::to_string(k) + "," + std::to_string(k) + "\n";
        q += "ab,5\n\"ab   \",6\n\"x1 \",7\n";
        tables_.Write("Q.TXT", q);
        tables_.Write("N.TXT", n);
    }

    // Every row of `sql`, each column as the bytes DBGETDATA gives (hex).
    Rows Raw(const std::string &sql) {
        Statement *s = Must(sql);
        if (!s) return {"prepare failed"};
        Rows rows;
        const int16_t columns = Api().DBNUMCOLS(s);
        int32_t fetched = 0;
        int16_t rc = Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched);
        while (rc == 0) {
            std::string row;
            for (int16_t c = 1; c <= columns; ++c) {
                unsigned char buffer[600];
                int32_t length = sizeof buffer;
                Api().DBGETDATA(s, static_cast<uint16_t>(c), buffer, &length);
                row += "|" + std::to_string(length) + ":";
                for (int32_t i = 0; i < length && i < static_cast<int32_t>(sizeof buffer); ++i) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", buffer[i]);
                    row += hex;
                }
            }
            rows.push_back(row);
            rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
        }
        if (rc != RC_NO_ROW) rows.push_back("fetch " + std::to_string(rc));
        End(s);
        return rows;
    }

    void Connect(const std::string &sortMemory) {
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n" +
                                      sortMemory);
        session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    }
};

TEST_F(MemoryGroups, SameBytesAsTheSort) {
    const std::string m = "{M} (HEADERLINE=1, NUM(4), CHAR(250), CHAR(200), NUM(9,3)) M";
    const std::string q = "{Q} (HEADERLINE=1, CHAR(250), NUM(3)) Q";
    const std::string queries[] = {
        "SELECT K, COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V), MIN(T), MAX(T) FROM " + m + " GROUP BY K",
        "SELECT K, T, SUM(V), ID FROM " + m + " GROUP BY K, T, ID",
        "SELECT T, K, AVG(V) FROM " + m + " GROUP BY T, K HAVING COUNT(*) > 2",
        "SELECT K, SUM(V) FROM " + m + " GROUP BY K ORDER BY 2 DESC",
        "SELECT LEFT(K, 2), SUM(V * 3) FROM " + m + " WHERE V > 100 GROUP BY LEFT(K, 2)",
        // over an indexed join, and an outer join whose null rows group by a null key
        "SELECT N.R, COUNT(*), SUM(M.V) FROM " + m + ", {N} N WHERE M.K = N.K GROUP BY N.R",
        "SELECT N.R, COUNT(*), SUM(M.V) FROM " + m + ", {N} N WHERE M.K *= N.K GROUP BY N.R",
        "SELECT DISTINCT K FROM " + m,
        "SELECT K, COUNT(*), SUM(V) FROM " + q + " GROUP BY K",
        "SELECT DISTINCT K FROM " + q,
        "SELECT DISTINCT K FROM " + q + " ORDER BY K DESC",
        "SELECT DISTINCT T, K FROM " + m + " WHERE V > 500",
        "SELECT DISTINCT K, T FROM " + m + " ORDER BY T DESC",
        "SELECT DISTINCT N.R FROM " + m + ", {N} N WHERE M.K *= N.K",
    };
    std::vector<Rows> fitting;
    for (const std::string &q : queries) fitting.push_back(Raw(q));
    Connect("SortMemory=1\n");  // raised to the least budget
    for (size_t i = 0; i < fitting.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        EXPECT_FALSE(fitting[i].empty());
        EXPECT_EQ(Raw(queries[i]), fitting[i]);
    }
}

// Beyond the budget the groups in memory stay there and the rows of the
// other groups go through the sort; the group records come out in key
// order, each group accumulated in file order with the identity of its
// last row, as the sort alone gives them. The table: twenty keys with many
// rows first (they stay in memory under the least budget, and go on taking
// rows), then two thousand keys of two rows each in between them in key
// order (most go to the sort under the least budget), a few of one row,
// then five hundred keys of one row in between those; sums of many
// decimals (their bits depend on the order of the additions), empty
// values; a field that is no key orders the groups as their last rows have
// it. Under the budgets tried, memory fills with groups of one row, or
// with groups of several, or not at all.
TEST_F(MemoryGroups, GroupsBeyondTheBudgetSortedBesideThoseInMemory) {
    auto key = [](int k) {
        std::string t = std::to_string(10000 + k).substr(1);
        return "k" + t;
    };
    std::string r = "K,T,V\n";
    int row = 0;
    auto add = [&](const std::string &k) {
        const int i = row++;
        r += k + ",t" + std::to_string((i * 13) % 7) + ",";
        if (i % 17 != 0) r += std::to_string((i * 7919) % 1000) + "." + std::to_string(1000 + (i * 31) % 9000);
        r += "\n";
    };
    for (int i = 0; i < 3000; ++i) add(key((i % 20) * 200));
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 4000; k += 2) {
            if (pass == 1 && k % 97 == 0) continue;  // groups of one row
            add(key(k));
        }
    for (int k = 1; k < 1000; k += 2) add(key(k));
    for (int i = 0; i < 40; ++i) add(key((i % 20) * 200));
    tables_.Write("R.TXT", r);
    const std::string t = "{R} (HEADERLINE=1, CHAR(12), CHAR(4), NUM(12,4)) R";
    const std::string queries[] = {
        "SELECT K, COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V), MIN(T), MAX(T) FROM " + t + " GROUP BY K",
        "SELECT K, SUM(V) FROM " + t + " GROUP BY K HAVING COUNT(*) = 1",
        "SELECT T, K, SUM(V) FROM " + t + " GROUP BY T, K ORDER BY 3 DESC",
        // ordered by a field of each group's last row
        "SELECT K, COUNT(*), MAX(V) FROM " + t + " GROUP BY K ORDER BY T, K",
    };
    std::vector<Rows> fitting;
    for (const std::string &q : queries) fitting.push_back(Raw(q));
    for (const char *setting : {"SortMemory=1\n", "SortMemory=100000\n", "CarryValues=0\n",
                                "SortMemory=1\nCarryValues=0\n", "SortMemory=100000\nCarryValues=0\n"}) {
        Connect(setting);
        for (size_t i = 0; i < fitting.size(); ++i) {
            SCOPED_TRACE(std::string(setting) + queries[i]);
            EXPECT_GT(fitting[i].size(), 10u);
            EXPECT_EQ(Raw(queries[i]), fitting[i]);
        }
    }
}

// The groups that go to the sort are sorted as narrow records when the
// keys of the groups in memory use few of their key bytes; a later key
// that needs more bytes is sorted whole beside them, and both come out
// merged in key order. The table: short keys first (they fill memory),
// then short keys and long ones that fall between them in key order
// ("a0123" < "a0123 and more of one kind" < "a0124"), long ones that begin
// alike, some with several rows; a second
// text key that grows only late; sums of many decimals.
TEST_F(MemoryGroups, LongKeysAfterShortOnesSortedBesideThem) {
    std::string w = "K,J,V\n";
    int row = 0;
    auto add = [&](const std::string &k, const std::string &j) {
        const int i = row++;
        w += k + "," + j + ",";
        if (i % 13 != 0) w += std::to_string((i * 7919) % 1000) + "." + std::to_string(1000 + (i * 37) % 9000);
        w += "\n";
    };
    auto key = [](int k) { return "a" + std::to_string(10000 + k).substr(1); };
    for (int k = 0; k < 3000; ++k) add(key(k * 3), "j" + std::to_string(k % 4));
    for (int k = 0; k < 3000; ++k) {
        add(key(k * 3 + 1), "j" + std::to_string(k % 5));
        if (k % 7 == 0) add(key(k * 3) + " and more of one kind", "j1");
        if (k % 14 == 0) add(key(k * 3) + " and more of another", "j1");
        if (k % 11 == 0) add(key(k * 3 + 1), "j" + std::to_string(k % 3) + " grown long late");
        if (k % 22 == 0) add(key(k * 3 + 1), "j" + std::to_string(k % 3) + " grown longer still");
        if (k % 5 == 0) add(key(k), "j" + std::to_string(k % 4));
    }
    for (int k = 0; k < 3000; k += 7) add(key(k * 3) + " and more of one kind", "j2");
    tables_.Write("W.TXT", w);
    const std::string t = "{W} (HEADERLINE=1, CHAR(30), CHAR(30), NUM(12,4)) W";
    const std::string queries[] = {
        "SELECT K, COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(J) FROM " + t + " GROUP BY K",
        "SELECT K, J, SUM(V), COUNT(*) FROM " + t + " GROUP BY K, J",
        "SELECT J, K, SUM(V) FROM " + t + " GROUP BY J, K ORDER BY 3 DESC",
    };
    std::vector<Rows> fitting;
    for (const std::string &q : queries) fitting.push_back(Raw(q));
    for (const char *setting : {"SortMemory=1\n", "SortMemory=100000\n", "SortMemory=1\nCarryValues=0\n",
                                "SortMemory=100000\nCarryValues=0\n"}) {
        Connect(setting);
        for (size_t i = 0; i < fitting.size(); ++i) {
            SCOPED_TRACE(std::string(setting) + queries[i]);
            EXPECT_GT(fitting[i].size(), 1000u);
            EXPECT_EQ(Raw(queries[i]), fitting[i]);
        }
    }
}

}  // namespace
