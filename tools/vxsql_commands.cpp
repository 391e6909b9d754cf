// vxsql's backslash commands: the command table and its handlers.
#include "tools/vxsql_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/text.h"
#include "tools/vxsql_dialogs.h"
#include "tools/vxsql_files.h"
#include "tools/vxsql_notes.h"
#include "tools/vxsql_output.h"
#include "tools/vxsql_script.h"

namespace vxsql {
namespace {

// A statement command given for the last query.
struct StatementOption {
    uint16_t code;
    bool hasText;
    std::string text;  // 1252
    FieldDefinition field;  // OPT_OPTION_TEXTS: a field definition
};

// Ties the list below to one query text. As soon as Remember or ApplyStatementOptions meets a
// different text, the list is emptied, so an \order for one query never reaches the next.
std::string g_optionsQuery;  // the query the options were given for
// Sent again in this order to each newly prepared statement of the query, since the options belong
// to a statement and are lost when it ends. The list is global and not part of Shell.
std::vector<StatementOption> g_options;

// The format may hold one %s, filled by what; without it the extra argument is ignored. The line
// end is added here, and the Failed result lets a handler print and return in one statement.
CommandResult Fail(const char *format, const std::string &what = "") {
    std::fprintf(stderr, format, what.c_str());
    std::fputc('\n', stderr);
    return CommandResult::Failed;
}

// "on"/"off" and their friends; -1 for anything else.
int OnOff(const std::string &v) {
    // The comparison is exact, so "ON" or "Yes" is not recognized and gives -1, which the callers
    // turn into a usage message.
    if (v == "on" || v == "1" || v == "t" || v == "true" || v == "yes") return 1;
    if (v == "off" || v == "0" || v == "f" || v == "false" || v == "no") return 0;
    return -1;
}

const char *OnOffText(bool v) { return v ? "on" : "off"; }

// Field names come from the tables' files, and host file names may hold
// anything: a terminal shows their control characters.
std::string ForStandardOutput(const std::string &text) {
    return ::isatty(STDOUT_FILENO) ? VisibleControls(text) : text;
}

// The last query prepared with the parameters and statement options; null
// after printing why not.
Statement *PrepareLast(Shell &shell) {
    if (shell.lastQuery.empty()) {
        std::fprintf(stderr, "vxsql: no query yet\n");
        return nullptr;
    }
    const std::string text = DriverText(shell, shell.lastQuery);
    Statement *s = nullptr;
    if (shell.session.api().DBPREPARE(shell.session.connection(), text.c_str(), 0, &s) != 0) {
        PrintDriverErrors(shell, nullptr, shell.lastQuery);
        return nullptr;
    }
    const vxhost::DriverApi &api = shell.session.api();
    if (!SetParameters(shell, s, shell.lastQuery)) {
        api.DBENDSTMT(s, 0);
        return nullptr;
    }
    if (!ApplyStatementOptions(shell.session, s, shell.lastQuery)) {
        api.DBENDSTMT(s, 0);
        return nullptr;
    }
    return s;
}

// Ends the statement when the scope is left, so each early return in a handler is covered. It
// holds the driver interface by reference and must not outlive the session.
struct StatementEnd {
    const vxhost::DriverApi &api;
    Statement *s;
    ~StatementEnd() {
        if (s) api.DBENDSTMT(s, 0);
    }
};

CommandResult ShowTextResult(Shell &shell, Statement *s, uint16_t code, uint16_t number) {
    const vxhost::Session &session = shell.session;
    DBTEXTRESULT block{number, nullptr};
    if (session.api().DBSETOPTION(session.connection(), s, code, reinterpret_cast<uintptr_t>(&block)) != 0) {
        PrintDriverErrors(shell, s, shell.lastQuery);
        return CommandResult::Failed;
    }
    if (!block.result) {
        std::printf("(none)\n");
        return CommandResult::Done;
    }
    if (code == OPT_FIELD_NAMES) {
        for (const char *p = block.result; *p; p += std::strlen(p) + 1)
            std::printf("%s\n", ForStandardOutput(vxhost::AnsiToUtf8(p)).c_str());
    } else {
        std::printf("%s\n", ForStandardOutput(vxhost::AnsiToUtf8(block.result)).c_str());
    }
    session.api().VxFreeText(block.result);
    return CommandResult::Done;
}

// Remembers a statement command for the last query and runs it again.
CommandResult Remember(Shell &shell, uint16_t code, bool hasText, std::string text) {
    if (shell.lastQuery.empty()) return Fail("vxsql: no query yet");
    if (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
    if (g_optionsQuery != shell.lastQuery) {
        g_optionsQuery = shell.lastQuery;
        g_options.clear();
    }
    g_options.push_back({code, hasText && !text.empty(), vxhost::Utf8ToAnsi(text), {}});
    return RunStatement(shell, shell.lastQuery) == 0 ? CommandResult::Done : CommandResult::Failed;
}

// ---- the handlers -------------------------------------------------------------------

CommandResult Help(Shell &, const std::string &);

CommandResult Quit(Shell &, const std::string &) { return CommandResult::Quit; }

CommandResult SetMode(Shell &shell, const std::string &a) {
    // count is missing here because only the --count option selects it. An unknown word leaves the
    // current mode as it was.
    static const struct {
        const char *name;
        Mode mode;
    } kModes[] = {{"table", Mode::Table}, {"csv", Mode::Csv}, {"json", Mode::Json}, {"line", Mode::Line}};
    for (const auto &m : kModes)
        if (a == m.name) {
            shell.mode = m.mode;
            return CommandResult::Done;
        }
    return Fail("vxsql: \\mode table|csv|json|line");
}

CommandResult SetHeaders(Shell &shell, const std::string &a) {
    const int v = OnOff(a);
    if (v < 0) return Fail("vxsql: \\headers on|off");
    shell.headers = v == 1;
    return CommandResult::Done;
}

CommandResult SetNullValue(Shell &shell, const std::string &a) {
    shell.nullText = a;
    return CommandResult::Done;
}

CommandResult SetOutput(Shell &shell, const std::string &a) {
    // The old file is closed and stdout put back before the new one is opened. If the open fails,
    // rows go to stdout and not to a closed stream. Naming the same file again empties it, since
    // it is opened with "w".
    if (shell.out != stdout) std::fclose(shell.out);
    shell.out = stdout;
    shell.outName.clear();
    if (a.empty()) return CommandResult::Done;
    std::FILE *f = std::fopen(a.c_str(), "w");
    if (!f) return Fail(("vxsql: cannot write %s: " + std::string(std::strerror(errno))).c_str(), a);
    shell.out = f;
    shell.outName = a;
    return CommandResult::Done;
}

CommandResult ReadScript(Shell &shell, const std::string &a) {
    if (a.empty()) return Fail("vxsql: \\read FILE");
    return RunScriptFile(shell, a) == 0 ? CommandResult::Done : CommandResult::Failed;
}

CommandResult SetTimer(Shell &shell, const std::string &a) {
    const int v = OnOff(a);
    if (v < 0) return Fail("vxsql: \\timer on|off");
    shell.timer = v == 1;
    return CommandResult::Done;
}

CommandResult SetLimit(Shell &shell, const std::string &a) {
    if (a == "off" || a == "none") {
        shell.limit = 0;
        return CommandResult::Done;
    }
    // Eighteen digits at most, so strtoull cannot overflow. Signs and blanks inside are refused,
    // and the old limit then stays.
    if (a.empty() || a.size() > 18 || a.find_first_not_of("0123456789") != std::string::npos)
        return Fail("vxsql: \\limit N (0 or off: every row)");
    shell.limit = std::strtoull(a.c_str(), nullptr, 10);
    return CommandResult::Done;
}

CommandResult ListFiles(Shell &shell, const std::string &a) {
    std::string dir = a.empty() ? "." : a;
    // A DOS name of a folder is followed as the driver follows it.
    if (a.find('\\') != std::string::npos || (a.size() >= 2 && a[1] == ':')) {
        dir = HostPathOfDosName(a);
        if (dir.empty()) return Fail("vxsql: no such folder: %s", a);
    }
    const std::vector<DosEntry> entries = ListDosEntries(dir);
    if (entries.empty()) {
        std::printf("(no files)\n");
        return CommandResult::Done;
    }
    // Each file by the name a query accepts; under Today a long name is
    // that name, and its DOS name follows.
    const bool today = UnderToday(shell);
    for (const DosEntry &e : entries) {
        const std::string size = e.directory ? "<DIR>" : std::to_string(e.size);
        const std::string name = QueryName(e, today);
        if (name != e.dosName) {
            std::printf("%-12s %12s  %s\n", ForStandardOutput(name).c_str(), size.c_str(), e.dosName.c_str());
            continue;
        }
        const bool alias = vxhost::AnsiToUtf8(vxhost::Utf8ToAnsi(e.hostName)) != e.hostName ||
                           e.dosName.size() != e.hostName.size() ||
                           strcasecmp(e.dosName.c_str(), e.hostName.c_str()) != 0;
        std::printf("%-12s %12s%s%s\n", e.dosName.c_str(), size.c_str(), alias ? "  " : "",
                    alias ? ForStandardOutput(e.hostName).c_str() : "");
    }
    return CommandResult::Done;
}

const char *TypeName(int16_t type) {
    switch (type) {
    case HOST_CHARS: return "CHAR";
    case HOST_PACKED: return "NUM";
    case HOST_DOUBLE: return "FLOAT";
    case HOST_LOGICAL_A: return "LOGICAL";
    case HOST_DATE_A: return "DATE";
    default: return "?";
    }
}

CommandResult DescribeFile(Shell &shell, const std::string &a) {
    if (a.empty()) return Fail("vxsql: \\describe FILE [(OPTIONS)]");
    const vxhost::DriverApi &api = shell.session.api();
    const std::string query = "SELECT * FROM " + a;
    const std::string text = vxhost::Utf8ToAnsi(query);
    Statement *s = nullptr;
    if (api.DBPREPARE(shell.session.connection(), text.c_str(), 0, &s) != 0) {
        PrintDriverErrors(shell, nullptr, query);
        return CommandResult::Failed;
    }
    StatementEnd end{api, s};
    const int16_t count = api.DBNUMCOLS(s);
    std::printf("%-20s %-8s %s\n", "FIELD", "TYPE", "WIDTH");
    for (uint16_t col = 1; count > 0 && col <= static_cast<uint16_t>(count); ++col) {
        char name[256] = {};
        int16_t nameLength = static_cast<int16_t>(sizeof name);
        int16_t typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        if (api.DBDESCRIBECOL(s, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable) != 0) break;
        std::string width = std::to_string(sizeA);
        if (typeA == HOST_PACKED) {
            width = std::to_string(sizeA & 0xFFFF);
            if (sizeA >> 16) width += "," + std::to_string(sizeA >> 16);
        } else if (typeA == HOST_DATE_A || typeA == HOST_LOGICAL_A || typeA == HOST_DOUBLE) {
            width = "";
        }
        const std::string shown = vxhost::AnsiToUtf8(std::string(name, static_cast<size_t>(std::max<int16_t>(nameLength, 0))));
        std::printf("%-20s %-8s %s\n", ForStandardOutput(shown).c_str(),
                    TypeName(typeA), width.c_str());
    }
    DBTEXTRESULT block{1, nullptr};
    if (api.DBSETOPTION(shell.session.connection(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)) == 0 &&
        block.result) {
        std::printf("read as: %s\n", ForStandardOutput(vxhost::AnsiToUtf8(block.result)).c_str());
        api.VxFreeText(block.result);
    } else {
        shell.session.Errors(s);
    }
    std::printf("connection: %s\n", TableSettingsText(shell.table).c_str());
    return CommandResult::Done;
}

// \set KEY=VALUE...: every option not named keeps what earlier \sets chose.
CommandResult SetTableOptions(Shell &shell, const std::string &a) {
    TableSettings wanted = shell.table;
    std::string delimiterText;
    bool storeDefault = false;
    std::istringstream words(a);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "default") {
            storeDefault = true;
        } else if (key == "charset") {
            if (value != "ansi" && value != "ibmpc" && value != "utf8") return Fail("vxsql: charset=ansi|ibmpc|utf8");
            // Under Classic CHARSET=UTF8 is IBM PC text: no setting reads UTF-8 there.
            if (value == "utf8" && !UnderToday(shell))
                return Fail("vxsql: charset=utf8 needs the Today conventions (vxsql without --classic); the Classic "
                            "conventions read no UTF-8 text");
            if (value == "utf8" && !wanted.utf8Default)
                return Fail("vxsql: charset=utf8 needs CharSet=UTF8 in VXX.INI; a table takes it with CHARSET=UTF8");
            wanted.charset = value == "ibmpc" ? Charset::IbmPc : value == "utf8" ? Charset::Utf8 : Charset::Ansi;
        } else if (key == "format") {
            if (value != "delimited" && value != "fixed") return Fail("vxsql: format=delimited|fixed");
            wanted.delimiter = value == "fixed" ? 0 : wanted.delimiter ? wanted.delimiter : ',';
            if (value == "fixed") delimiterText.clear();
        } else if (key == "delimiter") {
            if (value.empty()) return Fail("vxsql: delimiter=C or delimiter=tab");
            delimiterText = vxhost::Utf8ToAnsi(value == "tab" ? "TAB" : value);
            wanted.delimiter = delimiterText == "TAB" ? '\t' : static_cast<unsigned char>(delimiterText[0]);
        } else if (key == "header") {
            const int v = OnOff(value);
            if (v < 0) return Fail("vxsql: header=on|off");
            wanted.header = v == 1;
        } else if (key == "scan") {
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
                return Fail("vxsql: scan=N (records sized; 0 sizes every record)");
            wanted.scan = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key == "guess") {
            const int v = OnOff(value);
            if (v < 0) return Fail("vxsql: guess=on|off");
            wanted.guess = v == 1;
        } else {
            return Fail("vxsql: unknown option %s (charset, format, delimiter, header, scan, guess, default)", key);
        }
    }
    const bool ok = SendTableSettings(shell, wanted, delimiterText, storeDefault);
    std::printf("%s\n", TableSettingsText(shell.table).c_str());
    return ok ? CommandResult::Done : CommandResult::Failed;
}

CommandResult ShowOptions(Shell &shell, const std::string &) {
    std::printf("%s\n", TableSettingsText(shell.table).c_str());
    // Indexed by the numeric value of Mode, so the order must match that enum; a new mode needs
    // its name here as well.
    static const char *const kModes[] = {"table", "csv", "json", "line", "count"};
    std::printf("mode=%s headers=%s nullvalue=\"%s\" output=%s timer=%s limit=%s\n",
                kModes[static_cast<int>(shell.mode)], OnOffText(shell.headers), shell.nullText.c_str(),
                shell.outName.empty() ? "stdout" : shell.outName.c_str(), OnOffText(shell.timer),
                shell.limit ? std::to_string(shell.limit).c_str() : "none");
    return CommandResult::Done;
}

CommandResult ResetOptions(Shell &shell, const std::string &) {
    shell.session.api().DBSETOPTION(shell.session.connection(), nullptr, OPT_RESET_DEFAULTS, 0);
    ReadTableSettings(shell);
    std::printf("%s\n", TableSettingsText(shell.table).c_str());
    return CommandResult::Done;
}

CommandResult DeleteFile(Shell &shell, const std::string &a) {
    std::string name = a;
    bool asked = false;
    if (name.rfind("--yes ", 0) == 0) {
        name = Trim(name.substr(6));
        asked = true;
    }
    if (name.empty()) return Fail("vxsql: \\delete [--yes] FILE");
    if (!asked) {
        if (!shell.confirm) return Fail("vxsql: \\delete asks first; in a script write \\delete --yes %s", name);
        if (!shell.confirm("delete " + name + "? [y/N] ")) {
            std::printf("not deleted\n");
            return CommandResult::Done;
        }
    }
    const std::string file = vxhost::Utf8ToAnsi(name);
    const vxhost::Session &session = shell.session;
    if (session.api().DBSETOPTION(session.connection(), nullptr, OPT_DELETE_FILE, reinterpret_cast<uintptr_t>(file.c_str())) != 0) {
        PrintDriverErrors(shell, nullptr, "");
        return CommandResult::Failed;
    }
    std::printf("deleted %s\n", name.c_str());
    return CommandResult::Done;
}

CommandResult SetParam(Shell &shell, const std::string &a) {
    std::istringstream args(a);
    std::string number, value;
    if (!(args >> number)) {
        for (size_t i = 0; i < shell.params.size(); ++i) std::printf("?%zu = %s\n", i + 1, shell.params[i].c_str());
        if (shell.params.empty()) std::printf("(no parameters)\n");
        return CommandResult::Done;
    }
    // Takes the rest of the line, so a value may contain blanks: "\param 2 New York" stores "New
    // York". With no value, the parameter becomes an empty string.
    std::getline(args, value);
    value = Trim(value);
    // Anything but one to five digits gives 0, which the range check refuses together with numbers
    // above 65535, such as 70000.
    const long n = number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 5
                       ? std::strtol(number.c_str(), nullptr, 10)
                       : 0;
    if (n < 1 || n > 65535) return Fail("vxsql: \\param N VALUE, N from 1");
    // Skipped positions are filled with empty strings: \param 3 x on an empty list gives "", ""
    // and "x". A lower number overwrites its place and never shortens the list.
    if (shell.params.size() < static_cast<size_t>(n)) shell.params.resize(static_cast<size_t>(n));
    shell.params[static_cast<size_t>(n - 1)] = value;
    return CommandResult::Done;
}

CommandResult NoParams(Shell &shell, const std::string &) {
    shell.params.clear();
    return CommandResult::Done;
}

CommandResult Order(Shell &shell, const std::string &a) { return Remember(shell, OPT_ORDER_BY, true, a); }
CommandResult Where(Shell &shell, const std::string &a) { return Remember(shell, OPT_SET_CONDITION, true, a); }
CommandResult And(Shell &shell, const std::string &a) {
    if (a.empty()) return Fail("vxsql: \\and COND");
    return Remember(shell, OPT_ADD_CONDITION, true, a);
}
CommandResult Distinct(Shell &shell, const std::string &) { return Remember(shell, OPT_TOGGLE_DISTINCT, false, ""); }

CommandResult Plain(Shell &shell, const std::string &) {
    // Emptying the list is enough to get the query back as written, since lastQuery itself is
    // never changed by these commands.
    g_options.clear();
    if (shell.lastQuery.empty()) return CommandResult::Done;
    return RunStatement(shell, shell.lastQuery) == 0 ? CommandResult::Done : CommandResult::Failed;
}

CommandResult References(Shell &shell, const std::string &) {
    Statement *s = PrepareLast(shell);
    if (!s) return CommandResult::Failed;
    StatementEnd end{shell.session.api(), s};
    return ShowTextResult(shell, s, OPT_TABLE_REFERENCES, 1);
}

CommandResult Fields(Shell &shell, const std::string &a) {
    Statement *s = PrepareLast(shell);
    if (!s) return CommandResult::Failed;
    StatementEnd end{shell.session.api(), s};
    const int n = a.empty() ? 1 : std::atoi(a.c_str());
    return ShowTextResult(shell, s, OPT_FIELD_NAMES, static_cast<uint16_t>(n < 1 || n > 65535 ? 0 : n));
}

CommandResult Truncated(Shell &shell, const std::string &) {
    Statement *s = PrepareLast(shell);
    if (!s) return CommandResult::Failed;
    StatementEnd end{shell.session.api(), s};
    const vxhost::DriverApi &api = shell.session.api();
    int32_t fetched = 0;
    int16_t rc;
    while ((rc = api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched)) == RC_OK) {
    }
    if (rc != RC_NO_ROW) {
        PrintDriverErrors(shell, s, shell.lastQuery);
        return CommandResult::Failed;
    }
    if (api.DBSETOPTION(shell.session.connection(), s, OPT_TRUNCATED, 0) == 0) {
        std::printf("no field was truncated\n");
        return CommandResult::Done;
    }
    PrintDriverErrors(shell, s, shell.lastQuery);
    return CommandResult::Done;
}

// The setup dialogs (tools/vxsql_dialogs.h); after OK the last query runs again.
CommandResult Dialog(Shell &shell, const std::string &a) {
    DialogOutcome outcome;
    const CommandResult r = RunDialogCommand(
        shell.session, a, [&] { return PrepareLast(shell); },
        [&](Statement *s) { PrintDriverErrors(shell, s, shell.lastQuery); }, outcome);
    if (r != CommandResult::Rerun) return r;
    // The options are the last query's (PrepareLast gave them to the
    // dialog's statement): the definition joins them.
    if (outcome.field) g_options.push_back({OPT_OPTION_TEXTS, false, "", *outcome.field});
    if (!outcome.query.empty()) shell.lastQuery = outcome.query;
    if (shell.lastQuery.empty()) {
        if (Statement *s = TakeDialogStatement()) shell.session.api().DBENDSTMT(s, 0);
        return CommandResult::Done;
    }
    return RunStatement(shell, shell.lastQuery) == 0 ? CommandResult::Done : CommandResult::Failed;
}

// ---- the table ---------------------------------------------------------------------------

const std::vector<Command> kCommands = {
    {"help", "", "this list (also \\h, \\?, .help and help)", Help},
    {"q", "", "leave, even in the middle of a statement (also quit, exit)", Quit},
    {"mode", "table|csv|json|line", "how rows are shown (line: one value a line)", SetMode},
    {"headers", "on|off", "column names above the rows", SetHeaders},
    {"nullvalue", "TEXT", "the text shown for NULL", SetNullValue},
    {"output", "[FILE]", "rows go to FILE; without one, to the terminal again", SetOutput},
    {"read", "FILE", "run the statements and commands of FILE", ReadScript},
    {"timer", "on|off", "show how long each statement took", SetTimer},
    {"limit", "N", "stop after N rows (0: every row)", SetLimit},
    {"ls", "[DIR]", "files with the DOS names to write in a query, and sizes", ListFiles},
    {"describe", "FILE [(OPTIONS)]", "the fields, types and widths the driver sees", DescribeFile},
    {"set", "KEY=VALUE...", "table options: charset=ansi|ibmpc|utf8 format=delimited|fixed delimiter=C|tab\n"
                            "header=on|off scan=N guess=on|off; default stores them in the profile",
     SetTableOptions},
    {"options", "", "every setting: table options and how rows are shown", ShowOptions},
    {"reset", "", "the table options of the profile again", ResetOptions},
    {"delete", "[--yes] FILE", "delete a file (a DOS name), after asking", DeleteFile},
    {"param", "[N VALUE]", "the value of the N-th ? parameter; alone: list them", SetParam},
    {"noparams", "", "forget the parameter values", NoParams},
    {"order", "[LIST]", "sort the last query by LIST (none: as written)", Order},
    {"where", "[COND]", "replace the last query's condition", Where},
    {"and", "COND", "narrow the last query's condition", And},
    {"distinct", "", "toggle DISTINCT on the last query", Distinct},
    {"plain", "", "the last query as written again", Plain},
    {"refs", "", "the last query's table references as text", References},
    {"fields", "[N]", "the field names of its N-th table", Fields},
    {"truncated", "", "the fields whose values were cut short", Truncated},
    {"dialog", "open|save|parse [N]|field N [M..]", "the setup dialogs, then the query again", Dialog},
};

// The dot commands: other names of backslash commands, for the users who
// type them with a period.
struct DotCommand {
    const char *name;     // without the period
    const char *command;  // the backslash command it runs
};
constexpr DotCommand kDotCommands[] = {
    {"tables", "ls"},     {"schema", "describe"}, {"mode", "mode"}, {"headers", "headers"},
    {"read", "read"},     {"output", "output"},   {"timer", "timer"}, {"help", "help"},
    {"quit", "q"},        {"exit", "q"},
};

CommandResult Help(Shell &, const std::string &) {
    std::printf("Statements end with ';' (or an empty line on the terminal). Commands:\n");
    PrintCommandList(stdout);
    std::printf("Comments: /* ... */ and -- to the line end. Escape or Ctrl-C stops a running query.\n");
    return CommandResult::Done;
}

}  // namespace

const std::vector<Command> &Commands() { return kCommands; }

void PrintCommandList(std::FILE *to) {
    auto head = [](const Command &c) { return "\\" + std::string(c.name) + (*c.arguments ? " " : "") + c.arguments; };
    size_t width = 0;
    for (const Command &c : kCommands) width = std::max(width, head(c).size());
    for (const Command &c : kCommands) {
        std::string summary = c.summary;
        // A summary of several lines continues under its first line.
        for (size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at + 1)) {
            const size_t next = summary.find_first_not_of(' ', at + 1);
            summary.replace(at + 1, next - at - 1, std::string(width + 4, ' '));
        }
        std::fprintf(to, "  %-*s  %s\n", static_cast<int>(width), head(c).c_str(), summary.c_str());
    }
    std::fprintf(to, "Dot commands, other names of the commands above:\n");
    std::string line;
    for (const DotCommand &d : kDotCommands) {
        const std::string item = "." + std::string(d.name) + " (\\" + d.command + ")";
        if (!line.empty() && line.size() + item.size() + 2 > 76) {
            std::fprintf(to, "  %s,\n", line.c_str());
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + item;
    }
    std::fprintf(to, "  %s\n", line.c_str());
}

std::string TableSettingsText(const TableSettings &t) {
    // The stored delimiter is a 1252 byte, so it is converted to UTF-8 for display below; 0 and
    // the tab character get words, as neither could be seen.
    const std::string delimiter = t.delimiter == 0 ? "fixed width" : t.delimiter == '\t' ? "TAB"
                                                                   : std::string(1, static_cast<char>(t.delimiter));
    const char *charset = t.charset == Charset::IbmPc ? "ibmpc" : t.charset == Charset::Utf8 ? "utf8" : "ansi";
    return std::string("charset=") + charset + " header=" + OnOffText(t.header) +
           " delimiter=" + vxhost::AnsiToUtf8(delimiter) + " scan=" + std::to_string(t.scan) +
           " guess=" + OnOffText(t.guess);
}

void AddParameterOption(std::vector<std::string> &params, const std::string &arg) {
    const size_t eq = arg.find('=');
    // Counts as numbered only if one to five digits stand before the first "=". "1=42" sets
    // parameter 1 to "42", while "A=B" and "=5" are plain values.
    const bool numbered = eq != std::string::npos && eq > 0 && eq <= 5 && arg.find_first_not_of("0123456789") == eq;
    const long n = numbered ? std::strtol(arg.c_str(), nullptr, 10) : 0;
    // A number out of range makes the whole text a value: "0=5" is added as "0=5". Plain values go
    // behind the highest position so far, so "3=c" followed by "d" makes "d" parameter 4.
    if (n < 1 || n > 65535) {
        params.push_back(arg);
        return;
    }
    if (params.size() < static_cast<size_t>(n)) params.resize(static_cast<size_t>(n));
    params[static_cast<size_t>(n - 1)] = arg.substr(eq + 1);
}

bool ApplyStatementOptions(const vxhost::Session &session, Statement *s, const std::string &query) {
    if (query != g_optionsQuery) {
        g_optionsQuery = query;
        g_options.clear();
    }
    for (size_t i = 0; i < g_options.size(); ++i) {
        const StatementOption &o = g_options[i];
        uintptr_t value = o.hasText ? reinterpret_cast<uintptr_t>(o.text.c_str()) : 0;
        // A field definition goes in an option-text block, with copies of
        // its texts (the driver may write into the first).
        std::vector<std::string> texts = o.field.texts;
        char *pointers[7] = {};
        for (size_t k = 0; k < texts.size() && k < 7; ++k) pointers[k] = texts[k].data();
        DBOPTIONTEXTS block{pointers, OPTION_KIND_FIELD, 0, o.field.columns.data()};
        if (o.code == OPT_OPTION_TEXTS) value = reinterpret_cast<uintptr_t>(&block);
        if (session.api().DBSETOPTION(session.connection(), s, o.code, value) != 0) {
            for (const auto &e : session.Errors(s))
                std::fprintf(stderr, "%d: %s\n", e.code, vxhost::AnsiToUtf8(e.text).c_str());
            g_options.resize(i);  // a refused command is not given again
            return false;
        }
    }
    return true;
}

CommandResult RunCommand(Shell &shell, const std::string &line) {
    std::string trimmed = Trim(line);
    if (trimmed == "help") trimmed = "\\help";
    // No statement begins with a period: such a line is a dot command, the
    // other name of a backslash command.
    if (!trimmed.empty() && trimmed[0] == '.') {
        const size_t end = trimmed.find_first_of(" \t");
        const std::string name = trimmed.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        const DotCommand *dot = nullptr;
        for (const DotCommand &d : kDotCommands)
            if (name == d.name) dot = &d;
        if (!dot)
            return Fail("vxsql: unknown command .%s (\\help lists the commands and the dot commands vxsql knows)",
                        name);
        trimmed = std::string("\\") + dot->command + (end == std::string::npos ? "" : trimmed.substr(end));
    }
    if (trimmed.empty() || trimmed[0] != '\\') return CommandResult::NotCommand;
    std::istringstream words(trimmed.substr(1));
    std::string name;
    words >> name;
    std::string rest;
    std::getline(words, rest);
    rest = Trim(rest);
    if (name == "h" || name == "?") name = "help";
    if (name == "quit") name = "q";
    for (const Command &c : kCommands)
        if (name == c.name) return c.run(shell, rest);
    return Fail("vxsql: unknown command \\%s (\\help lists them)", name);
}

}  // namespace vxsql
