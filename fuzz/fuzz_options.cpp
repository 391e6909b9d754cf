// Fuzz target: option texts through DBSETOPTION on a prepared statement. The
// input is a list of commands separated by lines "#"; the first byte of a
// command picks the option, the rest is its text (for the option-text block,
// up to seven texts separated by '|', where "~" stands for a missing text).
// After each command a few rows are fetched; at the end every row is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"

namespace {

const char *const kQueries[] = {
    "SELECT * FROM A.TXT",
    "SELECT NAME, COUNT(*), SUM(QTY) FROM A.TXT GROUP BY NAME",
    "SELECT A.NAME, B.CODE FROM A.TXT A, B.TXT B WHERE A.ID *= B.ID",
};

constexpr std::string_view kSplit = "\n#\n";
constexpr int kMaxCommands = 16;
constexpr unsigned kTexts = 7;

struct Texts {
    std::vector<std::string> owned;
    char *pointers[kTexts] = {};
    explicit Texts(std::string_view text) {
        owned.reserve(kTexts);
        for (unsigned i = 0; i < kTexts; ++i) {
            size_t bar = text.find('|');
            std::string_view part = text.substr(0, bar);
            owned.emplace_back(part);
            if (bar == std::string_view::npos) break;
            text.remove_prefix(bar + 1);
        }
        for (size_t i = 0; i < owned.size(); ++i)
            pointers[i] = owned[i] == "~" ? nullptr : owned[i].data();
    }
};

void Run(Connection *c, Statement *s, uint8_t pick, std::string_view body) {
    std::string text(body);
    std::vector<uint32_t> columns = {1, 2, 0};
    int16_t rc = 0;
    switch (pick % 12) {
    case 0: rc = DBSETOPTION(c, s, OPT_ORDER_BY, reinterpret_cast<uintptr_t>(text.c_str())); break;
    case 1: rc = DBSETOPTION(c, s, OPT_SET_CONDITION, reinterpret_cast<uintptr_t>(text.c_str())); break;
    case 2: rc = DBSETOPTION(c, s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(text.c_str())); break;
    case 3: rc = DBSETOPTION(c, s, OPT_DATE_ESCAPES, reinterpret_cast<uintptr_t>(text.data())); break;
    case 4: rc = DBSETOPTION(c, s, OPT_TOGGLE_DISTINCT, 0); break;
    case 5: rc = DBSETOPTION(c, s, OPT_REOPEN, 0); break;
    case 6: rc = DBSETOPTION(c, s, OPT_TRUNCATED, 0); break;
    case 7:
    case 8: {
        DBTEXTRESULT block{static_cast<uint16_t>(text.empty() ? 1 : text[0] % 4), nullptr};
        rc = DBSETOPTION(c, s, pick % 12 == 7 ? OPT_TABLE_REFERENCES : OPT_FIELD_NAMES,
                         reinterpret_cast<uintptr_t>(&block));
        if (block.result) VxFreeText(block.result);
        break;
    }
    default: {
        // The option-text block: each kind and one without texts.
        static constexpr uint16_t kKinds[] = {OPTION_KIND_OPEN, OPTION_KIND_SAVE, OPTION_KIND_PARSE,
                                              OPTION_KIND_FIELD, 9};
        Texts texts(text);
        DBOPTIONTEXTS block{texts.pointers, kKinds[(pick / 12) % 5],
                            static_cast<uint16_t>((pick / 60) % 3), columns.data()};
        rc = DBSETOPTION(c, s, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block));
        break;
    }
    }
    vxfuzz::CheckCode("DBSETOPTION", rc, {0, RC_ERROR_RECORDED, RC_NO_MEMORY});
    if (rc == RC_ERROR_RECORDED) vxfuzz::DrainErrors(c, s);
    int32_t fetched = 0;
    for (int i = 0; i < 3; ++i) {
        int16_t f = DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
        vxfuzz::CheckCode("DBFETCH", f, {0, RC_ESCAPE, RC_ERROR_RECORDED, RC_NO_MEMORY, RC_NO_ROW});
        if (f == RC_ERROR_RECORDED) vxfuzz::DrainErrors(c, s);
        if (f != 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    vxfuzz::InputScope scope;
    vxfuzz::Session session;
    Statement *s = session.Prepare(kQueries[data[0] % 3]);
    if (!s) std::abort();
    std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (int n = 0; n < kMaxCommands && !input.empty(); ++n) {
        size_t split = input.find(kSplit);
        std::string_view command = input.substr(0, split);
        input = split == std::string_view::npos ? std::string_view() : input.substr(split + kSplit.size());
        if (command.empty()) continue;
        Run(session.c(), s, static_cast<uint8_t>(command[0]), command.substr(1));
    }
    vxfuzz::ReadEverything(session.c(), s);
    session.Close();
    // Option texts may store the connection's settings as the defaults.
    vxfuzz::WriteDefaultProfile();
    return 0;
}
