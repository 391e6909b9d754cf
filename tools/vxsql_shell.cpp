// Running statements and scripts in a vxsql session.
#include "tools/vxsql_shell.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/escapes.h"
#include "host/text.h"
#include "platform/profile.h"
#include "tools/vxsql_causes.h"
#include "tools/vxsql_commands.h"
#include "tools/vxsql_dialogs.h"
#include "tools/vxsql_files.h"
#include "tools/vxsql_losses.h"
#include "tools/vxsql_notes.h"
#include "tools/vxsql_output.h"
#include "tools/vxsql_script.h"
#include "tools/vxsql_terminal.h"

namespace vxsql {
namespace {

// Offers `value` to parameter `n` in the forms it can take, the likeliest
// first: the driver refuses a form that does not suit the parameter's type
// (3924), and the next one is tried. Prints the error when none suits.
bool SetParameter(Shell &shell, Statement *s, uint16_t n, const std::string &value, const std::string &query) {
    const vxhost::DriverApi &api = shell.session.api();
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
        forms.push_back({HOST_DOUBLE, bytes});
    }
    unsigned y, m, d;
    char tail;
    if (std::sscanf(value.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) == 3) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u 00:00:00.000000", y % 10000, m % 100, d % 100);
        forms.push_back({HOST_TIMESTAMP, stamp});
    }
    if (value == "T" || value == "F" || value == "true" || value == "false") {
        int16_t truth = value == "T" || value == "true";
        forms.push_back({HOST_INT16, std::string(reinterpret_cast<char *>(&truth), sizeof truth)});
    }
    forms.push_back({HOST_CHARS, vxhost::Utf8ToAnsi(value)});
    int16_t rc = 0;
    for (const Form &f : forms) {
        rc = api.DBSETPARAM(s, 0, n, f.type, 0, static_cast<uint32_t>(f.bytes.size()), 0, f.bytes.data(),
                            static_cast<uint16_t>(f.bytes.size()));
        if (rc == RC_OK) return true;
        if (rc != RC_ERROR_RECORDED) break;
        if (&f != &forms.back()) shell.session.Errors(s);  // that form did not suit: try the next
    }
    if (rc == RC_BAD_NUMBER) {
        std::fprintf(stderr, "vxsql: the statement has no parameter %u\n", n);
        return false;
    }
    PrintDriverErrors(shell, s, query);
    return false;
}

// A line for standard error: names and values in messages come from the
// tables' files, and a terminal shows their control characters.
std::string ForStandardError(const std::string &line) {
    return ::isatty(STDERR_FILENO) ? VisibleControls(line) : line;
}

// Gives 0, which means no limit, when output goes to a file or a pipe or the size cannot be asked,
// so redirected tables are not cut.
size_t TerminalWidth(std::FILE *out) {
    if (out != stdout || !::isatty(STDOUT_FILENO)) return 0;
    winsize w{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
}

bool Describe(const vxhost::DriverApi &api, Statement *s, std::vector<Column> &columns) {
    int16_t count = api.DBNUMCOLS(s);
    if (count < 0) return false;
    for (uint16_t col = 1; col <= static_cast<uint16_t>(count); ++col) {
        char name[256] = {};
        int16_t nameLength = static_cast<int16_t>(sizeof name);
        int16_t typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        if (api.DBDESCRIBECOL(s, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable) != 0)
            return false;
        Column c;
        c.name = nameLength > 0 ? vxhost::AnsiToUtf8(std::string(name, static_cast<size_t>(nameLength)))
                                : "EXPR" + std::to_string(col);
        c.type = typeA;
        c.size = sizeA;
        c.rightAligned = typeA == HOST_PACKED || typeA == HOST_DOUBLE;
        columns.push_back(c);
    }
    return true;
}

// The values of the current row, read in pieces, and which are NULL;
// false on a driver error. The strings of `values` keep their capacity
// from row to row, and a value read in one piece is shown straight from it.
bool ReadRow(const vxhost::DriverApi &api, Statement *s, const std::vector<Column> &columns,
             std::vector<std::string> &values, std::vector<bool> &nulls) {
    values.resize(columns.size());
    nulls.assign(columns.size(), true);
    std::string bytes;
    for (size_t i = 0; i < columns.size(); ++i) {
        values[i].clear();
        bytes.clear();
        for (;;) {
            char piece[1024];
            int32_t length = sizeof piece;
            if (api.DBGETDATA(s, static_cast<uint16_t>(i + 1), piece, &length) != 0) return false;
            if (length == -2) break;
            if (length == -1) {
                bytes.append(piece, sizeof piece);
                continue;
            }
            const std::string_view last(piece, static_cast<size_t>(length));
            if (bytes.empty()) {
                AppendValue(values[i], columns[i], last);
            } else {
                bytes.append(last);
                AppendValue(values[i], columns[i], bytes);
            }
            nulls[i] = false;
            break;
        }
    }
    return true;
}

// The field names of every table of the statement, for completion.
std::vector<std::string> TableFields(const vxhost::Session &session, Statement *s) {
    std::vector<std::string> names;
    for (uint16_t table = 1; table <= 16; ++table) {
        DBTEXTRESULT block{table, nullptr};
        if (session.api().DBSETOPTION(session.connection(), s, OPT_FIELD_NAMES, reinterpret_cast<uintptr_t>(&block)) != 0) {
            session.Errors(s);
            break;
        }
        if (!block.result) break;
        for (const char *p = block.result; *p; p += std::strlen(p) + 1) names.push_back(vxhost::AnsiToUtf8(p));
        session.api().VxFreeText(block.result);
    }
    return names;
}

// Warnings about what the driver did silently: the values the query lost,
// and about its files, each once per file and run.
void WarnAfterQuery(Shell &shell, Statement *s) {
    if (LostValues(ReadLosses(shell.session.api(), s))) shell.lostValues = true;
    if (shell.quiet) return;
    const vxhost::DriverApi &api = shell.session.api();
    // Values the fields could not hold, with their counts (a statement run
    // again with the same losses is not warned about again).
    for (const std::string &line : LossWarnings(ReadLosses(api, s)))
        if (shell.warned.insert("loss:" + line).second) std::fprintf(stderr, "%s\n", ForStandardError(line).c_str());
    // The statement's tables as the driver opened them, with the character
    // set each is read in.
    DBTEXTRESULT block{1, nullptr};
    if (!s || api.DBSETOPTION(shell.session.connection(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)) != 0) {
        shell.session.Errors(s);
        return;
    }
    const std::string references = block.result ? vxhost::AnsiToUtf8(block.result) : "";
    if (block.result) api.VxFreeText(block.result);
    for (const TableReference &table : ParseTableReferences(references)) {
        const std::string host = HostPathOfDosName(table.path);
        if (host.empty() || !shell.checked.insert(host + ":" + table.charset).second) continue;
        for (FileWarning w : CheckTableFile(host)) {
            if (w == FileWarning::LooksLikeUtf8 && table.charset == "UTF8") continue;
            if (w == FileWarning::NoLineEndAtEnd && table.rfc4180) continue;  // its last line is a record
            const std::string key = std::to_string(static_cast<int>(w)) + ":" + host;
            if (shell.warned.insert(key).second) std::fprintf(stderr, "%s\n", WarningText(w, table.path, UnderToday(shell)).c_str());
        }
    }
}

unsigned ReadScanRecords() {
    // Room for the ten digits of 4294967295, the largest value accepted below, and the NUL.
    char value[11] = {};
    vx::GetPrivateProfileString("VXTXT", "FieldSizing", "25", value, sizeof value, "VXX.INI");
    const char *p = value;
    while (*p == ' ') ++p;
    // strtoull would accept a sign and turn "-1" into a huge number, so the text must start with a
    // digit.
    if (*p < '0' || *p > '9') return 25;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(p, &end, 10);
    // A blank may follow the digits: "100 rows" gives 100, while "100x" falls back to 25.
    if (n > 0xFFFFFFFFull || (end && *end && *end != ' ')) return 25;
    return static_cast<unsigned>(n);
}

}  // namespace

// Parameters are numbered from 1 in the order of shell.params. The first one that fails ends the
// loop, its error already printed.
bool SetParameters(Shell &shell, Statement *s, const std::string &query) {
    for (size_t i = 0; i < shell.params.size(); ++i)
        if (!SetParameter(shell, s, static_cast<uint16_t>(i + 1), shell.params[i], query)) return false;
    return true;
}

bool UnderToday(const Shell &shell) {
    return shell.session.api().VxConventionsOf(shell.session.connection()) == 1;
}

std::string DriverText(const Shell &shell, const std::string &query) {
    return vxhost::Utf8ToAnsi(UnderToday(shell) ? vxhost::TranslateEscapes(query) : query);
}

void ReadTableSettings(Shell &shell) {
    int32_t v = 0;
    shell.session.api().DBSETOPTION(shell.session.connection(), nullptr, OPT_READ_DEFAULTS, reinterpret_cast<uintptr_t>(&v));
    shell.table.delimiter = v & READ_DEFAULTS_DELIMITER;
    char charset[10] = {};
    vx::GetPrivateProfileString("VXTXT", "CharSet", "OEM", charset, sizeof charset, "VXX.INI");
    // A Classic connection reads CharSet=UTF8 as IBM PC text.
    shell.table.utf8Default = strcasecmp(charset, "UTF8") == 0 && !(v & READ_DEFAULTS_OEM);
    shell.table.charset = (v & READ_DEFAULTS_OEM) ? Charset::IbmPc
                          : shell.table.utf8Default ? Charset::Utf8
                                                    : Charset::Ansi;
    shell.table.header = (v & READ_DEFAULTS_HEADER_LINE) != 0;
    shell.table.scan = ReadScanRecords();
    char guess[10] = {};
    vx::GetPrivateProfileString("VXTXT", "FieldGuessing", "0", guess, sizeof guess, "VXX.INI");
    shell.table.guess = std::strcmp(guess, "1") == 0;
}

bool SendTableSettings(Shell &shell, const TableSettings &wanted, const std::string &delimiterText, bool storeDefault) {
    std::string texts[7];
    // UTF-8 comes with the driver's defaults when the profile says so: the
    // character set is then left out.
    if (wanted.charset != Charset::Utf8) texts[0] = wanted.charset == Charset::IbmPc ? "2" : "1";
    texts[1] = wanted.delimiter == 0 && delimiterText.empty() ? "2" : "1";
    if (texts[1] == "1")
        texts[2] = !delimiterText.empty() ? delimiterText
                   : wanted.delimiter == '\t' ? std::string("TAB")
                                              : std::string(1, static_cast<char>(wanted.delimiter));
    texts[3] = wanted.header ? "1" : "0";
    texts[4] = storeDefault ? "1" : "";
    texts[5] = std::to_string(wanted.scan);
    texts[6] = wanted.guess ? "1" : "0";
    char *pointers[7] = {};
    for (int i = 0; i < 7; ++i)
        if (!texts[i].empty()) pointers[i] = texts[i].data();
    DBOPTIONTEXTS block{pointers, OPTION_KIND_OPEN, 0, nullptr};
    const vxhost::Session &session = shell.session;
    if (session.api().DBSETOPTION(session.connection(), nullptr, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block)) != 0) {
        PrintDriverErrors(shell, nullptr, "");
        if (&wanted != &shell.table) SendTableSettings(shell, shell.table, "", false);
        return false;
    }
    const TableSettings sent = wanted;
    shell.table = sent;
    int32_t v = 0;
    session.api().DBSETOPTION(session.connection(), nullptr, OPT_READ_DEFAULTS, reinterpret_cast<uintptr_t>(&v));
    shell.table.delimiter = v & READ_DEFAULTS_DELIMITER;
    return true;
}

void PrintDriverErrors(Shell &shell, Statement *s, const std::string &query) {
    const bool atLimit = AtOpenFileLimit();
    const auto errors = shell.session.Errors(s);
    for (const auto &e : errors) {
        const std::string text = vxhost::AnsiToUtf8(e.text);
        std::fprintf(stderr, "%d: %s\n", e.code, ForStandardError(text).c_str());
        HintFacts facts;
        facts.query = query;
        facts.atFileLimit = atLimit;
        facts.today = UnderToday(shell);
        if (e.code == kMsgFieldNotFound || e.code == kMsgExprFieldNotFound)
            for (const std::string &name : TableNameCandidates(query)) {
                const std::string host = HostPathOfDosName(name);
                if (host.empty()) continue;
                for (const std::string &h : HeaderNames(host)) facts.headers.push_back(vxhost::AnsiToUtf8(h));
            }
        if (e.code == kMsgCannotOpen || e.code == kMsgFileNotFound) {
            // A host file of that folder whose name, written out, is the long
            // name, and whose DOS name is another name (not only upper case).
            const size_t colon = text.rfind(": ");
            const std::string path = colon == std::string::npos ? "" : text.substr(colon + 2);
            const std::string folder = HostPathOfDosName(FolderPart(path));
            for (const DosEntry &entry : folder.empty() ? std::vector<DosEntry>() : ListDosEntries(folder))
                if (strcasecmp(entry.hostName.c_str(), LastPart(path).c_str()) == 0 &&
                    strcasecmp(entry.dosName.c_str(), entry.hostName.c_str()) != 0) {
                    facts.alias = entry.dosName;
                    facts.aliasOf = entry.hostName;
                }
            if (e.code == kMsgCannotOpen) facts.openCause = OpenFailureHint(path, query);
        }
        if (e.code == kMsgLineTooLong)
            facts.longLine = LongLineHint(query, shell.table.delimiter == 0, shell.table.header, shell.table.scan);
        const std::string hint = Hint(e.code, text, facts);
        if (!hint.empty()) std::fprintf(stderr, "%s\n", ForStandardError(hint).c_str());
    }
    if (errors.empty()) std::fprintf(stderr, "vxsql: the driver reported an error without a record\n");
}

namespace {

// A run of a statement, or its second run with every record sized.
struct RunPass {
    bool resized = false;      // every record is sized for this run
    bool headerShown = false;  // the first run printed the CSV header line
};

int RunQuery(Shell &shell, const std::string &query, RunPass pass);

// Runs the statement again with every record of its tables sized; the
// table options are given back afterwards.
int RunSized(Shell &shell, const std::string &query, const std::vector<VxFieldLoss> &losses, bool headerShown) {
    if (!shell.quiet) std::fprintf(stderr, "%s\n", ForStandardError(RerunNote(losses)).c_str());
    const TableSettings kept = shell.table;
    TableSettings every = kept;
    every.scan = 0;
    if (!SendTableSettings(shell, every)) return 1;
    const int rc = RunQuery(shell, query, RunPass{true, headerShown});
    SendTableSettings(shell, kept);
    return rc;
}

}  // namespace

int RunStatement(Shell &shell, const std::string &query) { return RunQuery(shell, query, RunPass{}); }

namespace {

int RunQuery(Shell &shell, const std::string &query, RunPass pass) {
    shell.lastQuery = query;
    const vxhost::Session &session = shell.session;
    const vxhost::DriverApi &api = session.api();
    const auto started = std::chrono::steady_clock::now();
    auto timer = [&] {
        if (!shell.timer) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "time: %.3f s\n", seconds);
    };
    const std::string text = DriverText(shell, query);
    QueryWatch watch(api, true);
    auto stopped = [&] {
        watch.Clear();
        std::fflush(shell.out);
        std::string by = watch.StoppedBy();
        std::fprintf(stderr, "vxsql: query stopped by %s\n", by.empty() ? "Escape" : by.c_str());
        TakeInterrupt();
        return 1;
    };
    // After a setup dialog the statement it changed (or made) runs instead,
    // its parameters and options already given.
    Statement *s = TakeDialogStatement();
    const bool prepared = s == nullptr;
    errno = 0;
    if (!s && api.DBPREPARE(session.connection(), text.c_str(), 0, &s) != 0) {
        watch.Clear();
        PrintDriverErrors(shell, nullptr, query);
        return 1;
    }
    struct StatementEnd {
        const vxhost::DriverApi &api;
        Statement *s;
        ~StatementEnd() { api.DBENDSTMT(s, 0); }
    } end{api, s};

    if (prepared && !SetParameters(shell, s, query)) return 1;
    if (prepared && !ApplyStatementOptions(session, s, query)) return 1;
    // Values lost in fields sized from the first records only: before
    // anything more is printed, the statement runs again with every record
    // sized (once; a statement a dialog made is not made again).
    bool headerShown = pass.headerShown;
    auto sizeAndRerun = [&]() -> int {
        if (pass.resized || !prepared) return -1;
        const std::vector<VxFieldLoss> losses = ReadLosses(api, s);
        if (!SizingMayHelp(losses)) return -1;
        watch.Clear();
        return RunSized(shell, query, losses, headerShown);
    };

    std::vector<Column> columns;
    if (!Describe(api, s, columns)) {
        watch.Clear();
        std::fprintf(stderr, "vxsql: the statement cannot be described\n");
        return 1;
    }
    shell.lastFields = TableFields(session, s);
    std::FILE *out = shell.out;
    // On a terminal the control characters of names and values are shown,
    // never sent (a file read as a table may hold escape sequences); a file
    // or a pipe gets the bytes as they are.
    const bool terminal = out == stdout && ::isatty(STDOUT_FILENO);
    const bool visible = terminal && shell.mode != Mode::Json;  // JSON escapes them itself
    if (visible)
        for (Column &c : columns) c.name = VisibleControls(c.name);

    if (shell.mode == Mode::Count) {
        int32_t fetched = 0;
        const int16_t rc = api.DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched);
        if (rc == RC_ESCAPE || StopSignal()) return stopped();
        watch.Clear();
        if (rc != RC_OK && rc != RC_NO_ROW) {
            PrintDriverErrors(shell, s, query);
            return 1;
        }
        if (const int again = sizeAndRerun(); again >= 0) return again;
        std::fprintf(out, "%d\n", api.DBCOUNT(s));
        WarnAfterQuery(shell, s);
        timer();
        return 0;
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> values;
    std::string line;  // the row as printed, built in place row by row
    std::vector<std::string> jsonNames;  // each column's "NAME": once
    if (shell.mode == Mode::Json)
        for (const Column &c : columns) {
            jsonNames.emplace_back();
            AppendJsonString(jsonNames.back(), c.name, terminal);
            jsonNames.back() += ": ";
        }
    std::vector<bool> nulls;
    uint64_t count = 0;
    bool limited = false;
    const bool streaming = shell.mode == Mode::Csv || shell.mode == Mode::Json || shell.mode == Mode::Line;
    bool opened = false;
    auto open = [&] {
        if (opened) return;
        opened = true;
        watch.Clear();
        if (shell.mode == Mode::Json) std::fputs("[", out);
        if (shell.mode == Mode::Csv && shell.headers && !headerShown) {
            headerShown = true;
            std::string header;
            for (size_t i = 0; i < columns.size(); ++i) header += (i ? "," : "") + CsvField(columns[i].name);
            std::fprintf(out, "%s\n", header.c_str());
        }
    };
    if (shell.mode == Mode::Csv) open();  // the header line comes before the first row
    for (;;) {
        if (shell.limit && count >= shell.limit) {
            limited = true;
            break;
        }
        int32_t fetched = 0;
        const int16_t rc = api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
        if (rc == RC_NO_ROW) break;
        if (rc == RC_ESCAPE || StopSignal()) {
            if (shell.mode == Mode::Json && opened) std::fputs("\n", out);
            return stopped();
        }
        if (rc != RC_OK || !ReadRow(api, s, columns, values, nulls)) {
            watch.Clear();
            if (shell.mode == Mode::Json && opened) std::fputs("\n", out);
            std::fflush(out);
            PrintDriverErrors(shell, s, query);
            return 1;
        }
        if (streaming && count == 0)
            if (const int again = sizeAndRerun(); again >= 0) return again;
        if (visible)
            for (std::string &v : values) v = VisibleControls(v);
        if (streaming) open();
        if (shell.mode == Mode::Json) {
            line.assign(count ? ",\n {" : "\n {");
            for (size_t i = 0; i < values.size(); ++i) {
                if (i) line += ", ";
                line += jsonNames[i];
                AppendJsonValue(line, columns[i], values[i], nulls[i], terminal);
            }
            line += '}';
            std::fwrite(line.data(), 1, line.size(), out);
        } else {
            for (size_t i = 0; i < values.size(); ++i)
                if (nulls[i]) values[i] = shell.nullText;
            if (shell.mode == Mode::Csv) {
                line.clear();
                for (size_t i = 0; i < values.size(); ++i) {
                    if (i) line += ',';
                    AppendCsvField(line, values[i]);
                }
                // A zero byte ends the line as printf's %s always ended it.
                const size_t zero = line.find('\0');
                if (zero != std::string::npos) line.resize(zero);
                line += '\n';
                std::fwrite(line.data(), 1, line.size(), out);
            } else if (shell.mode == Mode::Line) {
                std::fputs(LineRecord(columns, values, count == 0).c_str(), out);
            } else {
                rows.push_back(values);
            }
        }
        ++count;
        // A reader that went away (output piped into head) ends the query;
        // the statement and the connection are still closed on the way out.
        if (std::ferror(out)) return 1;
    }
    watch.Clear();
    if (shell.mode == Mode::Table || count == 0)
        if (const int again = sizeAndRerun(); again >= 0) return again;
    if (shell.mode == Mode::Json) {
        if (!opened) std::fputs("[", out);
        std::fprintf(out, "%s]\n", count ? "\n" : "");
    } else if (shell.mode == Mode::Table) {
        TableLook look;
        look.headers = shell.headers;
        look.terminalWidth = TerminalWidth(out);
        PrintTable(out, columns, rows, look);
    }
    if (shell.mode == Mode::Table || shell.mode == Mode::Line) {
        if (shell.mode == Mode::Line && count) std::fputs("\n", out);
        std::fprintf(out, "(%llu %s%s)\n", static_cast<unsigned long long>(count), count == 1 ? "row" : "rows",
                     limited ? ", \\limit reached" : "");
    }
    std::fflush(out);
    WarnAfterQuery(shell, s);
    timer();
    return 0;
}

}  // namespace

// ---- scripts ---------------------------------------------------------------------------

int RunScript(Shell &shell, LineSource &source, const std::string &name, bool interactive) {
    ScriptSplitter split;
    int lineNumber = 0;
    auto run = [&](const ScriptStatement &st) {
        const int rc = RunStatement(shell, st.text);
        if (rc != 0 && !interactive && !StopSignal())
            std::fprintf(stderr, "vxsql: %s, line %d: the statement failed; the script stops\n", name.c_str(), st.line);
        return rc;
    };
    for (;;) {
        if (StopSignal() || shell.quit) break;
        std::string line;
        const LineSource::Read r = source.Get(!split.Idle(), line);
        if (r == LineSource::Read::Interrupted) {
            split.Clear();
            continue;
        }
        if (r == LineSource::Read::End) break;
        ++lineNumber;
        if (r == LineSource::Read::TooLong) {
            std::fprintf(stderr, "vxsql: %s, line %d: longer than %zu bytes; the script stops\n", name.c_str(),
                         lineNumber, kLongestScriptLine);
            return 1;
        }
        const std::string trimmed = Trim(line);
        // \q leaves from anywhere, an unfinished statement (dropped), an
        // open quote or comment included.
        if (trimmed == "\\q" || trimmed == "\\quit" || trimmed == ".quit" || trimmed == ".exit") {
            shell.quit = true;
            break;
        }
        if (split.Idle()) {
            if (trimmed == "quit" || trimmed == "exit") {
                shell.quit = true;
                break;
            }
            const CommandResult c = RunCommand(shell, trimmed);
            if (c == CommandResult::Quit) {
                shell.quit = true;
                break;
            }
            if (c == CommandResult::Failed && !interactive && !StopSignal()) {
                std::fprintf(stderr, "vxsql: %s, line %d: the command failed; the script stops\n", name.c_str(),
                             lineNumber);
                return 1;
            }
            if (c != CommandResult::NotCommand) continue;
        }
        split.AddLine(line, lineNumber);
        ScriptStatement st;
        if (interactive && Trim(line).empty() && split.CanEnd() && split.Finish(st)) run(st);
        while (split.Take(st))
            if (run(st) != 0 && !interactive) return StopSignal() ? 128 + StopSignal() : 1;
    }
    if (StopSignal()) return 128 + StopSignal();
    ScriptStatement st;
    if (!shell.quit && split.Finish(st) && run(st) != 0 && !interactive) return StopSignal() ? 128 + StopSignal() : 1;
    return StopSignal() ? 128 + StopSignal() : 0;
}

namespace {

// Feeds RunScript from a stream. It keeps only a reference, so the stream must outlive it, and it
// ignores the continuation flag because a file needs no prompt.
class FileLines : public LineSource {
public:
    explicit FileLines(std::istream &in) : in_(in) {}
    Read Get(bool, std::string &line) override {
        bool tooLong = false;
        if (ReadScriptLine(in_, line, tooLong)) return Read::Line;
        // ReadScriptLine returns false in both cases; only `tooLong` tells a refused line from the
        // end of the input.
        return tooLong ? Read::TooLong : Read::End;
    }

private:
    std::istream &in_;
};

}  // namespace

// Returns 2 when the file cannot be read, 1 when nested too deep, and otherwise what the script
// returned.
int RunScriptFile(Shell &shell, const std::string &path) {
    constexpr int kDeepestRead = 16;
    // A script can read itself. The depth goes from 0 to 15 on entry, so the seventeenth level is
    // refused.
    if (shell.readDepth >= kDeepestRead) {
        std::fprintf(stderr, "vxsql: \\read nested more than %d deep: %s\n", kDeepestRead, path.c_str());
        return 1;
    }
    std::error_code error;
    // On Linux a folder can be opened as a stream and then yields no data, which would pass for an
    // empty script. The error argument keeps the test from throwing.
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "vxsql: cannot read %s: it is a folder\n", path.c_str());
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vxsql: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    FileLines lines(in);
    // Raised only while the script runs, so scripts read one after another do not add up.
    ++shell.readDepth;
    const int rc = RunScript(shell, lines, path, false);
    --shell.readDepth;
    return rc;
}

}  // namespace vxsql
