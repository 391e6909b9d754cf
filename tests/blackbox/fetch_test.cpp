// Fetching and data retrieval through the exported interface: orientations
// and their codes, select lists and joins, bound columns, the delivered
// forms, pieces of long values, DBCOUNT, several statements, the row store,
// Escape, and a table file that disappears before the first fetch.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;

// Special values of the returned length. kNull stands for a NULL value, and kMore says that the
// buffer was filled and the value was longer. Any other length is the number of bytes delivered,
// or the bytes available when only the length was asked for.
constexpr int32_t kNull = -2;
constexpr int32_t kMore = -1;

class Fetching : public vxtest::StatementTest {
protected:
    Fetching() {
        // The last line has an empty CIUDAD, which the tests expect to come back as NULL.
        tables_.Write("CLI.TXT",
                      "ID,NOMBRE,CIUDAD\n1,Ana,Sevilla\n2,Jose,Madrid\n3,Lucia,Bilbao\n4,Inigo,\n");
        tables_.Write("PED.TXT", "NUM,CLI,CANT\n101,1,250\n102,2,12\n103,1,40\n104,9,7\n");
        tables_.Write("PRO.TXT", "COD\nP1\nP2\n");
    }

    // Returns null after a failed prepare, with the last error text in the test output. Callers
    // check for null with ASSERT_NE before they use the statement.
    Statement *Make(const std::string &sql) {
        Statement *s = nullptr;
        int16_t rc = Prepare(sql, &s);
        EXPECT_EQ(rc, 0) << sql << ": " << (Errors().empty() ? std::string() : Errors().back().text);
        return rc == 0 ? s : nullptr;
    }

    static int16_t Fetch(Statement *s, uint16_t orientation, int32_t row = 0, int32_t *count = nullptr) {
        // -7 is neither of the counts the tests expect, so a driver that leaves the output unset
        // is noticed. The count is handed on after a failed fetch as well.
        int32_t fetched = -7;
        int16_t rc = Api().DBFETCH(s, orientation, 0, 0, row, &fetched);
        if (count) *count = fetched;
        return rc;
    }

    // Column `col` of the current row as text, "NULL" for NULL; packed
    // decimals of numeric fields as their digits with the decimal point.
    static std::string Get(Statement *s, uint16_t col) {
        char buffer[600];
        int32_t length = sizeof buffer;
        int16_t rc = Api().DBGETDATA(s, col, buffer, &length);
        if (rc != 0) return "rc" + std::to_string(rc);
        if (length == kNull) return "NULL";
        std::string bytes(buffer, static_cast<size_t>(length));
        char name[40];
        int16_t nameLength = sizeof name, typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        Api().DBDESCRIBECOL(s, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable);
        return typeA == HOST_PACKED ? PackedText(bytes, sizeA >> 16) : bytes;
    }

    static std::string PackedText(const std::string &bytes, int decimals) {
        // Each byte holds two digits, except the last, whose low half is the sign. The bytes 00 01
        // 25 0C with 2 decimals give the digits 0001250, split into 00012 and 50, and so "12.50".
        std::string digits;
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            digits += static_cast<char>('0' + (b >> 4));
            if (i + 1 < bytes.size()) digits += static_cast<char>('0' + (b & 15));
        }
        // A sign half of D means negative; other values count as positive.
        bool negative = !bytes.empty() && (bytes.back() & 15) == 0xD;
        size_t point = digits.size() - static_cast<size_t>(decimals);
        std::string whole = digits.substr(0, point);
        // Leading zeros are cut, but one digit always stays. For 00 00 7D the whole part is "000":
        // no other digit is found, so the limit of size minus 1 leaves "0" and the result is
        // "-0.07".
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
        std::string text = whole + (decimals ? "." + digits.substr(point) : "");
        return negative ? "-" + text : text;
    }

    // Every row from the current position on, columns joined by '|'.
    static std::vector<std::string> Rest(Statement *s) {
        std::vector<std::string> rows;
        int16_t columns = Api().DBNUMCOLS(s);
        while (Fetch(s, FETCH_NEXT) == 0) {
            std::string row;
            for (uint16_t c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Get(s, c);
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<vxhost::DriverMessage> StatementErrors(Statement *s) const {
        return session_->Errors(s);
    }
};

using Rows = std::vector<std::string>;

// ---- select lists and joins ------------------------------------------------------

TEST_F(Fetching, SelectListsAndJoins) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT NOMBRE FROM {CLI}", {"Ana", "Jose", "Lucia", "Inigo"}},
        {"SELECT CIUDAD, NOMBRE FROM {CLI}",
         {"Sevilla|Ana", "Madrid|Jose", "Bilbao|Lucia", "NULL|Inigo"}},
        {"select nombre from {CLI}", {"Ana", "Jose", "Lucia", "Inigo"}},
        {"SELECT C.NOMBRE, P.COD FROM {CLI} C, {PRO} P",
         {"Ana|P1", "Ana|P2", "Jose|P1", "Jose|P2", "Lucia|P1", "Lucia|P2", "Inigo|P1",
          "Inigo|P2"}},
        {"SELECT P.COD, O.NUM, C.ID FROM {PRO} P, {PED} O, {CLI} C", {}},  // filled below
    };
    for (const Case &k : cases) {
        Statement *s = Make(k.sql);
        ASSERT_NE(s, nullptr);
        Rows rows = Rest(s);
        // An empty list marks the three-table query, whose 32 rows are checked by sample. The last
        // table in FROM moves fastest, so row index = 16 * P + 4 * O + C: index 4 is the second
        // order with the first client, P1|102|1, and index 31 is the last of each, P2|104|4.
        if (k.rows.empty()) {
            // Three tables: 2 x 4 x 4 rows in nested FROM order.
            ASSERT_EQ(rows.size(), 32u) << k.sql;
            EXPECT_EQ(rows[0], "P1|101|1");
            EXPECT_EQ(rows[1], "P1|101|2");
            EXPECT_EQ(rows[4], "P1|102|1");
            EXPECT_EQ(rows[31], "P2|104|4");
        } else {
            EXPECT_EQ(rows, k.rows) << k.sql;
        }
        // DBCOUNT gives the number of rows found so far, which is the full count once Rest has run
        // to the end.
        EXPECT_EQ(Api().DBCOUNT(s), static_cast<int32_t>(rows.size())) << k.sql;
        End(s);
    }
}

TEST_F(Fetching, StarSelectsEveryFieldInOrder) {
    Statement *s = Make("SELECT * FROM {PED}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Api().DBNUMCOLS(s), 3);
    EXPECT_EQ(Rest(s).size(), 4u);
}

// ---- orientations and codes --------------------------------------------------------

TEST_F(Fetching, OrientationsMoveTheCursor) {
    struct Step {
        uint16_t orientation;
        int32_t row;
        int16_t rc;
        const char *current;  // NOMBRE of the current row afterwards
    };
    // `current` is the row the cursor stands on afterwards ("" for none).
    const Step steps[] = {
        {FETCH_NEXT, 0, 0, "Ana"},                 // next from before the first row
        {FETCH_NEXT, 0, 0, "Jose"},
        {FETCH_PRIOR, 0, 0, "Ana"},
        {FETCH_PRIOR, 0, RC_NO_ROW, "Ana"},        // prior of row 1: row 0 is no row, nothing moves
        {FETCH_ABSOLUTE, 3, 0, "Lucia"},
        {FETCH_ABSOLUTE, 0, RC_NO_ROW, "Lucia"},
        {FETCH_ABSOLUTE, -2, RC_NO_ROW, "Lucia"},
        {FETCH_RELATIVE, -2, 0, "Ana"},
        {FETCH_RELATIVE, 2, 0, "Lucia"},
        {FETCH_ABSOLUTE, 9, RC_NO_ROW, ""},        // a scan past the end leaves no current row
        {FETCH_FIRST, 0, 0, "Ana"},
        {FETCH_RELATIVE, 9, RC_NO_ROW, "Ana"},     // the count is known now: nothing moves
        {FETCH_LAST, 0, 0, "Inigo"},
        {FETCH_NEXT, 0, RC_NO_ROW, "Inigo"},       // nothing after the last
        {7, 0, RC_BAD_ORIENTATION, "Inigo"},
        {0, 0, RC_BAD_ORIENTATION, "Inigo"},
        {FETCH_RELATIVE, 0, 0, "Inigo"},           // relative 0 stays
        {FETCH_PRIOR, 0, 0, "Lucia"},
    };
    Statement *s = Make("SELECT NOMBRE FROM {CLI}");
    ASSERT_NE(s, nullptr);
    int i = 0;
    for (const Step &k : steps) {
        int32_t fetched = -7;
        EXPECT_EQ(Fetch(s, k.orientation, k.row, &fetched), k.rc) << "step " << i;
        EXPECT_EQ(fetched, k.rc == 0 ? 1 : 0) << "step " << i;
        if (k.rc != 0) {
            // Where the cursor stands: relative 0 fetches the current row again.
            EXPECT_EQ(Fetch(s, FETCH_RELATIVE, 0), *k.current ? 0 : RC_NO_ROW) << "step " << i;
        }
        EXPECT_EQ(Get(s, 1), *k.current ? std::string(k.current) : "rc-102") << "step " << i;
        ++i;
    }
}

TEST_F(Fetching, LastOnAFreshStatementReadsAllThenNextIsNoRow) {
    Statement *s = Make("SELECT NOMBRE FROM {CLI}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Api().DBCOUNT(s), 0);
    EXPECT_EQ(Fetch(s, FETCH_LAST), 0);
    EXPECT_EQ(Get(s, 1), "Inigo");
    EXPECT_EQ(Api().DBCOUNT(s), 4);
    EXPECT_EQ(Fetch(s, FETCH_NEXT), RC_NO_ROW);
}

TEST_F(Fetching, BadOrientationOnANewStatementExecutesItFirst) {
    Statement *s = Make("SELECT NOMBRE FROM {CLI}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Fetch(s, 7), RC_BAD_ORIENTATION);
    char buffer[8];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);
    EXPECT_EQ(Fetch(s, FETCH_NEXT), 0);
    EXPECT_EQ(Get(s, 1), "Ana");
}

TEST_F(Fetching, EmptyResult) {
    tables_.Write("NONE.TXT", "X\n");
    Statement *s = Make("SELECT X FROM {NONE}");
    ASSERT_NE(s, nullptr);
    for (uint16_t o : {FETCH_NEXT, FETCH_FIRST, FETCH_LAST, FETCH_PRIOR, FETCH_ABSOLUTE, FETCH_RELATIVE})
        EXPECT_EQ(Fetch(s, o, 1), RC_NO_ROW) << o;
    EXPECT_EQ(Api().DBCOUNT(s), 0);
}

TEST_F(Fetching, PointerAndNumberChecks) {
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(nullptr, FETCH_NEXT, 0, 0, 0, &fetched), RC_BAD_POINTER);
    Statement *s = Make("SELECT NOMBRE, ID FROM {CLI}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, nullptr), RC_BAD_POINTER);
    char buffer[8];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);  // before the first fetch
    EXPECT_EQ(Api().DBGETDATA(nullptr, 1, buffer, &length), RC_BAD_POINTER);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    EXPECT_EQ(Api().DBGETDATA(s, 0, buffer, &length), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBGETDATA(s, 3, buffer, &length), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, nullptr), RC_BAD_POINTER);
    length = sizeof buffer;
    EXPECT_EQ(Api().DBGETDATA(s, 1, nullptr, &length), RC_BAD_POINTER);
    // Binding: column numbers, and the type-information statement, which is
    // no prepared query.
    int32_t bindLength = sizeof buffer;
    EXPECT_EQ(Api().DBBINDCOL(s, 0, 0, buffer, &bindLength, 0), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBBINDCOL(s, 3, 0, buffer, &bindLength, 0), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBBINDCOL(nullptr, 1, 0, buffer, &bindLength, 0), RC_BAD_POINTER);
    Statement *info = nullptr;
    ASSERT_EQ(Api().DBGETTYPEINFO(c(), 0, &info), 0);
    EXPECT_EQ(Api().DBBINDCOL(info, 1, 0, buffer, &bindLength, 0), RC_NOT_PREPARED);
    EXPECT_EQ(Api().DBENDSTMT(info, 0), 0);
    // A size of 0 or below asks for the length only: no buffer needed.
    for (int32_t given : {0, -1, -70000}) {
        length = given;
        EXPECT_EQ(Api().DBGETDATA(s, 1, nullptr, &length), 0);
        EXPECT_EQ(length, 3) << given;
    }
}

// The driver remembers the statement it last found live; one that ended
// right after its values were read, on any connection, is refused, not read.
TEST_F(Fetching, AStatementEndedRightAfterItsValuesIsRefused) {
    for (bool otherFirst : {false, true}) {
        Statement *s = Make("SELECT NOMBRE, ID FROM {CLI}");
        Statement *other = Make("SELECT ID FROM {CLI}");
        ASSERT_NE(s, nullptr);
        ASSERT_NE(other, nullptr);
        char buffer[32];
        int32_t length = sizeof buffer;
        ASSERT_EQ(Fetch(other, FETCH_NEXT), 0);
        ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
        ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
        if (otherFirst) {
            length = sizeof buffer;
            ASSERT_EQ(Api().DBGETDATA(other, 1, buffer, &length), 0);
        }
        EXPECT_EQ(Api().DBENDSTMT(s, 0), 0);
        length = sizeof buffer;
        EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, &length), RC_BAD_POINTER) << otherFirst;
        int32_t fetched = 0;
        EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_BAD_POINTER) << otherFirst;
        length = sizeof buffer;
        EXPECT_EQ(Api().DBGETDATA(other, 1, buffer, &length), 0) << otherFirst;
        EXPECT_EQ(Api().DBENDSTMT(other, 0), 0);
        EXPECT_EQ(Api().DBENDSTMT(other, 0), RC_BAD_POINTER);
    }
}

// ---- delivered forms ------------------------------------------------------------------

TEST_F(Fetching, PiecesOfALongValue) {
    tables_.Write("LONG.TXT", "V\nABCDEFGHIJ\n");
    Statement *s = Make("SELECT V FROM {LONG}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    struct Piece {
        int32_t size;
        const char *bytes;
        int32_t length;
    };
    const Piece pieces[] = {{4, "ABCD", kMore}, {4, "EFGH", kMore}, {4, "IJ", 2}, {4, "", 0},
                            {4, "", 0}};
    for (const Piece &p : pieces) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        int32_t length = p.size;
        ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
        EXPECT_EQ(length, p.length);
        EXPECT_EQ(std::string(buffer, std::strlen(p.bytes)), p.bytes);
        EXPECT_EQ(buffer[std::strlen(p.bytes)], '#');  // no terminator
    }
    // A new fetch of the same row starts the value over.
    ASSERT_EQ(Fetch(s, FETCH_ABSOLUTE, 1), 0);
    char buffer[16];
    int32_t length = 10;
    ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(buffer, 10), "ABCDEFGHIJ");
    // Length only (as the first read of the row), then a piece from the start.
    ASSERT_EQ(Fetch(s, FETCH_ABSOLUTE, 1), 0);
    length = 0;
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(buffer[0], '#');
    length = 4;
    ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, 4), "ABCD");
}

TEST_F(Fetching, ValueLongerThanAnyEvaluatorResultInPieces) {
    std::string value;
    for (int i = 0; i < 1500; ++i) value += static_cast<char>('a' + i % 26);
    tables_.Write("WIDE.TXT", "V\n" + value + "\n");
    Statement *s = Make("SELECT V FROM {WIDE} (CHAR(2000))");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    std::string read;
    std::vector<int32_t> lengths;
    for (int piece = 0; piece < 5; ++piece) {
        char buffer[512];
        int32_t length = sizeof buffer;
        ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
        lengths.push_back(length);
        read.append(buffer, length < 0 ? sizeof buffer : static_cast<size_t>(length));
    }
    EXPECT_EQ(lengths, (std::vector<int32_t>{kMore, kMore, 476, 0, 0}));
    EXPECT_EQ(read, value);
    // A buffer size above 16 bits delivers at most 65535 bytes at once.
    ASSERT_EQ(Fetch(s, FETCH_ABSOLUTE, 1), 0);
    std::vector<char> big(70000, '#');
    int32_t length = static_cast<int32_t>(big.size());
    ASSERT_EQ(Api().DBGETDATA(s, 1, big.data(), &length), 0);
    EXPECT_EQ(length, 1500);
    EXPECT_EQ(std::string(big.data(), 1500), value);
    EXPECT_EQ(big[1500], '#');
}

TEST_F(Fetching, ReadingAnotherColumnStartsOver) {
    Statement *s = Make("SELECT NOMBRE, CIUDAD FROM {CLI}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    char buffer[16];
    int32_t length = 2;
    ASSERT_EQ(Api().DBGETDATA(s, 2, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, 2), "Se");
    length = 2;
    ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, 2), "An");
    length = 16;
    ASSERT_EQ(Api().DBGETDATA(s, 2, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "Sevilla");
}

TEST_F(Fetching, DatesAndPackedNumbers) {
    tables_.Write("TYP.TXT", "F,N,M\n03/15/1992,12.5,-0.07\n13/45/1992,abc,(3)\n,,\n");
    Statement *s = Make(
        "SELECT F, N, M FROM {TYP} (DATE('MM/DD/YYYY'), NUM(7,2), NUM(4,2))");
    ASSERT_NE(s, nullptr);
    struct Row {
        const char *date, *n, *m;
    };
    const Row rows[] = {
        {"1992-03-15 00:00:00.000000", "12.50", "-0.07"},
        {"NULL", "NULL", "-3.00"},  // not a date, not a number; (3) is negative
        {"NULL", "NULL", "NULL"},   // empty fields
    };
    for (const Row &r : rows) {
        ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
        EXPECT_EQ(Get(s, 1), r.date);
        EXPECT_EQ(Get(s, 2), r.n);
        EXPECT_EQ(Get(s, 3), r.m);
    }
    // The bytes themselves: precision 7 gives 4 bytes, 4 gives 3, sign last.
    ASSERT_EQ(Fetch(s, FETCH_FIRST), 0);
    for (auto [col, bytes] : {std::pair<uint16_t, std::string>{2, std::string("\x00\x01\x25\x0C", 4)},
                              {3, std::string("\x00\x00\x7D", 3)}}) {
        char buffer[8];
        int32_t length = sizeof buffer;
        ASSERT_EQ(Api().DBGETDATA(s, col, buffer, &length), 0);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), bytes) << col;
    }
}

TEST_F(Fetching, CharacterValuesAreCutToTheWidth) {
    tables_.Write("CUT.TXT", "V\nabcdefgh\n");
    Statement *s = Make("SELECT V FROM {CUT} (CHAR(5))");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    EXPECT_EQ(Get(s, 1), "abcde");
}

// ---- bound columns ----------------------------------------------------------------------

TEST_F(Fetching, BoundColumnsAreFilledAtEveryFetch) {
    Statement *s = Make("SELECT NOMBRE, CIUDAD, ID FROM {CLI}");
    ASSERT_NE(s, nullptr);
    char name[16], city[4];
    int32_t nameLength = sizeof name, cityLength = sizeof city;
    ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, name, &nameLength, 0), 0);
    ASSERT_EQ(Api().DBBINDCOL(s, 2, 0, city, &cityLength, 0), 0);
    struct Expect {
        uint16_t orientation;
        int32_t row;
        const char *name;
        const char *city;
        int32_t cityLength;
    };
    const Expect steps[] = {
        {FETCH_NEXT, 0, "Ana", "Sevi", kMore},  // buffer of 4: truncated
        {FETCH_ABSOLUTE, 4, "Inigo", "", kNull},
        {FETCH_PRIOR, 0, "Lucia", "Bilb", kMore},
    };
    for (const Expect &e : steps) {
        std::memset(name, 0, sizeof name);
        std::memset(city, 0, sizeof city);
        ASSERT_EQ(Fetch(s, e.orientation, e.row), 0);
        EXPECT_EQ(nameLength, static_cast<int32_t>(std::strlen(e.name)));
        EXPECT_EQ(std::string(name, std::strlen(e.name)), e.name);
        EXPECT_EQ(cityLength, e.cityLength);
        EXPECT_EQ(std::string(city, std::strlen(e.city)), e.city);
    }
    // -5 leaves the buffers as they were.
    std::strcpy(name, "keep");
    EXPECT_EQ(Fetch(s, FETCH_ABSOLUTE, 9), RC_NO_ROW);
    EXPECT_STREQ(name, "keep");
    // Unbinding: a null buffer.
    ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, nullptr, &nameLength, 0), 0);
    nameLength = 99;
    ASSERT_EQ(Fetch(s, FETCH_FIRST), 0);
    EXPECT_EQ(nameLength, 99);
    // After a fetch DBGETDATA reads the bound column from its start.
    EXPECT_EQ(Get(s, 2), "Sevilla");
}

// ---- statements, counts and the row store ------------------------------------------------

TEST_F(Fetching, TwoStatementsOnOneConnectionKeepTheirOwnCursors) {
    Statement *a = Make("SELECT NOMBRE FROM {CLI}");
    Statement *b = Make("SELECT NUM FROM {PED}");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Fetch(a, FETCH_NEXT), 0);
    ASSERT_EQ(Fetch(b, FETCH_ABSOLUTE, 3), 0);
    ASSERT_EQ(Fetch(a, FETCH_NEXT), 0);
    EXPECT_EQ(Get(a, 1), "Jose");
    EXPECT_EQ(Get(b, 1), "103");
    ASSERT_EQ(Fetch(b, FETCH_PRIOR), 0);
    EXPECT_EQ(Get(b, 1), "102");
    End(a);
    EXPECT_EQ(Fetch(b, FETCH_LAST), 0);
    EXPECT_EQ(Get(b, 1), "104");
    EXPECT_EQ(Api().DBCOUNT(b), 4);
}

using vxtest::ScratchBytes;  // the connection's row store here

TEST_F(Fetching, EndedStatementsGiveTheirRowStoreSpaceToTheNextOne) {
    std::string big = "N\n";
    for (int i = 1; i <= 3000; ++i) big += std::to_string(i) + "\n";
    tables_.Write("BIG.TXT", big);
    Statement *s = Make("SELECT N FROM {BIG}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_LAST), 0);
    EXPECT_EQ(Get(s, 1), "3000");
    uintmax_t grown = ScratchBytes();
    EXPECT_GT(grown, 3000u * 4);
    End(s);
    Statement *t = Make("SELECT N FROM {BIG}");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Fetch(t, FETCH_LAST), 0);
    ASSERT_EQ(Fetch(t, FETCH_ABSOLUTE, 1234), 0);
    EXPECT_EQ(Get(t, 1), "1234");
    EXPECT_EQ(ScratchBytes(), grown);
}

TEST_F(Fetching, NothingIsLeftBehindWhenTheConnectionCloses) {
    const int before = vxtest::ScratchFileCount();
    Statement *s = Make("SELECT NOMBRE FROM {CLI}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_LAST), 0);
    End(s);
    EXPECT_EQ(vxtest::ScratchFileCount(), before + 1);  // the connection's row store
    session_.reset();
    EXPECT_EQ(vxtest::ScratchFileCount(), before);
}

// ---- Escape and vanished files -------------------------------------------------------------

int EscapeAfter(void *context) {
    int *calls = static_cast<int *>(context);
    // Answers 1 exactly once, at the call that finds the counter at 0; it then drops below zero
    // and later calls give 0. With a start of 1 the first poll passes and the second one stops the
    // scan.
    return (*calls)-- == 0 ? 1 : 0;
}

TEST_F(Fetching, EscapeStopsTheScanWithoutAnErrorAndTheStatementGoesOn) {
    Statement *s = Make("SELECT NOMBRE FROM {CLI}");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Fetch(s, FETCH_NEXT), 0);
    int calls = 1;  // the second record read sees Escape
    Api().VxSetAbortPoll(EscapeAfter, &calls);
    EXPECT_EQ(Fetch(s, FETCH_ABSOLUTE, 4), RC_ESCAPE);
    Api().VxSetAbortPoll(nullptr, nullptr);
    EXPECT_TRUE(StatementErrors(s).empty());
    // The rows found so far stay; the scan had moved the records, so there
    // is no current row, and the next fetches go on from the first row.
    EXPECT_EQ(Api().DBCOUNT(s), 2);
    EXPECT_EQ(Get(s, 1), "rc-102");
    EXPECT_EQ(Rest(s), (Rows{"Ana", "Jose", "Lucia", "Inigo"}));
    EXPECT_EQ(Api().DBCOUNT(s), 4);
}

int CountPolls(void *context) {
    ++*static_cast<int *>(context);
    return 0;
}

// A host's flag beside the poll: while it is 0 the poll is asked at every
// 256th record only; while it is set, at every record, so Escape stops the
// scan at the record it would without a flag; VxSetAbortPoll forgets it.
TEST_F(Fetching, AnAbortFlagAsksThePollOnlyWhileSetOrEvery256Records) {
    std::string text = "N\n";
    for (int i = 1; i <= 1024; ++i) text += std::to_string(i) + "\n";
    tables_.Write("MIL.TXT", text);
    const std::string sql = "SELECT N FROM {MIL} WHERE N = 1024";
    auto lastRow = [&] {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return "prepare: " + Errors().at(0).text;
        const int16_t rc = Fetch(s, 1);
        const std::string n = rc == 0 ? Get(s, 1) : "rc" + std::to_string(rc);
        End(s);
        return n;
    };
    volatile int flag = 0;
    int everyRecord = 0;  // the polls of the whole scan without a flag
    Api().VxSetAbortPoll(CountPolls, &everyRecord);
    EXPECT_EQ(lastRow(), "1024");
    EXPECT_GT(everyRecord, 1024);
    // Outlives the loop: the poll stays registered with it afterwards.
    int polls = 0;
    for (int flagValue : {0, 1}) {
        polls = 0;
        Api().VxSetAbortPoll(CountPolls, &polls);
        flag = flagValue;
        Api().VxSetAbortFlag(&flag);
        EXPECT_EQ(lastRow(), "1024") << flagValue;
        EXPECT_EQ(polls, flagValue ? everyRecord : everyRecord / 256) << flagValue;
        // A poll registered again is asked at every record.
        polls = 0;
        Api().VxSetAbortPoll(CountPolls, &polls);
        EXPECT_EQ(lastRow(), "1024");
        EXPECT_EQ(polls, everyRecord);
    }
    // With the flag set, Escape at the third poll stops the scan as it does
    // without a flag; the statement then goes on.
    for (bool withFlag : {false, true}) {
        Statement *s = Make(sql);
        ASSERT_NE(s, nullptr);
        int calls = 2;
        Api().VxSetAbortPoll(EscapeAfter, &calls);
        flag = 1;
        if (withFlag) Api().VxSetAbortFlag(&flag);
        EXPECT_EQ(Fetch(s, 1), 2) << withFlag;
        EXPECT_EQ(calls, -1) << withFlag;
        Api().VxSetAbortPoll(nullptr, nullptr);
        EXPECT_EQ(Fetch(s, 1), 0);
        EXPECT_EQ(Get(s, 1), "1024");
        End(s);
    }
    Api().VxSetAbortFlag(nullptr);
}

TEST_F(Fetching, TableFileDeletedBeforeTheFirstFetchIsAClearError) {
    char pattern[] = "/tmp/gXXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::string dos = "C:\\TMP\\" + dir.substr(5) + "\\GONE.TXT";
    for (char &ch : dos) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::ofstream(dir + "/gone.txt", std::ios::binary) << "X\n1\n2\n";
    Statement *s = Make("SELECT X FROM " + dos);
    ASSERT_NE(s, nullptr);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(Fetch(s, FETCH_NEXT), RC_ERROR_RECORDED);
    auto errors = StatementErrors(s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 30040);
    EXPECT_NE(errors[0].text.find(dos), std::string::npos) << errors[0].text;
    EXPECT_EQ(Fetch(s, FETCH_NEXT), RC_ERROR_RECORDED);  // still not there: the same answer
    End(s);
}

}  // namespace
