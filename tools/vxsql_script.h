// Cutting a script into statements: vxsql's scripts (standard input, \read,
// -f FILE) and the lines typed on the terminal go through one splitter.
//
// Text outside quotes ('...', "..." and `...`) loses its comments before
// the driver sees it: /* ... */ (across lines; it stands for one blank) and
// "--" when a blank, a tab or the line end follows it, up to the end of the
// line. So --5, a double minus in an expression, and a name such as
// DATA--1.TXT stay as they are. A ';' outside quotes and comments ends a
// statement; a line end inside quotes is part of the text.
//
//   ScriptSplitter split;
//   split.AddLine("SELECT 1 -- one", 1);   // nothing complete yet
//   split.AddLine("FROM T.TXT; SELECT", 2); // one statement, from line 1
//   while (split.Take(s)) Run(s);
//   if (split.Finish(s)) Run(s);           // "SELECT", from line 2
#pragma once

#include <deque>
#include <istream>
#include <string>

namespace vxsql {

struct ScriptStatement {
    std::string text;  // without comments and the ending ';', trimmed
    int line = 0;      // the line where its first character stands
};

class ScriptSplitter {
public:
    // Adds one line of the script (without its line end).
    void AddLine(const std::string &line, int lineNumber);
    // The next complete statement, oldest first; false when none is ready.
    bool Take(ScriptStatement &out);
    // The text left after the last ';' when it holds more than blanks (an
    // unfinished last statement); the splitter is empty afterwards. A
    // comment still open is given back as written, so that the driver
    // reports it.
    bool Finish(ScriptStatement &out);
    // True when no statement text, open quote or open comment is pending:
    // the next line may be a command.
    bool Idle() const;
    // True when statement text is pending outside quotes and comments (an
    // empty line on the terminal may end it).
    bool CanEnd() const;
    // Forgets everything pending (Ctrl-C at the prompt).
    void Clear();

private:
    void Append(char c, int lineNumber);
    void EndStatement();

    std::string pending_;
    int startLine_ = 0;
    char quote_ = 0;
    bool blockComment_ = false;
    std::string comment_;  // the text of the open /* comment, from its "/*"
    int commentLine_ = 0;
    std::deque<ScriptStatement> ready_;
};

// Reads one line of a script (without its line end; a CR before the LF is
// dropped). False at the end of the input, or when the line runs longer
// than kLongestScriptLine bytes (`tooLong` is then set and the rest of the
// input is not read).
inline constexpr size_t kLongestScriptLine = 1 << 20;
bool ReadScriptLine(std::istream &in, std::string &line, bool &tooLong);

// Leading and trailing blanks, tabs and line ends removed.
std::string Trim(const std::string &s);

}  // namespace vxsql
