// DBSETOPTION and DBGETOPTION: the host's command channel into the driver.
//
// Every command runs under the entry point's trap; an error is recorded on
// the statement when one is given, else on the connection, and the answer
// is 3. Earlier errors of that statement (or connection) are discarded first.
// The condition commands are exec/conditions.h.
#include "driver/options.h"

#include <cstring>
#include <string>

#include "common/globalmem.h"
#include "common/text.h"
#include "common/trap.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "exec/conditions.h"
#include "exec/group.h"
#include "expr/compiler.h"
#include "expr/handles.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/dependencies.h"
#include "sql/field_definition.h"
#include "sql/select_parser.h"
#include "sql/table_ref.h"
#include "storage/row_store.h"
#include "storage/table_def.h"
#include "storage/table_io.h"

namespace vx {

// The date-escape conversion of DBPREPARE (driver/prepare.cpp).
std::string ConvertDateEscapes(const char *text);

namespace {

// Enough of a truth-value text for OptionIsTrue (it looks at two characters).
constexpr size_t kTruthTextSize = 8;

SetupDialogRunner g_dialogRunner = nullptr;

[[noreturn]] void BadParameter() { RaiseError(MSG_BAD_PARAMETER); }

// Statement commands work on prepared queries only: the type-information
// statement has neither tables nor conditions, and its row count must stay.
Statement &NeedStatement(Statement *s) {
    if (!s || s->state != STMT_PREPARED) BadParameter();
    return *s;
}

template <class T>
T *NeedPointer(uintptr_t value) {
    if (!value) BadParameter();
    return reinterpret_cast<T *>(value);
}

// ---- files ------------------------------------------------------------------------------

void ReopenTables(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        for (TableDef *t = m->tables; t; t = t->nextTable) {
            TableFileClose(t->handle);
            t->handle = 0;  // never closed twice, whatever happens next
            t->blockValid = kNoBlock;  // the file may have changed under the buffer
            char name[kMaxPathName];
            CopyTextMax(name, t->path ? t->path : "", sizeof name);
            uint16_t handle = 0;
            if (uint16_t id = TableFileOpen(name, &handle)) RaiseErrorText(id, t->path);
            t->handle = handle;
        }
    }
    for (Statement *m = &s; m; m = m->nextMember) {
        m->flags &= static_cast<uint16_t>(~SF_MATERIALISED);
        DropGroupFile(*m);
        m->rowCount = -1;
        m->groupCount = 0;
        m->flags |= SF_EXECUTE;
        ClearCounters(*m);
    }
}

void DeleteFile(const char *name) {
    if (!name) BadParameter();
    if (!FileExists(name)) RaiseErrorText(MSG_CANNOT_DELETE, name);
    if (uint16_t id = FileDelete(name)) RaiseErrorText(id, name);
}

// ---- connection options ------------------------------------------------------------------

void CopyDriverDefaults(Connection &c) {
    const DriverDefaults &d = Settings().defaults;
    constexpr uint8_t kTableOptions = CF_OEM | CF_HEADER_LINE | CF_GUESS_TYPES;
    c.flags = static_cast<uint8_t>((c.flags & ~kTableOptions) | (d.defaultFlags & kTableOptions));
    c.delimiter = d.defaultDelimiter;
    c.scanRecords = d.defaultScanRecords;
}

void SetFlag(uint8_t &flags, uint8_t flag, bool on) {
    flags = on ? static_cast<uint8_t>(flags | flag) : static_cast<uint8_t>(flags & ~flag);
}

// The connection's table options as the driver's defaults, in memory and
// in [VXTXT] of VXX.INI, each written so that DBCONNECT reads it back to
// the same setting.
void StoreConnectionDefaults(const Connection &c) {
    char section[kMessageBufferSize];
    LoadMessage(section, STR_SECTION);
    char tab[kMessageBufferSize];
    LoadMessage(tab, STR_TAB);
    DriverDefaults &d = Settings().defaults;
    constexpr uint8_t kTableOptions = CF_OEM | CF_HEADER_LINE | CF_GUESS_TYPES;
    d.defaultFlags &= static_cast<uint8_t>(~kTableOptions);

    d.defaultFlags |= c.flags & CF_OEM;
    WritePrivateProfileString(section, "CharSet", (c.flags & CF_OEM) ? "IBMPC" : "ANSI",
                              kPrivateProfile);
    d.defaultFlags |= c.flags & CF_HEADER_LINE;
    WritePrivateProfileString(section, "HeaderLine", (c.flags & CF_HEADER_LINE) ? "1" : "0",
                              kPrivateProfile);
    d.defaultDelimiter = c.delimiter;
    char delimiter[2] = {static_cast<char>(c.delimiter), '\0'};
    WritePrivateProfileString(section, "Delimiter", c.delimiter == '\t' ? tab : delimiter,
                              kPrivateProfile);
    d.defaultScanRecords = c.scanRecords;
    char records[16];
    WriteUnsigned(records, c.scanRecords);
    WritePrivateProfileString(section, "FieldSizing", records, kPrivateProfile);
    d.defaultFlags |= c.flags & CF_GUESS_TYPES;
    WritePrivateProfileString(section, "FieldGuessing", (c.flags & CF_GUESS_TYPES) ? "1" : "0",
                              kPrivateProfile);
}

// The texts of an option-text block; a null array has none.
class OptionTexts {
public:
    explicit OptionTexts(char **texts) : texts_(texts) {}
    char *at(unsigned i) const { return texts_ ? texts_[i] : nullptr; }
    bool present(unsigned i) const { return at(i) && at(i)[0] != '\0'; }
    // A truth value, read from a copy: the host's text stays as it is.
    bool truth(unsigned i) const {
        char copy[kTruthTextSize];
        CopyTextMax(copy, at(i), sizeof copy);
        return OptionIsTrue(copy);
    }

private:
    char **texts_;
};

void SetCharacterSet(Connection &c, const char *text) {
    switch (ScanWidth(text)) {
    case 1: c.flags &= static_cast<uint8_t>(~CF_OEM); return;
    case 2: c.flags |= CF_OEM; return;
    default: BadParameter();
    }
}

uint8_t ReadDelimiter(const char *text) {
    char tab[kMessageBufferSize];
    LoadMessage(tab, STR_TAB);
    if (CompareNoCase(text, tab) == 0) return '\t';
    if (std::strlen(text) != 1) RaiseError(MSG_BAD_DELIMITER);
    return static_cast<uint8_t>(text[0]);
}

void SetFormat(Connection &c, const OptionTexts &t, unsigned format, unsigned delimiter) {
    switch (ScanWidth(t.at(format))) {
    case 2: c.delimiter = 0; return;
    case 1:
        if (t.present(delimiter)) c.delimiter = ReadDelimiter(t.at(delimiter));
        return;
    default: BadParameter();
    }
}

void SetOpenOptions(Connection &c, const OptionTexts &t) {
    if (t.present(0)) SetCharacterSet(c, t.at(0));
    if (t.present(1)) SetFormat(c, t, 1, 2);
    if (t.present(3)) SetFlag(c.flags, CF_HEADER_LINE, t.truth(3));
    if (t.present(5)) c.scanRecords = ScanUnsigned(t.at(5));
    if (t.present(6)) SetFlag(c.flags, CF_GUESS_TYPES, t.truth(6));
    if (t.at(4) && t.truth(4)) StoreConnectionDefaults(c);
}

void SetSaveOptions(Connection &c, const OptionTexts &t) {
    if (t.present(0)) SetFormat(c, t, 0, 2);
    if (t.present(1)) SetCharacterSet(c, t.at(1));
    if (t.present(3)) SetFlag(c.flags, CF_HEADER_LINE, t.truth(3));
}

void SetParseString(Statement &s, const DBOPTIONTEXTS &block) {
    char *text = OptionTexts(block.texts).at(0);
    if (!text) BadParameter();
    if (block.column > s.columnCount) BadParameter();
    // The text goes into a table reference between double quotes.
    for (char *p = text; *p; ++p)
        if (*p == '"') *p = '_';
    TableDef *table = ColumnTable(s, block.column);
    if (!table) BadParameter();
    char *copy = PoolCopyText(s.pool, text);
    if (!copy) RaiseError(MSG_NO_MEMORY);
    // The old text stays in the pool until the statement ends: the table
    // opener may have made it in ways this command does not know.
    table->parseString = copy;
}

void SetFieldDefinition(Statement &s, const DBOPTIONTEXTS &block) {
    const OptionTexts t(block.texts);
    if (!t.at(0) || !t.at(1) || !block.columns) BadParameter();
    uint16_t width = 0, decimals = 0;
    const char *templateText = nullptr;
    char type;
    switch (ScanWidth(t.at(0))) {
    case 1:
        type = 'C';
        width = ScanWidth(t.at(1));
        break;
    case 2:
        type = 'N';
        width = ScanWidth(t.at(1));
        if (!t.at(2)) BadParameter();
        decimals = ScanWidth(t.at(2));
        break;
    case 3: {
        type = 'D';
        templateText = t.at(1);
        // A date keeps the width of the first column, as the dialog shows it.
        const uint16_t first = static_cast<uint16_t>(block.columns[0] & 0xFFFF);
        if (first >= 1 && first <= s.columnCount) width = s.columns[first - 1].width;
        break;
    }
    default: BadParameter();
    }
    ApplyFieldDefinition(s, block.columns, type, width, decimals, templateText);
}

void SetOptionTexts(Connection &c, Statement *s, const DBOPTIONTEXTS &block) {
    switch (block.kind) {
    case OPTION_KIND_PARSE: SetParseString(NeedStatement(s), block); return;
    case OPTION_KIND_FIELD: SetFieldDefinition(NeedStatement(s), block); return;
    default: break;
    }
    CopyDriverDefaults(c);
    const OptionTexts t(block.texts);
    if (block.kind == OPTION_KIND_OPEN) SetOpenOptions(c, t);
    else if (block.kind == OPTION_KIND_SAVE) SetSaveOptions(c, t);
}

int32_t ReadConnectionOptions(const Connection &c) {
    int32_t v = c.delimiter;
    if (c.flags & CF_OEM) v += kReadDefaultsOem;
    if (c.flags & CF_HEADER_LINE) v += kReadDefaultsHeaderLine;
    return v;
}

// ---- statement commands --------------------------------------------------------------------

void ReplaceOrder(Statement &s, const char *text) {
    char *copy = nullptr;
    if (text) {
        copy = PoolCopyText(s.pool, text);
        if (!copy) RaiseError(MSG_NO_MEMORY);
    }
    PoolFree(s.pool, s.orderByText);
    s.orderByText = copy;
    ResetStatement(s);
}

void ColumnFlags(Statement &s, uint16_t *column) {
    if (*column < 1 || *column > s.columnCount) BadParameter();
    *column = s.columns[*column - 1].itemFlags;
}

void ReportTruncatedFields(Statement &s) {
    std::string list;
    for (uint16_t k = 0; k < s.columnCount; ++k) {
        const ResultColumn &col = s.columns[k];
        if (col.program || !col.table || col.fieldIndex >= col.table->fieldCount) continue;
        FieldDef &f = col.table->fields[col.fieldIndex];
        if (!(f.truncated & 1)) continue;
        f.truncated &= static_cast<uint16_t>(~1u);
        const size_t name = std::strlen(f.name);
        const size_t separator = list.empty() ? 0 : 2;
        if (list.size() + separator + name >= kTruncatedListLimit) continue;
        if (separator) list += ", ";
        list += f.name;
    }
    if (!list.empty()) RaiseErrorText(MSG_FIELDS_TRUNCATED, list.c_str());
}

void ConvertDateEscapesInPlace(char *text) {
    if (!text) BadParameter();
    const std::string converted = ConvertDateEscapes(text);
    if (converted.size() > std::strlen(text)) BadParameter();  // never happens: a clause only shrinks
    std::memcpy(text, converted.c_str(), converted.size() + 1);
}

void ToggleDistinct(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        if (!(m->flags & SF_DISTINCT)) {
            m->flags |= SF_DISTINCT | SF_EXECUTE;
            continue;
        }
        m->flags &= static_cast<uint16_t>(~SF_DISTINCT);
        if (!(m->flags & SF_MATERIALISED)) m->rowCount = -1;
        m->flags |= SF_EXECUTE;
        ClearCounters(*m);
    }
}

void RunDialog(Connection &c, Statement &s, DBDIALOGBLOCK &block) {
    DialogContext &context = TheDialogContext();
    context = {&c, &s, &block};
    if (block.kind == OPTION_KIND_FIELD) {
        if (block.column > s.columnCount) BadParameter();
        if (block.column >= 1 && s.columns[block.column - 1].program) RaiseError(MSG_NO_COMPUTED_FIELDS);
    }
    if (!g_dialogRunner) RaiseError(MSG_NO_DIALOGS);
    block.unchanged = 1;
    g_dialogRunner();
    if (block.kind >= OPTION_KIND_PARSE && block.unchanged == 0) ResetStatement(s);
}

// ---- dispatch ----------------------------------------------------------------------------

void RunOption(Connection &c, Statement *s, uint16_t option, uintptr_t value) {
    const char *text = reinterpret_cast<const char *>(value);
    switch (option) {
    case OPT_ORDER_BY:
    case OPT_ORDER_BY_ALSO: ReplaceOrder(NeedStatement(s), text); return;
    case OPT_SET_CONDITION: ReplaceCondition(NeedStatement(s), text); return;
    case OPT_ADD_CONDITION: AddCondition(NeedStatement(s), text); return;
    case OPT_REOPEN: ReopenTables(NeedStatement(s)); return;
    case OPT_TABLE_REFERENCES: {
        Statement &st = NeedStatement(s);
        auto *block = NeedPointer<DBTEXTRESULT>(value);
        block->result = WriteTableReferences(st, block->number);
        return;
    }
    case OPT_COLUMN_FLAGS: ColumnFlags(NeedStatement(s), NeedPointer<uint16_t>(value)); return;
    case OPT_SET_SECOND: NeedPointer<uint16_t>(value)[1] = 1; return;
    case OPT_ACCEPTED: return;
    case OPT_OPTION_TEXTS: SetOptionTexts(c, s, *NeedPointer<DBOPTIONTEXTS>(value)); return;
    case OPT_DIALOG: {
        Statement &st = NeedStatement(s);
        RunDialog(c, st, *NeedPointer<DBDIALOGBLOCK>(value));
        return;
    }
    case OPT_RESET_DEFAULTS: CopyDriverDefaults(c); return;
    case OPT_FIELD_NAMES: {
        Statement &st = NeedStatement(s);
        auto *block = NeedPointer<DBTEXTRESULT>(value);
        block->result = ListFieldNames(st, block->number);
        return;
    }
    case OPT_READ_DEFAULTS: *NeedPointer<int32_t>(value) = ReadConnectionOptions(c); return;
    case OPT_DELETE_FILE: DeleteFile(text); return;
    case OPT_TRUNCATED: ReportTruncatedFields(NeedStatement(s)); return;
    case OPT_DATE_ESCAPES: ConvertDateEscapesInPlace(reinterpret_cast<char *>(value)); return;
    case OPT_TOGGLE_DISTINCT: ToggleDistinct(NeedStatement(s)); return;
    default: return;  // codes without a command are accepted
    }
}

}  // namespace

DialogContext &TheDialogContext() {
    static DialogContext context;
    return context;
}

void SetSetupDialogRunner(SetupDialogRunner runner) { g_dialogRunner = runner; }

}  // namespace vx

using namespace vx;

extern "C" {

int16_t DBSETOPTION(Connection *c, Statement *s, uint16_t option, uintptr_t value) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return -6;
    if (s && (!IsLiveStatement(s) || s->connection != c)) return -6;
    ClearErrorRecords(c, s);
    auto body = [&]() -> int16_t {
        RunOption(*c, s, option, value);
        return 0;
    };
    return s ? WithTrap(s, body) : WithTrap(c, body);
}

int16_t DBGETOPTION(Connection *c, Statement *, uint16_t option, int32_t *value) {
    DriverLock lock;
    if (!IsLiveConnection(c) || !value) return -6;
    *value = option == OPT_ASKED_MINUS_ONE ? -1 : 0;
    return 0;
}

}  // extern "C"
