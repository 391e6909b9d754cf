// Today connections hold their text in UTF-8: every character of a UTF-8
// table reaches the host, ANSI and IBM PC tables are widened to UTF-8, widths
// and the text functions count characters, UPPER and LOWER map all of
// Unicode, texts compare by code point, and messages are UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Utf8Texts : public vxtest::QueryTest {
protected:
    Utf8Texts() {
        Reconnect("Conventions=Today\n");
        tables_.Write("U.TXT",
                      "ID,NAME,CITY\n"
                      "1,\xC5\x81ukasz,\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1\n"  // Łukasz, Ελλάδα
                      "2,Ken,\xE6\x9D\xB1\xE4\xBA\xAC\n"                                  // 東京
                      "3,Mei,\xE5\xA4\xA7\xE9\x98\xAA\n"                                  // 大阪
                      "4,\xF0\x9F\x98\x80" "x,Z\xC3\xBCrich\n"                            // 😀x, Zürich
                      "5,Jos\xE9,\xE2\x82\xAC" "uro\n");  // a 1252 byte in the file, €uro
        tables_.Write("W.TXT", "ID,CITY\n1,Z\xFCrich\n2,\xE9t\xE9\n");  // Windows-1252
        tables_.Write("F.TXT", "\xE6\x9D\xB1\xE4\xBA\xAC\xE5\xA4\xA7\xE9\x98\xAA  Jos\xC3\xA9\n");
    }

    // The described name and width of every column, joined by '|'.
    std::string Described(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return ErrorText(Errors());
        std::string out;
        for (int16_t c = 1; c <= Api().DBNUMCOLS(s); ++c) {
            char name[64];
            int16_t length = sizeof name, typeA = 0, typeB = 0, nullable = 0;
            int32_t sizeA = 0, sizeB = 0;
            Api().DBDESCRIBECOL(s, static_cast<uint16_t>(c), name, &length, &typeA, &sizeA, &typeB, &sizeB,
                                &nullable);
            out += (c > 1 ? "|" : "") + std::string(name, static_cast<size_t>(length)) + ":" +
                   std::to_string(sizeA);
        }
        End(s);
        return out;
    }
};

TEST_F(Utf8Texts, EveryCharacterReachesTheHost) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT NAME, CITY FROM {U} (CHARSET=UTF8) WHERE ID < 5",
         {"\xC5\x81ukasz|\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", "Ken|\xE6\x9D\xB1\xE4\xBA\xAC",
          "Mei|\xE5\xA4\xA7\xE9\x98\xAA", "\xF0\x9F\x98\x80x|Z\xC3\xBCrich"}},
        // 東京 is not 大阪 (both were '?' once)
        {"SELECT NAME FROM {U} (CHARSET=UTF8) WHERE CITY = '\xE6\x9D\xB1\xE4\xBA\xAC'", {"Ken"}},
        {"SELECT ID FROM {U} (CHARSET=UTF8) WHERE NAME = '\xF0\x9F\x98\x80x'", {"4"}},
        // a byte that begins no sequence is the 1252 character it most likely is
        {"SELECT NAME FROM {U} (CHARSET=UTF8) WHERE ID = 5", {"Jos\xC3\xA9"}},
        // ANSI tables are widened: literals and joins compare by character
        {"SELECT ID FROM {W} (CHARSET=ANSI) WHERE CITY = '\xC3\xA9t\xC3\xA9'", {"2"}},
        {"SELECT U.NAME, W.ID FROM {U} (CHARSET=UTF8) U, {W} (CHARSET=ANSI) W WHERE U.CITY = W.CITY",
         {"\xF0\x9F\x98\x80x|1"}},
        // fixed-width columns count characters; a value ends on a whole character
        {"SELECT * FROM {F} (CHARSET=UTF8, HEADERLINE=0, PARSE=\"[  ][    ][    ]\")",
         {"\xE6\x9D\xB1\xE4\xBA\xAC|\xE5\xA4\xA7\xE9\x98\xAA|Jos\xC3\xA9"}},
        {"SELECT * FROM {F} (CHARSET=UTF8, HEADERLINE=0, PARSE=\"[ ] [ ]\")", {"\xE6\x9D\xB1|\xE5\xA4\xA7"}},
    };
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

// A fixed-width table's header line gives its names at the columns of the
// parse string, and without one the width of its one field: columns are
// characters under Today, in the header, the parse string and the records
// alike; Classic counts the bytes of the file, as ever.
TEST_F(Utf8Texts, FixedWidthHeaderColumnsAreCharacters) {
    // "Año Ciudad   N" over "2024Málaga   5": 14 characters, 16 bytes
    tables_.Write("H.TXT", "A\xC3\xB1o Ciudad   N\n2024M\xC3\xA1laga   5\n2023Oslo     7\n");
    tables_.Write("HW.TXT", "A\xC3\xB1o\nabcd\n");
    const std::string parse = " (CHARSET=UTF8, HEADERLINE=1, PARSE=\"[    ][         ][ ]\")";
    const std::string named = " (CHARSET=UTF8, HEADERLINE=1, PARSE=\"[A\xC3\xB1o ][Ciudad   ][N]\")";
    EXPECT_EQ(Described("SELECT * FROM {H}" + parse), "A\xC3\xB1o:4|Ciudad:9|N:1");
    EXPECT_EQ(Query("SELECT * FROM {H}" + parse), (Rows{"2024|M\xC3\xA1laga|5", "2023|Oslo|7"}));
    EXPECT_EQ(Described("SELECT * FROM {H}" + named), "A\xC3\xB1o:4|Ciudad:9|N:1");
    EXPECT_EQ(Query("SELECT N FROM {H}" + named), (Rows{"5", "7"}));
    // an ANSI table's header is widened to UTF-8: its columns stay its bytes
    tables_.Write("HA.TXT", "A\xF1o Ciudad   N\n2024M\xE1laga   5\n");
    EXPECT_EQ(Described("SELECT * FROM {HA} (CHARSET=ANSI, HEADERLINE=1, PARSE=\"[    ][         ][ ]\")"),
              "A\xC3\xB1o:4|Ciudad:9|N:1");
    EXPECT_EQ(Query("SELECT * FROM {HA} (CHARSET=ANSI, HEADERLINE=1, PARSE=\"[    ][         ][ ]\")"),
              (Rows{"2024|M\xC3\xA1laga|5"}));
    // Fixed width by default: the header line is the one field's columns.
    auto fixedByDefault = [this] {
        std::string fixed = "2";
        char *texts[7] = {nullptr, fixed.data()};
        DBOPTIONTEXTS block{texts, OPTION_KIND_OPEN, 0, nullptr};
        ASSERT_EQ(Api().DBSETOPTION(c(), nullptr, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block)), 0);
    };
    fixedByDefault();
    EXPECT_EQ(Described("SELECT * FROM {HW} (CHARSET=UTF8)"), "A\xC3\xB1o:3");
    EXPECT_EQ(Query("SELECT * FROM {HW} (CHARSET=UTF8)"), (Rows{"abc"}));
    Reconnect("");
    fixedByDefault();
    EXPECT_EQ(Described("SELECT * FROM {HW} (CHARSET=ANSI)"), "A\xC3\xB1o:4");
    EXPECT_EQ(Query("SELECT * FROM {H} (CHARSET=ANSI, PARSE=\"[    ][         ][ ]\")"),
              (Rows{"2024|M\xC3\xA1laga|NULL", "2023|Oslo|7"}));
    EXPECT_EQ(Described("SELECT * FROM {H} (CHARSET=ANSI, PARSE=\"[    ][         ][ ]\")"),
              "A\xC3\xB1o:4|Ciudad:9|CAMPO_3:1");
}

// Under UTF-8 texts a character beyond ASCII is several bytes, in every
// table (ANSI and IBM PC ones are widened as they are read), and records
// are split on one byte: such a delimiter is refused (1207), from a table
// reference, the connection's option texts or the profile alike, rather
// than splitting inside characters. Under Classic a Windows-1252 byte
// splits as ever.
TEST_F(Utf8Texts, DelimiterBeyondAsciiIsRefused) {
    tables_.Write("S1.TXT", "A\xA7" "B\nx\xA7y\xE7z\n");              // 1252: "§" between, "ç" in y
    tables_.Write("S8.TXT", "A\xC2\xA7" "B\nx\xC2\xA7y\xC3\xA7z\n");  // the same in UTF-8
    const std::string refused = "1207: El delimitador ha de ser de un solo car\xC3\xA1" "cter o TAB";
    for (const char *sql : {"SELECT * FROM {S1} (CHARSET=ANSI, DELIMITER=\"\xC2\xA7\")",
                            "SELECT * FROM {S8} (CHARSET=UTF8, DELIMITER=\"\xC2\xA7\")",
                            "SELECT * FROM {S8} (CHARSET=UTF8, DELIMITER='\xC2\xA6')",
                            "SELECT * FROM {S8} (CHARSET=UTF8, DELIMITER=\xC2\xA7)",
                            "SELECT * FROM {S1} (CHARSET=ANSI, DELIMITER=\"\xA7\")"})
        EXPECT_EQ(PrepareError(sql), refused) << sql;
    EXPECT_EQ(Query("SELECT * FROM {S8} (CHARSET=UTF8, DELIMITER=\";\")"), Rows{"x\xC2\xA7y\xC3\xA7z"});
    // the connection's texts: one byte, no UTF-8 character
    std::string fixed = "1", delimiter = "\xA7";
    char *texts[7] = {nullptr, fixed.data(), delimiter.data()};
    DBOPTIONTEXTS block{texts, OPTION_KIND_OPEN, 0, nullptr};
    EXPECT_EQ(Api().DBSETOPTION(c(), nullptr, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block)),
              RC_ERROR_RECORDED);
    EXPECT_EQ(ErrorText(Errors()), refused);
    // the profile's Delimiter (a 1252 byte there)
    auto withSection = [this](const std::string &conventions) {
        Reconnect("");
        session_.reset();
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=\xA7\n" + conventions);
        session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    };
    withSection("Conventions=Today\n");
    EXPECT_EQ(PrepareError("SELECT * FROM {S1} (CHARSET=ANSI)"), refused);
    EXPECT_EQ(Query("SELECT * FROM {S1} (CHARSET=ANSI, DELIMITER=\",\")"), Rows{"x\xC2\xA7y\xC3\xA7z"});
    withSection("");
    EXPECT_EQ(Query("SELECT A, B FROM {S1} (CHARSET=ANSI)"), Rows{"x|y\xE7z"});
    EXPECT_EQ(Query("SELECT A, B FROM {S1} (CHARSET=ANSI, DELIMITER=\"\xA7\")"), Rows{"x|y\xE7z"});
}

TEST_F(Utf8Texts, TextFunctionsCountCharacters) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT LEN(NAME), LEN(CITY) FROM {U} (CHARSET=UTF8) WHERE ID IN (1, 2, 4)",
         {"6|6", "3|2", "2|6"}},
        {"SELECT SUBSTR(CITY, 2, 3), LEFT(CITY, 1), RIGHT(CITY, 2) FROM {U} (CHARSET=UTF8) WHERE ID = 1",
         {"\xCE\xBB\xCE\xBB\xCE\xAC|\xCE\x95|\xCE\xB4\xCE\xB1"}},
        {"SELECT SUBSTR(NAME, 2) FROM {U} (CHARSET=UTF8) WHERE ID = 4", {"x"}},
        // '_' is one character
        {"SELECT NAME FROM {U} (CHARSET=UTF8) WHERE CITY LIKE '_\xE4\xBA\xAC'", {"Ken"}},
        {"SELECT ID FROM {U} (CHARSET=UTF8) WHERE CITY LIKE '__' ORDER BY ID", {"2", "3"}},
        {"SELECT ID FROM {U} (CHARSET=UTF8) WHERE NAME LIKE '%_x'", {"4"}},
        // the whole of Unicode; a text may grow
        {"SELECT UPPER(NAME), UPPER(CITY), LOWER(CITY) FROM {U} (CHARSET=UTF8) WHERE ID = 1",
         {"\xC5\x81UKASZ|\xCE\x95\xCE\x9B\xCE\x9B\xCE\x86\xCE\x94\xCE\x91|"
          "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"}},
        {"SELECT UPPER('stra\xC3\x9F" "e') FROM {W}", {"STRASSE", "STRASSE"}},
    };
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

// Texts order by code point (UTF-8 byte order): € (U+20AC) comes after é,
// where Windows-1252 puts its 0x80 first.
TEST_F(Utf8Texts, OrderFollowsCodePoints) {
    tables_.Write("O.TXT", "V\n\xE2\x82\xAC\n\xC3\xA9\nz\n\xE6\x9D\xB1\n");
    EXPECT_EQ(Query("SELECT V FROM {O} (CHARSET=UTF8) ORDER BY V"),
              (Rows{"z", "\xC3\xA9", "\xE2\x82\xAC", "\xE6\x9D\xB1"}));
    EXPECT_EQ(Query("SELECT V FROM {O} (CHARSET=UTF8) WHERE V > '\xC3\xA9' ORDER BY V"),
              (Rows{"\xE2\x82\xAC", "\xE6\x9D\xB1"}));
}

// Values that share their first character stay apart wherever a value is
// held whole: groups, distinct rows, accumulators, sort keys, unions.
TEST_F(Utf8Texts, ValuesAreHeldWhole) {
    // 東京, 東大, 東京
    tables_.Write("G.TXT", "ID,CITY\n1,\xE6\x9D\xB1\xE4\xBA\xAC\n2,\xE6\x9D\xB1\xE5\xA4\xA7\n3,\xE6\x9D\xB1\xE4\xBA\xAC\n");
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC", todai = "\xE6\x9D\xB1\xE5\xA4\xA7";
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT CITY, COUNT(*) FROM {G} (CHARSET=UTF8) GROUP BY CITY", {tokyo + "|2", todai + "|1"}},
        {"SELECT DISTINCT CITY FROM {G} (CHARSET=UTF8)", {tokyo, todai}},
        {"SELECT COUNT(DISTINCT CITY) FROM {G} (CHARSET=UTF8)", {"2"}},
        {"SELECT MIN(CITY), MAX(CITY) FROM {G} (CHARSET=UTF8)", {tokyo + "|" + todai}},
        {"SELECT ID FROM {G} (CHARSET=UTF8) ORDER BY CITY DESC, ID", {"2", "1", "3"}},
        {"SELECT ID, CITY FROM {G} (CHARSET=UTF8) ORDER BY 2 DESC, 1", {"2|" + todai, "1|" + tokyo, "3|" + tokyo}},
        {"SELECT CITY FROM {G} (CHARSET=UTF8) UNION SELECT CITY FROM {G} (CHARSET=UTF8)", {tokyo, todai}},
    };
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

// Widths count characters; names and messages are UTF-8.
TEST_F(Utf8Texts, WidthsNamesAndMessages) {
    tables_.Write("H.TXT", "PR\xC3\x89NOM,VILLE\n\xE6\x9D\xB1\xE4\xBA\xAC,x\n");
    tables_.Write("HW.TXT", "PR\xC9NOM,VILLE\nab,x\n");
    EXPECT_EQ(Described("SELECT * FROM {H} (CHARSET=UTF8)"), "PR\xC3\x89NOM:2|VILLE:1");
    EXPECT_EQ(Described("SELECT * FROM {HW} (CHARSET=ANSI)"), "PR\xC3\x89NOM:2|VILLE:1");
    EXPECT_EQ(Query("SELECT PR\xC3\x89NOM FROM {H} (CHARSET=UTF8)"), Rows{"\xE6\x9D\xB1\xE4\xBA\xAC"});
    EXPECT_EQ(Described("SELECT MAX(PR\xC3\x89NOM), UPPER(VILLE) FROM {H} (CHARSET=UTF8)"), ":2|:1");  // computed columns have no name
    // a name cut at its 32 bytes keeps whole characters: 10 three-byte ones
    std::string long_name;
    for (int i = 0; i < 12; ++i) long_name += "\xE6\x9D\xB1";
    tables_.Write("N.TXT", long_name + ",B\nx,y\n");
    EXPECT_EQ(Described("SELECT * FROM {N} (CHARSET=UTF8)"), long_name.substr(0, 30) + ":1|B:1");
    EXPECT_EQ(PrepareError("SELECT ID-- 1 FROM {W}"), "3903: Campo no encontrado: ID");
    EXPECT_EQ(PrepareError("SELECT NM\xC3\x89 FROM {W}"), "3903: Campo no encontrado: NM\xC3\x89");
    // the type information's texts too: the name of the character type
    Statement *info = nullptr;
    ASSERT_EQ(Api().DBGETTYPEINFO(c(), 0, &info), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(info, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    char text[64] = {};
    int32_t length = sizeof text - 1;
    ASSERT_EQ(Api().DBGETDATA(info, 11, text, &length), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Car\xC3\xA1" "cter");
    Api().DBENDSTMT(info, 0);
}

// Under Classic nothing changes: texts are Windows-1252.
TEST_F(Utf8Texts, ClassicKeepsWindows1252) {
    Reconnect("");
    EXPECT_EQ(Query("SELECT CITY FROM {W} (CHARSET=ANSI) WHERE ID = 2"), Rows{"\xE9t\xE9"});
    EXPECT_EQ(Query("SELECT UPPER(CITY), LEN(CITY) FROM {W} (CHARSET=ANSI) WHERE ID = 2"), Rows{"\xC9T\xC9|3"});
}

}  // namespace
