// The loss counts a host reads with VxGetLosses: the values of every field
// an execution reads that were cut to the field's width or that its type
// could not read, each record counted once per execution.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;

class Losses : public vxtest::StatementTest {
protected:
    Losses() {
        // Sized from its first 25 records (ids 1 to 25: width 5), the ID
        // field cuts 100001 and 100002 to 10000; NAME is sized to 1.
        std::string ids = "ID,NAME\n";
        for (int i = 1; i <= 30; ++i) ids += std::to_string(i) + ",a\n";
        ids += "100001,b\n100002,c\n7,a\n";
        tables_.Write("IDS.TXT", ids);
        tables_.Write("DUO.TXT", "K\n1\n2\n3\n");
    }

    std::vector<VxFieldLoss> LossesOf(Statement *s) {
        const int32_t n = Api().VxGetLosses(s, nullptr, 0);
        EXPECT_GE(n, 0);
        std::vector<VxFieldLoss> out(static_cast<size_t>(n > 0 ? n : 0));
        EXPECT_EQ(Api().VxGetLosses(s, out.data(), n), n);
        return out;
    }

    // Every row fetched; the number of rows.
    int FetchAll(Statement *s) {
        int rows = 0;
        int32_t fetched = 0;
        int16_t rc;
        while ((rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched)) == 0) {
            ++rows;
            // The result columns read as a host reads them.
            for (uint16_t col = 1; col <= static_cast<uint16_t>(Api().DBNUMCOLS(s)); ++col) {
                char buffer[256];
                int32_t length = sizeof buffer;
                Api().DBGETDATA(s, col, buffer, &length);
            }
        }
        EXPECT_EQ(rc, RC_NO_ROW);
        return rows;
    }

    // "TABLE.FIELD cut/unread/oddGroups" for every field with a count.
    std::string Summary(Statement *s) {
        std::string out;
        for (const VxFieldLoss &l : LossesOf(s)) {
            std::string table = l.tableName;
            table = table.substr(table.rfind('\\') + 1);
            if (!out.empty()) out += "; ";
            out += table + "." + l.fieldName + " " + std::to_string(l.cut) + "/" + std::to_string(l.unread) +
                   "/" + std::to_string(l.oddGroups) + ((l.flags & VX_LOSS_GUESSED) ? " guessed" : "");
        }
        return out;
    }
};

TEST_F(Losses, EveryFieldAnExecutionReadsCountsItsLostValuesOnce) {
    const struct {
        const char *sql;
        const char *losses;
    } kCases[] = {
        // Aggregates, conditions and keys read the cut ids as a result column does.
        {"SELECT MAX(ID) FROM {IDS}", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT COUNT(*) FROM {IDS} WHERE ID > 99999", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT ID FROM {IDS}", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT ID, COUNT(*) FROM {IDS} GROUP BY ID", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT ID FROM {IDS} ORDER BY ID DESC", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT DISTINCT ID FROM {IDS}", "IDS.TXT.ID 2/0/0 guessed"},
        // A field nothing takes changes no answer: it is not listed.
        {"SELECT COUNT(*) FROM {IDS}", ""},
        {"SELECT NAME FROM {IDS}", ""},
        // The inner table of a join is read again for every outer row.
        {"SELECT D.K FROM {DUO} D, {IDS} I WHERE I.ID = 100002", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT D.K, I.NAME FROM {DUO} D, {IDS} I WHERE D.K = I.ID", "IDS.TXT.ID 2/0/0 guessed"},
        // A subquery reads its table in the same execution, a correlated one
        // again for every outer row; a UNION member's table counts too.
        {"SELECT K FROM {DUO} WHERE K IN (SELECT ID FROM {IDS} WHERE ID > 99999)", "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT K FROM {DUO} D WHERE EXISTS (SELECT ID FROM {IDS} I WHERE I.ID > 99999 AND I.ID > D.K)",
         "IDS.TXT.ID 2/0/0 guessed"},
        {"SELECT K FROM {DUO} UNION SELECT ID FROM {IDS}", "IDS.TXT.ID 2/0/0 guessed"},
        // Declared types: a number wider than the field reads as no value.
        {"SELECT ID FROM {IDS} (NUM(5), CHAR(8))", "IDS.TXT.ID 0/2/0"},
        {"SELECT SUM(ID) FROM {IDS} (NUM(5), CHAR(8))", "IDS.TXT.ID 0/2/0"},
        {"SELECT COUNT(*) FROM {IDS} (NUM(6), CHAR(8)) WHERE ID > 5", ""},
        {"SELECT * FROM {IDS} (NUM(6), CHAR(8))", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sql);
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(c.sql, &s), 0);
        FetchAll(s);
        EXPECT_EQ(Summary(s), c.losses);
        End(s);
    }
}

TEST_F(Losses, RowsReadAgainAndNewExecutionsDoNotAddUp) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT ID, NAME FROM {IDS}", &s), 0);
    EXPECT_EQ(FetchAll(s), 33);
    // Back over every row: positioning reads the records again.
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);
    while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
    }
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    while (Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched) == 0) {
    }
    EXPECT_EQ(Summary(s), "IDS.TXT.ID 2/0/0 guessed");
    // A condition set by the host executes the statement again: its counts
    // start from 0.
    const std::string where = "ID < 50";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_SET_CONDITION, reinterpret_cast<uintptr_t>(where.c_str())), 0);
    EXPECT_EQ(FetchAll(s), 31);
    EXPECT_EQ(Summary(s), "IDS.TXT.ID 2/0/0 guessed");
    // A line appended since is read by the next execution.
    tables_.Append("IDS.TXT", "8,longname\n");
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_SET_CONDITION, 0), 0);
    EXPECT_EQ(FetchAll(s), 34);
    EXPECT_EQ(Summary(s), "IDS.TXT.ID 2/0/0 guessed; IDS.TXT.NAME 1/0/0 guessed");
    // The list is cut to the room given; the count says how many there are.
    VxFieldLoss one[1];
    EXPECT_EQ(Api().VxGetLosses(s, one, 1), 2);
    EXPECT_EQ(one[0].table, 1);
    EXPECT_EQ(one[0].field, 1);
    EXPECT_EQ(one[0].type, 'N');
    EXPECT_EQ(one[0].width, 5);
    EXPECT_EQ(Api().VxGetLosses(nullptr, one, 1), RC_BAD_POINTER);
}

TEST_F(Losses, TheTruncatedFieldReportIsUnchanged) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT COUNT(*) FROM {IDS} WHERE ID > 99999", &s), 0);
    FetchAll(s);
    // Only plain result columns are reported by 16428, as before.
    EXPECT_EQ(Api().DBSETOPTION(c(), s, OPT_TRUNCATED, 0), 0);
    EXPECT_EQ(Summary(s), "IDS.TXT.ID 2/0/0 guessed");
}

TEST_F(Losses, ValuesATypeCannotReadAndOddThousandsGroups) {
    tables_.Write("MIX.TXT",
                  "AMOUNT,DAY\n1.5,03/15/92\n2.25,12/01/92\n,\nabc,13/45/92\n\"1,50\",01/01/93\n\"12,345.5\",\n");
    const struct {
        const char *sql;
        const char *losses;
    } kCases[] = {
        // Declared: a letter is no number and 13/45/92 no date; the empty
        // values are NULL and no loss; 1,50 reads as 150.
        {"SELECT AMOUNT, DAY FROM {MIX} (NUM(10,2), DATE('MM/DD/YY'))", "MIX.TXT.AMOUNT 0/1/1; MIX.TXT.DAY 0/1/0"},
        {"SELECT COUNT(*) FROM {MIX} (NUM(10,2), DATE('MM/DD/YY')) WHERE AMOUNT > 0 OR YEAR(DAY) > 1900",
         "MIX.TXT.AMOUNT 0/1/1; MIX.TXT.DAY 0/1/0"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sql);
        Statement *s = nullptr;
        ASSERT_EQ(Prepare(c.sql, &s), 0);
        FetchAll(s);
        EXPECT_EQ(Summary(s), c.losses);
        End(s);
    }
}

}  // namespace
