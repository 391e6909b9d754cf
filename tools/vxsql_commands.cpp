// vxsql's interactive commands: parameters and option commands.
#include "tools/vxsql_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/text.h"
#include "tools/vxsql_dialogs.h"

namespace vxsql {
namespace {

constexpr uint16_t kOrder = 16387, kReplace = 16389, kNarrow = 16390, kReferences = 16393;
constexpr uint16_t kTexts = 16405, kResetDefaults = 16408, kFieldNames = 16422;
constexpr uint16_t kReadDefaults = 16424, kDelete = 16426, kTruncated = 16428;
constexpr uint16_t kDistinct = 16448;
constexpr int32_t kOem = 65536, kHeaderLine = 16777216;

// A statement command given for the last query.
struct StatementOption {
    uint16_t code;
    bool hasText;
    std::string text;  // 1252
};

std::string g_optionsQuery;  // the query the options were given for
std::vector<StatementOption> g_options;

void PrintErrors(const vxhost::Session &session, Statement *s) {
    const auto errors = session.Errors(s);
    for (const auto &e : errors)
        std::fprintf(stderr, "%d: %s\n", e.code, vxhost::AnsiToUtf8(e.text).c_str());
    if (errors.empty()) std::fprintf(stderr, "vxsql: the driver refused the command\n");
}

std::string Trim(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos || b < a ? "" : s.substr(a, b - a + 1);
}

// The value of parameter n, offered in the forms its type may take.
bool SetParameter(const vxhost::Session &session, Statement *s, uint16_t n, const std::string &value) {
    struct Form {
        uint16_t type;
        std::string bytes;
    };
    std::vector<Form> forms;
    char *end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && end && *end == '\0')
        forms.push_back({7, std::string(reinterpret_cast<const char *>(&number), sizeof number)});
    if (value.size() == 10 && value[4] == '-' && value[7] == '-')
        forms.push_back({8, value + " 00:00:00.000000"});
    if (value == "T" || value == "F" || value == "t" || value == "f") {
        const int16_t truth = value == "T" || value == "t";
        forms.push_back({5, std::string(reinterpret_cast<const char *>(&truth), sizeof truth)});
    }
    forms.push_back({2, vxhost::Utf8ToAnsi(value)});
    const vxhost::DriverApi &api = session.api();
    for (const Form &f : forms) {
        const int16_t rc = api.DBSETPARAM(s, 0, n, f.type, 0, static_cast<uint32_t>(f.bytes.size()), 0,
                                          f.bytes.data(), static_cast<uint16_t>(f.bytes.size()));
        if (rc == 0) return true;
        if (rc == -100) return true;  // the query has fewer parameters
        session.Errors(s);            // a form the parameter does not take: the next one
    }
    std::fprintf(stderr, "vxsql: parameter %u does not take the value %s\n", n, value.c_str());
    return false;
}

// The last query prepared with the parameters and statement options; null
// after printing why not.
Statement *PrepareLast(const vxhost::Session &session, const std::string &query,
                       const std::vector<std::string> &params) {
    if (query.empty()) {
        std::fprintf(stderr, "vxsql: no query yet\n");
        return nullptr;
    }
    const std::string text = vxhost::Utf8ToAnsi(query);
    Statement *s = nullptr;
    if (session.api().DBPREPARE(session.connection(), text.c_str(), 0, &s) != 0) {
        PrintErrors(session, nullptr);
        return nullptr;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < params.size(); ++i)
        ok = SetParameter(session, s, static_cast<uint16_t>(i + 1), params[i]);
    if (ok) ok = ApplyStatementOptions(session, s, query);
    if (!ok) {
        session.api().DBENDSTMT(s, 0);
        return nullptr;
    }
    return s;
}

struct StatementEnd {
    const vxhost::DriverApi &api;
    Statement *s;
    ~StatementEnd() {
        if (s) api.DBENDSTMT(s, 0);
    }
};

void ShowTextResult(const vxhost::Session &session, Statement *s, uint16_t code, uint16_t number) {
    DBTEXTRESULT block{number, nullptr};
    if (session.api().DBSETOPTION(session.connection(), s, code, reinterpret_cast<uintptr_t>(&block)) != 0) {
        PrintErrors(session, s);
        return;
    }
    if (!block.result) {
        std::printf("(none)\n");
        return;
    }
    if (code == kFieldNames) {
        for (const char *p = block.result; *p; p += std::strlen(p) + 1)
            std::printf("%s\n", vxhost::AnsiToUtf8(p).c_str());
    } else {
        std::printf("%s\n", vxhost::AnsiToUtf8(block.result).c_str());
    }
    session.api().VxFreeText(block.result);
}

void ShowTruncated(const vxhost::Session &session, Statement *s) {
    const vxhost::DriverApi &api = session.api();
    int32_t fetched = 0;
    int16_t rc;
    while ((rc = api.DBFETCH(s, 1, 0, 0, 0, &fetched)) == 0) {
    }
    if (rc != -5) {
        PrintErrors(session, s);
        return;
    }
    if (api.DBSETOPTION(session.connection(), s, kTruncated, 0) == 0) {
        std::printf("no field was truncated\n");
        return;
    }
    PrintErrors(session, s);
}

void ShowOptions(const vxhost::Session &session) {
    int32_t v = 0;
    session.api().DBSETOPTION(session.connection(), nullptr, kReadDefaults, reinterpret_cast<uintptr_t>(&v));
    const int delimiter = v & 0xFFFF;
    std::string shown = delimiter == 0 ? "fixed width" : delimiter == '\t' ? "TAB" : std::string(1, static_cast<char>(delimiter));
    std::printf("charset=%s header=%s delimiter=%s\n", (v & kOem) ? "ibmpc" : "ansi",
                (v & kHeaderLine) ? "on" : "off", shown.c_str());
}

bool IsOn(const std::string &v) { return v == "on" || v == "1" || v == "t" || v == "true" || v == "yes"; }

// \set: the option texts of the open-options kind.
void SetConnectionOptions(const vxhost::Session &session, std::istringstream &words) {
    std::string texts[7];
    bool present[7] = {};
    auto put = [&](int i, const std::string &v) {
        texts[i] = v;
        present[i] = true;
    };
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "default") put(4, "1");
        else if (key == "charset") put(0, value == "ansi" ? "1" : value == "ibmpc" ? "2" : value);
        else if (key == "format") put(1, value == "delimited" ? "1" : value == "fixed" ? "2" : value);
        else if (key == "delimiter") {
            put(2, vxhost::Utf8ToAnsi(value));
            if (!present[1]) put(1, "1");
        } else if (key == "header") put(3, IsOn(value) ? "1" : "0");
        else if (key == "scan") put(5, value);
        else if (key == "guess") put(6, IsOn(value) ? "1" : "0");
        else {
            std::fprintf(stderr, "vxsql: unknown option %s\n", key.c_str());
            return;
        }
    }
    char *pointers[7] = {};
    for (int i = 0; i < 7; ++i)
        if (present[i]) pointers[i] = texts[i].data();
    DBOPTIONTEXTS block{pointers, 0, 0, nullptr};
    if (session.api().DBSETOPTION(session.connection(), nullptr, kTexts, reinterpret_cast<uintptr_t>(&block)) != 0)
        PrintErrors(session, nullptr);
    ShowOptions(session);
}

void Help() {
    std::printf(
        "\\param N VALUE   value of the N-th ? parameter    \\param  list    \\noparams  forget\n"
        "\\order [LIST]    sort the last query              \\where [COND]  replace its condition\n"
        "\\and COND        narrow its condition             \\distinct  toggle DISTINCT\n"
        "\\plain           the last query as written        \\refs  its table references\n"
        "\\fields [N]      field names of its N-th table    \\truncated  fields cut short\n"
        "\\set KEY=VALUE   charset=ansi|ibmpc format=delimited|fixed delimiter=C|tab\n"
        "                 header=on|off scan=N guess=on|off default\n"
        "\\options         the connection's table options   \\reset  the driver's defaults\n"
        "\\delete FILE     delete a file                    \\q  leave\n"
        "\\dialog open|save|parse [N]|field N [M..]  the setup dialogs, then the query again\n");
}

}  // namespace

void AddParameterOption(std::vector<std::string> &params, const std::string &arg) {
    const size_t eq = arg.find('=');
    const bool numbered = eq != std::string::npos && eq > 0 && eq <= 5 &&
                          arg.find_first_not_of("0123456789") == eq;
    const long n = numbered ? std::strtol(arg.c_str(), nullptr, 10) : 0;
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
        const uintptr_t value = o.hasText ? reinterpret_cast<uintptr_t>(o.text.c_str()) : 0;
        if (session.api().DBSETOPTION(session.connection(), s, o.code, value) != 0) {
            PrintErrors(session, s);
            g_options.resize(i);  // a refused command is not given again
            return false;
        }
    }
    return true;
}

CommandResult RunCommand(const vxhost::Session &session, const std::string &line,
                         std::vector<std::string> &params, const std::string &lastQuery) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] != '\\') return CommandResult::NotCommand;
    std::istringstream words(trimmed.substr(1));
    std::string name;
    words >> name;
    std::string rest;
    std::getline(words, rest);
    rest = Trim(rest);
    const vxhost::DriverApi &api = session.api();

    // A statement text may end in ';' as a query does.
    if (name == "order" || name == "where" || name == "and") {
        if (!rest.empty() && rest.back() == ';') rest = Trim(rest.substr(0, rest.size() - 1));
    }
    auto remember = [&](uint16_t code, bool hasText) {
        if (lastQuery.empty()) {
            std::fprintf(stderr, "vxsql: no query yet\n");
            return CommandResult::Done;
        }
        if (g_optionsQuery != lastQuery) {
            g_optionsQuery = lastQuery;
            g_options.clear();
        }
        g_options.push_back({code, hasText, vxhost::Utf8ToAnsi(rest)});
        return CommandResult::Rerun;
    };

    if (name == "param") {
        std::istringstream args(rest);
        std::string number, value;
        if (!(args >> number)) {
            for (size_t i = 0; i < params.size(); ++i) std::printf("?%zu = %s\n", i + 1, params[i].c_str());
            if (params.empty()) std::printf("(no parameters)\n");
            return CommandResult::Done;
        }
        std::getline(args, value);
        value = Trim(value);
        const long n = std::strtol(number.c_str(), nullptr, 10);
        if (n < 1 || n > 65535) {
            std::fprintf(stderr, "vxsql: \\param N VALUE, N from 1\n");
            return CommandResult::Done;
        }
        if (params.size() < static_cast<size_t>(n)) params.resize(static_cast<size_t>(n));
        params[static_cast<size_t>(n - 1)] = value;
        return CommandResult::Done;
    }
    if (name == "noparams") {
        params.clear();
        return CommandResult::Done;
    }
    if (name == "order") return remember(kOrder, !rest.empty());
    if (name == "where") return remember(kReplace, !rest.empty());
    if (name == "and") {
        if (rest.empty()) {
            std::fprintf(stderr, "vxsql: \\and COND\n");
            return CommandResult::Done;
        }
        return remember(kNarrow, true);
    }
    if (name == "distinct") return remember(kDistinct, false);
    if (name == "plain") {
        g_options.clear();
        return lastQuery.empty() ? CommandResult::Done : CommandResult::Rerun;
    }
    if (name == "refs" || name == "fields" || name == "truncated") {
        Statement *s = PrepareLast(session, lastQuery, params);
        if (!s) return CommandResult::Done;
        StatementEnd end{api, s};
        if (name == "refs") ShowTextResult(session, s, kReferences, 1);
        else if (name == "fields")
            ShowTextResult(session, s, kFieldNames, static_cast<uint16_t>(rest.empty() ? 1 : std::atoi(rest.c_str())));
        else ShowTruncated(session, s);
        return CommandResult::Done;
    }
    if (name == "set") {
        std::istringstream args(rest);
        SetConnectionOptions(session, args);
        return CommandResult::Done;
    }
    if (name == "options") {
        ShowOptions(session);
        return CommandResult::Done;
    }
    if (name == "reset") {
        api.DBSETOPTION(session.connection(), nullptr, kResetDefaults, 0);
        ShowOptions(session);
        return CommandResult::Done;
    }
    if (name == "delete") {
        const std::string file = vxhost::Utf8ToAnsi(rest);
        if (api.DBSETOPTION(session.connection(), nullptr, kDelete, reinterpret_cast<uintptr_t>(file.c_str())) != 0)
            PrintErrors(session, nullptr);
        return CommandResult::Done;
    }
    if (name == "dialog")
        return RunDialogCommand(
            session, rest, [&] { return PrepareLast(session, lastQuery, params); },
            [&](Statement *s) { PrintErrors(session, s); });
    if (name == "help" || name == "?") {
        Help();
        return CommandResult::Done;
    }
    std::fprintf(stderr, "vxsql: unknown command \\%s (\\help lists them)\n", name.c_str());
    return CommandResult::Done;
}

}  // namespace vxsql
