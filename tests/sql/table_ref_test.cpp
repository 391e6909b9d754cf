// Table references: options and their errors, aliases, opening (names,
// sizing, guessing, declared types, fixed width), bad files, and writing the
// references and field names back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../storage/table_fixture.h"
#include "common/globalmem.h"
#include "common/trap.h"
#include "files/file_io.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/table_ref.h"
#include "storage/record_reader.h"

namespace {

using namespace vx;
using vx::testing::BareStatement;
using vx::testing::EscapeAfter;
using vx::testing::ScratchDir;

// Runs table references against files in a scratch directory, with the driver settings pinned, so
// that a result depends only on the reference, the statement's defaults and the file.
class TableRef : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global and several tests change the separators or the default flags.
        // The whole structure is saved here and put back in TearDown, so no test sees another's
        // values.
        saved_ = Settings();
        Settings().decimalChar = '.';
        Settings().thousandsChar = ',';
        Settings().dateChar = '/';
        // WriteTableReferences compares a table's character set with this default; with 0 an ANSI
        // table needs no CharSet option.
        Settings().defaults.defaultFlags = 0;
        // Later counts are compared with this number and not with 0, so files opened elsewhere
        // don't matter.
        openBefore_ = OpenFileCount();
    }
    void TearDown() override {
        Settings() = saved_;
        ClearPendingError();
    }

    // Reads `text` as one reference into `s`; returns the rest of the text.
    std::string Read(BareStatement &s, const std::string &text) {
        // ReadTableReference moves the cursor past what it used. The rest is returned as a string
        // of its own, since the cursor points into the caller's text.
        const char *cursor = text.c_str();
        ReadTableReference(s.statement, cursor);
        return cursor;
    }

    // The id raised by reading `text` (0 when none), and its argument text.
    uint16_t ErrorOf(const std::string &text, std::string *argument = nullptr,
                     ConnectionFlags flags = 0, uint8_t delimiter = ',') {
        // The statement ends with this call, so callers may compare the number of open files right
        // after it, also when the read failed halfway.
        BareStatement s(flags, delimiter);
        try {
            Read(s, text);
        } catch (const DriverError &e) {
            if (argument)
                *argument = TheErrorTrap().pendingText ? TheErrorTrap().pendingText : "";
            return e.id();
        }
        return 0;
    }

    static std::vector<std::string> Names(const TableDef &t) {
        std::vector<std::string> names;
        for (uint16_t k = 0; k < t.fieldCount; ++k) names.emplace_back(t.fields[k].name);
        return names;
    }
    static std::vector<uint16_t> Widths(const TableDef &t) {
        std::vector<uint16_t> widths;
        for (uint16_t k = 0; k < t.fieldCount; ++k) widths.push_back(t.fields[k].width);
        return widths;
    }
    static std::string Types(const TableDef &t) {
        std::string types;
        for (uint16_t k = 0; k < t.fieldCount; ++k) types += t.fields[k].type;
        return types;
    }
    static std::vector<std::vector<std::string>> Rows(TableDef &t) {
        std::vector<std::vector<std::string>> rows;
        // Starts at the first data record, so a header line is not returned as a row and repeated
        // calls give the same rows.
        t.nextPos = t.dataStart;
        // NextRecord answers false while it has a record. The row limit ends the loop on a damaged
        // file that would otherwise go on for too long.
        while (!NextRecord(t) && rows.size() < 10000) {
            std::vector<std::string> row;
            // The values are copied into strings before the next record is read.
            for (uint16_t k = 0; k < t.fieldCount; ++k) row.emplace_back(t.fields[k].value);
            rows.push_back(row);
        }
        return rows;
    }
    // iDate sets the order of a date's parts: 0 is month first, 1 day first and 2 year first. The
    // file is written before the table is opened, as guessing takes place during opening.
    void SetIDate(int iDate) {
        dir_.Write("WIN.INI", "[Intl]\r\niDate=" + std::to_string(iDate) + "\r\n");
    }
    std::string Here() const { return DosPathOf(dir_.path()) + "\\"; }

    ScratchDir dir_;
    DriverSettings saved_;
    uint16_t openBefore_ = 0;
};

// ---- options --------------------------------------------------------------------------

TEST_F(TableRef, ConnectionDefaults) {
    dir_.Write("CUST.TXT", "a,b\n1,2\n");
    BareStatement s(CF_OEM);
    EXPECT_EQ(Read(s, "cust.txt"), "");
    TableDef &t = *s.table();
    EXPECT_EQ(t.delimiter, ',');
    EXPECT_TRUE(t.flags & TF_OEM);
    // Without the header flag the first line is data, even though "a,b" looks like names. It still
    // supplies the number of fields, and the names are made up from the field numbers.
    EXPECT_EQ(t.dataStart, 0);
    EXPECT_EQ(t.alias, nullptr);
    EXPECT_EQ(t.parseString, nullptr);
    EXPECT_EQ(std::string(t.path), Here() + "CUST.TXT");
    EXPECT_EQ(t.fieldCount, 2);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"CAMPO_1", "CAMPO_2"}));
    EXPECT_EQ(s.statement.tableCount, 1);
    EXPECT_EQ(t.blockValid, kNoBlock);
}

TEST_F(TableRef, OptionsReplaceTheDefaults) {
    dir_.Write("CUST.TXT", "ID\tNAME\r\n1\tAna\r\n");
    BareStatement s(CF_OEM);
    EXPECT_EQ(Read(s, "cust.txt (delimiter=tab, headerline=true, charset=ansi) c where x"),
              " where x");
    TableDef &t = *s.table();
    EXPECT_EQ(t.delimiter, '\t');
    EXPECT_FALSE(t.flags & TF_OEM);
    // The data begins after "ID", the tab, "NAME" and CR LF: 2 + 1 + 4 + 2 = 9.
    EXPECT_EQ(t.dataStart, 9);
    EXPECT_STREQ(t.alias, "C");
    EXPECT_EQ(Names(t), (std::vector<std::string>{"ID", "NAME"}));
}

TEST_F(TableRef, DelimiterOptionOverFixedWidthDefault) {
    dir_.Write("CUST.TXT", "a;b\n");
    BareStatement s(0, 0);  // the connection's tables are fixed width
    Read(s, "cust.txt (delimiter=';')");
    EXPECT_EQ(s.table()->delimiter, ';');
    EXPECT_EQ(s.table()->parseString, nullptr);
    EXPECT_EQ(s.table()->fieldCount, 2);
    // The same file without the option: with no parse string given, the whole first line becomes a
    // single column, and the semicolon is ordinary text in it.
    BareStatement fixed(0, 0);
    Read(fixed, "cust.txt");
    EXPECT_EQ(fixed.table()->delimiter, kFixedWidthDelimiter);
    EXPECT_STREQ(fixed.table()->parseString, "[a;b]");
}

TEST_F(TableRef, DelimiterValues) {
    dir_.Write("D.TXT", "a;b|c\n");
    const struct {
        const char *option;
        unsigned char delimiter;
        // 0 when the reference is valid; for the other rows the delimiter member is not looked at.
        uint16_t error;
    } cases[] = {
        {"DELIMITER=';'", ';', 0},
        {"DELIMITER=\";\"", ';', 0},
        {"DELIMITER='|x'", '|', 0},  // a longer quoted text gives its first character
        {"DELIMITER=;", ';', 0},     // one unquoted character
        {"DELIMITER=|", '|', 0},
        {"DELIMITER=Tab", '\t', 0},
        {"DELIMITER='\"'", 0, MSG_MISSING_VALUE},
        {"DELIMITER=''", 0, MSG_MISSING_VALUE},
        {"DELIMITER=,", 0, MSG_MISSING_VALUE},
        {"DELIMITER=SEMI", 0, MSG_BAD_DELIMITER},
        {"DELIMITER=']'", 0, MSG_BAD_DELIMITER},  // ']' marks fixed-width tables
        {"DELIMITER=\"\t\"", '\t', 0},
    };
    // An unquoted comma ends the option, so a comma as delimiter has to be quoted. Unquoted text
    // longer than one character is accepted only as Tab, which is why SEMI is refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        std::string text = std::string("d.txt (") + c.option + ")";
        if (c.error) {
            EXPECT_EQ(ErrorOf(text), c.error);
            continue;
        }
        BareStatement s;
        Read(s, text);
        EXPECT_EQ(s.table()->delimiter, c.delimiter);
    }
}

TEST_F(TableRef, SyntaxErrors) {
    // Two fields matter here: a third CHAR(1) entry has no field to go to. That shows only once
    // the file is open, so this row also tries the closing of the file after a failure.
    dir_.Write("A.TXT", "x,y\n1,2\n");
    const struct {
        const char *text;
        uint16_t error;
        // The text pending with the error, such as the word that was not understood. An empty
        // string demands that there is none.
        const char *argument;  // null: not checked
    } cases[] = {
        {"a.txt (HEADERLINE=YES)", MSG_MISSING_VALUE, nullptr},
        {"a.txt (HEADERLINE=)", MSG_MISSING_VALUE, nullptr},
        {"a.txt (HEADERLINE 1)", MSG_MISSING_EQUALS_HEADERLINE, nullptr},
        {"a.txt (CHARSET ANSI)", MSG_MISSING_EQUALS, nullptr},
        {"a.txt (DELIMITER ';')", MSG_MISSING_EQUALS, nullptr},
        {"a.txt (PARSE '[A]')", MSG_MISSING_EQUALS, nullptr},
        {"a.txt (CHARSET=,HEADERLINE=1)", MSG_MISSING_VALUE, nullptr},
        {"a.txt (COLOR=RED)", MSG_SQL_SYNTAX, "COLOR"},
        {"a.txt (HEADERLINE=1", MSG_MISSING_RIGHT_PAREN, nullptr},
        {"a.txt (CHAR(5)", MSG_MISSING_RIGHT_PAREN, nullptr},
        {"a.txt (", MSG_SQL_SYNTAX, ""},
        {"a.txt (HEADERLINE=1,", MSG_SQL_SYNTAX, ""},
        {"a.txt (HEADERLINE=1 CHARSET=ANSI)", MSG_MISSING_COMMA_OR_PAREN, nullptr},
        {"a.txt (CHAR(10), HEADERLINE=1, NUM(5))", MSG_UNKNOWN_DATA_TYPE, "HEADERLINE"},
        {"a.txt (CHAR 10)", MSG_TYPE_PART_SYNTAX, nullptr},
        {"a.txt (CHAR(10)", MSG_MISSING_RIGHT_PAREN, nullptr},
        {"a.txt (CHAR(10 20))", MSG_TYPE_PART_SYNTAX, nullptr},
        {"a.txt (NUM(5,2,1))", MSG_TYPE_PART_SYNTAX, nullptr},
        {"a.txt (CHAR(1), CHAR(1), CHAR(1))", MSG_TYPE_PART_SYNTAX, nullptr},
        {"a.txt (CHAR(X))", MSG_NUMBER_BAD_CHAR, "X"},
        {"a.txt (NUM(70000))", MSG_NUMBER_TOO_LARGE, "70000"},
        {"a.txt (DATE(MMDDYY))", MSG_TYPE_PART_SYNTAX, nullptr},
        {"a.txt (CHAR(0))", MSG_CHAR_WIDTH_RANGE, nullptr},
        {"a.txt (CHAR(10000))", MSG_CHAR_WIDTH_RANGE, nullptr},
        {"a.txt (NUM(0))", MSG_NUMBER_WIDTH_RANGE, nullptr},
        {"a.txt (NUM(255))", MSG_NUMBER_WIDTH_RANGE, nullptr},
        {"a.txt (NUM(5,6))", MSG_DECIMALS_OVER_WIDTH, nullptr},
        {"a.txt (DATE('QQ/DD/YY'))", MSG_BAD_DATE_TEMPLATE, nullptr},
        {"a.txt (DATE('MM/DD/YY                    X'))", MSG_BAD_DATE_TEMPLATE, nullptr},
        {"a.txt (PARSE='[A]')", MSG_BAD_PARSE_STRING, nullptr},
        {"a.txt (PARSE='[A]', HEADERLINE=1) \"x\"", MSG_BAD_PARSE_STRING, nullptr},
        {"a.txt (PARSE=GUESS)", MSG_BAD_PARSE_STRING, nullptr},
        // The sample line is looked for inside the option list only.
        {"a.txt (PARSE=GUESS) \"[x]\"", MSG_BAD_PARSE_STRING, nullptr},
        {"a.txt (PARSE='[A]') where b = \"[x]\"", MSG_BAD_PARSE_STRING, nullptr},
        {"a.txt (PARSE=\"[A][]B]\")", MSG_BRACKETS_UNMATCHED, nullptr},
        {"a.txt (PARSE=\"AB\")", MSG_BAD_PARSE_STRING, nullptr},
        {"a.txt (HEADERLINE='1)", MSG_QUOTE_MISMATCH, nullptr},
    };
    // Some rows fix the order of the checks. NUM(255) is a number outside the width range, while
    // 70000 is already refused as a number. Options come before the column types: after CHAR(10),
    // HEADERLINE is looked up as a type and reported as an unknown one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string argument;
        EXPECT_EQ(ErrorOf(c.text, &argument), c.error);
        if (c.argument) {
            EXPECT_EQ(argument, c.argument);
        }
    }
    // No failure leaves a file open.
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

TEST_F(TableRef, EmptyOptionsAndNestingAreHarmless) {
    dir_.Write("A.TXT", "x,y\n1,2\n");
    for (const char *text : {"a.txt (, HEADERLINE=1, )", "a.txt ()", "a.txt ((HEADERLINE=1))",
                             "a.txt (,,HEADERLINE=1)"}) {
        SCOPED_TRACE(text);
        BareStatement s;
        // An empty rest means that the closing parentheses were read too, the nested ones
        // included.
        EXPECT_EQ(Read(s, text), "");
        EXPECT_EQ(s.table()->fieldCount, 2);
    }
}

TEST_F(TableRef, Aliases) {
    dir_.Write("A.TXT", "x\n");
    const struct {
        const char *text;
        const char *alias;  // null: none
        const char *rest;
    } cases[] = {
        {"a.txt where x=1", nullptr, " where x=1"},
        {"a.txt \"WHERE\"", "\"WHERE\"", ""},
        {"a.txt t1, b.txt", "T1", ", b.txt"},
        {"a.txt, b.txt", nullptr, ", b.txt"},
        {"a.txt (headerline=0) Tab order by 1", "TAB", " order by 1"},
        {"a.txt union select", nullptr, " union select"},
        {"a.txt GROUP BY x", nullptr, " GROUP BY x"},
        {"a.txt", nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        BareStatement s;
        // The rest keeps the blank in front of the next word: a clause word such as WHERE or UNION
        // is looked at but not used up. In quotes the same word is an alias and keeps its quotes;
        // an unquoted alias is turned into capitals.
        EXPECT_EQ(Read(s, c.text), c.rest);
        if (c.alias)
            EXPECT_STREQ(s.table()->alias, c.alias);
        else
            EXPECT_EQ(s.table()->alias, nullptr);
    }
}

TEST_F(TableRef, TablesAreLinkedInFromOrder) {
    dir_.Write("A.TXT", "x\n");
    BareStatement s;
    std::string text = "a.txt one, a.txt two";
    const char *cursor = text.c_str();
    TableDef &first = ReadTableReference(s.statement, cursor);
    // The reader stops at the comma and does not step over it. The caller has to, before the next
    // reference.
    ASSERT_EQ(*cursor, ',');
    ++cursor;
    TableDef &second = ReadTableReference(s.statement, cursor);
    EXPECT_EQ(s.statement.tables, &first);
    // The list is linked both ways in FROM order, and the references returned earlier stay valid
    // when a table is added.
    EXPECT_EQ(first.nextTable, &second);
    EXPECT_EQ(second.prevTable, &first);
    EXPECT_EQ(s.statement.tableCount, 2);
    // Two definitions of one file: handles and buffers of their own.
    EXPECT_NE(first.handle, second.handle);
    EXPECT_NE(first.blockBuffer, second.blockBuffer);
}

// ---- names and header lines ----------------------------------------------------------

TEST_F(TableRef, HeaderNames) {
    const struct {
        const char *header;
        // Blanks around a name are dropped and quotes are kept, with a comma inside them not
        // splitting the field. An empty name becomes CAMPO_ and the field's number; a repeated one
        // gets its number added, so the second NAME, in the third field, is NAME3.
        std::vector<std::string> names;
    } cases[] = {
        {"NAME,AGE,NAME", {"NAME", "AGE", "NAME3"}},
        {"ID,,X", {"ID", "CAMPO_2", "X"}},
        {"  a b  , c", {"a b", "c"}},
        {"\"Q,1\",Z", {"\"Q,1\"", "Z"}},
        {"n,N", {"n", "N"}},  // names compare with case
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        dir_.Write("H.TXT", std::string(c.header) + "\r\nv\r\n");
        BareStatement s(CF_HEADER_LINE);
        Read(s, "h.txt");
        EXPECT_EQ(Names(*s.table()), c.names);
        // The 2 is the CR LF behind the header.
        EXPECT_EQ(s.table()->dataStart, std::strlen(c.header) + 2);
    }
}

TEST_F(TableRef, ManyRepeatedHeaderNamesStayUnique) {
    std::string header = "a";
    // Every seventh position after the first holds a name that already looks numbered. The seventh
    // "a" becomes a7, so the eighth field, a7 in the header, is a repeat and becomes a78. Numbered
    // names must therefore be checked against the others as well.
    for (int i = 1; i < 20000; ++i) header += i % 7 ? ",a" : ",a7";
    dir_.Write("H.TXT", header + "\n");
    BareStatement s(CF_HEADER_LINE, ',', 1);
    Read(s, "h.txt");
    const TableDef &t = *s.table();
    ASSERT_EQ(t.fieldCount, 20000);
    std::set<std::string> names;
    for (uint16_t k = 0; k < t.fieldCount; ++k) names.insert(t.fields[k].name);
    // A set drops repeats, so it has 20000 entries only when no two fields share a name.
    EXPECT_EQ(names.size(), 20000u);
    EXPECT_STREQ(t.fields[1].name, "a2");
    EXPECT_STREQ(t.fields[6].name, "a7");   // the seventh "a"
    EXPECT_STREQ(t.fields[7].name, "a78");  // the header's own a7 comes after it
}

TEST_F(TableRef, DataStartCountsTheHeaderLineEnd) {
    const struct {
        const char *content;
        // "AB,C" has 4 characters. CR LF adds 2, a lone LF or CR adds 1, and the end of the file
        // adds nothing.
        uint16_t dataStart;
    } cases[] = {
        {"AB,C\r\n1,2\r\n", 6}, {"AB,C\n1,2\n", 5}, {"AB,C\r1,2\r", 5}, {"AB,C", 4}, {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        dir_.Write("S.TXT", c.content);
        BareStatement s;
        Read(s, "s.txt (headerline=1)");
        EXPECT_EQ(s.table()->dataStart, c.dataStart);
        BareStatement off;
        Read(off, "s.txt (headerline=0)");
        EXPECT_EQ(off.table()->dataStart, 0);
    }
}

TEST_F(TableRef, OemHeaderNamesAreAnsi) {
    // In the OEM set these bytes are n with a tilde and e with an acute accent, which ANSI has at
    // F1 and E9. Names from an OEM table are converted; for an ANSI table the same bytes stay as
    // they are.
    dir_.Write("O.TXT", "A\xa4o,Caf\x82\n");
    BareStatement s(CF_OEM | CF_HEADER_LINE);
    Read(s, "o.txt");
    EXPECT_EQ(Names(*s.table()), (std::vector<std::string>{"A\xf1o", "Caf\xe9"}));
    BareStatement ansi(CF_HEADER_LINE);
    Read(ansi, "o.txt (charset=windows)");
    EXPECT_EQ(Names(*ansi.table()), (std::vector<std::string>{"A\xa4o", "Caf\x82"}));
    BareStatement other(CF_HEADER_LINE);
    Read(other, "o.txt (charset=ibmpc)");
    EXPECT_TRUE(other.table()->flags & TF_OEM);
}

// ---- sizing and guessing -------------------------------------------------------------

TEST_F(TableRef, SizingWidths) {
    auto file = [](std::vector<int> lengths) {
        std::string text;
        for (int n : lengths) text += std::string(n, 'v') + "\n";
        return text;
    };
    const struct {
        std::vector<int> lengths;
        // The number of records measured; 0 measures all of them.
        uint32_t limit;
        uint16_t width;
    } cases[] = {
        {{7, 12, 9}, 1, 7},
        {{7, 12, 9}, 2, 15},
        {{7, 12, 9}, 3, 15},
        {{7, 7, 8}, 2, 7},
        {{7, 7, 8}, 3, 10},
        {{10, 10, 10, 10}, 0, 10},
        {{10, 15, 10}, 0, 20},  // grows to R(15) = 20, then stays
        {{12, 10, 12}, 0, 15},  // 10 < 12 keeps 12; 12 after 10 grows to R(12)
        {{0, 0}, 0, 1},
        {{3, 60000}, 0, 60005},
    };
    // The first record sets the width as it is. A longer one later sets it to R(n), the next
    // multiple of 5 above n, and a shorter one changes nothing. For 7, 12, 9 with limit 2 that is
    // 7, then R(12) = 15; with limit 1 it stays 7. Empty values still give a width of 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lengths) + " limit " + std::to_string(c.limit));
        dir_.Write("W.TXT", file(c.lengths));
        BareStatement s(0, ',', c.limit);
        Read(s, "w.txt");
        EXPECT_EQ(s.table()->fields[0].width, c.width);
        // One more than the width, for the terminator.
        EXPECT_EQ(s.table()->fields[0].bufferSize, c.width + 1);
    }
}

TEST_F(TableRef, SizingReadsEveryRecordWithoutALimitAndPollsEscape) {
    std::string text;
    // Only the last of the 100 records has a long second field, so its width tells whether the
    // sizing read to the end.
    for (int i = 0; i < 100; ++i) text += "x," + std::string(i == 99 ? 42 : 3, 'y') + "\n";
    dir_.Write("BIG.TXT", text);
    {
        // With -1 Escape is never reported and the object only counts how often it was asked for.
        EscapeAfter never(-1);
        BareStatement s(0, ',', 0);
        Read(s, "big.txt");
        EXPECT_EQ(s.table()->fields[1].width, 45);  // R(42): the last record grew it
        EXPECT_EQ(never.polls, 4);  // before records 0, 32, 64 and 96
    }
    {
        // Escape stops the sizing quietly: only the first 32 records count.
        EscapeAfter escape(1);
        BareStatement s(0, ',', 0);
        Read(s, "big.txt");
        EXPECT_EQ(s.table()->fields[1].width, 3);
    }
}

TEST_F(TableRef, TypeGuessing) {
    const struct {
        int iDate;
        std::vector<const char *> values;
        char type;
        // For a number, the most decimals seen: 1.5, 2.25 and 3 give 2. In the date rows it is the
        // number of year digits, 4 as soon as one value has a four-digit year.
        uint8_t decimals;
        const char *dateTemplate;
    } cases[] = {
        {0, {"1.5", "2.25", "3"}, 'N', 2, nullptr},
        {0, {"1.5", "abc"}, 'C', 0, nullptr},
        {0, {"03/15/92", "12/01/1992"}, 'D', 4, "MM/DD/YYYY"},
        {0, {"03/15/92", "12/01/92"}, 'D', 2, "MM/DD/YY"},
        {1, {"15/03/92", "1/12/1992"}, 'D', 4, "DD/MM/YYYY"},
        {1, {"15/03/92"}, 'D', 2, "DD/MM/YY"},
        {2, {"1992/03/15", "92/1/2"}, 'D', 4, "YYYY/MM/DD"},
        {2, {"92/03/15"}, 'D', 2, "YY/MM/DD"},
        {2, {"03/15/1992"}, 'C', 0, nullptr},
        {0, {"1", "03/15/92"}, 'C', 0, nullptr},
        {0, {"", "5"}, 'C', 0, nullptr},  // the first record decides
        {0, {"5", "", "7"}, 'N', 0, nullptr},
        {0, {"5", " 6"}, 'N', 0, nullptr},  // a blank in front: not classified
        {0, {"12345678901234567890123456789012"}, 'C', 0, nullptr},  // longer than 31
        {7, {"03/15/92"}, 'C', 0, nullptr},  // an iDate without a date order
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.values[0]) + " iDate " + std::to_string(c.iDate));
        SetIDate(c.iDate);
        std::string text;
        // The leading "k" puts the value in the second field. A record with an empty value is then
        // still not an empty line, and the first field shows that text beside it stays character.
        for (const char *v : c.values) text += std::string("k,") + v + "\n";
        dir_.Write("G.TXT", text);
        BareStatement s(CF_GUESS_TYPES);
        Read(s, "g.txt");
        const FieldDef &f = s.table()->fields[1];
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.decimals, c.decimals);
        if (c.dateTemplate) {
            ASSERT_NE(f.dateTemplate, nullptr);
            EXPECT_STREQ(f.dateTemplate, c.dateTemplate);
        } else {
            EXPECT_EQ(f.dateTemplate, nullptr);
        }
        EXPECT_EQ(s.table()->fields[0].type, 'C');
        // Without guessing everything is character.
        BareStatement plain;
        // The same file read without CF_GUESS_TYPES.
        Read(plain, "g.txt");
        EXPECT_EQ(plain.table()->fields[1].type, 'C');
    }
}

TEST_F(TableRef, GuessingUsesTheIntlSeparators) {
    // The decimal sign is now a comma, so the file is delimited by semicolons. The period
    // separates both thousands and the parts of a date: 1.234,5 must come out as a number with 1
    // decimal and 15.03.1992 as a date.
    Settings().decimalChar = ',';
    Settings().thousandsChar = '.';
    Settings().dateChar = '.';
    SetIDate(1);
    dir_.Write("E.TXT", "1.234,5;15.03.1992\n7;1.2.92\n");
    BareStatement s(CF_GUESS_TYPES);
    Read(s, "e.txt (delimiter=';')");
    EXPECT_EQ(Types(*s.table()), "ND");
    EXPECT_EQ(s.table()->fields[0].decimals, 1);
    // The template is written with slashes even though the values use periods.
    EXPECT_STREQ(s.table()->fields[1].dateTemplate, "DD/MM/YYYY");
}

// ---- declared types --------------------------------------------------------------------

TEST_F(TableRef, DeclaredTypesInADelimitedTable) {
    dir_.Write("T.TXT", "alpha,12.5,03/15/92,rest\nbeta,7,01/01/00,more\n");
    BareStatement s;
    Read(s, "t.txt (char(3), number(5,2), date(\"MM/DD/YY\"))");
    TableDef &t = *s.table();
    EXPECT_EQ(Types(t), "CNDC");
    // A date entry declares no width, so that field keeps 1, just like the fourth field without an
    // entry.
    EXPECT_EQ(Widths(t), (std::vector<uint16_t>{3, 5, 1, 1}));
    EXPECT_EQ(t.fields[0].bufferSize, 4);
    // Numbers and dates get a buffer of fixed size, whatever their width. A character field gets
    // its width and a terminator, which is why alpha is cut to "alp".
    EXPECT_EQ(t.fields[1].bufferSize, kTypedValueBufferSize);
    EXPECT_EQ(t.fields[1].decimals, 2);
    EXPECT_EQ(t.fields[2].bufferSize, kTypedValueBufferSize);
    EXPECT_STREQ(t.fields[2].dateTemplate, "MM/DD/YY");
    // No sizing was done: the undeclared field keeps one character.
    auto rows = Rows(t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"alp", "12.5", "03/15/92", "r"}));
}

TEST_F(TableRef, OneCharEntryForThreeFields) {
    dir_.Write("T.TXT", "abc,def,ghi\n");
    BareStatement s;
    Read(s, "t.txt (CHAR(20))");
    TableDef &t = *s.table();
    // One declared type is enough to turn off the sizing for all fields, so the two without an
    // entry hold a single character.
    EXPECT_EQ(Widths(t), (std::vector<uint16_t>{20, 1, 1}));
    auto rows = Rows(t);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"abc", "d", "g"}}));
}

TEST_F(TableRef, NumAndNumberAreTheSame) {
    dir_.Write("T.TXT", "1\n");
    BareStatement a, b;
    Read(a, "t.txt (NUM(5,2))");
    Read(b, "t.txt (number(5, 2))");
    for (BareStatement *s : {&a, &b}) {
        EXPECT_EQ(s->table()->fields[0].type, 'N');
        EXPECT_EQ(s->table()->fields[0].width, 5);
        EXPECT_EQ(s->table()->fields[0].decimals, 2);
    }
}

// ---- fixed width ---------------------------------------------------------------------------

TEST_F(TableRef, FixedWidthWithoutParseIsOneField) {
    dir_.Write("F.TXT", "Name [x] \"q\"  \r\nrow one here\r\n");
    BareStatement s(CF_HEADER_LINE, 0);
    Read(s, "f.txt");
    TableDef &t = *s.table();
    EXPECT_EQ(t.delimiter, kFixedWidthDelimiter);
    // Brackets mark columns in a parse string and quotes would end the option's value, so brackets
    // in the line become braces and quotes become blanks. Each replacement is one character for
    // one, which keeps the width at 14.
    EXPECT_STREQ(t.parseString, "[Name {x}  q   ]");
    ASSERT_EQ(t.fieldCount, 1);
    EXPECT_EQ(t.fields[0].width, 14);
    // The name is taken from the line itself, so it has the original brackets and quotes and loses
    // only the blanks at its end.
    EXPECT_STREQ(t.fields[0].name, "Name [x] \"q\"");
    auto rows = Rows(t);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"row one here"}}));
}

TEST_F(TableRef, FixedWidthByParseString) {
    dir_.Write("F.TXT", "ID NAME   AGE\nab12345c678\n");
    BareStatement s(CF_HEADER_LINE);
    // A delimiter option too: the parse string wins.
    Read(s, "f.txt (delimiter=';', parse=\"  [ABCDE]x[FGH]\")");
    TableDef &t = *s.table();
    EXPECT_EQ(t.delimiter, kFixedWidthDelimiter);
    EXPECT_STREQ(t.parseString, "  [ABCDE]x[FGH]");
    ASSERT_EQ(t.fieldCount, 2);
    // The skip is the gap before the column. In "ab12345c678" ab is passed over, 12345 taken, c
    // passed over and 678 taken.
    EXPECT_EQ(t.fields[0].skip, 2);
    EXPECT_EQ(t.fields[0].width, 5);
    EXPECT_EQ(t.fields[1].skip, 1);
    EXPECT_EQ(t.fields[1].width, 3);
    // The header is cut at the same positions as the data. After "ID" the first column holds "
    // NAME"; one character on, the second holds two blanks and the A of AGE.
    EXPECT_EQ(Names(t), (std::vector<std::string>{"NAME", "A"}));
    EXPECT_EQ(Rows(t), (std::vector<std::vector<std::string>>{{"12345", "678"}}));
}

TEST_F(TableRef, FixedWidthDeclaredWidthKeepsTheColumn) {
    dir_.Write("F.TXT", "abcdefgh\n");
    BareStatement s;
    Read(s, "f.txt (parse=\"[abc][de]\", char(10), num(1))");
    TableDef &t = *s.table();
    EXPECT_EQ(Widths(t), (std::vector<uint16_t>{10, 1}));
    // The declared widths are what the fields report, but the buffers follow the columns in the
    // file: 3 + 1 and 2 + 1. The values therefore come out whole, "de" even from a field declared
    // one wide.
    EXPECT_EQ(t.fields[0].bufferSize, 4);
    EXPECT_EQ(t.fields[1].bufferSize, 3);
    EXPECT_EQ(Rows(t), (std::vector<std::vector<std::string>>{{"abc", "de"}}));
}

TEST_F(TableRef, ParseStringQuotesAndGuessing) {
    dir_.Write("F.TXT", "NAME  CITY\nAna   Lima\n");
    {
        // A doubled quote in the PARSE value becomes one quote, then '_'.
        BareStatement s;
        Read(s, "f.txt (parse=\"[AB\"\"C][D]\")");
        EXPECT_STREQ(s.table()->parseString, "[AB_C][D]");
        EXPECT_EQ(Widths(*s.table()), (std::vector<uint16_t>{4, 1}));
    }
    {
        BareStatement s(CF_HEADER_LINE);
        // GUESS asks for a guess, and the next PARSE value is then the sample line and not a parse
        // string. "NAME  CITY" gives a first column of 6, so "Ana   " is cut there and loses its
        // blanks.
        Read(s, "f.txt (parse=guess, parse=\"NAME  CITY\")");
        EXPECT_STREQ(s.table()->parseString, "[NAME  ][CITY]");
        EXPECT_EQ(Names(*s.table()), (std::vector<std::string>{"NAME", "CITY"}));
        EXPECT_EQ(Rows(*s.table()), (std::vector<std::vector<std::string>>{{"Ana", "Lima"}}));
    }
    {
        // GUESS as the value of a later CHARSET option; brackets of the
        // sample are no fields.
        BareStatement s;
        Read(s, "f.txt (parse=\"[A]  B\", charset=guess)");
        EXPECT_STREQ(s.table()->parseString, "[{A}  ][B]");
    }
}

// ---- bad files ---------------------------------------------------------------------------------

TEST_F(TableRef, BadFiles) {
    std::string binary;
    // Arithmetic in place of random numbers gives the same bytes in every run, so a failure can be
    // repeated.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 7919) >> 3);
    dir_.Write("BIN.DAT", binary);
    dir_.Write("ONE.TXT", std::string(100 * 1024, 'z') + "\n");
    dir_.Write("NOEND.TXT", "a,b,c");
    dir_.Write("EMPTY.TXT", "");
    // A directory with a table's name exists but can't be opened as a file; the error has to name
    // its full path just as for a missing file.
    std::filesystem::create_directory(dir_.path() + "/DIR.TXT");

    EXPECT_EQ(ErrorOf("one.txt"), MSG_LINE_TOO_LONG);
    EXPECT_EQ(ErrorOf("one.txt (headerline=1)"), MSG_LINE_TOO_LONG);
    std::string argument;
    EXPECT_EQ(ErrorOf("missing.txt", &argument), MSG_CANNOT_OPEN);
    EXPECT_EQ(argument, Here() + "MISSING.TXT");
    EXPECT_EQ(ErrorOf("dir.txt", &argument), MSG_CANNOT_OPEN);
    EXPECT_EQ(argument, Here() + "DIR.TXT");
    // PRN is a DOS device name, reserved with any extension. No such file was written, and still
    // the answer is not that it can't be opened.
    EXPECT_EQ(ErrorOf("prn.dat", &argument), MSG_RESERVED_NAME);

    for (const char *text : {"bin.dat", "bin.dat (headerline=1)", "bin.dat (parse=\"[ab]c[d]\")"}) {
        SCOPED_TRACE(text);
        // The second set of flags adds type guessing and OEM conversion on the same bytes, and the
        // limit of 0 makes the sizing read the whole file.
        for (ConnectionFlags flags : {ConnectionFlags(), CF_GUESS_TYPES | CF_OEM}) {
            BareStatement s(flags, ',', 0);
            try {
                Read(s, text);
                // Opening reads only part of what the driver does with a file, so the records are
                // read as well.
                Rows(*s.table());
            } catch (const DriverError &e) {
                EXPECT_NE(e.id(), 0);  // a clear error is fine, a crash is not
            }
        }
    }
    {
        BareStatement s;
        Read(s, "noend.txt");
        EXPECT_EQ(s.table()->fieldCount, 3);
        // The line without an end supplies the three fields but is not returned as a record.
        EXPECT_TRUE(Rows(*s.table()).empty());
    }
    {
        BareStatement s(CF_HEADER_LINE | CF_GUESS_TYPES);
        Read(s, "empty.txt");
        // An empty file still gives a delimited table one field, with a made-up name because the
        // header is empty too.
        EXPECT_EQ(Names(*s.table()), (std::vector<std::string>{"CAMPO_1"}));
        EXPECT_TRUE(Rows(*s.table()).empty());
    }
    // Fixed width by default: an empty first line gives no column at all.
    EXPECT_EQ(ErrorOf("empty.txt", nullptr, 0, 0), MSG_BAD_PARSE_STRING);
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

TEST_F(TableRef, OutOfMemoryRaisesCleanly) {
    dir_.Write("M.TXT", "A,B,C\n1.5,03/15/92,x\n");
    const char *text = "m.txt (headerline=1) m";
    ClearPendingError();
    size_t blocksBefore = PoolLiveBlocks();
    bool succeeded = false;
    // The failure moves one allocation further in each round until a read gets through. If 200
    // rounds are not enough, the check after the loop fails.
    for (long n = 0; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        // Built before the failure is set, so that only allocations of the read can fail. The
        // reset to -1 comes before the statement ends and the next one is made.
        BareStatement s(CF_GUESS_TYPES);
        PoolFailAfter(n);
        try {
            Read(s, text);
            succeeded = true;
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), MSG_NO_MEMORY);
        }
        PoolFailAfter(-1);
    }
    EXPECT_TRUE(succeeded);
    // Compared after the last statement has ended, so it covers every failed round and the
    // successful one.
    EXPECT_EQ(PoolLiveBlocks(), blocksBefore);
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

TEST_F(TableRef, EveryPrefixOfAReferenceFailsCleanly) {
    // Statements cut at every character: a clear error or a table, never a
    // read past the end of the text or an open file left behind.
    dir_.Write("A.TXT", "x,y,z\n1,2,03/15/92\n");
    const char *references[] = {
        "a.txt (delimiter=\",\", headerline=1, charset=ansi, char(3), num(5,2), "
        "date('MM/DD/YY')) t",
        "a.txt (parse=guess, parse=\"ab  cd\"\"e\", headerline=true) \"q\"",
        "a.txt (delimiter=tab, (,), headerline=0)",
    };
    for (const char *reference : references) {
        std::string full = reference;
        // Both ends are included: the empty text and the complete reference.
        for (size_t cut = 0; cut <= full.size(); ++cut) {
            // Each cut is a string of its own with the terminator right at the cut, so the reader
            // can't find the remaining characters behind it.
            std::string text = full.substr(0, cut);
            SCOPED_TRACE(text);
            BareStatement s(CF_GUESS_TYPES);
            try {
                std::string rest = Read(s, text);
                // A shortened reference that is accepted must have been used up to the end; only
                // blanks may be left.
                EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos);
                ASSERT_NE(s.table(), nullptr);
            } catch (const DriverError &e) {
                EXPECT_NE(e.id(), 0);
            }
        }
    }
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

TEST_F(TableRef, NothingIsLeftBehind) {
    dir_.Write("A.TXT", "x,y\n1,2\n");
    { BareStatement s; Read(s, "a.txt (headerline=1) q"); }
    // This read fails after the file was opened, for it declares three types for two fields. The
    // checks below then cover the failing path as well as the good one.
    ErrorOf("a.txt (char(1), char(1), char(1))");
    // Reading must not add any file of its own to the table's directory.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(OpenFileCount(), openBefore_);
}

// ---- writing back ---------------------------------------------------------------------------

std::string Take(char *global) {
    // The buffer belongs to the caller, so the text is copied before the buffer is freed.
    std::string text = global ? global : "(null)";
    GlobalBufferFree(global);
    return text;
}

TEST_F(TableRef, WriteTableReferencesText) {
    dir_.Write("A.TXT", "N,V,D\r\nx,1.25,03/15/92\r\n");
    dir_.Write("F.TXT", "abcdef\r\n");
    BareStatement s;
    std::string text = "a.txt (headerline=1, char(10), num(5,2), date('MM/DD/YY')), "
                       "f.txt (parse=\"[abcd]e[f]\") F";
    const char *cursor = text.c_str();
    ReadTableReference(s.statement, cursor);
    ASSERT_EQ(*cursor, ',');
    ++cursor;
    ReadTableReference(s.statement, cursor);
    // The options are written out in full, whatever the reference left to the defaults. A
    // fixed-width table gets Parse in place of Delimiter, and its CHAR widths 4 and 1 come from
    // the brackets. The alias follows the parenthesis, and a table without one ends there.
    std::string expected = Here() + "A.TXT (HeaderLine=1, Delimiter=\",\", CHAR(10), NUM(5,2), " +
                           "DATE(\"MM/DD/YY\")), " + Here() +
                           "F.TXT (HeaderLine=0, Parse=\"[abcd]e[f]\", CHAR(4), CHAR(1)) F";
    EXPECT_EQ(Take(WriteTableReferences(s.statement, 0)), expected);

    // The character set when forced, or when it is not the driver's default.
    std::string forced = Take(WriteTableReferences(s.statement, 1));
    EXPECT_NE(forced.find("A.TXT (HeaderLine=1, CharSet=ANSI, Delimiter=\",\""), std::string::npos);
    // The tables are ANSI and the default is now OEM, so the character set has to be written
    // without being forced. TearDown restores the default.
    Settings().defaults.defaultFlags = CF_OEM;
    std::string differing = Take(WriteTableReferences(s.statement, 0));
    EXPECT_NE(differing.find("F.TXT (HeaderLine=0, CharSet=ANSI, Parse="), std::string::npos);
}

TEST_F(TableRef, WrittenReferencesReadBackTheSame) {
    // Fixes the month-first order, so that the WHEN column of G.TXT is guessed as a date.
    SetIDate(0);
    dir_.Write("G.TXT", "NAME;PRICE;WHEN;N\r\nAna;1.5;03/15/92;x\r\nBo;22.25;12/01/1992;y\r\n");
    dir_.Write("T.TXT", "a\tb\n\"q\"\t7\n");
    dir_.Write("F.TXT", "ID  NAME    X\r\n01  Ana     1\r\n");
    const struct {
        const char *reference;
        ConnectionFlags flags;
    } cases[] = {
        {"g.txt (delimiter=';', headerline=1) g", CF_GUESS_TYPES},
        {"g.txt (delimiter=\";\", charset=ibmpc)", CF_GUESS_TYPES},
        {"t.txt (delimiter=tab)", CF_OEM},
        {"f.txt (parse=\"[ID][  NAME  ]  [X]\", headerline=true, num(2), char(8), char(1)) f", 0},
        {"f.txt (parse=guess, parse=\"ID  NAME    X\")", CF_HEADER_LINE},
        {"f.txt x", CF_HEADER_LINE},
        {"g.txt (delimiter=';', date(\"DD.MM.YY\"), num(9,3))", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reference);
        // References to F.TXT start from a fixed-width default, the others from a comma.
        BareStatement first(c.flags, c.reference[0] == 'f' ? 0 : ',');
        Read(first, c.reference);
        std::string written = Take(WriteTableReferences(first.statement, 0));
        // Read back with other defaults, so that nothing comes from them.
        BareStatement second(c.flags & CF_HEADER_LINE ? ConnectionFlags() : CF_HEADER_LINE, ',', 3);
        // The second statement has no guessing and the opposite header default, so equal types,
        // names of options and data start can come only from the written text, which must also be
        // read to its end.
        EXPECT_EQ(Read(second, written), "");
        const TableDef &a = *first.table();
        const TableDef &b = *second.table();
        EXPECT_EQ(a.delimiter, b.delimiter);
        EXPECT_EQ(a.flags & TF_OEM, b.flags & TF_OEM);
        EXPECT_EQ(a.dataStart, b.dataStart);
        // A missing text counts as an empty one here, so only real differences fail.
        EXPECT_STREQ(a.parseString ? a.parseString : "", b.parseString ? b.parseString : "");
        EXPECT_STREQ(a.alias ? a.alias : "", b.alias ? b.alias : "");
        EXPECT_STREQ(a.path, b.path);
        // Stops the test when the counts differ, as the loop below indexes both field arrays with
        // one count.
        ASSERT_EQ(a.fieldCount, b.fieldCount);
        for (uint16_t k = 0; k < a.fieldCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(a.fields[k].type, b.fields[k].type);
            // A date's width is not part of its written form.
            if (a.fields[k].type != 'D') {
                EXPECT_EQ(a.fields[k].width, b.fields[k].width);
            }
            EXPECT_EQ(a.fields[k].decimals, b.fields[k].decimals);
            EXPECT_EQ(a.fields[k].skip, b.fields[k].skip);
            EXPECT_STREQ(a.fields[k].dateTemplate ? a.fields[k].dateTemplate : "",
                         b.fields[k].dateTemplate ? b.fields[k].dateTemplate : "");
        }
        // And written again, the same text.
        EXPECT_EQ(Take(WriteTableReferences(second.statement, 0)), written);
    }
}

TEST_F(TableRef, ListFieldNames) {
    dir_.Write("A.TXT", "ID,NAME,ID\n");
    dir_.Write("B.TXT", "x\n");
    BareStatement s(CF_HEADER_LINE);
    std::string text = "a.txt, b.txt";
    const char *cursor = text.c_str();
    ReadTableReference(s.statement, cursor);
    ++cursor;
    ReadTableReference(s.statement, cursor);
    // Tables are counted from 1 in FROM order; 0 and a number above the last table give null.
    char *names = ListFieldNames(s.statement, 1);
    ASSERT_NE(names, nullptr);
    // The names lie one after another, each with its terminator: 3 + 5 + 4 = 12 bytes. The length
    // is given to std::string because it would otherwise stop at the first terminator. One more
    // zero byte ends the list.
    EXPECT_EQ(std::string(names, 12), std::string("ID\0NAME\0ID3\0", 12));
    EXPECT_EQ(names[12], 0);
    GlobalBufferFree(names);
    names = ListFieldNames(s.statement, 2);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::string(names, 3), std::string("x\0\0", 3));
    GlobalBufferFree(names);
    EXPECT_EQ(ListFieldNames(s.statement, 0), nullptr);
    EXPECT_EQ(ListFieldNames(s.statement, 3), nullptr);
}

}  // namespace
