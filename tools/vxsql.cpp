// vxsql: the command-line host of the text-file driver, a shell for SQL
// over text files.
//
//   vxsql [OPTIONS] "SELECT ..."   run one query and print its rows
//   vxsql [OPTIONS] -f FILE        run the statements and commands of FILE
//   vxsql [OPTIONS] < script.sql   the same from standard input (also "-")
//   vxsql [OPTIONS]                on a terminal: an interactive session
//                                  with line editing, history and completion
//   vxsql [OPTIONS] --info         what the driver says of itself
//
// Results print as an aligned table in UTF-8 (or CSV, JSON, one value a
// line, or the row count), followed by the number of rows. Driver errors
// print as "<id>: <text>" on standard error with an English hint where one
// helps; a failed statement gives exit status 1, a usage error 2, values
// lost and warned about (tools/vxsql_losses.h) 3, a stop by a signal 128 +
// the signal. tools/vxsql_commands.h lists the backslash
// commands, tools/vxsql_terminal.h the terminal's keys and signals.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text.h"
#include "platform/profile.h"
#include "tools/vxsql_commands.h"
#include "tools/vxsql_files.h"
#include "tools/vxsql_losses.h"
#include "tools/vxsql_script.h"
#include "tools/vxsql_shell.h"
#include "tools/vxsql_terminal.h"

namespace {

constexpr const char *kVersion = "vxsql 1.1";

struct Options {
    bool info = false;
    bool header = false;
    bool guess = false;
    bool quiet = false;
    bool classic = false;  // the Classic conventions over the profile's
    // Counts the output options given, not the distinct ones. Since mode keeps just the last
    // choice, main needs this count to refuse "--csv --json"; "--csv --csv" also counts two and is
    // refused.
    int modes = 0;
    vxsql::Mode mode = vxsql::Mode::Table;
    // Kept apart from query because an empty argument is a query too: vxsql "" sets this flag and
    // does not read standard input, while plain vxsql leaves it false and does.
    bool haveQuery = false;
    std::string query;
    std::string script;
    std::string driver;
    std::string profile;
    // 0, the default, stands for no limit, the same as \limit 0 inside a session.
    uint64_t limit = 0;
    std::vector<std::string> params;  // values of the ? parameters, in order (UTF-8)
};

// The stream is a parameter because the same text serves both an asked-for help, which goes to
// standard output, and UsageError, which must keep standard output free for rows.
void Usage(FILE *to) {
    std::fputs(
        "usage: vxsql [OPTIONS] \"SELECT ...\"     run one query\n"
        "       vxsql [OPTIONS] -f FILE          run a script\n"
        "       vxsql [OPTIONS] < script.sql     run a script from standard input\n"
        "       vxsql [OPTIONS]                  interactive on a terminal\n"
        "       vxsql [OPTIONS] --info           what the driver says of itself\n"
        "vxsql --help lists every option and command.\n",
        to);
}

void Help() {
    Usage(stdout);
    std::fputs(
        "\nOptions:\n"
        "  -f, --file FILE     run the statements and commands of FILE\n"
        "  --csv, --json       rows as CSV or as a JSON array\n"
        "  --line              one value a line\n"
        "  --count             only the number of rows\n"
        "  --limit N           stop after N rows\n"
        "  -H, --header        tables have a header line (this run only; the profile is not changed)\n"
        "  -g, --guess         guess field types (this run only)\n"
        "  -q, --quiet         no warnings about what the driver did silently\n"
        "  --classic           the Classic conventions (default: Today, unless VXX.INI says\n"
        "                      Conventions=Classic)\n"
        "  --param VALUE       the value of the next ? parameter (N=VALUE: of parameter N)\n"
        "  --profile DIR       where VXX.INI and WIN.INI live\n"
        "  --driver PATH       the driver module to load (default: the one built with vxsql, or $VXSQL_DRIVER)\n"
        "  --info              the driver's information answers and types\n"
        "  -h, --help          this text;  --version  the version\n"
        "\nScripts: statements end with ';', comments /* ... */ and -- (a blank or the line end after it)\n"
        "are removed; an unfinished last statement runs; the first error stops the script (status 1).\n"
        "\nCommands (in scripts and on the terminal):\n",
        stdout);
    vxsql::PrintCommandList(stdout);
    std::fputs(
        "\nExamples:\n"
        "  vxsql -H -g \"SELECT NOMBRE FROM CLIENTES.TXT WHERE ID > 10\"\n"
        "  vxsql --csv \"SELECT * FROM C:\\DATA\\PEDIDOS.TXT (HEADERLINE=1, NUM(5))\" > pedidos.csv\n"
        "  vxsql --param 1=42 \"SELECT * FROM T.TXT WHERE ID = ?\"\n"
        "  vxsql -f report.sql\n"
        "  echo '\\ls' | vxsql\n",
        stdout);
}

// ---- the terminal --------------------------------------------------------------------

const char *const kWords[] = {
    // statements and clauses
    "SELECT", "DISTINCT", "ALL", "FROM", "WHERE", "GROUP", "BY", "HAVING", "ORDER", "ASC", "DESC", "UNION",
    "AND", "OR", "NOT", "NULL", "IS", "IN", "LIKE", "BETWEEN", "EXISTS", "ANY", "SOME",
    // table options
    "CHARSET", "ANSI", "IBMPC", "DELIMITER", "HEADERLINE", "PARSE", "GUESS", "CHAR", "NUM", "NUMBER", "DATE",
    // functions
    "COUNT", "SUM", "AVG", "MIN", "MAX", "UPPER", "LOWER", "LTRIM", "TRIM", "RTRIM", "SUBSTR", "SPACE", "LEFT",
    "RIGHT", "LEN", "MONTH", "DAY", "YEAR", "DTOC", "CTOD", "DTOS", "STR", "VAL", "IIF",
};

// The cast to unsigned char matters: where char is signed, the bytes of a non-ASCII UTF-8
// character are negative, and toupper is undefined for such values. Lower does the same.
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether a field name (UTF-8) must be written in back quotes: the lexer
// upper-cases a plain name and ends it at the first character that is not
// a letter, a digit or '_' (or '#', '$').
bool NeedsBackQuotes(const std::string &name) {
    const std::string ansi = vxhost::Utf8ToAnsi(name);
    auto letter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    };
    auto lowerCase = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c != 0xF7); };
    if (ansi.empty() || !(letter(ansi[0]) || ansi[0] == '_')) return true;
    for (const char ch : ansi) {
        const auto c = static_cast<unsigned char>(ch);
        if (lowerCase(c) || !(letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '#' || c == '$')) return true;
    }
    return false;
}

std::string BackQuoted(const std::string &name) {
    std::string quoted = "`";
    for (const char c : name) quoted += c == '`' ? std::string("``") : std::string(1, c);
    return quoted + "`";
}

// Candidates for the word before the cursor, each to replace the word:
// keywords, functions, the field names of the last query's tables (in back
// quotes where a name needs them) and DOS file names, in the case the word
// is typed in (under Today long file names as the host writes them, quoted
// where they need it).
std::vector<std::string> Complete(const vxsql::Shell &shell, const std::string &word) {
    const bool lower = word != Upper(word) && word == Lower(word);
    std::vector<std::string> found;
    auto offer = [&](const std::string &candidate, bool keepCase) {
        if (Upper(candidate).rfind(Upper(word), 0) != 0) return;
        found.push_back(keepCase ? candidate : lower ? Lower(candidate) : Upper(candidate));
    };
    const size_t slash = word.rfind('\\');
    const bool backQuoted = !word.empty() && word[0] == '`';
    if (backQuoted) {
        // A name begun in back quotes goes on as a field name, or (below,
        // under Today) as a long file name.
        const std::string typed = Upper(word.substr(1));
        for (const std::string &f : shell.lastFields)
            if (Upper(f).rfind(typed, 0) == 0) found.push_back(BackQuoted(f));
    } else if (slash == std::string::npos && !word.empty()) {
        for (const char *w : kWords) offer(w, false);
        for (const std::string &f : shell.lastFields) {
            if (!NeedsBackQuotes(f)) offer(f, true);
            else if (Upper(f).rfind(Upper(word), 0) == 0) found.push_back(BackQuoted(f));
        }
    }
    std::string dirPart = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    std::string hostDir = ".";
    if (!dirPart.empty()) {
        hostDir = vxsql::HostPathOfDosName(dirPart.size() > 3 ? dirPart.substr(0, dirPart.size() - 1) : dirPart);
        if (hostDir.empty()) return found;
    }
    // Under Today the current directory's files with long names are offered
    // by those names, as written on the host.
    const bool today = dirPart.empty() && vxsql::UnderToday(shell);
    for (const vxsql::DosEntry &e : vxsql::ListDosEntries(hostDir)) {
        const std::string queryName = vxsql::QueryName(e, today);
        if (!e.directory && queryName != e.dosName) {
            const bool quoted = queryName[0] == '`' || queryName[0] == '"';
            const std::string typed = quoted ? word.substr(word.empty() || word[0] != queryName[0] ? 0 : 1) : word;
            const std::string bare = quoted ? queryName.substr(1, queryName.size() - 2) : queryName;
            if (Upper(bare).rfind(Upper(typed), 0) == 0) found.push_back(queryName);
            continue;
        }
        const std::string name = dirPart + (lower ? Lower(e.dosName) : e.dosName) + (e.directory ? "\\" : "");
        if (Upper(name).rfind(Upper(word), 0) == 0) found.push_back(name);
    }
    return found;
}

class TerminalLines : public vxsql::LineSource {
public:
    explicit TerminalLines(vxsql::LineEditor &editor) : editor_(editor) {}
    // A line enters the history only when it was really read. An interrupt is reported apart from
    // the end of input, so that RunScript can tell the two; whatever else the editor returns ends
    // the session.
    Read Get(bool continued, std::string &line) override {
        switch (editor_.Get(continued ? "   ...> " : "vxsql> ", line)) {
        case vxsql::LineEditor::Read::Line: editor_.Remember(line); return Read::Line;
        case vxsql::LineEditor::Read::Interrupted: return Read::Interrupted;
        default: return Read::End;
        }
    }

private:
    vxsql::LineEditor &editor_;
};

class StreamLines : public vxsql::LineSource {
public:
    // Nothing is prompted here, so the continued flag is ignored. A false return from
    // ReadScriptLine has two meanings, and tooLong tells them apart: a line over the limit must
    // not pass for a normal end of the script.
    Read Get(bool, std::string &line) override {
        bool tooLong = false;
        if (vxsql::ReadScriptLine(std::cin, line, tooLong)) return Read::Line;
        return tooLong ? Read::TooLong : Read::End;
    }
};

// Only the first character counts: "y" and "Yes" agree, while an empty line, a leading blank or
// the end of input means no. The flush is needed because the question has no line end that would
// push it out.
bool Confirm(const std::string &question) {
    std::fputs(question.c_str(), stdout);
    std::fflush(stdout);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// The editor's completion callback holds the shell by reference and lines holds the editor by
// reference, so both must outlive RunScript. Setting shell.confirm is what allows \delete to ask;
// without it that command insists on --yes.
int RunInteractive(vxsql::Shell &shell) {
    std::printf("%s: SQL over text files. End statements with ';'. \\help for help, \\q to leave.\n", kVersion);
    vxsql::LineEditor editor([&shell](const std::string &word) { return Complete(shell, word); });
    TerminalLines lines(editor);
    shell.confirm = Confirm;
    const int rc = vxsql::RunScript(shell, lines, "terminal", true);
    if (!shell.quit) std::fputs("\n", stdout);  // after Ctrl-D, the prompt's line ends
    return rc;
}

// Trailing blanks, line ends and semicolons are not part of the statement.
void TrimStatement(std::string &q) {
    while (!q.empty() && std::strchr(" \t\r\n;", q.back()) && q.back() != '\0') q.pop_back();
}

// Prints the information answers, the capabilities and the type-information rows.
int RunInfo(const vxhost::Session &session) {
    using vxhost::DriverApi;
    const DriverApi &api = session.api();
    Connection *c = session.connection();
    std::printf("Information\n");
    for (uint16_t type : {1, 21}) {
        char buffer[512] = {};
        int16_t length = 0;
        api.DBGETINFO(c, type, buffer, &length);
        std::printf("  type %-3u %s\n", type, vxhost::AnsiToUtf8(std::string(buffer, length)).c_str());
    }
    std::printf("Capabilities\n");
    for (uint16_t type : {2, 3, 9})
        std::printf("  type %-3u %d\n", type, api.DBGETCAPABILITY(c, type, 0));
    for (uint32_t item : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 15u, 26u}) {
        int32_t v = api.DBGETCAPABILITY(c, 12, item);
        if (v >= 32 && v < 127 && item <= 6)
            std::printf("  type 12  item %-3u %d '%c'\n", item, v, static_cast<char>(v));
        else
            std::printf("  type 12  item %-3u %d\n", item, v);
    }
    Statement *s = nullptr;
    if (int16_t rc = api.DBGETTYPEINFO(c, 0, &s); rc != 0) {
        std::fprintf(stderr, "DBGETTYPEINFO returned %d\n", rc);
        return 1;
    }
    int16_t columns = api.DBNUMCOLS(s);
    std::printf("Type information (%d columns)\n", columns);
    int32_t fetched = 0;
    while (api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == RC_OK && fetched == 1) {
        for (uint16_t col = 1; col <= columns; ++col) {
            unsigned char buffer[256] = {};
            int32_t length = sizeof buffer;
            if (api.DBGETDATA(s, col, buffer, &length) != 0) {
                api.DBENDSTMT(s, 0);
                for (const auto &e : session.Errors(nullptr))
                    std::fprintf(stderr, "%d: %s\n", e.code, vxhost::AnsiToUtf8(e.text).c_str());
                return 1;
            }
            std::string shown;
            if (length == 2) {
                int16_t v;
                std::memcpy(&v, buffer, 2);
                shown = std::to_string(v);
            } else if (length == 4 && col == 3) {
                int32_t v;
                std::memcpy(&v, buffer, 4);
                shown = std::to_string(v);
            } else {
                shown = vxhost::AnsiToUtf8(std::string(reinterpret_cast<char *>(buffer), length));
            }
            std::printf("  column %-2u %s\n", col, shown.c_str());
        }
    }
    api.DBENDSTMT(s, 0);
    return 0;
}

// Accepts digits alone, because strtoull would also take blanks and a sign and turn "-1" into a
// huge count. Eighteen digits is the longest text allowed, and 999999999999999999 fits in 64 bits,
// so overflow cannot occur. On false, n is left unchanged.
bool ReadCount(const char *text, uint64_t &n) {
    const std::string s = text;
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    n = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

int UsageError(const std::string &what) {
    std::fprintf(stderr, "vxsql: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe must not kill the program before it closes its
    // connection (which deletes the driver's scratch files).
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--info") o.info = true;
        else if (a == "--csv") o.mode = vxsql::Mode::Csv, ++o.modes;
        else if (a == "--json") o.mode = vxsql::Mode::Json, ++o.modes;
        else if (a == "--line") o.mode = vxsql::Mode::Line, ++o.modes;
        else if (a == "--count") o.mode = vxsql::Mode::Count, ++o.modes;
        else if (a == "-H" || a == "--header") o.header = true;
        else if (a == "-g" || a == "--guess") o.guess = true;
        else if (a == "-q" || a == "--quiet") o.quiet = true;
        else if (a == "--classic") o.classic = true;
        else if (a == "--limit") {
            if (!hasValue || !ReadCount(argv[++i], o.limit)) return UsageError("--limit takes a number of rows");
        } else if (a == "-f" || a == "--file") {
            if (!hasValue) return UsageError(a + " takes a file");
            o.script = argv[++i];
        } else if (a == "--driver" || a == "--profile" || a == "--param") {
            if (!hasValue) return UsageError(a + " takes a value");
            if (a == "--driver") o.driver = argv[++i];
            else if (a == "--profile") o.profile = argv[++i];
            else vxsql::AddParameterOption(o.params, argv[++i]);
        } else if (a == "-h" || a == "--help") {
            Help();
            return 0;
        } else if (a == "--version") {
            std::printf("%s\n", kVersion);
            return 0;
        } else if (!o.haveQuery && (a == "-" || a.empty() || a[0] != '-')) {
            o.query = a;
            o.haveQuery = true;
        } else if (a[0] == '-' && a != "-") {
            return UsageError("unknown option " + a);
        } else {
            return UsageError("one query at a time: " + a);
        }
    }
    if (o.info && (o.haveQuery || o.modes || !o.script.empty())) return UsageError("--info runs no query");
    if (o.modes > 1) return UsageError("--csv, --json, --line and --count exclude each other");
    if (!o.script.empty() && o.haveQuery) return UsageError("-f FILE and a query exclude each other");
    const bool fromStdin = !o.info && o.script.empty() && (!o.haveQuery || o.query == "-");
    const bool interactive = fromStdin && ::isatty(STDIN_FILENO);
    vxsql::InstallSignalHandlers(interactive);
    int rc = 0;
    try {
        vxhost::DriverLibrary lib(o.driver.empty() ? vxhost::DriverLibrary::DefaultPath() : o.driver);
        if (!o.profile.empty()) lib.api().VxSetProfileDirectory(o.profile.c_str());
        vxsql::UseProfileDirectory(o.profile);
        // vxsql's connections take the Today conventions unless the profile
        // or --classic says Classic.
        lib.api().VxSetConventions(o.classic ? "Classic" : "Today", o.classic ? 1 : 0);
        // A Today connection's texts are UTF-8, a Classic one's Windows-1252.
        char named[16] = {};
        vx::GetPrivateProfileString("VXTXT", "Conventions", "", named, sizeof named, "VXX.INI");
        vxhost::SetDriverTextsUtf8(!o.classic && strcasecmp(named, "Classic") != 0);
        vxhost::Session session(lib);
        if (o.info) return RunInfo(session);
        vxsql::Shell shell(session);
        shell.mode = o.mode;
        shell.limit = o.limit;
        shell.quiet = o.quiet;
        shell.params = o.params;
        shell.interactive = interactive;
        shell.profileDir = o.profile;
        vxsql::ReadTableSettings(shell);
        if (o.header || o.guess) {
            vxsql::TableSettings wanted = shell.table;
            wanted.header = wanted.header || o.header;
            wanted.guess = wanted.guess || o.guess;
            if (!vxsql::SendTableSettings(shell, wanted)) return 1;
        }
        if (interactive) {
            rc = RunInteractive(shell);
        } else if (!o.script.empty()) {
            rc = vxsql::RunScriptFile(shell, o.script);
        } else if (fromStdin) {
            StreamLines lines;
            rc = vxsql::RunScript(shell, lines, "standard input", false);
        } else {
            TrimStatement(o.query);
            rc = vxsql::RunStatement(shell, o.query);
        }
        if (shell.out != stdout) std::fclose(shell.out);
        // Values lost and not given back (warned about) mark a one-shot or
        // script run that otherwise succeeded.
        if (rc == 0 && shell.lostValues && !interactive) rc = vxsql::kExitLostValues;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vxsql: %s\n", e.what());
        return 1;
    }
    // The connection is closed (and its scratch files gone) by now.
    if (vxsql::StopSignal()) return 128 + vxsql::StopSignal();
    return rc;
}
