// UTF-8 text files through the exported interface, on connections whose
// texts are Windows-1252: a UTF-8 table and its Windows-1252 copy give the same rows, widths and names; the byte-order
// mark, sequences cut by a block end, malformed sequences and characters
// the code page lacks; CharSet=UTF8 as the driver's default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

// The same text in UTF-8 and in Windows-1252 (SQL texts are 1252).
struct Text {
    const char *utf8;
    const char *ansi;
};

// Header, then José Málaga, Zoë Köln, €uro (1252 0x80) and the dash (0x96).
const Text kPeople = {
    "ID,NOMBRE,CIUDAD\n1,Jos\xC3\xA9,M\xC3\xA1laga\n2,Zo\xC3\xAB,K\xC3\xB6ln\n3,\xE2\x82\xACuro,a\xE2\x80\x93" "b\n",
    "ID,NOMBRE,CIUDAD\n1,Jos\xE9,M\xE1laga\n2,Zo\xEB,K\xF6ln\n3,\x80uro,a\x96" "b\n"};

// Today connections whose texts stay Windows-1252 (as the ODBC driver's
// do): a UTF-8 table is decoded to 1252. UTF-8 texts: utf8_texts_test.cpp.
class Utf8Files : public vxtest::QueryTest {
protected:
    ~Utf8Files() override { Api().VxSetConventions(nullptr, 0); }
    Utf8Files() {
        Api().VxSetConventions("Classic", 2);  // the profile's choice; 1252 texts
        Reconnect("Conventions=Today\n");  // CHARSET=UTF8 means UTF-8
        tables_.Write("U.TXT", kPeople.utf8);
        tables_.Write("W.TXT", kPeople.ansi);
        tables_.Write("BOM.TXT", std::string("\xEF\xBB\xBF") + kPeople.utf8);
        tables_.Write("FU.TXT", "Jos\xC3\xA9   M\xC3\xA1laga\nZo\xC3\xAB    K\xC3\xB6ln\n");
        tables_.Write("FW.TXT", "Jos\xE9   M\xE1laga\nZo\xEB    K\xF6ln\n");
        tables_.Write("NU.TXT", "\xEF\xBB\xBF" "1,Jos\xC3\xA9\n22,Zo\xC3\xAB\n");
        tables_.Write("NW.TXT", "1,Jos\xE9\n22,Zo\xEB\n");
    }

    // The described width of every column, joined by '|'.
    std::string Widths(const std::string &sql) {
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
                   std::to_string(typeA) + ":" + std::to_string(sizeA);
        }
        End(s);
        return out;
    }
};

// A UTF-8 table reads as its 1252 copy does.
TEST_F(Utf8Files, SameRowsAsTheAnsiCopy) {
    struct Case {
        const char *utf8;
        const char *ansi;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT * FROM {U} (CHARSET=UTF8)", "SELECT * FROM {W}",
         {"1|Jos\xE9|M\xE1laga", "2|Zo\xEB|K\xF6ln", "3|\x80uro|a\x96" "b"}},
        {"SELECT ID FROM {U} (charset=utf8) WHERE NOMBRE = 'Jos\xE9'",
         "SELECT ID FROM {W} WHERE NOMBRE = 'Jos\xE9'", {"1"}},
        {"SELECT UPPER(NOMBRE), LEN(CIUDAD) FROM {U} (CHARSET=UTF8) WHERE CIUDAD LIKE '%\xF6%'",
         "SELECT UPPER(NOMBRE), LEN(CIUDAD) FROM {W} WHERE CIUDAD LIKE '%\xF6%'", {"ZO\xCB|4"}},
        {"SELECT NOMBRE FROM {U} (CHARSET=UTF8) ORDER BY CIUDAD DESC",
         "SELECT NOMBRE FROM {W} ORDER BY CIUDAD DESC", {"\x80uro", "Jos\xE9", "Zo\xEB"}},
        {"SELECT U.ID FROM {U} (CHARSET=UTF8) U, {W} W WHERE U.CIUDAD = W.CIUDAD AND W.ID = 2",
         "SELECT ID FROM {W} WHERE ID = 2", {"2"}},
        // the byte-order mark is no part of the first field name or value
        {"SELECT ID, NOMBRE FROM {BOM} (CHARSET=UTF8) WHERE ID = 1", "SELECT ID, NOMBRE FROM {W} WHERE ID = 1",
         {"1|Jos\xE9"}},
        {"SELECT * FROM {BOM} (CHARSET=UTF8, HEADERLINE=0) WHERE CAMPO_1 = 'ID'",
         "SELECT * FROM {W} (HEADERLINE=0) WHERE CAMPO_1 = 'ID'", {"ID|NOMBRE|CIUDAD"}},
        // fixed-width columns count characters
        {"SELECT * FROM {FU} (CHARSET=UTF8, HEADERLINE=0, PARSE=\"[       ][      ]\")",
         "SELECT * FROM {FW} (HEADERLINE=0, PARSE=\"[       ][      ]\")", {"Jos\xE9|M\xE1laga", "Zo\xEB|K\xF6ln"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Query(c.utf8), c.rows) << c.utf8;
        EXPECT_EQ(Query(c.ansi), c.rows) << c.ansi;
    }
    // Sizing and type guessing see characters: the same widths and types.
    EXPECT_EQ(Widths("SELECT * FROM {U} (CHARSET=UTF8)"), Widths("SELECT * FROM {W}"));
    EXPECT_EQ(Widths("SELECT * FROM {BOM} (CHARSET=UTF8)"), Widths("SELECT * FROM {W}"));
    // the mark does not keep the first value from being a number
    EXPECT_EQ(Widths("SELECT * FROM {NU} (CHARSET=UTF8, HEADERLINE=0)"),
              Widths("SELECT * FROM {NW} (HEADERLINE=0)"));
    EXPECT_EQ(Widths("SELECT * FROM {NW} (HEADERLINE=0)").substr(0, 10), "CAMPO_1:3:");
}

// Without the option a UTF-8 file is read as ANSI, as before.
TEST_F(Utf8Files, OtherCharsetsKeepTheirMeaning) {
    EXPECT_EQ(Query("SELECT NOMBRE FROM {U} WHERE ID = 1"), Rows{"Jos\xC3\xA9"});
    EXPECT_EQ(Query("SELECT NOMBRE FROM {U} (CHARSET=\"UTF8\") WHERE ID = 1").front(),
              Query("SELECT NOMBRE FROM {U} (CHARSET=IBMPC) WHERE ID = 1").front());
}

// Under the Classic conventions UTF8, as an option or as the profile's
// CharSet, is IBM PC text like any value but ANSI and WINDOWS.
TEST_F(Utf8Files, ClassicReadsUtf8AsIbmPc) {
    Reconnect("");
    const Rows ibmpc = Query("SELECT NOMBRE, CIUDAD FROM {U} (CHARSET=IBMPC)");
    ASSERT_EQ(ibmpc.size(), 3u);
    EXPECT_NE(ibmpc.front(), "Jos\xE9|M\xE1laga");
    EXPECT_EQ(Query("SELECT NOMBRE, CIUDAD FROM {U} (CHARSET=UTF8)"), ibmpc);
    EXPECT_EQ(Widths("SELECT * FROM {U} (CHARSET=UTF8)"), Widths("SELECT * FROM {U} (CHARSET=IBMPC)"));

    session_.reset();
    profile_.Write("VXX.INI", "[VXTXT]\nCharSet=UTF8\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n");
    session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    EXPECT_EQ(Query("SELECT NOMBRE, CIUDAD FROM {U}"), ibmpc);
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT * FROM {U} (CHARSET=UTF8)", &s), 0);
    DBTEXTRESULT block{1, nullptr};
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)), 0);
    ASSERT_NE(block.result, nullptr);
    const std::string refs = block.result;
    Api().VxFreeText(block.result);
    EXPECT_NE(refs.find("CharSet=IBMPC"), std::string::npos) << refs;
    End(s);
}

// Malformed sequences are read as the 1252 bytes they are; a sequence cut
// by a block end is read on; a character 1252 lacks becomes '?' and is
// reported as a cut value.
TEST_F(Utf8Files, HardBytes) {
    struct Case {
        std::string value;  // UTF-8 file bytes
        std::string read;   // 1252
    };
    const Case cases[] = {
        {"Jos\xE9", "Jos\xE9"},                   // 1252 text in a UTF-8 file
        {"a\xC3", "a\xC3"},                       // cut at the end of the value
        {"\xC3(", "\xC3("},                       // no continuation byte
        {"\xE2\x82" "x", "\xE2\x82x"},            // a three-byte sequence cut short
        {"\xC0\xAF", "\xC0\xAF"},                 // overlong
        {"\xED\xA0\x80", "\xED\xA0\x80"},         // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"}, // beyond U+10FFFF
        {"\x80\xBF", "\x80\xBF"},                 // stray continuation bytes
        {"\xC2\xA0" "b", "\xA0" "b"},             // no-break space
        {"\xC5\xA1", "\x9A"},                     // s caron: 1252 0x9A
        {"\xE6\x97\xA5", "?"},                    // CJK: not in 1252
        {"\xF0\x9F\x98\x80", "?"},                // emoji: not in 1252
        {"\xC2\x81", "\x81"},                     // a C1 control: the byte 1252 leaves free
    };
    std::string file = "V\n";
    Rows expected;
    for (const Case &c : cases) {
        file += c.value + "\n";
        expected.push_back(c.read);
    }
    tables_.Write("H.TXT", file);
    EXPECT_EQ(Query("SELECT V FROM {H} (CHARSET=UTF8)"), expected);

    // A delimiter beyond ASCII is the character, not a byte of another one.
    tables_.Write("D.TXT", "A\xC2\xA6" "B\n1\xC2\xA6x\xC3\xA6y\n");
    EXPECT_EQ(Query("SELECT * FROM {D} (CHARSET=UTF8, DELIMITER=\"\xA6\")"), Rows{"1|x\xE6y"});

    // Sequences across the end of the first 1024-byte block.
    const std::string line(339, 'x');
    const std::string pad = line + "\n" + line + "\n" + line;  // "V\n" + pad + "\n" ends at 1022
    for (const Case &c : {Case{"a\xC3\xA9", "a\xE9"}, Case{"\xE2\x82\xAC", "\x80"}, Case{"a\xE2\x82" "b", "a\xE2\x82" "b"},
                          Case{"\xF0\x9F\x98\x80", "?"}}) {
        tables_.Write("B.TXT", "V\n" + pad + "\n" + c.value + "\nlast\n");
        EXPECT_EQ(Query("SELECT V FROM {B} (CHARSET=UTF8) WHERE LEN(V) < 100"), (Rows{c.read, "last"}))
            << c.read;
    }
}

TEST_F(Utf8Files, LackingCharactersAreReported) {
    tables_.Write("L.TXT", "A,B\n1,\xE6\x97\xA5\n2,x\n");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT A, B FROM {L} (CHARSET=UTF8)", &s), 0);
    int32_t fetched = 0;
    while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
    }
    EXPECT_EQ(Api().DBSETOPTION(c(), s, OPT_TRUNCATED, 0), RC_ERROR_RECORDED);
    const auto errors = session_->Errors(s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 1204);
    const std::string tail = "truncados: B";
    EXPECT_EQ(errors[0].text.substr(errors[0].text.size() - tail.size()), tail) << errors[0].text;
    End(s);
}

// A fixed-width table without a parse string takes its columns from the
// first line: its characters, not its bytes.
TEST_F(Utf8Files, ColumnsFromTheFirstLine) {
    profile_.Write("VXX.INI",
                   "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=\nFieldGuessing=0\nConventions=Today\n");
    session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    tables_.Write("XU.TXT", "\xEF\xBB\xBF" "A\xC3\x91O  CIUDAD  PA\xC3\x8DS\n1999 M\xC3\xA1laga  ES\n2001 K\xC3\xB6ln    DE\n");
    tables_.Write("XW.TXT", "A\xD1O  CIUDAD  PA\xCDS\n1999 M\xE1laga  ES\n2001 K\xF6ln    DE\n");
    const Rows rows = {"1999 M\xE1laga  ES", "2001 K\xF6ln    DE"};
    EXPECT_EQ(Query("SELECT * FROM {XU} (CHARSET=UTF8)"), rows);
    EXPECT_EQ(Query("SELECT * FROM {XW}"), rows);
    const std::string widths = Widths("SELECT * FROM {XW}");
    EXPECT_EQ(Widths("SELECT * FROM {XU} (CHARSET=UTF8)"), widths);
    EXPECT_EQ(widths, "A\xD1O  CIUDAD  PA\xCDS:2:17");  // one column of 17 characters
}

// CharSet=UTF8 in VXX.INI makes UTF-8 the default; written references name
// the character set that differs from it.
TEST_F(Utf8Files, Utf8AsTheDefault) {
    profile_.Write("VXX.INI",
                   "[VXTXT]\nCharSet=UTF8\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\nConventions=Today\n");
    session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    EXPECT_EQ(Query("SELECT NOMBRE FROM {U} WHERE ID = 1"), Rows{"Jos\xE9"});
    EXPECT_EQ(Query("SELECT NOMBRE FROM {W} (CHARSET=ANSI) WHERE ID = 1"), Rows{"Jos\xE9"});
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT * FROM {U}, {W} (CHARSET=ANSI), {U} (CHARSET=IBMPC) X", &s), 0);
    DBTEXTRESULT block{0, nullptr};
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)), 0);
    ASSERT_NE(block.result, nullptr);
    const std::string refs = block.result;
    Api().VxFreeText(block.result);
    EXPECT_EQ(refs.find("CharSet=UTF8"), std::string::npos) << refs;
    EXPECT_NE(refs.find("CharSet=ANSI"), std::string::npos) << refs;
    EXPECT_NE(refs.find("CharSet=IBMPC"), std::string::npos) << refs;
    block = {1, nullptr};
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)), 0);
    const std::string forced = block.result;
    Api().VxFreeText(block.result);
    EXPECT_NE(forced.find("CharSet=UTF8"), std::string::npos) << forced;
    End(s);
}

}  // namespace
