// vxsql's \dialog command (tools/vxsql_dialogs.h).
#include "tools/vxsql_dialogs.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/text.h"
#include "tools/vxsql_output.h"

namespace vxsql {
namespace {

struct DialogKind {
    const char *word;
    uint16_t kind;
    bool columns;  // works on columns of the last query
};
constexpr DialogKind kKinds[] = {
    {"open", OPTION_KIND_OPEN, false},
    {"save", OPTION_KIND_SAVE, false},
    {"parse", OPTION_KIND_PARSE, true},
    {"field", OPTION_KIND_FIELD, true},
};

Statement *g_rerun = nullptr;

void Usage() { std::fprintf(stderr, "vxsql: \\dialog open | save | parse [N] | field N [M ...]\n"); }

// The table references of `s` as text (1252); "" when the driver refuses.
std::string References(const vxhost::Session &session, Statement *s) {
    DBTEXTRESULT block{0, nullptr};
    if (session.api().DBSETOPTION(session.connection(), s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&block)) != 0) {
        session.Errors(s);
        return "";
    }
    std::string text = block.result ? block.result : "";
    session.api().VxFreeText(block.result);
    return text;
}

// The field names of table `number` of `s` (1252).
std::vector<std::string> FieldNames(const vxhost::Session &session, Statement *s, uint16_t number) {
    std::vector<std::string> names;
    DBTEXTRESULT block{number, nullptr};
    if (session.api().DBSETOPTION(session.connection(), s, OPT_FIELD_NAMES, reinterpret_cast<uintptr_t>(&block)) != 0) {
        session.Errors(s);
        return names;
    }
    for (const char *p = block.result; p && *p; p += std::strlen(p) + 1) names.push_back(p);
    session.api().VxFreeText(block.result);
    return names;
}

// The heading of result column `n` (1252); "" when there is no such column.
std::string ColumnName(const vxhost::Session &session, Statement *s, uint16_t n) {
    char name[256] = {};
    int16_t length = static_cast<int16_t>(sizeof name);
    int16_t typeA = 0, typeB = 0, nullable = 0;
    int32_t sizeA = 0, sizeB = 0;
    if (session.api().DBDESCRIBECOL(s, n, name, &length, &typeA, &sizeA, &typeB, &sizeB, &nullable) != 0 || length < 0)
        return "";
    return std::string(name, static_cast<size_t>(length));
}

// One table of a table-reference text: its path and the items of its option
// list ("HeaderLine=1", "Delimiter=\",\"", "CHAR(10)", ...).
struct ReferenceText {
    std::string path;
    std::vector<std::string> items;
};

std::vector<ReferenceText> SplitReferences(const std::string &text) {
    std::vector<ReferenceText> tables(1);
    std::string item;
    int depth = 0;
    bool quoted = false;
    for (const char c : text) {
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' && ++depth == 1) {
            continue;
        } else if (c == ')' && --depth == 0) {
            tables.back().items.push_back(item);
            item.clear();
            continue;
        } else if (c == ',' && depth == 1) {
            tables.back().items.push_back(item);
            item.clear();
            continue;
        } else if (c == ',' && depth == 0) {
            tables.emplace_back();
            continue;
        }
        if (depth == 0) {
            if (tables.back().items.empty() && c != ' ') tables.back().path += c;
        } else if (c != ' ' || !item.empty()) {
            item += c;
        }
    }
    return tables;
}

bool IsDigits(const std::string &s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The text between `head` and the closing parenthesis that ends `item`.
bool Inside(const std::string &item, const std::string &head, std::string &value) {
    if (item.size() <= head.size() || item.compare(0, head.size(), head) != 0 || item.back() != ')') return false;
    value = item.substr(head.size(), item.size() - head.size() - 1);
    return true;
}

// The texts of option 16405 for the type option `item` of a reference text
// (CHAR(10), NUM(5), NUM(5,2), DATE("dd/mm/yy")); false for anything else.
bool DefinitionOf(const std::string &item, FieldDefinition &d) {
    std::string v;
    if (Inside(item, "CHAR(", v) && IsDigits(v)) {
        d.texts = {"1", v, ""};
        return true;
    }
    if (Inside(item, "NUM(", v)) {
        const size_t comma = v.find(',');
        const std::string width = v.substr(0, comma);
        const std::string decimals = comma == std::string::npos ? "0" : v.substr(comma + 1);
        if (!IsDigits(width) || !IsDigits(decimals)) return false;
        d.texts = {"2", width, decimals};
        return true;
    }
    if (Inside(item, "DATE(", v) && v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        d.texts = {"3", v.substr(1, v.size() - 2), ""};
        return true;
    }
    return false;
}

// What the define-field dialog changed, read from the statement's table
// references before and after it: the first type option that differs.
bool ChangedDefinition(const std::string &before, const std::string &after, FieldDefinition &d) {
    const std::vector<ReferenceText> a = SplitReferences(before), b = SplitReferences(after);
    if (a.size() != b.size()) return false;
    for (size_t t = 0; t < a.size(); ++t) {
        if (a[t].items.size() != b[t].items.size()) return false;
        for (size_t i = 0; i < a[t].items.size(); ++i)
            if (a[t].items[i] != b[t].items[i]) return DefinitionOf(b[t].items[i], d);
    }
    return false;
}

// "column 1 (ID)", "columns 1 (ID) and 3 (CIUDAD)": the columns with their headings.
std::string ColumnList(const vxhost::Session &session, Statement *s, const std::vector<uint32_t> &columns) {
    std::string list = columns.size() > 1 ? "columns " : "column ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) list += i + 1 == columns.size() ? " and " : ", ";
        list += std::to_string(columns[i]);
        const std::string name = ColumnName(session, s, static_cast<uint16_t>(columns[i]));
        if (!name.empty()) list += " (" + vxhost::AnsiToUtf8(name) + ")";
    }
    return list;
}

int16_t ColumnType(const vxhost::Session &session, Statement *s, uint16_t n) {
    char name[256];
    int16_t length = static_cast<int16_t>(sizeof name);
    int16_t typeA = 0, typeB = 0, nullable = 0;
    int32_t sizeA = 0, sizeB = 0;
    if (session.api().DBDESCRIBECOL(s, n, name, &length, &typeA, &sizeA, &typeB, &sizeB, &nullable) != 0) return -1;
    return typeA;
}

// Whether a field definition leaves column `n` of `probe` as it is: the
// driver skips a computed column and one whose field the statement uses
// elsewhere. Found by giving the column another type; `probe` is changed.
bool KeepsDefinition(const vxhost::Session &session, Statement *probe, uint16_t n) {
    const int16_t type = ColumnType(session, probe, n);
    std::string texts[3] = {type == HOST_CHARS ? "2" : "1", "10", "0"};
    char *pointers[7] = {texts[0].data(), texts[1].data(), texts[2].data()};
    const uint32_t columns[2] = {n, 0};
    DBOPTIONTEXTS block{pointers, OPTION_KIND_FIELD, 0, columns};
    if (session.api().DBSETOPTION(session.connection(), probe, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block)) != 0) {
        session.Errors(probe);
        return false;
    }
    return ColumnType(session, probe, n) == type;
}

// Names the columns the define-field dialog defines, and those it leaves
// as they are, before it opens.
void NameDefinedColumns(const vxhost::Session &session, Statement *s, const std::vector<uint32_t> &listed,
                        const std::function<Statement *()> &prepareLast) {
    const int16_t count = session.api().DBNUMCOLS(s);
    for (uint32_t n : listed)
        if (n > static_cast<uint32_t>(count < 0 ? 0 : count)) return;  // the driver refuses the list
    std::vector<uint32_t> defined, kept;
    Statement *probe = prepareLast();
    for (uint32_t n : listed)
        (probe && KeepsDefinition(session, probe, static_cast<uint16_t>(n)) ? kept : defined).push_back(n);
    if (probe) session.api().DBENDSTMT(probe, 0);
    if (!defined.empty()) {
        std::string said = "vxsql: the dialog defines the field" + std::string(defined.size() > 1 ? "s" : "") +
                           " of " + ColumnList(session, s, defined);
        if (listed.size() > 1) said += "; it shows column " + std::to_string(listed[0]) + "'s definition";
        std::fprintf(stderr, "%s\n", said.c_str());
    }
    if (!kept.empty())
        std::fprintf(stderr, "vxsql: %s %s: computed, or %s used elsewhere in the statement (the condition, the sort "
                     "order, another column)%s\n",
                     ColumnList(session, s, kept).c_str(), kept.size() > 1 ? "keep their definitions" : "keeps its definition",
                     kept.size() > 1 ? "their fields are" : "its field is",
                     defined.empty() ? "; the dialog changes nothing" : "");
}

// Says what the parse-line dialog does with the table behind `column` when
// that table is delimited: the dialog then opens with an empty line.
void ExplainParseLine(const vxhost::Session &session, Statement *s, uint16_t column) {
    const std::string references = References(session, s);
    if (references.empty()) return;
    const std::vector<ReferenceText> tables = SplitReferences(references);
    auto delimited = [](const ReferenceText &t) {
        for (const std::string &item : t.items)
            if (item.rfind("Parse=", 0) == 0) return false;
        return true;
    };
    // The table whose fields hold the column's name; else, when every table
    // is delimited, whichever it is.
    const std::string name = ColumnName(session, s, column);
    const ReferenceText *table = nullptr;
    for (size_t t = 0; t < tables.size() && !table && !name.empty(); ++t)
        for (const std::string &field : FieldNames(session, s, static_cast<uint16_t>(t + 1)))
            if (field == name) table = &tables[t];
    bool all = !tables.empty();
    for (const ReferenceText &t : tables) all = all && delimited(t);
    if (table ? !delimited(*table) : !all) return;
    const std::string what = table ? vxhost::AnsiToUtf8(table->path) : "the table behind column " + std::to_string(column);
    std::fprintf(stderr,
                 "vxsql: %s is a delimited table; a parse line cuts fixed-width tables, so the line starts empty and\n"
                 "vxsql: Aceptar stays disabled until one is typed ([ and ] around each field). Accepting one makes\n"
                 "vxsql: the table fixed-width: its lines are cut at those columns, delimiters and all, and the\n"
                 "vxsql: last query becomes SELECT * over its tables.\n",
                 what.c_str());
}

}  // namespace

Statement *TakeDialogStatement() {
    Statement *s = g_rerun;
    g_rerun = nullptr;
    return s;
}

CommandResult RunDialogCommand(const vxhost::Session &session, const std::string &args,
                               const std::function<Statement *()> &prepareLast,
                               const std::function<void(Statement *)> &printErrors, DialogOutcome &outcome) {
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
        if (n < 1 || n > 65535) {
            Usage();
            return CommandResult::Done;
        }
        columns.push_back(static_cast<uint32_t>(n));
    }
    if (!words.eof() || (kind->kind == OPTION_KIND_FIELD && columns.empty()) ||
        (!kind->columns && !columns.empty()) ||
        (kind->kind == OPTION_KIND_PARSE && columns.size() > 1)) {
        Usage();
        return CommandResult::Done;
    }
    if (kind->kind == OPTION_KIND_PARSE && columns.empty()) columns.push_back(1);
    columns.push_back(0);

    // Every dialog works for a statement: the option needs one.
    Statement *s = prepareLast();
    if (!s) return CommandResult::Done;
    const vxhost::DriverApi &api = session.api();
    // The dialogs do not say which columns and table they work on: vxsql does.
    std::string before;
    if (kind->kind == OPTION_KIND_FIELD) {
        NameDefinedColumns(session, s, std::vector<uint32_t>(columns.begin(), columns.end() - 1), prepareLast);
        before = References(session, s);
    } else if (kind->kind == OPTION_KIND_PARSE) {
        ExplainParseLine(session, s, static_cast<uint16_t>(columns.front()));
    }
    DBDIALOGBLOCK block{nullptr, kind->kind, static_cast<uint16_t>(columns.front()), 1, columns.data()};
    if (api.DBSETOPTION(session.connection(), s, OPT_DIALOG, reinterpret_cast<uintptr_t>(&block)) != 0) {
        printErrors(s);
        api.DBENDSTMT(s, 0);
        return CommandResult::Done;
    }
    switch (kind->kind) {
    case OPTION_KIND_FIELD:
        if (block.unchanged == 0) {
            // The definition is given again to every statement made of the
            // last query, as the other statement commands are.
            FieldDefinition d;
            if (ChangedDefinition(before, References(session, s), d)) {
                d.columns = columns;
                outcome.field = d;
            }
            api.DBENDSTMT(s, 0);
            return CommandResult::Rerun;
        }
        break;
    case OPTION_KIND_PARSE:
        if (block.unchanged == 0) {
            const std::string refs = References(session, s);
            api.DBENDSTMT(s, 0);
            std::printf("%s\n", vxhost::AnsiToUtf8(refs).c_str());
            const std::string query = "SELECT * FROM " + refs;
            Statement *cut = nullptr;
            if (refs.empty() || api.DBPREPARE(session.connection(), query.c_str(), 0, &cut) != 0) {
                printErrors(nullptr);
                return CommandResult::Done;
            }
            // The tables as cut by the new line are the last query from now on.
            outcome.query = vxhost::AnsiToUtf8(query);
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
