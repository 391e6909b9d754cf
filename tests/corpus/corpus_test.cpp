// The corpus: statements in text files (tests/corpus/*.test), each with its
// rows or its error, run through the exported interface under every
// configuration of tests/corpus/configs.txt. Every configuration must give
// the expected rows, in the expected order (the order of ties included).
//
// A .test file is a list of cases separated by blank lines; a line that
// starts with '#' outside a case is a comment. A case is
//
//   SELECT ...                  the statement, one or more lines (UTF-8;
//   ...                         sent to the driver as Windows-1252)
//   params: 'text', 12.5, ts 1992-03-15 00:00:00.000000
//                               optional: values of the ? parameters, in
//                               order (characters, doubles, timestamps)
//   convention: Classic         optional: applied as [VXTXT] Conventions=...
//   only: sort-16k, defaults    optional: the configurations that run it
//   ----
//   1|Ana|NULL                  the rows, one a line, values joined by '|'
//   error 3911                  or, last, the error a prepare or fetch gave
//                               (a value DBGETDATA refused shows its error)
//
// No line between `----` and the blank line means no rows. Values are shown
// as the host gets them: characters as they are (trailing blanks cut),
// numbers of fields with their decimals ("2500.00"), computed doubles in
// their shortest exact form, dates YYYY-MM-DD, a null value as NULL, a text
// of nothing but blanks as ''.
//
// The tables: drive T: is a folder holding the shipped examples/, the files
// of tests/corpus/data/ and BIG.TXT, generated here; the profile's [VXTXT]
// makes tables comma-delimited ANSI with a header line and guessed types,
// then adds the configuration's keys. ZORER_CORPUS_PRINT=PATH writes the
// rows every case gets under the defaults into file PATH, each case after a
// line "==> FILE:LINE", for writing new cases (the answers are to be
// checked before they are kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"
#include "host/text.h"
#include "host/values.h"

namespace {

namespace fs = std::filesystem;
using vxtest::Api;

const std::string kCorpusDir = std::string(ZORER_SOURCE_DIR) + "/tests/corpus";

// ---- configurations ------------------------------------------------------------------

struct Config {
    std::string name;
    std::vector<std::string> keys;  // "Key=value" lines for [VXTXT]
};

void PrintTo(const Config &c, std::ostream *os) { *os << c.name; }

// configs.txt: one configuration a line, its name and then its keys.
std::vector<Config> LoadConfigs() {
    std::vector<Config> configs;
    std::ifstream in(kCorpusDir + "/configs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Config c;
        if (!(words >> c.name)) continue;
        for (std::string key; words >> key;) c.keys.push_back(key);
        configs.push_back(c);
    }
    return configs;
}

// ---- cases ---------------------------------------------------------------------------

struct Case {
    std::string file;
    int line = 0;  // of the statement's first line
    std::string sql;
    std::vector<std::string> params;
    std::string convention;
    std::vector<std::string> only;
    std::vector<std::string> expected;
};

std::string Trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The items of a comma-separated list; a quoted text may hold commas ('' is a quote).
std::vector<std::string> SplitList(const std::string &list) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (char ch : list) {
        if (ch == '\'') quoted = !quoted;
        if (ch == ',' && !quoted) {
            items.push_back(Trim(item));
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!Trim(item).empty()) items.push_back(Trim(item));
    return items;
}

bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<Case> LoadCases(const fs::path &path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    Case c;
    enum { kOutside, kStatement, kRows } state = kOutside;
    auto finish = [&] {
        if (state == kStatement)
            ADD_FAILURE() << path.filename().string() << ":" << c.line << ": no ---- after the statement";
        if (state == kRows) cases.push_back(c);
        c = Case();
        state = kOutside;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Trim(line).empty()) {
            finish();
            continue;
        }
        if (state == kOutside) {
            if (line[0] == '#') continue;
            c.file = path.filename().string();
            c.line = number;
            state = kStatement;
        }
        if (state == kRows) {
            c.expected.push_back(line);
        } else if (line == "----") {
            state = kRows;
        } else if (StartsWith(line, "params:")) {
            c.params = SplitList(line.substr(7));
        } else if (StartsWith(line, "convention:")) {
            c.convention = Trim(line.substr(11));
        } else if (StartsWith(line, "only:")) {
            c.only = SplitList(line.substr(5));
        } else {
            c.sql += (c.sql.empty() ? "" : "\n") + line;
        }
    }
    finish();
    return cases;
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(kCorpusDir))
        if (e.path().extension() == ".test") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// ---- tables --------------------------------------------------------------------------

// BIG.TXT: a few thousand rows, enough that a 16,384-byte sort buffer
// spills to sorted runs and a 1,024-byte join index to its scratch file.
// Groups and keys repeat, so that ties and duplicates are many; every 97th
// name is empty.
std::string BigTable() {
    static const char *groups[] = {"red", "green", "blue", "cyan", "gray", "pink", "teal"};
    std::string text = "ID,GRP,K,NAME,VAL\n";
    uint32_t seed = 20270104;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int id = 1; id <= 3000; ++id) {
        std::string name;
        if (id % 97 != 0) {
            name += static_cast<char>('A' + next(26));
            for (int i = 0; i < 3; ++i) name += static_cast<char>('a' + next(26));
        }
        // One draw a statement: the order of the draws is the file's.
        const uint32_t cents = next(100000);
        const char *group = groups[next(7)];
        const uint32_t k = next(101);
        text += std::to_string(id) + "," + group + "," + std::to_string(k) + "," + name + "," +
                std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                std::to_string(cents % 100) + "\n";
    }
    return text;
}

// The folder drive T: stands for, made and filled once for the program.
const vxtest::TableDir &Tables() {
    static const vxtest::TableDir dir;
    static const bool filled = [] {
        for (const char *folder : {"/examples", "/tests/corpus/data"})
            for (const auto &e : fs::directory_iterator(std::string(ZORER_SOURCE_DIR) + folder))
                if (e.path().extension() == ".txt" || e.path().extension() == ".TXT") {
                    std::ifstream in(e.path(), std::ios::binary);
                    std::stringstream bytes;
                    bytes << in.rdbuf();
                    dir.Write(e.path().filename().string(), bytes.str());
                }
        dir.Write("BIG.TXT", BigTable());
        return true;
    }();
    (void)filled;
    return dir;
}

// ---- running a case ------------------------------------------------------------------

std::string ShortestDouble(double v) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// A value as the corpus shows it; `failed` gives the text of a failed read.
template <typename Failed>
std::string Value(Statement *s, uint16_t col, Failed failed) {
    char buffer[1100];
    int32_t length = sizeof buffer;
    if (const int16_t rc = Api().DBGETDATA(s, col, buffer, &length); rc != 0) return failed(rc);
    if (length == -2) return "NULL";
    std::string bytes(buffer, static_cast<size_t>(std::clamp<int32_t>(length, 0, sizeof buffer)));
    int16_t type = 0, typeB = 0, nullable = 0;
    int32_t size = 0, sizeB = 0;
    Api().DBDESCRIBECOL(s, col, nullptr, nullptr, &type, &size, &typeB, &sizeB, &nullable);
    switch (type) {
    case HOST_PACKED: return vxhost::PackedToText(bytes, size);
    case HOST_DOUBLE: {
        if (bytes.size() != sizeof(double)) return "(double of " + std::to_string(bytes.size()) + " bytes)";
        double v;
        std::memcpy(&v, bytes.data(), sizeof v);
        return ShortestDouble(v);
    }
    case HOST_DATE_A: return bytes.substr(0, 10);
    case HOST_LOGICAL_A: return bytes.size() >= 2 && (bytes[0] || bytes[1]) ? "T" : "F";
    default:
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        return bytes.empty() ? "''" : vxhost::AnsiToUtf8(bytes);
    }
}

class Runner {
public:
    explicit Runner(const Config &config) {
        vxtest::ScratchDir();
        std::string ini = "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n";
        for (const std::string &key : config.keys) ini += key + "\n";
        ini_ = ini;
        profile_.Write("WIN.INI", "[Drives]\nT=" + Tables().path() + "\n");
    }

    // The rows of `c` under this configuration, then its error if it had one.
    std::vector<std::string> Run(const Case &c) {
        std::string ini = ini_;
        if (!c.convention.empty()) ini += "Conventions=" + c.convention + "\n";
        // A Today connection speaks UTF-8: the texts pass as they are.
        vxhost::SetDriverTextsUtf8(c.convention == "Today");
        if (ini != written_ || !session_) {
            session_.reset();
            profile_.Write("VXX.INI", ini);
            written_ = ini;
            session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
        }
        std::vector<std::string> rows;
        Statement *s = nullptr;
        const std::string sql = vxhost::Utf8ToAnsi(c.sql);
        if (Api().DBPREPARE(session_->connection(), sql.c_str(), 0, &s) != 0) return {Error(nullptr)};
        for (size_t i = 0; i < c.params.size(); ++i) {
            if (SetParam(s, static_cast<uint16_t>(i + 1), c.params[i]) != 0) {
                rows.push_back(Error(s));
                Api().DBENDSTMT(s, 0);
                return rows;
            }
        }
        const int16_t columns = Api().DBNUMCOLS(s);
        for (;;) {
            int32_t fetched = 0;
            const int16_t rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
            if (rc == RC_NO_ROW) break;
            if (rc != 0) {
                rows.push_back(rc == RC_ERROR_RECORDED ? Error(s) : "fetch " + std::to_string(rc));
                break;
            }
            std::string row;
            for (int16_t col = 1; col <= columns; ++col)
                row += (col > 1 ? "|" : "") + Value(s, static_cast<uint16_t>(col), [&](int16_t rc) {
                           return rc == RC_ERROR_RECORDED ? Error(s) : "getdata " + std::to_string(rc);
                       });
            rows.push_back(row);
        }
        Api().DBENDSTMT(s, 0);
        return rows;
    }

private:
    // "error N": the code of the last error left (the one nearest the cause).
    std::string Error(Statement *s) const {
        const auto errors = session_->Errors(s);
        if (errors.empty()) return "error (none reported)";
        return "error " + std::to_string(errors.back().code);
    }

    int16_t SetParam(Statement *s, uint16_t n, const std::string &value) {
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            std::string text;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                text += value[i];
                if (value[i] == '\'' && value[i + 1] == '\'') ++i;
            }
            text = vxhost::Utf8ToAnsi(text);
            return Api().DBSETPARAM(s, 0, n, HOST_CHARS, 0, 0, 0, text.data(),
                                    static_cast<uint16_t>(text.size()));
        }
        if (StartsWith(value, "ts ")) {
            const std::string stamp = value.substr(3);
            return Api().DBSETPARAM(s, 0, n, HOST_TIMESTAMP, 0, 0, 0, stamp.data(),
                                    static_cast<uint16_t>(stamp.size()));
        }
        char *end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != 0) ADD_FAILURE() << "a parameter that is no text, number or timestamp: " << value;
        return Api().DBSETPARAM(s, 0, n, HOST_DOUBLE, 0, 0, 0, &v, sizeof v);
    }

    vxtest::ProfileDir profile_;
    std::string ini_, written_;
    std::unique_ptr<vxhost::Session> session_;
};

bool RunsUnder(const Case &c, const std::string &config) {
    return c.only.empty() || std::find(c.only.begin(), c.only.end(), config) != c.only.end();
}

// Where `got` first differs from `expected`, for the failure message.
std::string FirstDifference(const std::vector<std::string> &expected, const std::vector<std::string> &got) {
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    auto row = [](const std::vector<std::string> &rows, size_t k) {
        return k < rows.size() ? "\"" + rows[k] + "\"" : std::string("(no row)");
    };
    return "row " + std::to_string(i + 1) + ": expected " + row(expected, i) + ", got " + row(got, i) +
           " (" + std::to_string(expected.size()) + " rows expected, " + std::to_string(got.size()) +
           " got)";
}

class Corpus : public ::testing::TestWithParam<Config> {};

TEST_P(Corpus, EveryCaseGivesItsRows) {
    const Config &config = GetParam();
    Runner runner(config);
    const char *printPath = std::getenv("ZORER_CORPUS_PRINT");
    std::ofstream print;
    if (config.name == "defaults" && printPath) print.open(printPath, std::ios::binary);
    const auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    const auto configs = LoadConfigs();
    for (const fs::path &file : files) {
        for (const Case &c : LoadCases(file)) {
            for (const std::string &name : c.only)
                if (std::none_of(configs.begin(), configs.end(), [&](const Config &k) { return k.name == name; }))
                    ADD_FAILURE() << c.file << ":" << c.line << ": no configuration " << name;
            if (!RunsUnder(c, config.name)) continue;
            const std::vector<std::string> got = runner.Run(c);
            if (print) {
                print << "==> " << c.file << ":" << c.line << "\n";
                for (const std::string &row : got) print << row << "\n";
            }
            if (got != c.expected)
                ADD_FAILURE() << c.file << ":" << c.line << " under " << config.name << ": "
                              << FirstDifference(c.expected, got) << "\n"
                              << c.sql;
        }
    }
}

// The budgets of the configurations are small enough for BIG.TXT that
// they take their other paths: the sort writes runs to a scratch file, the
// join index spills to its scratch file. The most descriptors open at an
// abort poll of the statement (a scratch file is one more), against the
// same statement under the defaults.
TEST(CorpusBudgets, BigTableSpills) {
    const auto configs = LoadConfigs();
    auto named = [&configs](const std::string &name) {
        for (const Config &c : configs)
            if (c.name == name) return c;
        ADD_FAILURE() << "no configuration " << name;
        return Config();
    };
    struct Probe {
        const char *config;
        const char *sql;
    };
    const Probe probes[] = {
        {"sort-16k", "SELECT ID FROM T:\\BIG.TXT ORDER BY K"},
        {"sort-16k", "SELECT DISTINCT NAME FROM T:\\BIG.TXT"},
        {"sort-64000", "SELECT ID, GRP, NAME, VAL FROM T:\\BIG.TXT ORDER BY GRP, NAME"},
        {"join-1k", "SELECT COUNT(*) FROM T:\\BIG.TXT A, T:\\BIG.TXT B WHERE B.ID = A.K"},
    };
    for (const Probe &p : probes) {
        Case c;
        c.sql = p.sql;
        auto mostScratchFiles = [&c](const Config &config, std::vector<std::string> *rows) {
            Runner runner(config);
            int most = 0;
            // The abort poll is asked all through a scan and a sort: it
            // counts and never presses Escape.
            auto note = [](void *context) {
                int *n = static_cast<int *>(context);
                *n = std::max(*n, vxtest::OpenDescriptors());
                return 0;
            };
            Api().VxSetAbortPoll(note, &most);
            *rows = runner.Run(c);
            Api().VxSetAbortPoll(nullptr, nullptr);
            return most;
        };
        std::vector<std::string> small, defaults;
        const int spilled = mostScratchFiles(named(p.config), &small);
        const int plain = mostScratchFiles(named("defaults"), &defaults);
        EXPECT_GT(spilled, plain) << p.config << ": " << p.sql;
        EXPECT_EQ(small, defaults) << p.config << ": " << p.sql;
        EXPECT_FALSE(small.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, Corpus, ::testing::ValuesIn(LoadConfigs()),
                         [](const ::testing::TestParamInfo<Config> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
