// vxsql's \dialog command (tools/vxsql_dialogs.h).
#include "tools/vxsql_dialogs.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "host/text.h"

namespace vxsql {
namespace {

// Validates the words after \dialog, then prepares the last query and passes that statement with a
// column list to the driver's dialog option. A statement to run next is parked in g_rerun before
// the answer Rerun, and TakeDialogStatement hands it over once. Each statement that prepareLast
// delivers is either ended here or parked for the caller to end.
constexpr uint16_t kDialog = 16407, kReferences = 16393;

struct DialogKind {
    const char *word;
    uint16_t kind;
    bool columns;  // works on columns of the last query
};
constexpr DialogKind kKinds[] = {
    {"open", 0, false},
    {"save", 2, false},
    {"parse", 4, true},
    {"field", 5, true},
};

Statement *g_rerun = nullptr;

void Usage() { std::fprintf(stderr, "vxsql: \\dialog open | save | parse [N] | field N [M ...]\n"); }

// The table references of `s` as text; "" when the driver refuses.
std::string References(const vxhost::Session &session, Statement *s) {
    DBTEXTRESULT block{0, nullptr};
    if (session.api().DBSETOPTION(session.connection(), s, kReferences, reinterpret_cast<uintptr_t>(&block)) != 0)
        return "";
    // The text is copied before VxFreeText releases the driver's buffer; a null result becomes "".
    std::string text = block.result ? block.result : "";
    session.api().VxFreeText(block.result);
    return text;
}

}  // namespace

Statement *TakeDialogStatement() {
    Statement *s = g_rerun;
    g_rerun = nullptr;
    return s;
}

CommandResult RunDialogCommand(const vxhost::Session &session, const std::string &args,
                               const std::function<Statement *()> &prepareLast,
                               const std::function<void(Statement *)> &printErrors) {
    std::istringstream words(args);
    std::string word;
    words >> word;
    const DialogKind *kind = nullptr;
    for (const DialogKind &k : kKinds)
        if (word == k.word) kind = &k;
    if (!kind) {
        Usage();
        return CommandResult::Done;
    }
    std::vector<uint32_t> columns;
    for (long n; words >> n;) {
        // The block takes the first column as 16 bits and a 0 ends the list, so neither 0 nor
        // 65536 may pass.
        if (n < 1 || n > 65535) {
            Usage();
            return CommandResult::Done;
        }
        columns.push_back(static_cast<uint32_t>(n));
    }
    // Reading stops early at a word that is no number, so "field 2 x" is refused here. Field needs
    // a column, parse takes at most one, open and save none.
    if (!words.eof() || (kind->kind == 5 && columns.empty()) || (!kind->columns && !columns.empty()) ||
        (kind->kind == 4 && columns.size() > 1)) {
        Usage();
        return CommandResult::Done;
    }
    if (kind->kind == 4 && columns.empty()) columns.push_back(1);
    // The zero ends the list and gives columns.front() a value when no column was named: "field 2
    // 3" passes {2, 3, 0}, "open" passes {0}.
    columns.push_back(0);

    // Every dialog works for a statement: the option needs one.
    Statement *s = prepareLast();
    if (!s) return CommandResult::Done;
    const vxhost::DriverApi &api = session.api();
    DBDIALOGBLOCK block{nullptr, kind->kind, static_cast<uint16_t>(columns.front()), 1, columns.data()};
    if (api.DBSETOPTION(session.connection(), s, kDialog, reinterpret_cast<uintptr_t>(&block)) != 0) {
        printErrors(s);
        api.DBENDSTMT(s, 0);
        return CommandResult::Done;
    }
    switch (kind->kind) {
    case 5:
        if (block.unchanged == 0) {
            g_rerun = s;
            return CommandResult::Rerun;
        }
        break;
    case 4:
        if (block.unchanged == 0) {
            // The references come from the open statement, so they are read before DBENDSTMT; a
            // later failure is reported from the connection.
            const std::string refs = References(session, s);
            api.DBENDSTMT(s, 0);
            std::printf("%s\n", vxhost::AnsiToUtf8(refs).c_str());
            const std::string query = "SELECT * FROM " + refs;
            Statement *cut = nullptr;
            if (refs.empty() || api.DBPREPARE(session.connection(), query.c_str(), 0, &cut) != 0) {
                printErrors(nullptr);
                return CommandResult::Done;
            }
            g_rerun = cut;
            return CommandResult::Rerun;
        }
        break;
    default:
        api.DBENDSTMT(s, 0);
        return CommandResult::Rerun;  // the connection's options changed (or stayed)
    }
    api.DBENDSTMT(s, 0);
    return CommandResult::Done;
}

}  // namespace vxsql
