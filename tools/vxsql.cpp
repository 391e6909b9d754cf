// vxsql: the command-line host of the text-file driver.
//
//   vxsql [OPTIONS] "SELECT ..."   run one query and print its rows
//   vxsql [OPTIONS] < query.sql    the same with the query read from
//                                  standard input (also with "-" as query)
//   vxsql [OPTIONS]                on a terminal: interactive; each query
//                                  ends with ';' (or an empty line), \q or
//                                  end of input leaves; errors are shown and
//                                  the session goes on
//                                  (backslash commands for parameters and
//                                  option commands: \help lists them)
//   vxsql [OPTIONS] --info         what the driver says of itself: its
//                                  information answers, capabilities and the
//                                  type-information result
//
// A query is prepared, every row is fetched and the result is printed as an
// aligned table in UTF-8 with the column names from DBDESCRIBECOL (computed
// columns have none and are headed EXPR1, EXPR2, ... by position), followed
// by the number of rows.
//
// Options:
//   --csv          print CSV instead (a header line, then one line per row;
//                  fields quoted when they hold a comma, quote or line end),
//                  streamed row by row
//   --json         print a JSON array of one object per row (numbers as
//                  numbers, logicals as true/false, NULL as null), streamed
//   --count        print only the number of rows (fetches the last row and
//                  asks DBCOUNT)
//   --param VALUE  the value of the next ? parameter (repeat for each;
//                  N=VALUE sets parameter N); it
//                  is offered as the parameter's type wants it: a number,
//                  a date YYYY-MM-DD, a logical T/F, or else the text
//   --driver PATH  the module to load (default: the one built with this
//                  tree, or $VXSQL_DRIVER)
//   --profile DIR  where VXX.INI and WIN.INI live
//
// A trailing semicolon is dropped. Values: characters as they are; dates
// as YYYY-MM-DD; numbers of fields with their decimals; computed numbers
// with up to 15 significant digits; logicals as T or F; NULL as an empty
// cell. Table names in the query are
// DOS names (C:\DATA\CLIENTES.TXT is /data/clientes.txt).
//
// Driver errors print as "<id>: <text>" on standard error and the exit
// status is 1; a usage error exits with 2. When the terminal is
// interactive, Escape stops a long query (the driver reports the abort).
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text.h"
#include "host/values.h"
#include "tools/vxsql_commands.h"

namespace {

struct Options {
    bool info = false;
    bool csv = false;
    bool json = false;
    bool count = false;
    bool haveQuery = false;
    std::string query;
    std::string driver;
    std::string profile;
    std::vector<std::string> params;  // values of the ? parameters, in order (UTF-8)
};

void Usage(FILE *to) {
    std::fputs(
        "usage: vxsql [--driver PATH] [--profile DIR] [--param VALUE]... [--csv | --json | --count] \"SELECT ...\"\n"
        "       vxsql [--driver PATH] [--profile DIR] [--csv | --json | --count] < query.sql\n"
        "       vxsql [--driver PATH] [--profile DIR] --info\n",
        to);
}

int PrintErrors(const vxhost::Session &session, Statement *s) {
    auto errors = session.Errors(s);
    for (const auto &e : errors)
        std::fprintf(stderr, "%d: %s\n", e.code, vxhost::AnsiToUtf8(e.text).c_str());
    if (errors.empty()) std::fprintf(stderr, "vxsql: the driver reported an error without a record\n");
    return 1;
}

// ---- Escape from the terminal ----------------------------------------------------

// Puts the controlling terminal in non-canonical mode for the life of a
// query so that an Escape key press can be seen without Enter; restores it.
// A signal that ends the program meanwhile (Ctrl-C) restores it first.
termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void RestoreTerminalAndDie(int signal) {
    if (terminalChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class EscapeWatch {
public:
    explicit EscapeWatch(const vxhost::DriverApi &api) : api_(api) {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        termios raw = savedTerminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, RestoreTerminalAndDie);
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
        terminalChanged = 1;
        api_.VxSetAbortPoll(&EscapeWatch::Poll, nullptr);
    }
    ~EscapeWatch() {
        if (!terminalChanged) return;
        api_.VxSetAbortPoll(nullptr, nullptr);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
    EscapeWatch(const EscapeWatch &) = delete;
    EscapeWatch &operator=(const EscapeWatch &) = delete;

private:
    static int Poll(void *) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            unsigned char c;
            if (::read(STDIN_FILENO, &c, 1) != 1) return 0;
            if (c == 0x1B) return 1;
        }
        return 0;
    }

    const vxhost::DriverApi &api_;
};

// ---- values ------------------------------------------------------------------------

// Host type codes (type code A of DBDESCRIBECOL).
constexpr int16_t kTypeChar = 2;
constexpr int16_t kTypePacked = 3;
constexpr int16_t kTypeDouble = 7;
constexpr int16_t kTypeLogical = 110;
constexpr int16_t kTypeDate = 111;

struct Column {
    std::string name;  // UTF-8
    int16_t type = 0;
    int32_t size = 0;  // packed: width + 65536 * decimals
    bool rightAligned = false;
};

std::string DoubleToText(const std::string &bytes) {
    if (bytes.size() != sizeof(double)) return std::string();
    double v;
    std::memcpy(&v, bytes.data(), sizeof v);
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string ShowValue(const Column &c, const std::string &bytes) {
    switch (c.type) {
    case kTypePacked: return vxhost::PackedToText(bytes, c.size);
    case kTypeDouble: return DoubleToText(bytes);
    case kTypeDate: return bytes.substr(0, 10);
    case kTypeLogical: {
        int16_t v = 0;
        if (bytes.size() >= 2) std::memcpy(&v, bytes.data(), 2);
        return v ? "T" : "F";
    }
    default: return vxhost::AnsiToUtf8(bytes);
    }
}

// Characters (code points) of a UTF-8 text.
size_t DisplayWidth(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonValue(const Column &c, const std::string &text, bool null) {
    if (null) return "null";
    switch (c.type) {
    case kTypePacked:
    case kTypeDouble: return text;
    case kTypeLogical: return text == "T" ? "true" : "false";
    default: return JsonString(text);
    }
}

std::string CsvField(const std::string &s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// ---- running a query ------------------------------------------------------------------

class QueryRunner {
public:
    QueryRunner(const vxhost::Session &session, Statement *s) : session_(session), api_(session.api()), s_(s) {}

    bool Describe() {
        int16_t count = api_.DBNUMCOLS(s_);
        if (count < 0) return false;
        for (uint16_t col = 1; col <= static_cast<uint16_t>(count); ++col) {
            char name[256] = {};
            int16_t nameLength = static_cast<int16_t>(sizeof name);
            int16_t typeA = 0, typeB = 0, nullable = 0;
            int32_t sizeA = 0, sizeB = 0;
            if (api_.DBDESCRIBECOL(s_, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB,
                                   &nullable) != 0)
                return false;
            Column c;
            c.name = nameLength > 0 ? vxhost::AnsiToUtf8(std::string(name, static_cast<size_t>(nameLength)))
                                    : "EXPR" + std::to_string(col);
            c.type = typeA;
            c.size = sizeA;
            c.rightAligned = typeA == kTypePacked || typeA == kTypeDouble;
            columns_.push_back(c);
        }
        return true;
    }

    const std::vector<Column> &columns() const { return columns_; }

    // 0 a row, -5 no more rows, else the driver's code (errors are on the statement).
    int16_t Next() {
        int32_t fetched = 0;
        return api_.DBFETCH(s_, 1, 0, 0, 0, &fetched);
    }

    int16_t Last() {
        int32_t fetched = 0;
        return api_.DBFETCH(s_, 3, 0, 0, 0, &fetched);
    }

    // The values of the current row, read in pieces, and which are NULL;
    // false on a driver error.
    bool Row(std::vector<std::string> &values, std::vector<bool> &nulls) {
        values.assign(columns_.size(), std::string());
        nulls.assign(columns_.size(), true);
        for (size_t i = 0; i < columns_.size(); ++i) {
            std::string bytes;
            for (;;) {
                char piece[1024];
                int32_t length = sizeof piece;
                if (api_.DBGETDATA(s_, static_cast<uint16_t>(i + 1), piece, &length) != 0) return false;
                if (length == -2) break;
                if (length == -1) {
                    bytes.append(piece, sizeof piece);
                    continue;
                }
                bytes.append(piece, static_cast<size_t>(length));
                values[i] = ShowValue(columns_[i], bytes);
                nulls[i] = false;
                break;
            }
        }
        return true;
    }

private:
    const vxhost::Session &session_;
    const vxhost::DriverApi &api_;
    Statement *s_;
    std::vector<Column> columns_;
};

void PrintTable(const std::vector<Column> &columns, const std::vector<std::vector<std::string>> &rows) {
    std::vector<size_t> widths;
    for (const Column &c : columns) widths.push_back(DisplayWidth(c.name));
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    auto cell = [&](const std::string &text, size_t i, bool right) {
        std::string pad(widths[i] - DisplayWidth(text), ' ');
        return right ? pad + text : text + pad;
    };
    auto line = [&](const std::vector<std::string> &texts, bool header) {
        std::string out;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i) out += " | ";
            out += cell(texts[i], i, !header && columns[i].rightAligned);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::printf("%s\n", out.c_str());
    };
    std::vector<std::string> names;
    for (const Column &c : columns) names.push_back(c.name);
    line(names, true);
    std::string rule;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i) rule += "-+-";
        rule += std::string(widths[i], '-');
    }
    std::printf("%s\n", rule.c_str());
    for (const auto &row : rows) line(row, false);
    std::printf("(%zu %s)\n", rows.size(), rows.size() == 1 ? "row" : "rows");
}

// ---- parameters ----------------------------------------------------------------------

// Host type codes of DBSETPARAM.
constexpr uint16_t kParamChar = 2;
constexpr uint16_t kParamLogical = 5;
constexpr uint16_t kParamDouble = 7;
constexpr uint16_t kParamDate = 8;

// Offers `value` to parameter `n` in the forms it can take, the likeliest
// first: the driver refuses a form that does not suit the parameter's type
// (3924), and the next one is tried. Prints the error when none suits.
bool SetParameter(const vxhost::Session &session, Statement *s, uint16_t n, const std::string &value) {
    const vxhost::DriverApi &api = session.api();
    struct Form {
        uint16_t type;
        std::string bytes;
    };
    std::vector<Form> forms;
    char *end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && end && *end == '\0') {
        std::string bytes(sizeof number, '\0');
        std::memcpy(bytes.data(), &number, sizeof number);
        forms.push_back({kParamDouble, bytes});
    }
    unsigned y, m, d;
    char tail;
    if (std::sscanf(value.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) == 3) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u 00:00:00.000000", y % 10000, m % 100, d % 100);
        forms.push_back({kParamDate, stamp});
    }
    if (value == "T" || value == "F" || value == "true" || value == "false") {
        int16_t truth = value == "T" || value == "true";
        forms.push_back({kParamLogical, std::string(reinterpret_cast<char *>(&truth), sizeof truth)});
    }
    forms.push_back({kParamChar, vxhost::Utf8ToAnsi(value)});
    int16_t rc = 0;
    for (const Form &f : forms) {
        rc = api.DBSETPARAM(s, 0, n, f.type, 0, static_cast<uint32_t>(f.bytes.size()), 0, f.bytes.data(),
                            static_cast<uint16_t>(f.bytes.size()));
        if (rc == 0) return true;
        if (rc != 3) break;
        if (&f != &forms.back()) session.Errors(s);  // that form did not suit: try the next
    }
    if (rc == -100) {
        std::fprintf(stderr, "vxsql: the statement has no parameter %u\n", n);
        return false;
    }
    PrintErrors(session, s);
    return false;
}

// DBFETCH's answer when Escape stopped the scan (nothing is recorded).
constexpr int16_t kAborted = 2;

int PrintAborted() {
    std::fflush(stdout);
    std::fprintf(stderr, "vxsql: query stopped by Escape\n");
    return 1;
}

int RunQuery(const vxhost::Session &session, const Options &o) {
    const vxhost::DriverApi &api = session.api();
    std::string text = vxhost::Utf8ToAnsi(o.query);
    Statement *s = nullptr;
    if (api.DBPREPARE(session.connection(), text.c_str(), 0, &s) != 0) return PrintErrors(session, nullptr);

    struct StatementEnd {
        const vxhost::DriverApi &api;
        Statement *s;
        ~StatementEnd() { api.DBENDSTMT(s, 0); }
    } end{api, s};

    for (size_t i = 0; i < o.params.size(); ++i)
        if (!SetParameter(session, s, static_cast<uint16_t>(i + 1), o.params[i])) return 1;
    if (!vxsql::ApplyStatementOptions(session, s, o.query)) return 1;

    QueryRunner runner(session, s);
    if (!runner.Describe()) {
        std::fprintf(stderr, "vxsql: the statement cannot be described\n");
        return 1;
    }
    EscapeWatch watch(api);

    if (o.count) {
        int16_t rc = runner.Last();
        if (rc == kAborted) return PrintAborted();
        if (rc != 0 && rc != -5) return PrintErrors(session, s);
        std::printf("%d\n", api.DBCOUNT(s));
        return 0;
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> values;
    std::vector<bool> nulls;
    size_t count = 0;
    if (o.json) std::printf("[");
    if (o.csv) {
        std::string header;
        for (size_t i = 0; i < runner.columns().size(); ++i)
            header += (i ? "," : "") + CsvField(runner.columns()[i].name);
        std::printf("%s\n", header.c_str());
    }
    for (;;) {
        int16_t rc = runner.Next();
        if (rc == -5) break;
        if (rc == kAborted) return PrintAborted();
        if (rc != 0 || !runner.Row(values, nulls)) {
            if (o.json) std::printf("\n");
            return PrintErrors(session, s);
        }
        if (o.json) {
            std::string out = count ? ",\n {" : "\n {";
            for (size_t i = 0; i < values.size(); ++i)
                out += (i ? ", " : "") + JsonString(runner.columns()[i].name) + ": " +
                       JsonValue(runner.columns()[i], values[i], nulls[i]);
            std::printf("%s}", out.c_str());
        } else if (o.csv) {
            std::string out;
            for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + CsvField(values[i]);
            std::printf("%s\n", out.c_str());
        } else {
            rows.push_back(values);
        }
        ++count;
        // A reader that went away (output piped into head) ends the query;
        // the statement and the connection are still closed on the way out.
        if (std::ferror(stdout)) return 1;
    }
    if (o.json) std::printf("%s]\n", count ? "\n" : "");
    else if (!o.csv) PrintTable(runner.columns(), rows);
    return 0;
}

// Trailing blanks, line ends and semicolons are not part of the statement.
void TrimStatement(std::string &q) {
    while (!q.empty() && std::strchr(" \t\r\n;", q.back()) && q.back() != '\0') q.pop_back();
}

// Reads statements from the terminal and runs each on the same connection.
int RunInteractive(const vxhost::Session &session, Options o) {
    std::string pending, line;
    for (;;) {
        std::fputs(pending.empty() ? "vxsql> " : "   ...> ", stdout);
        std::fflush(stdout);
        if (!std::getline(std::cin, line)) break;
        if (pending.empty() && (line == "\\q" || line == "quit" || line == "exit")) break;
        if (pending.empty()) {
            // Backslash commands: parameters and option commands (tools/vxsql_commands.h).
            vxsql::CommandResult r = vxsql::RunCommand(session, line, o.params, o.query);
            if (r == vxsql::CommandResult::Rerun) RunQuery(session, o);
            if (r != vxsql::CommandResult::NotCommand) continue;
        }
        pending += line + "\n";
        std::string probe = pending;
        TrimStatement(probe);
        bool ended = line.find_last_not_of(" \t\r") != std::string::npos &&
                     line[line.find_last_not_of(" \t\r")] == ';';
        if (probe.empty()) {
            pending.clear();
            continue;
        }
        if (!ended && !line.empty()) continue;
        o.query = probe;
        pending.clear();
        RunQuery(session, o);
    }
    std::fputs("\n", stdout);
    return 0;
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
    while (api.DBFETCH(s, 1, 0, 0, 0, &fetched) == 0 && fetched == 1) {
        for (uint16_t col = 1; col <= columns; ++col) {
            unsigned char buffer[256] = {};
            int32_t length = sizeof buffer;
            if (api.DBGETDATA(s, col, buffer, &length) != 0) {
                api.DBENDSTMT(s, 0);
                return PrintErrors(session, nullptr);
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

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe must not kill the program before it closes its
    // connection (which deletes the driver's scratch files).
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--info") o.info = true;
        else if (a == "--csv") o.csv = true;
        else if (a == "--json") o.json = true;
        else if (a == "--count") o.count = true;
        else if (a == "--driver" && i + 1 < argc) o.driver = argv[++i];
        else if (a == "--profile" && i + 1 < argc) o.profile = argv[++i];
        else if (a == "--param" && i + 1 < argc) vxsql::AddParameterOption(o.params, argv[++i]);
        else if (a == "-h" || a == "--help") { Usage(stdout); return 0; }
        else if (!o.haveQuery && (a == "-" || a.rfind("--", 0) != 0)) { o.query = a; o.haveQuery = true; }
        else { Usage(stderr); return 2; }
    }
    if (o.info && (o.haveQuery || o.csv || o.json || o.count)) { Usage(stderr); return 2; }
    if (o.csv + o.json + o.count > 1) { Usage(stderr); return 2; }
    const bool interactive = !o.info && !o.haveQuery && ::isatty(STDIN_FILENO);
    if (!o.info && !interactive && (!o.haveQuery || o.query == "-"))
        o.query.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    TrimStatement(o.query);
    try {
        vxhost::DriverLibrary lib(o.driver.empty() ? vxhost::DriverLibrary::DefaultPath() : o.driver);
        if (!o.profile.empty()) lib.api().VxSetProfileDirectory(o.profile.c_str());
        vxhost::Session session(lib);
        if (interactive) return RunInteractive(session, o);
        return o.info ? RunInfo(session) : RunQuery(session, o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vxsql: %s\n", e.what());
        return 1;
    }
}
