// DBSETOPTION and DBGETOPTION: the host's command channel into the driver.
//
// Every command runs under the entry point's trap; an error is recorded on
// the statement when one is given, else on the connection, and the answer
// is 3. Earlier errors of that statement (or connection) are discarded first.
// This file holds the dispatch and the statement commands; the condition
// commands are exec/conditions.h, the table options of the option-text
// block driver/option_texts.h, the date escapes driver/date_escapes.h.
#include "driver/options.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "driver/date_escapes.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/option_texts.h"
#include "exec/conditions.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/table_ref.h"
#include "storage/statement_reset.h"
#include "storage/table_def.h"
#include "storage/table_io.h"

namespace vx {

namespace {

SetupDialogRunner g_dialogRunner = nullptr;

}  // namespace

void BadParameter() { RaiseError(MSG_BAD_PARAMETER); }

Statement &NeedStatement(Statement *s) {
    if (!s || s->state != STMT_PREPARED) BadParameter();
    return *s;
}

namespace {

// Only null is refused. What the pointer leads to is fixed by the option code alone, so the host
// must pass the type that belongs to the code.
template <class T>
T *NeedPointer(uintptr_t value) {
    if (!value) BadParameter();
    return reinterpret_cast<T *>(value);
}

// ---- files ------------------------------------------------------------------------------

void ReopenTables(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        for (TableDef *t = m->tables; t; t = t->nextTable) {
            if (t->derivedFrom) {
                // Its own file is made again at every execution; the
                // tables its statement reads are reopened.
                ReopenTables(*t->derivedFrom);
                continue;
            }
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
    ResetForReopen(s);
}

// A missing file is reported as MSG_CANNOT_DELETE before deletion is tried; a deletion that fails
// reports the id FileDelete returned.
void DeleteFile(const char *name) {
    if (!name) BadParameter();
    if (!FileExists(name)) RaiseErrorText(MSG_CANNOT_DELETE, name);
    if (uint16_t id = FileDelete(name)) RaiseErrorText(id, name);
}

// ---- statement commands --------------------------------------------------------------------

void ReplaceOrder(Statement &s, const char *text) {
    // A null text leaves `copy` null, which removes the sort order. The copy is made before the
    // old text is freed, so running out of memory leaves the previous order in place.
    char *copy = nullptr;
    if (text) {
        copy = PoolCopyText(s.pool, text);
        if (!copy) RaiseError(MSG_NO_MEMORY);
    }
    PoolFree(s.pool, s.orderByText);
    s.orderByText = copy;
    ResetStatement(s);
}

// The host's variable is both input and output: it brings a column number counted from 1 and takes
// back the flags. With 3 columns, 3 reads columns[2], while 0 and 4 raise and leave the variable
// unchanged.
void ColumnFlags(Statement &s, uint16_t *column) {
    if (*column < 1 || *column > s.columnCount) BadParameter();
    *column = s.columns[*column - 1].itemFlags.bits();
}

// The list of names travels as an error text, so the command succeeds only when there is nothing
// to report.
void ReportTruncatedFields(Statement &s) {
    std::string list;
    for (uint16_t k = 0; k < s.columnCount; ++k) {
        const ResultColumn &col = s.columns[k];
        // Computed columns have no field behind them, and the index test keeps the access to
        // `fields` in range.
        if (col.program || !col.table || col.fieldIndex >= col.table->fieldCount) continue;
        FieldDef &f = col.table->fields[col.fieldIndex];
        if (!(f.truncated & 1)) continue;
        // Clearing the mark here makes a field shown by two columns appear once, and a later call
        // reports only new truncations. It is cleared even if the name then finds no room.
        f.truncated &= static_cast<uint16_t>(~1u);
        const size_t name = std::strlen(f.name);
        const size_t separator = list.empty() ? 0 : 2;
        // With 240 characters in the list, a name of 10 gives 240 + 2 + 10 = 252 and fits; one of
        // 11 gives 253 and is skipped. The loop goes on, since a shorter name may still fit.
        if (list.size() + separator + name >= kTruncatedListLimit) continue;
        if (separator) list += ", ";
        list += f.name;
    }
    if (!list.empty()) RaiseErrorText(MSG_FIELDS_TRUNCATED, list.c_str());
}

// The size of the host's buffer is unknown, so the length of the present text is taken as the room
// available. The copy includes the terminating zero.
void ConvertDateEscapesInPlace(char *text) {
    if (!text) BadParameter();
    const std::string converted = ConvertDateEscapes(text);
    if (converted.size() > std::strlen(text)) BadParameter();  // never happens: a clause only shrinks
    std::memcpy(text, converted.c_str(), converted.size() + 1);
}

// Each member's flag is flipped, not set, so a second call restores the earlier state.
void ToggleDistinct(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) m->flags ^= SF_DISTINCT;
    ResetForDistinctToggle(s);
}

// The runner takes no arguments: connection, statement and block reach it through the shared
// context, which must be filled before the call.
void RunDialog(Connection &c, Statement &s, DBDIALOGBLOCK &block) {
    DialogContext &context = TheDialogContext();
    context = {&c, &s, &block};
    if (block.kind == OPTION_KIND_FIELD) {
        // Column 0 passes and skips the computed-column test. With 3 columns, 1 to 3 are looked up
        // and 4 is refused.
        if (block.column > s.columnCount) BadParameter();
        if (block.column >= 1 && s.columns[block.column - 1].program) RaiseError(MSG_NO_COMPUTED_FIELDS);
    }
    if (!g_dialogRunner) RaiseError(MSG_NO_DIALOGS);
    // Preset to 1, so a dialog that changes something has to write 0 here. Only kinds 4 and 5 then
    // reset the statement; 0 and 2 leave it as it is.
    block.unchanged = 1;
    g_dialogRunner();
    if (block.kind >= OPTION_KIND_PARSE && block.unchanged == 0) ResetStatement(s);
}

// ---- dispatch ----------------------------------------------------------------------------

void RunOption(Connection &c, Statement *s, uint16_t option, uintptr_t value) {
    // Null is let through because its meaning differs by command: ReplaceOrder drops the order,
    // DeleteFile refuses it.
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
        // The writer's answer goes into the block; DBSETOPTION itself still returns 0.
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

void SetSetupDialogRunner(SetupDialogRunner runner) { g_dialogRunner = runner; }

}  // namespace vx

using namespace vx;

extern "C" {

int16_t DBSETOPTION(Connection *c, Statement *s, uint16_t option, uintptr_t value) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return RC_BAD_POINTER;
    if (s && (!IsLiveStatement(s) || s->connection != c)) return RC_BAD_POINTER;
    ClearErrorRecords(c, s);
    ConventionsScope conventions(*c);
    auto body = [&]() -> int16_t {
        RunOption(*c, s, option, value);
        return 0;
    };
    return s ? WithTrap(s, body) : WithTrap(c, body);
}

// The statement argument is ignored, not even tested. Option 16424 is answered through
// DBSETOPTION; here it gives 0.
int16_t DBGETOPTION(Connection *c, Statement *, uint16_t option, int32_t *value) {
    DriverLock lock;
    if (!IsLiveConnection(c) || !value) return RC_BAD_POINTER;
    *value = option == OPT_ASKED_MINUS_ONE ? -1 : 0;
    return 0;
}

}  // extern "C"
