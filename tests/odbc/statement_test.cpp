// Statements through the ODBC driver: results, types, values in every C
// type clients ask for, reading in pieces, scrolling, parameters.
#include <algorithm>
#include <cstring>
#include <thread>

#include "odbc_util.h"

namespace odbctest {
namespace {

using StatementTest = OdbcTest;

// Rows reads the columns through SQLGetData as SQL_C_CHAR, so these strings are the driver's text
// forms, not the file's bytes. The Windows-1252 byte E9 comes back as the two UTF-8 bytes C3 A9,
// the empty NAME as NULL, the 7 as 7.00 to match the two decimals of its column, and 01/15/2024 as
// 2024-01-15.
TEST_F(StatementTest, RowsOfAQueryAsText) {
    EXPECT_EQ(Rows("SELECT ID, NAME, AMOUNT, DAY FROM PEOPLE.CSV"),
              (std::vector<std::string>{"1|Ana|10.50|2024-01-15", "2|Jos\xC3\xA9 Mu\xC3\xB1oz|-3.25|2024-02-29",
                                        "3|<null>|7.00|1999-12-31"}));
    // A trailing semicolon is not part of the statement.
    EXPECT_EQ(Rows("SELECT ID FROM PEOPLE.CSV WHERE ID = 2;"), (std::vector<std::string>{"2"}));
}

// The escapes are tested by the rows they select, then by the text they are translated into. The
// {ts ...} case still finds row 3 although its literal carries a time of day and the column holds
// a date.
TEST_F(StatementTest, DateEscapes) {
    const struct {
        const char *sql;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT ID FROM PEOPLE.CSV WHERE DAY = {d '2024-02-29'}", {"2"}},
        {"SELECT ID FROM PEOPLE.CSV WHERE DAY < { D '2000-01-01' }", {"3"}},
        {"SELECT ID FROM PEOPLE.CSV WHERE DAY = {ts '1999-12-31 10:20:30'}", {"3"}},
        {"SELECT ID FROM PEOPLE.CSV WHERE NAME = '{d ''2024-02-29''}'", {}},  // quoted: left alone
        {"SELECT ID FROM PEOPLE.CSV WHERE DAY = {12/31/1999}", {"3"}},        // the driver's own literal
    };
    // Rows turns a failed statement into one "<error ...>" row. The empty list expected for the
    // quoted case therefore means that the statement ran and matched nothing, not that it was
    // refused.
    for (const auto &c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
    SQLCHAR native[128];
    SQLINTEGER length = 0;
    // SQLNativeSql works on the connection and translates without running anything, so the text
    // needs no FROM clause. The escape comes out as a bracketed literal with a full time part,
    // even though the source gave a date alone.
    ASSERT_EQ(SQLNativeSql(dbc, (SQLCHAR *)"SELECT {d '2024-02-29'}", SQL_NTS, native, sizeof native, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(native), "SELECT [d '2024-02-29 00:00:00.000000']");
}

TEST_F(StatementTest, DescribedTypes) {
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"SELECT ID, NAME, AMOUNT, DAY, AMOUNT * 2, ID > 1 FROM PEOPLE.CSV", SQL_NTS),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 6);
    struct Expect {
        const char *name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT decimals;
    } expected[] = {{"ID", SQL_INTEGER, 10, 0},    {"NAME", SQL_VARCHAR, 15, 0}, {"AMOUNT", SQL_DECIMAL, 5, 2},
                    {"DAY", SQL_TYPE_DATE, 10, 0}, {"EXPR5", SQL_DOUBLE, 15, 0}, {"EXPR6", SQL_BIT, 1, 0}};
    for (SQLUSMALLINT c = 1; c <= 6; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, decimals = -1, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &type, &size, &decimals, &nullable),
                  SQL_SUCCESS);
        const Expect &e = expected[c - 1];
        EXPECT_STREQ(reinterpret_cast<char *>(name), e.name) << c;
        EXPECT_EQ(type, e.type) << c;
        EXPECT_EQ(size, e.size) << c;
        EXPECT_EQ(decimals, e.decimals) << c;
        EXPECT_EQ(nullable, SQL_NULLABLE) << c;
    }
    SQLLEN unnamed = -1;
    ASSERT_EQ(SQLColAttribute(stmt, 5, SQL_DESC_UNNAMED, nullptr, 0, nullptr, &unnamed), SQL_SUCCESS);
    EXPECT_EQ(unnamed, SQL_UNNAMED);
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    EXPECT_EQ(display, 15);
    char label[16];
    SQLSMALLINT labelLength = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 3, SQL_DESC_LABEL, label, sizeof label, &labelLength, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(label, "AMOUNT");
    EXPECT_EQ(labelLength, 6);
}

// One value of the first row, read as each C type.
struct Conversion {
    // Placed directly after SELECT, so it may be an expression such as "ID = 1" as well as a
    // column name.
    const char *column;
    SQLSMALLINT cType;
    const char *expected;  // the value as text, or the SQLSTATE of the failure
};

// Turns the raw bytes that SQLGetData wrote into text that can be compared with
// Conversion::expected. The indicator is checked first because the buffer holds no value for NULL.
// Values are copied out with memcpy since a plain byte buffer is not guaranteed to be aligned for
// the wider types.
std::string Shown(SQLSMALLINT cType, const unsigned char *b, SQLLEN indicator) {
    if (indicator == SQL_NULL_DATA) return "<null>";
    switch (cType) {
    case SQL_C_CHAR: return reinterpret_cast<const char *>(b);
    case SQL_C_SLONG: { SQLINTEGER v; std::memcpy(&v, b, sizeof v); return std::to_string(v); }
    case SQL_C_SSHORT: { SQLSMALLINT v; std::memcpy(&v, b, sizeof v); return std::to_string(v); }
    case SQL_C_SBIGINT: { SQLBIGINT v; std::memcpy(&v, b, sizeof v); return std::to_string(v); }
    // %g drops trailing zeros, so 10.50 shows as "10.5" and 1.0 as "1". It keeps six significant
    // digits, which limits the doubles that can be told apart here.
    case SQL_C_DOUBLE: { double v; std::memcpy(&v, b, sizeof v); char t[32]; std::snprintf(t, sizeof t, "%g", v); return t; }
    case SQL_C_BIT: return std::to_string(b[0]);
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, b, sizeof d);
        char t[32];
        // The fields are printed without padding, so a date struct shows as 2024-1-15 while the
        // driver's own text form is 2024-01-15.
        std::snprintf(t, sizeof t, "%d-%d-%d", d.year, d.month, d.day);
        return t;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT d;
        std::memcpy(&d, b, sizeof d);
        char t[48];
        std::snprintf(t, sizeof t, "%d-%d-%d %d:%d:%d", d.year, d.month, d.day, d.hour, d.minute, d.second);
        return t;
    }
    // A C type without a case above gives "?", which equals none of the expected values, so a new
    // entry in the table fails until it is handled here.
    default: return "?";
    }
}

// A numeric field without decimals is an integer type as wide as its
// values: SQL_INTEGER up to 9 characters, SQL_BIGINT up to 18, and its
// values come whole in the default C type.
TEST_F(StatementTest, WholeNumberFieldsAreIntegers) {
    Write("WIDE.TXT", "A,B,C,D,E\n-99999999,999999999999999999,1234567890123456789,1.5,7\n");
    const struct {
        const char *field;
        SQLSMALLINT type;
        SQLULEN size;
        const char *value;
    } cases[] = {
        {"NUM(9)", SQL_INTEGER, 10, "-99999999"},
        {"NUM(18)", SQL_BIGINT, 19, "999999999999999999"},
        {"NUM(19)", SQL_DECIMAL, 19, "1234567890123456789"},
        {"NUM(3,1)", SQL_DECIMAL, 3, "1.5"},
        {"NUM(10)", SQL_BIGINT, 19, "7"},
    };
    std::string types;
    for (const auto &c : cases) types += std::string(types.empty() ? "" : ", ") + c.field;
    ASSERT_TRUE(SQL_SUCCEEDED(Exec("SELECT * FROM WIDE.TXT (HEADERLINE=1, " + types + ")"))) << Diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    for (SQLUSMALLINT col = 1; col <= 5; ++col) {
        const auto &c = cases[col - 1];
        SQLSMALLINT type = 0, decimals = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, col, nullptr, 0, nullptr, &type, &size, &decimals, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, c.type) << c.field;
        EXPECT_EQ(size, c.size) << c.field;
        SQLLEN octets = 0;
        ASSERT_EQ(SQLColAttribute(stmt, col, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
        if (type == SQL_INTEGER) {
            EXPECT_EQ(octets, 4);
        }
        if (type == SQL_BIGINT) {
            EXPECT_EQ(octets, 8);
        }
        char text[40];
        if (type == SQL_INTEGER) {
            SQLINTEGER v = 0;
            ASSERT_EQ(SQLGetData(stmt, col, SQL_C_DEFAULT, &v, sizeof v, nullptr), SQL_SUCCESS) << c.field;
            std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
        } else if (type == SQL_BIGINT) {
            SQLBIGINT v = 0;
            ASSERT_EQ(SQLGetData(stmt, col, SQL_C_DEFAULT, &v, sizeof v, nullptr), SQL_SUCCESS) << c.field;
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        } else {
            SQLLEN n = 0;
            ASSERT_EQ(SQLGetData(stmt, col, SQL_C_CHAR, text, sizeof text, &n), SQL_SUCCESS) << c.field;
        }
        EXPECT_STREQ(text, c.value) << c.field;
    }
}

TEST_F(StatementTest, ValuesInEveryCType) {
    // The failures differ in kind. 07006 rejects a pair of types whatever the value, as with
    // AMOUNT to a date; 22018 rejects a text whose content does not convert, as with Ana to a
    // number; 22003 is a value out of range. 10.50 times 1000000000000 is 10500000000000, too
    // large for 32 bits but not for 64.
    const Conversion cases[] = {
        {"ID", SQL_C_CHAR, "1"},
        {"ID", SQL_C_SLONG, "1"},
        {"ID", SQL_C_SBIGINT, "1"},
        {"ID", SQL_C_DOUBLE, "1"},
        {"ID", SQL_C_BIT, "1"},
        {"AMOUNT", SQL_C_DOUBLE, "10.5"},
        {"AMOUNT", SQL_C_SLONG, "01S07"},  // 10.50 loses its fraction: a warning
        {"AMOUNT", SQL_C_BIT, "22003"},    // not 0 or 1
        {"AMOUNT * 1000000000000", SQL_C_SLONG, "22003"},
        {"AMOUNT * 1000000000000", SQL_C_SBIGINT, "10500000000000"},
        {"AMOUNT", SQL_C_TYPE_DATE, "07006"},
        {"NAME", SQL_C_CHAR, "Ana"},
        {"NAME", SQL_C_SLONG, "22018"},  // not a number
        {"NAME", SQL_C_TYPE_DATE, "22018"},
        {"DAY", SQL_C_TYPE_DATE, "2024-1-15"},
        {"DAY", SQL_C_TYPE_TIMESTAMP, "2024-1-15 0:0:0"},
        {"DAY", SQL_C_CHAR, "2024-01-15"},
        {"DAY", SQL_C_DOUBLE, "07006"},
        {"ID = 1", SQL_C_BIT, "1"},
        {"ID = 1", SQL_C_CHAR, "1"},
        {"ID = 1", SQL_C_SSHORT, "1"},
        {"ID > 1", SQL_C_BIT, "0"},
        {"ID", SQL_C_NUMERIC, "HY003"},
    };
    for (const Conversion &c : cases) {
        // The previous case left its cursor open after one fetch, and a new statement cannot be
        // executed until that is closed.
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(std::string("SELECT ") + c.column + " FROM PEOPLE.CSV")))
            << c.column << Diag(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        unsigned char buffer[64] = {};
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, 1, c.cType, buffer, sizeof buffer, &indicator);
        // The value is shown for a plain SQL_SUCCESS alone. SQL_SUCCESS_WITH_INFO goes to
        // StmtState like an error, which is how the lost fraction of 10.50 appears as 01S07
        // instead of as "10".
        std::string got = rc == SQL_SUCCESS ? Shown(c.cType, buffer, indicator) : StmtState();
        EXPECT_EQ(got, c.expected) << c.column << " as C type " << c.cType;
    }
}

TEST_F(StatementTest, TextReadInPiecesReportsTruncation) {
    ASSERT_EQ(Exec("SELECT NAME FROM PEOPLE.CSV WHERE ID = 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // "José Muñoz" is 12 bytes of UTF-8; each piece but the last fills the
    // buffer, a character running on into the next piece where it must.
    std::string whole;
    std::vector<SQLLEN> indicators;
    for (;;) {
        char buffer[4] = {};
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        indicators.push_back(indicator);
        if (indicator > 3) {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(StmtState(), "01004");
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
        std::string piece = buffer;
        if (indicator > 3) {
            EXPECT_EQ(piece.size(), 3u) << "a truncated piece fills the buffer";
        }
        whole += piece;
    }
    EXPECT_EQ(whole, "Jos\xC3\xA9 Mu\xC3\xB1oz");
    ASSERT_FALSE(indicators.empty());
    EXPECT_EQ(indicators.front(), 12);  // what is left, counted from each piece on
    EXPECT_LE(indicators.back(), 3);

    // The same value in UTF-16 pieces of two characters.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(Exec("SELECT NAME FROM PEOPLE.CSV WHERE ID = 2"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::u16string wide;
    for (;;) {
        SQLWCHAR buffer[3] = {};
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        for (int i = 0; i < 2 && buffer[i]; ++i) wide += static_cast<char16_t>(buffer[i]);
    }
    EXPECT_EQ(wide, u"Jos\u00e9 Mu\u00f1oz");
}

// A Today connection's texts are UTF-8: a UTF-8 table's characters reach
// narrow buffers as UTF-8 and wide ones as UTF-16, surrogate pairs
// included, whole or in pieces of every size; names and parameters too.
TEST_F(StatementTest, EveryCharacterOfAUtf8Table) {
    const std::string emoji = "\xF0\x9F\x98\x80", tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC", osaka = "\xE5\xA4\xA7\xE9\x98\xAA";
    const std::string value = "\xC5\x81" + emoji + tokyo + emoji;  // Ł😀東京😀
    const std::u16string wideValue = u"\u0141\U0001F600\u6771\u4EAC\U0001F600";
    Write("WORLD.TXT", "CIT\xC3\x80,V\n" + tokyo + "," + value + "\n" + osaka + ",x\n");
    const std::string table = "WORLD.TXT (CHARSET=UTF8, HEADERLINE=1)";
    ASSERT_EQ(Exec("SELECT V FROM " + table + " WHERE CIT\xC3\x80 = '" + tokyo + "'"), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    SQLWCHAR name[8] = {};
    SQLSMALLINT nameLength = 0;
    ASSERT_EQ(SQLDescribeColW(stmt, 1, name, 8, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(nameLength, 1);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << "only the one row: the two cities differ";
    SQLFreeStmt(stmt, SQL_CLOSE);
    // Pieces of each size: narrow ones count bytes, wide ones UTF-16 units;
    // each truncated piece fills its buffer, a character or a pair running
    // on into the next piece, and the pieces joined are the value.
    for (size_t room : {1u, 2u, 3u, 5u, 64u}) {
        ASSERT_EQ(Exec("SELECT V FROM " + table + " WHERE CIT\xC3\x80 = '" + tokyo + "'"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        std::string narrow;
        SQLLEN first = -1;
        for (;;) {
            std::vector<char> buffer(room + 1);
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator);
            if (rc == SQL_NO_DATA) break;
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << room;
            if (first < 0) first = indicator;
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(std::strlen(buffer.data()), room);
            }
            narrow.append(buffer.data(), std::min<size_t>(room, static_cast<size_t>(indicator)));
        }
        EXPECT_EQ(narrow, value) << room;
        EXPECT_EQ(first, static_cast<SQLLEN>(value.size()));
        SQLFreeStmt(stmt, SQL_CLOSE);

        ASSERT_EQ(Exec("SELECT V FROM " + table + " WHERE CIT\xC3\x80 = '" + tokyo + "'"), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        std::u16string wide;
        first = -1;
        for (;;) {
            std::vector<SQLWCHAR> buffer(room + 1);
            SQLLEN indicator = 0;
            SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_WCHAR, buffer.data(),
                                      static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
            if (rc == SQL_NO_DATA) break;
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << room;
            if (first < 0) first = indicator;
            const size_t units = std::min<size_t>(room, static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
            for (size_t i = 0; i < units; ++i) wide += static_cast<char16_t>(buffer[i]);
            EXPECT_EQ(buffer[units], 0);
        }
        EXPECT_EQ(wide, wideValue) << room;
        EXPECT_EQ(first, static_cast<SQLLEN>(wideValue.size() * sizeof(SQLWCHAR)));
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Parameters bound as narrow or wide text arrive as the same characters.
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)("SELECT CIT\xC3\x80 FROM " + table + " WHERE V = ?").c_str(), SQL_NTS),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    std::u16string wideParam = wideValue;
    SQLLEN wideLength = SQL_NTS, narrowLength = SQL_NTS;
    std::string narrowParam = value;
    for (bool wideBound : {false, true}) {
        if (wideBound)
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wideParam.data(), 0, &wideLength);
        else
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, narrowParam.data(), 0, &narrowLength);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << wideBound;
        EXPECT_EQ(Text(1), tokyo);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(StatementTest, NullNeedsAnIndicator) {
    ASSERT_EQ(Exec("SELECT NAME FROM PEOPLE.CSV WHERE ID = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buffer[8];
    // Without an indicator there is nowhere to report NULL, so the call fails. The failure must
    // not use up the column: the same read with an indicator then succeeds on the same row.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(), "22002");
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
}

TEST_F(StatementTest, BoundColumnsAreFilledAtEachFetch) {
    ASSERT_EQ(Exec("SELECT ID, NAME, DAY FROM PEOPLE.CSV"), SQL_SUCCESS);
    SQLINTEGER id = 0;
    char name[4] = {};
    SQL_DATE_STRUCT day{};
    SQLLEN idLength = 0, nameLength = 0, dayLength = 0;
    // Binding once, after the execution and before the first fetch, serves the fetches that
    // follow. The fixed-size types pass a buffer length of 0 because their C type gives the size.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_TYPE_DATE, &day, 0, &dayLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "Ana");
    EXPECT_EQ(day.year, 2024);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);  // the name is cut
    EXPECT_EQ(StmtState(), "01004");
    EXPECT_EQ(id, 2);
    EXPECT_STREQ(name, "Jos");
    // The indicator gives the full 12 bytes of the value, not the 3 that fitted into name beside
    // the terminating zero.
    EXPECT_EQ(nameLength, 12);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(nameLength, SQL_NULL_DATA);
    EXPECT_EQ(day.year, 1999);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // An unknown C type is refused when it is bound, not later at a fetch.
    EXPECT_EQ(SQLBindCol(stmt, 1, 9999, &id, 0, &idLength), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY003");
}

// Ids 1 to 40, then two that the width sized from the first 25 records
// (5 characters) cannot hold.
std::string LongIds() {
    std::string text = "ID\n";
    for (int i = 1; i <= 40; ++i) text += std::to_string(i) + "\n";
    return text + "100001\n200000\n";
}

TEST_F(StatementTest, EveryRecordIsSizedUnlessASettingSaysHowMany) {
    Write("IDS.CSV", LongIds());
    EXPECT_EQ(Rows("SELECT MAX(ID) FROM IDS.CSV"), (std::vector<std::string>{"200000"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM IDS.CSV WHERE ID > 100000"), (std::vector<std::string>{"2"}));
}

class SizedFromTheFirstRecords : public OdbcTest {
protected:
    std::string ExtraOptions() const override { return OdbcTest::ExtraOptions() + ";FieldSizing=25"; }
};

TEST_F(SizedFromTheFirstRecords, ALossIsAWarningNamingTheField) {
    Write("IDS.CSV", LongIds());
    ASSERT_EQ(Exec("SELECT MAX(ID) FROM IDS.CSV"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(), "01004");
    const std::string diag = Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_NE(diag.find("Values lost in field ID of "), std::string::npos) << diag;
    EXPECT_NE(diag.find("IDS.CSV: 2 cut to its width of 5; declare it wider in the table reference or set "
                        "FieldSizing=0"),
              std::string::npos)
        << diag;
    EXPECT_EQ(Text(1), "20000");  // the value read stays what the driver reads
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // A plain column warns at the row of its first lost value, once: at its
    // fetch, or at the reading of the value when it is the first read.
    for (const char *sql : {"SELECT ID FROM IDS.CSV", "SELECT ID FROM IDS.CSV WHERE ID > 30"}) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(Exec(sql), SQL_SUCCESS);
        std::vector<int> warned;  // the rows whose fetch or reading warned
        for (int row = 1;; ++row) {
            const SQLRETURN fetched = SQLFetch(stmt);
            if (fetched == SQL_NO_DATA) break;
            char buffer[16];
            SQLLEN indicator = 0;
            const SQLRETURN read = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
            if (fetched == SQL_SUCCESS_WITH_INFO || read == SQL_SUCCESS_WITH_INFO) warned.push_back(row);
        }
        EXPECT_EQ(warned, std::vector<int>{std::strstr(sql, "WHERE") ? 11 : 41}) << sql;
    }
}

TEST_F(StatementTest, FieldSizingOfTheProfileIsKept) {
    Write("IDS.CSV", LongIds());
    std::filesystem::create_directories(dir_ + "/profile/vexa");
    Write("profile/vexa/VXX.INI", "[VXTXT]\nFieldSizing=25\n");
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Connect(other, ConnectionString()))) << Diag(SQL_HANDLE_DBC, other);
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, (SQLCHAR *)"SELECT MAX(ID) FROM IDS.CSV", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, st), "01004");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
}

// Scrolling: each step is an orientation and offset, then the row it lands
// on (0 = no row).
TEST_F(StatementTest, ScrollingInEveryDirection) {
    std::string rows = "ID\n";
    for (int i = 1; i <= 6; ++i) rows += std::to_string(i) + "\n";
    Write("SIX.TXT", rows);
    // Scrolling needs a static cursor, and the type must be chosen before the statement is
    // executed. SQL_CLOSE does not reset attributes, so setting it once covers the scripts below.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        int row;
    };
    // A step that finds no row still moves the cursor, before the first row or after the last, and
    // the next step counts from there. From row 5, RELATIVE 5 passes the end and RELATIVE -1 then
    // lands on 6. Negative ABSOLUTE offsets count from the end: -1 is row 6, -6 is row 1, and -7
    // falls before the start, so NEXT gives 1.
    const std::vector<std::vector<Step>> scripts = {
        {{SQL_FETCH_NEXT, 0, 1}, {SQL_FETCH_NEXT, 0, 2}, {SQL_FETCH_PRIOR, 0, 1}, {SQL_FETCH_PRIOR, 0, 0},
         {SQL_FETCH_NEXT, 0, 1}},
        {{SQL_FETCH_LAST, 0, 6}, {SQL_FETCH_NEXT, 0, 0}, {SQL_FETCH_PRIOR, 0, 6}, {SQL_FETCH_FIRST, 0, 1}},
        {{SQL_FETCH_ABSOLUTE, 4, 4}, {SQL_FETCH_RELATIVE, -2, 2}, {SQL_FETCH_RELATIVE, 3, 5},
         {SQL_FETCH_RELATIVE, 0, 5}, {SQL_FETCH_RELATIVE, 5, 0}, {SQL_FETCH_RELATIVE, -1, 6}},
        {{SQL_FETCH_ABSOLUTE, -1, 6}, {SQL_FETCH_ABSOLUTE, -6, 1}, {SQL_FETCH_ABSOLUTE, -7, 0},
         {SQL_FETCH_NEXT, 0, 1}, {SQL_FETCH_ABSOLUTE, 0, 0}, {SQL_FETCH_ABSOLUTE, 7, 0}, {SQL_FETCH_PRIOR, 0, 6}},
        {{SQL_FETCH_RELATIVE, 3, 3}, {SQL_FETCH_RELATIVE, -5, 0}, {SQL_FETCH_RELATIVE, -1, 0},
         {SQL_FETCH_RELATIVE, 2, 2}},
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        // Executing again puts the cursor before the first row, so the scripts do not depend on
        // one another.
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(Exec("SELECT ID FROM SIX.TXT"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        for (const Step &s : scripts[i]) {
            SQLRETURN rc = SQLFetchScroll(stmt, s.orientation, s.offset);
            if (s.row == 0) {
                EXPECT_EQ(rc, SQL_NO_DATA) << "script " << i << " orientation " << s.orientation << " " << s.offset;
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << "script " << i << " orientation " << s.orientation << " " << s.offset;
            EXPECT_EQ(Text(1), std::to_string(s.row)) << "script " << i << " orientation " << s.orientation;
        }
    }
}

TEST_F(StatementTest, ForwardOnlyCursorRefusesToScroll) {
    ASSERT_EQ(Exec("SELECT ID FROM PEOPLE.CSV"), SQL_SUCCESS);
    // No cursor type is set here, so the statement has its default one. The refused SQL_FETCH_LAST
    // must leave the cursor usable, as the SQL_FETCH_NEXT after it shows.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HY106");
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
}

TEST_F(StatementTest, MaxRowsStopsTheResult) {
    // The limit belongs to the statement handle, so it survives the SQL_CLOSE with which Rows
    // begins.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    EXPECT_EQ(Rows("SELECT ID FROM PEOPLE.CSV"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(StatementTest, ParametersOfEachCType) {
    SQLINTEGER id = 2;
    SQLLEN idLength = 0;
    char name[32] = "Ana";
    // SQL_NTS says that the text ends at its zero, so the driver works out the length itself. The
    // other lengths stay 0, which matters little for fixed-size types beyond saying that the value
    // is not NULL.
    SQLLEN nameLength = SQL_NTS;
    SQL_DATE_STRUCT day{1999, 12, 31};
    SQLLEN dayLength = 0;
    double amount = 0;
    SQLLEN amountLength = 0;
    struct Case {
        const char *sql;
        SQLSMALLINT cType, sqlType;
        void *buffer;
        SQLLEN *length;
        const char *expected;
    } cases[] = {
        {"SELECT NAME FROM PEOPLE.CSV WHERE ID = ?", SQL_C_SLONG, SQL_INTEGER, &id, &idLength, "Jos\xC3\xA9 Mu\xC3\xB1oz"},
        {"SELECT ID FROM PEOPLE.CSV WHERE NAME = ?", SQL_C_CHAR, SQL_VARCHAR, name, &nameLength, "1"},
        {"SELECT ID FROM PEOPLE.CSV WHERE DAY = ?", SQL_C_TYPE_DATE, SQL_TYPE_DATE, &day, &dayLength, "3"},
        {"SELECT ID FROM PEOPLE.CSV WHERE AMOUNT < ?", SQL_C_DOUBLE, SQL_DOUBLE, &amount, &amountLength, "2"},
        // A text offered for a number: the driver takes its numeric form.
        {"SELECT ID FROM PEOPLE.CSV WHERE ID > ?", SQL_C_CHAR, SQL_VARCHAR, name, &nameLength, "<error 07006>"},
    };
    for (const Case &c : cases) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        // SQL_CLOSE keeps parameter bindings, so the buffer of the previous case is dropped
        // separately.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)c.sql, SQL_NTS), SQL_SUCCESS) << c.sql << Diag(SQL_HANDLE_STMT, stmt);
        SQLSMALLINT params = 0;
        ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
        EXPECT_EQ(params, 1);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0, c.buffer, 32, c.length),
                  SQL_SUCCESS);
        std::string got;
        // The text offered for a number passes SQLPrepare and SQLBindParameter and is refused at
        // execution, so the error is caught here and written in the same form as Rows uses.
        if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
            got = "<error " + StmtState() + ">";
        } else {
            while (SQL_SUCCEEDED(SQLFetch(stmt))) got += (got.empty() ? "" : ",") + Text(1);
        }
        EXPECT_EQ(got, c.expected) << c.sql;
    }
}

TEST_F(StatementTest, ExecutingAgainUsesTheNewValue) {
    SQLINTEGER id = 1;
    SQLLEN length = 0;
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"SELECT ID FROM PEOPLE.CSV WHERE ID >= ?", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // the parameter has no value yet
    EXPECT_EQ(StmtState(), "07002");
    // This binds the address of id, not its value. The driver reads it at execution, so the loop
    // below assigns id and need not bind again.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &length),
              SQL_SUCCESS);
    std::vector<int> counts;
    // With three rows, ID >= 1 finds 3, ID >= 3 finds 1 and ID >= 2 finds 2. The count goes down
    // and up again, so a result kept from an earlier run would show.
    for (int v : {1, 3, 2}) {
        id = v;
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        // The refused execution must not disturb the open cursor: the count that follows still has
        // to see its rows from the first one.
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // the cursor is still open
        EXPECT_EQ(StmtState(), "24000");
        int n = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) ++n;
        counts.push_back(n);
        // Reaching the end of the rows does not close the cursor, so this call must succeed before
        // the next execution is allowed.
        ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 1, 2}));
    // SQLCloseCursor is an error when no cursor is open, unlike SQLFreeStmt with SQL_CLOSE, which
    // the other tests call freely.
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "24000");
}

TEST_F(StatementTest, ExecutingAgainSeesTheFileAsItIsNow) {
    Write("GROW.TXT", "A\n1\n");
    // The file has one column when the star is prepared. After it is rewritten with two, the next
    // execution must expand the star afresh, without a new SQLPrepare.
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"SELECT * FROM GROW.TXT", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    Write("GROW.TXT", "A,B\n1,22\n3,44\n");
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(Text(2), "22");
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    std::filesystem::remove(dir_ + "/GROW.TXT");
    // The missing file is reported at execution as a table that does not exist.
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "42S02");
    Write("GROW.TXT", "A\n5\n");  // back again: the statement is still prepared
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "5");
}

TEST_F(StatementTest, CancelFromAnotherThreadStopsALongQuery) {
    std::string rows = "N\n";
    for (int i = 0; i < 300; ++i) rows += std::to_string(i) + "\n";
    Write("N300.TXT", rows);
    // 27 million combinations and no row: far longer than the cancel takes.
    ASSERT_EQ(Exec("SELECT A.N FROM N300.TXT A, N300.TXT B, N300.TXT C WHERE A.N + B.N + C.N < 0"), SQL_SUCCESS);
    // The numbers start at 0, so no sum is below 0 and the search must run through 300 x 300 x 300
    // combinations. SQLExecDirect returns before that work is done; it falls into the first
    // SQLFetch, which is where the cancel has to reach it after 200 ms.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SQLCancel(stmt);
    });
    SQLRETURN rc = SQLFetch(stmt);
    // Joined before any check, because an ASSERT that returned with the thread still joinable
    // would end the whole program.
    canceller.join();
    EXPECT_EQ(rc, SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[128] = {};
    SQLSMALLINT length = 0;
    // The record is read directly because StmtState drops the native code, which is checked here
    // too.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "HY008");
    EXPECT_EQ(native, 1205);
    // The statement stays usable.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM N300.TXT"), (std::vector<std::string>{"300"}));
}

TEST_F(StatementTest, QueryTimeoutStopsALongQuery) {
    std::string rows = "N\n";
    for (int i = 0; i < 300; ++i) rows += std::to_string(i) + "\n";
    Write("N300.TXT", rows);
    // The limit is in seconds and must be set before the execution. As in the cancel test,
    // SQLExecDirect succeeds and the time runs out during the fetch.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    ASSERT_EQ(Exec("SELECT A.N FROM N300.TXT A, N300.TXT B, N300.TXT C WHERE A.N + B.N + C.N < 0"), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HYT00");
}

TEST_F(StatementTest, MoreResultsEndsTheResult) {
    ASSERT_EQ(Exec("SELECT ID FROM PEOPLE.CSV"), SQL_SUCCESS);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    // -1 means that the number of rows is not known; the driver does not count them ahead for a
    // query.
    EXPECT_EQ(count, -1);
    // There is one result, so moving on finds none and also closes the cursor. The fetch after it
    // therefore fails with 24000 instead of returning the first row.
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "24000");
}

}  // namespace
}  // namespace odbctest
