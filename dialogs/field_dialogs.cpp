// The parse-line and define-field dialogs.
//
// The parse line edits the parse string of the table behind the block's
// column: the user sees the field marks of string 20105 (the parse string's
// own '[' and ']' when it is "[]"), can let the driver guess the fields of
// the line or make the whole line one field, and OK checks the string and
// gives it to the table. Define field edits the type, width, decimals and
// date template of the fields behind the block's columns.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "dialogs/dialog_trap.h"
#include "dialogs/setup_dialogs.h"
#include "platform/pool.h"
#include "platform/virid.h"
#include "resources/strings.h"
#include "sql/dependencies.h"
#include "sql/field_definition.h"
#include "expr/lexer.h"
#include "sql/parse_string.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// ---- parse line ----------------------------------------------------------------------

constexpr int ID_PARSE_LINE = 332, ID_GUESS = 330, ID_CLEAR = 331;
// Room beyond the parse string the user may type.
constexpr size_t kParseLineExtra = 512;

// A block of the global pool, freed when the owner goes.
struct GlobalBlockFree {
    void operator()(char *p) const { PoolFree(nullptr, p); }
};
using GlobalBlock = std::unique_ptr<char, GlobalBlockFree>;

// The field marks shown to the user (string 20105).
struct Marks {
    char open, close;
};
Marks DisplayMarks() {
    char marks[kMessageBufferSize];
    LoadMessage(marks, STR_BRACKETS);
    return {marks[0], marks[0] ? marks[1] : '\0'};
}
bool MarksDiffer(Marks m) { return m.open != '['; }

// Parse string -> what the user sees.
void ToDisplayForm(char *text, Marks m) {
    if (!MarksDiffer(m)) return;
    for (char *p = text; *p; ++p) {
        if (*p == m.open || *p == m.close) *p = '_';
        if (*p == '[') *p = m.open;
        else if (*p == ']') *p = m.close;
    }
}

// What the user sees -> parse string.
void FromDisplayForm(char *text, Marks m) {
    if (!MarksDiffer(m)) return;
    for (char *p = text; *p; ++p) {
        if (*p == '[' || *p == ']') *p = '_';
        if (*p == m.open) *p = '[';
        else if (*p == m.close) *p = ']';
    }
}

std::string EditText(VxWindow *w, int id) {
    const VxWindow *item = GetDlgItem(w, id);
    return item ? item->text : std::string();
}

// A copy of the edit's text in the global pool; MSG_NO_MEMORY on failure.
GlobalBlock CopyOfLine(VxWindow *w) {
    GlobalBlock copy(PoolCopyText(nullptr, EditText(w, ID_PARSE_LINE).c_str()));
    if (!copy) RaiseError(MSG_NO_MEMORY);
    return copy;
}

TableDef *ParseLineTable() {
    const DialogContext &x = TheDialogContext();
    if (!x.statement || !x.block) return nullptr;
    return ColumnTable(*x.statement, x.block->column);
}

void ShowLine(VxWindow *w, const char *parse) {
    std::string shown = parse ? parse : "";
    ToDisplayForm(shown.data(), DisplayMarks());
    SetDlgItemText(w, ID_PARSE_LINE, shown.c_str());
}

void InitParseLine(VxWindow *w) {
    CenterDialog(w);
    TableDef *t = ParseLineTable();
    if (!t) {
        EndDialog(w, -1);
        return;
    }
    // A delimited table has no parse string yet: the line starts empty.
    const char *parse = t->parseString ? t->parseString : "";
    LimitItemText(w, ID_PARSE_LINE, std::strlen(parse) + kParseLineExtra);
    ShowLine(w, parse);
    EnableWindow(GetDlgItem(w, IDOK), !EditText(w, ID_PARSE_LINE).empty());
    SetFocus(GetDlgItem(w, ID_PARSE_LINE));
}

// Guess (330) or clear (331) the field marks of the line.
void RemakeLine(VxWindow *w, int command) {
    if (EditText(w, ID_PARSE_LINE).empty()) return;
    GlobalBlock line = CopyOfLine(w);
    const Marks m = DisplayMarks();
    char *out = line.get();
    for (const char *p = line.get(); *p; ++p)
        if (*p != m.open && *p != m.close) *out++ = *p;
    *out = '\0';
    if (command == ID_GUESS) {
        char *guessed = GuessParseString(line.get(), nullptr);
        if (!guessed) RaiseError(MSG_NO_MEMORY);
        line.release();
        line.reset(guessed);
    } else {
        size_t n = std::strlen(line.get());
        void *block = line.release();
        if (!PoolResize(nullptr, &block, static_cast<uint32_t>(n + 3))) {
            line.reset(static_cast<char *>(block));
            RaiseError(MSG_NO_MEMORY);
        }
        line.reset(static_cast<char *>(block));
        std::memmove(line.get() + 1, line.get(), n);
        line.get()[0] = '[';
        line.get()[n + 1] = ']';
        line.get()[n + 2] = '\0';
    }
    ShowLine(w, line.get());
}

void AcceptParseLine(VxWindow *w) {
    if (EditText(w, ID_PARSE_LINE).empty()) return;
    GlobalBlock line = CopyOfLine(w);
    FromDisplayForm(line.get(), DisplayMarks());
    if (ValidateParseString(line.get())) {
        ShowLine(w, line.get());
        Warn(w, MSG_EMPTY_FIELDS_REMOVED);
    }
    TableDef *t = ParseLineTable();
    if (!t) RaiseError(MSG_NO_DIALOGS);
    ReplaceParseString(*TheDialogContext().statement, *t, line.get());
    // The table has no fields until it is opened anew from the new string,
    // so its references carry the string alone. The columns of this
    // statement still point at the old fields: their buffers stay, emptied.
    for (uint16_t k = 0; k < t->fieldCount; ++k)
        if (t->fields[k].value) t->fields[k].value[0] = '\0';
    t->fieldCount = 0;
    TheDialogContext().block->unchanged = 0;
    EndDialog(w, 1);
}

// ---- define field --------------------------------------------------------------------

constexpr int ID_CHARACTER = 321, ID_NUMBER = 322, ID_DATE = 323;
constexpr int ID_TEMPLATE = 320, ID_WIDTH = 325, ID_DECIMALS = 324;
constexpr int ID_TEMPLATE_LABEL = 203, ID_WIDTH_LABEL = 201, ID_DECIMALS_LABEL = 202;
constexpr size_t kWidthLimit = 4, kDecimalsLimit = 3;
constexpr size_t kNumberRead = 9, kTemplateRead = 25;

constexpr const char *kTemplates[] = {"dd/mm/yy",   "dd/mm/yyyy", "mm/dd/yy",
                                      "mm/dd/yyyy", "yy/mm/dd",   "yyyy/mm/dd"};

void EnableForType(VxWindow *w) {
    bool date = IsDlgButtonChecked(w, ID_DATE);
    bool number = IsDlgButtonChecked(w, ID_NUMBER);
    EnableWindow(GetDlgItem(w, ID_TEMPLATE_LABEL), date);
    EnableWindow(GetDlgItem(w, ID_TEMPLATE), date);
    EnableWindow(GetDlgItem(w, ID_WIDTH_LABEL), !date);
    EnableWindow(GetDlgItem(w, ID_WIDTH), !date);
    EnableWindow(GetDlgItem(w, ID_DECIMALS_LABEL), number);
    EnableWindow(GetDlgItem(w, ID_DECIMALS), number);
}

// The first column of the block's list (the block's column without a list).
uint16_t ShownColumn(const DBDIALOGBLOCK &block) {
    if (block.columns && block.columns[0]) return static_cast<uint16_t>(block.columns[0] & 0xFFFF);
    return block.column;
}

void InitDefineField(VxWindow *w) {
    CenterDialog(w);
    LimitItemText(w, ID_WIDTH, kWidthLimit);
    LimitItemText(w, ID_DECIMALS, kDecimalsLimit);
    const DialogContext &x = TheDialogContext();
    uint16_t column = x.statement && x.block ? ShownColumn(*x.block) : 0;
    if (column < 1 || column > x.statement->columnCount) {
        EndDialog(w, -1);
        return;
    }
    const ResultColumn &rc = x.statement->columns[column - 1];
    const FieldDef *f = !rc.program && rc.table && rc.fieldIndex < rc.table->fieldCount
                            ? &rc.table->fields[rc.fieldIndex]
                            : nullptr;
    int button = rc.type == 'C' ? ID_CHARACTER : rc.type == 'N' ? ID_NUMBER : ID_DATE;
    CheckRadioButton(w, ID_CHARACTER, ID_DATE, button);
    SetFocus(GetDlgItem(w, button));
    char number[16];
    WriteUnsigned(number, rc.width);
    SetDlgItemText(w, ID_WIDTH, number);
    number[0] = '\0';
    if (rc.type == 'N' && rc.decimals) WriteUnsigned(number, rc.decimals);
    SetDlgItemText(w, ID_DECIMALS, number);
    for (const char *t : kTemplates) {
        char shown[kTemplateErrorTextSize];
        TemplateToUserForm(shown, t);
        ComboAddString(w, ID_TEMPLATE, shown);
    }
    if (f && f->dateTemplate) {
        char text[kDateTemplateTextSize + 1];
        CopyTextMax(text, f->dateTemplate, kDateTemplateTextSize);
        for (char *p = text; *p; ++p) *p = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(*p)));
        char shown[2 * kDateTemplateTextSize + 1];
        TemplateToUserForm(shown, text);
        SetDlgItemText(w, ID_TEMPLATE, shown);
    }
    EnableForType(w);
}

uint16_t ReadWidth(VxWindow *w, int id) {
    char text[kNumberRead + 1];
    GetDlgItemText(w, id, text, sizeof text);
    return ScanWidth(text);
}

void AcceptDefineField(VxWindow *w) {
    const DialogContext &x = TheDialogContext();
    char type = IsDlgButtonChecked(w, ID_CHARACTER) ? 'C' : IsDlgButtonChecked(w, ID_NUMBER) ? 'N' : 'D';
    uint16_t width = ReadWidth(w, ID_WIDTH);
    uint16_t decimals = ReadWidth(w, ID_DECIMALS);
    char text[kTemplateRead + 1];
    GetDlgItemText(w, ID_TEMPLATE, text, sizeof text);
    for (char *p = text; *p; ++p) *p = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(*p)));
    char templateText[2 * kTemplateRead + 1];
    TemplateToDriverForm(templateText, text);
    ApplyFieldDefinition(*x.statement, x.block->columns, type, width, decimals, templateText);
    x.block->unchanged = 0;
    EndDialog(w, 1);
}

// Nothing to work on: shown without option 16407.
bool NoStatement(VxWindow *w, uint16_t message) {
    const DialogContext &x = TheDialogContext();
    if (x.statement && x.block) return false;
    if (message == WM_INITDIALOG) EndDialog(w, -1);
    return true;
}

}  // namespace
}  // namespace vx

using namespace vx;

extern "C" int32_t BTXPADLG(VxWindow *w, uint16_t message, uint16_t wParam, int32_t) {
    if (!w || NoStatement(w, message)) return 0;
    if (message == WM_INITDIALOG) {
        UnderTrap(w, [&] { InitParseLine(w); });
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case ID_PARSE_LINE: EnableWindow(GetDlgItem(w, IDOK), !EditText(w, ID_PARSE_LINE).empty()); break;
    case ID_HELP: ShowHelp(w, STR_HELP_FILE, HELP_CONTEXT, HELP_PARSE_LINE); break;
    case IDCANCEL: EndDialog(w, 1); break;
    case ID_GUESS:
    case ID_CLEAR: UnderTrap(w, [&] { RemakeLine(w, wParam); }); break;
    case IDOK: UnderTrap(w, [&] { AcceptParseLine(w); }); break;
    default: break;
    }
    return 0;
}

extern "C" int32_t BTXDFDLG(VxWindow *w, uint16_t message, uint16_t wParam, int32_t) {
    if (!w || NoStatement(w, message)) return 0;
    if (message == WM_INITDIALOG) {
        UnderTrap(w, [&] { InitDefineField(w); });
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case ID_TEMPLATE: EnableForType(w); break;
    case ID_CHARACTER:
    case ID_NUMBER:
    case ID_DATE:
        CheckRadioButton(w, ID_CHARACTER, ID_DATE, wParam);
        EnableForType(w);
        break;
    case ID_HELP: ShowHelp(w, STR_HELP_FILE, HELP_CONTEXT, HELP_DEFINE_FIELD); break;
    case IDCANCEL: EndDialog(w, 1); break;
    case IDOK: UnderTrap(w, [&] { AcceptDefineField(w); }); break;
    default: break;
    }
    return 0;
}
