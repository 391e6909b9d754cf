// Sorted, DISTINCT, grouped and UNION results whose rows carry their field values
// through the sort give what reading each row's record gives
// (CarryValues=0): the same rows in the same order, the same bytes in every
// column and the same truncation marks, over every fetch orientation, after
// a condition is added, and with the sort spilled to runs (the least
// budget). The table has values cut by their definitions (marks), values
// too long for the carried width (rows read from their records), quoted
// texts and empty fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class CarriedValues : public vxtest::OptionTest {
protected:
    CarriedValues() {
        static const char *const kCities[] = {"Rome", "Oslo", "\"Rio, BR\"", "Lima", "", "Kyiv", "Bern"};
        std::string c = "ID,NAME,CITY,AMOUNT,NOTE\n";
        for (int i = 1; i <= 300; ++i) {
            std::string name = "n";
            for (int k = 0; k < (i * 7) % 10; ++k) name += static_cast<char>('a' + (i + k * 3) % 26);
            std::string amount;
            if (i % 13 == 0) {
                amount = "";  // null
            } else if (i % 29 == 0) {
                amount = "1234567.8912345678";  // with the note below, too wide to carry
            } else {
                amount = std::to_string((i * 7919) % 5000) + "." + std::to_string(10 + (i * 31) % 90);
            }
            std::string note(static_cast<size_t>((i * 11) % 23), static_cast<char>('a' + i % 26));
            if (i % 17 == 0) note = std::string(60, 'z');  // cut by CHAR(30)
            if (i % 29 == 0) note = std::string(28, 'w');
            c += std::to_string(i) + "," + name + "," + kCities[i % 7] + "," + amount + "," + note + "\n";
        }
        tables_.Write("C.TXT", c);
        // UTF-8 text with characters ANSI lacks (marked as cut), and fixed
        // width lines, some ending early.
        std::string u = "ID,NAME\n", f;
        for (int i = 1; i <= 60; ++i) {
            u += std::to_string(i) + "," + (i % 4 == 0 ? "\xE6\x97\xA5x" : i % 4 == 1 ? "Jos\xC3\xA9" : "b") +
                 std::to_string(i % 9) + "\n";
            std::string id = std::to_string(100 + (i * 37) % 60);
            f += id + std::string(i % 5 == 0 ? "" : "abcdefgh").substr(0, static_cast<size_t>(i % 9)) +
                 (i % 3 == 0 ? "" : "  zz") + "\n";
        }
        tables_.Write("U.TXT", u);
        tables_.Write("F.TXT", f);
    }

    void Connect(const std::string &extra) {
        session_.reset();
        profile_.Write("VXX.INI",
                       "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n" + extra);
        session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    }

    // Every column of the current row as the bytes DBGETDATA gives (hex),
    // and whether option 16428 finds a mark (then cleared).
    std::string Bytes(Statement *s) {
        std::string row;
        const int16_t columns = Api().DBNUMCOLS(s);
        for (int16_t c = 1; c <= columns; ++c) {
            unsigned char buffer[600];
            int32_t length = sizeof buffer;
            const int16_t rc = Api().DBGETDATA(s, static_cast<uint16_t>(c), buffer, &length);
            row += "|" + std::to_string(rc) + "," + std::to_string(length) + ":";
            for (int32_t i = 0; i < length && i < static_cast<int32_t>(sizeof buffer); ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", buffer[i]);
                row += hex;
            }
        }
        row += " marks " + std::to_string(Option(s, OPT_TRUNCATED));
        for (const auto &e : session_->Errors(s)) row += " " + e.text;
        return row;
    }

    // One fetch and what it shows.
    std::string Fetch(Statement *s, uint16_t orientation, int32_t row = 0) {
        int32_t fetched = 0;
        const int16_t rc = Api().DBFETCH(s, orientation, 0, 0, row, &fetched);
        return "fetch " + std::to_string(rc) + (rc == 0 ? Bytes(s) : "");
    }

    // What the scripts of one query show: forward to the end; scrolling
    // every way; a few rows, a condition added, then the rest.
    Rows Run(const std::string &sql, const std::string &added) {
        Rows out;
        Statement *s = Must(sql);
        if (!s) return {"prepare failed"};
        out.push_back(Fetch(s, FETCH_FIRST));
        for (;;) {
            out.push_back(Fetch(s, FETCH_NEXT));
            if (out.back().rfind("fetch 0", 0) != 0) break;
        }
        const struct {
            uint16_t orientation;
            int32_t row;
        } moves[] = {{FETCH_LAST, 0},      {FETCH_PRIOR, 0},     {FETCH_PRIOR, 0},    {FETCH_ABSOLUTE, 7}, {FETCH_RELATIVE, -3},
                     {FETCH_RELATIVE, 40}, {FETCH_ABSOLUTE, 1}, {FETCH_PRIOR, 0},    {FETCH_FIRST, 0},    {FETCH_ABSOLUTE, 100000},
                     {FETCH_LAST, 0},      {FETCH_RELATIVE, -5}, {FETCH_NEXT, 0}};
        for (const auto &m : moves) out.push_back(Fetch(s, m.orientation, m.row));
        End(s);
        s = Must(sql);
        if (!s) return {"prepare failed"};
        for (int i = 0; i < 4; ++i) out.push_back(Fetch(s, FETCH_NEXT));
        out.push_back("add " + std::to_string(Option(s, OPT_ADD_CONDITION, added.c_str())));
        for (;;) {
            out.push_back(Fetch(s, FETCH_NEXT));
            if (out.back().rfind("fetch 0", 0) != 0) break;
        }
        out.push_back(Fetch(s, FETCH_LAST));
        out.push_back(Fetch(s, FETCH_ABSOLUTE, 2));
        End(s);
        return out;
    }
};

TEST_F(CarriedValues, SameAsReadingEachRecord) {
    const std::string c = "{C} (HEADERLINE=1, NUM(4), CHAR(6), CHAR(12), NUM(7,2), CHAR(30)) C";
    const struct {
        std::string sql;
        std::string added;
    } cases[] = {
        {"SELECT * FROM " + c + " ORDER BY AMOUNT DESC", "AMOUNT > 1000"},
        {"SELECT NAME, ID, NOTE FROM " + c + " WHERE ID > 20 ORDER BY CITY, NAME", "NOTE > 'k'"},
        {"SELECT UPPER(NAME), AMOUNT * 2, CITY FROM " + c + " ORDER BY 2, 1", "CITY <> 'Rome'"},
        {"SELECT DISTINCT CITY, NAME FROM " + c, "NAME > 'nm'"},
        {"SELECT DISTINCT CITY FROM " + c + " ORDER BY CITY DESC", "CITY > 'L'"},
        {"SELECT NAME, COUNT(*), SUM(AMOUNT) FROM " + c + " GROUP BY NAME", "COUNT(*) > 1"},
        {"SELECT CITY, NAME, COUNT(DISTINCT AMOUNT) FROM " + c + " GROUP BY CITY, NAME", "COUNT(*) = 1"},
        {"SELECT CITY, MAX(AMOUNT), NOTE FROM " + c + " GROUP BY CITY, NOTE ORDER BY 2 DESC",
         "MAX(AMOUNT) > 100"},
        {"SELECT * FROM {U} (CHARSET=UTF8) ORDER BY NAME DESC", "ID > 5"},
        {"SELECT NAME, CITY FROM " + c + " UNION SELECT NAME, NAME FROM {U} (CHARSET=UTF8)",
         "AMOUNT > 10"},
        {"SELECT NOTE, NAME FROM " + c + " WHERE ID < 150 UNION ALL SELECT CAMPO_2, CAMPO_3 FROM {F} "
         "(HEADERLINE=0, PARSE=\"[   ][     ][    ]\") UNION ALL SELECT CITY, NAME FROM " + c,
         "ID > 30"},
        {"SELECT * FROM {F} (HEADERLINE=0, PARSE=\"[   ][     ][    ]\") ORDER BY CAMPO_2, CAMPO_1",
         "CAMPO_1 > '120'"},
        // index joins: the inner table's candidates carried beside its index
        {"SELECT D.NOTE, D.NAME, C.ID, D.ID FROM " + c + ", {C} (HEADERLINE=1, NUM(4), CHAR(6), CHAR(12), "
         "NUM(7,2), CHAR(30)) D WHERE D.CITY = C.CITY AND C.ID < 40", "D.NOTE > 'k'"},
        {"SELECT U.ID, U.NAME, C.NOTE FROM {U} (CHARSET=UTF8) U, " + c + " WHERE C.ID = U.ID", "C.ID > 9"},
        {"SELECT C.ID, U.NAME FROM " + c + ", {U} (CHARSET=UTF8) U WHERE U.ID = C.ID AND U.NAME <> 'b'",
         "U.ID > 9"},
    };
    // Under the Today conventions, so that CHARSET=UTF8 reads UTF-8 text.
    for (const std::string budget : {"", "SortMemory=1\n"}) {
        SCOPED_TRACE(budget);
        Connect(budget + "CarryValues=0\nConventions=Today\n");
        std::vector<Rows> read;
        for (const auto &k : cases) read.push_back(Run(k.sql, k.added));
        Connect(budget + "Conventions=Today\n");
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(cases[i].sql);
            EXPECT_GT(read[i].size(), 20u);
            EXPECT_EQ(Run(cases[i].sql, cases[i].added), read[i]);
        }
    }
}

// The carried values are a scratch file of the statement, there while it
// lives and gone with it; with carrying off there is none.
TEST_F(CarriedValues, ScratchFileLivesWithTheStatement) {
    for (const char *sql : {"SELECT * FROM {C} ORDER BY NOTE",
                            "SELECT NAME, COUNT(DISTINCT ID) FROM {C} GROUP BY NAME"}) {
        SCOPED_TRACE(sql);
        int alive[2] = {0, 0};
        for (int carry = 0; carry < 2; ++carry) {
            Connect(carry ? "" : "CarryValues=0\n");
            Statement *s = Must(sql);
            ASSERT_NE(s, nullptr);
            const int before = vxtest::ScratchFileCount();  // the connection's row store is made
            EXPECT_EQ(Next(s, 2, 1).size(), 2u);
            alive[carry] = vxtest::ScratchFileCount() - before;
            End(s);
            EXPECT_EQ(vxtest::ScratchFileCount(), before);
        }
        EXPECT_EQ(alive[1], alive[0] + 1);
    }
}

}  // namespace
