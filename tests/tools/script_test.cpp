// The script splitter: comments removed outside quotes, statements cut at
// ';', the line each statement starts on, an unfinished last statement.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/vxsql_notes.h"
#include "tools/vxsql_output.h"
#include "tools/vxsql_script.h"

namespace {

using vxsql::ScriptSplitter;
using vxsql::ScriptStatement;

// The statements of `script` as "LINE:TEXT", the unfinished rest last.
std::vector<std::string> Split(const std::string &script) {
    // Feeds the splitter as a reader of a script would: one line at a time, numbered from 1,
    // taking out every finished statement before the next line goes in. The inner loop is needed
    // because one line can complete several statements. getline drops the line feeds, so those in
    // the expected texts are put back by the splitter.
    ScriptSplitter split;
    std::istringstream in(script);
    std::string line;
    int n = 0;
    std::vector<std::string> out;
    ScriptStatement s;
    while (std::getline(in, line)) {
        split.AddLine(line, ++n);
        while (split.Take(s)) out.push_back(std::to_string(s.line) + ":" + s.text);
    }
    // Finish gives nothing when only blanks or comments are left, so a script without statements
    // yields an empty list.
    if (split.Finish(s)) out.push_back(std::to_string(s.line) + ":" + s.text);
    return out;
}

TEST(ScriptSplitter, CutsStatementsAndRemovesComments) {
    const struct {
        const char *script;
        std::vector<std::string> statements;
    } cases[] = {
        {"SELECT 1; SELECT 2;", {"1:SELECT 1", "1:SELECT 2"}},
        {"SELECT 1 -- one\nFROM T;", {"1:SELECT 1 \nFROM T"}},
        {"SELECT --5 FROM T;", {"1:SELECT --5 FROM T"}},
        {"SELECT A--B FROM DATA--1.TXT;", {"1:SELECT A--B FROM DATA--1.TXT"}},
        {"SELECT 1 --\tend\n;", {"1:SELECT 1"}},
        {"SELECT 1 --", {"1:SELECT 1"}},
        {"SELECT '--' , ';' FROM T;", {"1:SELECT '--' , ';' FROM T"}},
        {"SELECT \"a;b\", `x -- y` FROM T;", {"1:SELECT \"a;b\", `x -- y` FROM T"}},
        {"SELECT 'it''s; -- ok' FROM T;", {"1:SELECT 'it''s; -- ok' FROM T"}},
        {"/* a\n; b */ SELECT 1;", {"2:SELECT 1"}},
        {"SELECT/**/1;", {"1:SELECT 1"}},
        {"SELECT '/* no */' FROM T;", {"1:SELECT '/* no */' FROM T"}},
        {"\n\n  SELECT\n 1;\n\nSELECT 2", {"3:SELECT\n 1", "6:SELECT 2"}},
        {";;  ;", {}},
        {"-- only a comment\n/* and another */", {}},
        {"SELECT 'open\nquote;", {"1:SELECT 'open\nquote;"}},
        // A comment never closed goes to the driver as written, which refuses it.
        {"SELECT 1 /* never closed; SELECT 2;", {"1:SELECT 1  /* never closed; SELECT 2;"}},
        {"SELECT 1;\n/* open\nstill", {"1:SELECT 1", "2:/* open\nstill"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Split(c.script), c.statements) << c.script;
}

// Idle means that no statement text and no open comment is pending. CanEnd asks whether the
// pending text could be closed as a statement now, so it is false when there is none.
TEST(ScriptSplitter, IdleOnlyBetweenStatements) {
    ScriptSplitter split;
    EXPECT_TRUE(split.Idle());
    split.AddLine("SELECT 1", 1);
    EXPECT_FALSE(split.Idle());
    split.Clear();
    EXPECT_TRUE(split.Idle());
    split.AddLine("/* open", 1);
    EXPECT_FALSE(split.Idle());
    split.AddLine("*/", 2);
    EXPECT_TRUE(split.Idle());
    split.AddLine("-- a comment only", 3);
    EXPECT_TRUE(split.Idle());
    EXPECT_FALSE(split.CanEnd());
    split.AddLine("SELECT 'a", 4);
    EXPECT_FALSE(split.CanEnd());  // inside a quoted text
    split.AddLine("b' /* c", 5);
    EXPECT_FALSE(split.CanEnd());  // inside a comment
    split.AddLine("*/", 6);
    EXPECT_TRUE(split.CanEnd());
}

TEST(ScriptLines, LinesEndAtLfWithoutTheirCr) {
    // A CR is dropped only directly before the LF, and a final LF adds no empty line. A line of
    // exactly kLongestScriptLine is accepted. One character more ends the reading and sets the
    // flag, so "never" is not returned.
    const struct {
        std::string input;
        std::vector<std::string> lines;
        bool tooLong;
    } cases[] = {
        {"", {}, false},
        {"a\nb", {"a", "b"}, false},
        {"a\r\n\r\nb\n", {"a", "", "b"}, false},
        {"a\rb\n", {"a\rb"}, false},
        {"ok\n" + std::string(vxsql::kLongestScriptLine, 'x') + "\n", {"ok", std::string(vxsql::kLongestScriptLine, 'x')}, false},
        {"ok\n" + std::string(vxsql::kLongestScriptLine + 1, 'x') + "\nnever", {"ok"}, true},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> lines;
        std::string line;
        bool tooLong = false;
        while (vxsql::ReadScriptLine(in, line, tooLong)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
        EXPECT_EQ(tooLong, c.tooLong) << c.input.substr(0, 20);
    }
}

TEST(Notes, TableReferencesGiveEachTablesPathAndCharacterSet) {
    // The commas and the "(" inside quotes or parentheses must not separate or nest anything;
    // otherwise the count would not be 3. The alias T after the first table is not part of its
    // path.
    const auto refs = vxsql::ParseTableReferences(
        "C:\\A\\T.TXT (HeaderLine=1, CharSet=ANSI, Delimiter=\",\", NUM(5), CHAR(3)) T, "
        "D:\\U8.TXT (HeaderLine=0, CharSet=UTF8, Delimiter=\"(\", DATE(\"MM/DD/YY\")), C:\\F.TXT (CharSet=IBMPC)");
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].path, "C:\\A\\T.TXT");
    EXPECT_EQ(refs[0].charset, "ANSI");
    EXPECT_EQ(refs[1].path, "D:\\U8.TXT");
    EXPECT_EQ(refs[1].charset, "UTF8");
    EXPECT_EQ(refs[2].charset, "IBMPC");
    EXPECT_TRUE(vxsql::ParseTableReferences("").empty());
}

TEST(Output, CutsToTheWidthWithAnEllipsis) {
    EXPECT_EQ(vxsql::CutToWidth("abcdef", 6), "abcdef");
    EXPECT_EQ(vxsql::CutToWidth("abcdef", 4), "abc\xE2\x80\xA6");
    EXPECT_EQ(vxsql::CutToWidth("pe\xC3\xB1" "aaa", 4), "pe\xC3\xB1\xE2\x80\xA6");
    EXPECT_EQ(vxsql::CutToWidth("abc", 0), "");
    // Wide characters take two columns, combining marks none.
    EXPECT_EQ(vxsql::DisplayWidth("\xE6\x9D\xB1\xE4\xBA\xAC"), 4u);             // 東京
    EXPECT_EQ(vxsql::DisplayWidth("\xF0\x9F\x98\x80x"), 3u);                     // an emoji and x
    EXPECT_EQ(vxsql::DisplayWidth("e\xCC\x81"), 1u);                              // e and a combining acute
    EXPECT_EQ(vxsql::CutToWidth("\xE6\x9D\xB1\xE4\xBA\xAC\xE5\xA4\xA7", 4), "\xE6\x9D\xB1\xE2\x80\xA6");
    // The widest columns give up space first, none below 3.
    EXPECT_EQ(vxsql::FitWidths({10, 40, 5}, 3, 0), (std::vector<size_t>{10, 40, 5}));
    EXPECT_EQ(vxsql::FitWidths({10, 40, 5}, 3, 40), (std::vector<size_t>{10, 19, 5}));
    EXPECT_EQ(vxsql::FitWidths({10, 40}, 3, 20), (std::vector<size_t>{8, 9}));
    EXPECT_EQ(vxsql::FitWidths({10, 10}, 3, 2), (std::vector<size_t>{3, 3}));
}

TEST(Output, CsvFieldsAreQuotedWhenTheyHoldASeparatorAQuoteOrALineEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"semi;colon\ttab", "semi;colon\ttab"},
        {std::string("\xE9t\xE9\x80\xFF", 5), std::string("\xE9t\xE9\x80\xFF", 5)},  // high bytes are no separators
        {std::string("nul\0,", 5), std::string("\"nul\0,\"", 7)},
    };
    for (const auto &[field, csv] : cases) {
        std::string line = "x,";
        vxsql::AppendCsvField(line, field);
        EXPECT_EQ(line, "x," + csv) << field;
    }
}

}  // namespace
