// The open-options and save-options dialogs, and WriteDefaults.
//
// Both show the connection's table options when they open and store what
// the controls hold when the user presses OK, in a fixed order: the flags
// first, then the delimiter (which may be refused, leaving the dialog open
// with the flags already stored), then the other values.
#include <cstring>

#include "common/text.h"
#include "common/trap.h"
#include "dialogs/dialog_trap.h"
#include "dialogs/setup_dialogs.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "expr/lexer.h"

namespace vx {
namespace {

// Control ids.
constexpr int ID_ANSI = 300, ID_OEM = 301;
constexpr int ID_DELIMITED = 302, ID_FIXED = 303;
constexpr int ID_HEADER_LINE = 304, ID_DELIMITER = 305, ID_RECORDS = 306;
constexpr int ID_MAKE_DEFAULT = 307, ID_GUESS_TYPES = 330;
constexpr int ID_DELIMITER_GROUP = 200, ID_DELIMITER_LABEL = 201, ID_RECORDS_LABEL = 202;

// What the user may type, and how much of it is read back at OK.
constexpr size_t kDelimiterLimit = 3;
constexpr size_t kRecordsLimit = 10;
constexpr size_t kDelimiterRead = 9;
constexpr size_t kRecordsRead = 79;

constexpr uint8_t kTab = '\t';
constexpr uint8_t kFixedWidth = 0;

// The controls that only mean something for delimited files.
constexpr int kOpenDelimitedControls[] = {ID_DELIMITER_GROUP, ID_DELIMITER_LABEL, ID_DELIMITER,
                                          ID_GUESS_TYPES,     ID_RECORDS_LABEL,   ID_RECORDS};
constexpr int kSaveDelimitedControls[] = {ID_DELIMITER_LABEL, ID_DELIMITER};

template <size_t N>
void EnableControls(VxWindow *w, const int (&ids)[N], bool enable) {
    for (int id : ids) EnableWindow(GetDlgItem(w, id), enable);
}

void SetFlag(ConnectionFlags &flags, ConnectionFlag flag, bool on) {
    flags = on ? flags | flag : flags & ~flag;
}

// The delimiter as the edit shows it: TAB, the character, or "," for fixed
// width (the edit is disabled then, but must still read back).
void ShowDelimiter(VxWindow *w, uint8_t delimiter) {
    char text[kMessageBufferSize];
    if (delimiter == kTab) {
        LoadMessage(text, STR_TAB);
    } else {
        text[0] = delimiter == kFixedWidth ? ',' : static_cast<char>(delimiter);
        text[1] = '\0';
    }
    SetDlgItemText(w, ID_DELIMITER, text);
}

// Reads the delimiter edit: TAB in any case, one character, or ',' when
// empty; raises MSG_BAD_DELIMITER for anything longer.
uint8_t ReadDelimiter(VxWindow *w) {
    char text[kDelimiterRead + 1];
    size_t n = GetDlgItemText(w, ID_DELIMITER, text, sizeof text);
    char tab[kMessageBufferSize];
    LoadMessage(tab, STR_TAB);
    if (CompareNoCase(text, tab) == 0) return kTab;
    if (n > 1) RaiseError(MSG_BAD_DELIMITER);
    return n == 1 ? static_cast<uint8_t>(text[0]) : static_cast<uint8_t>(',');
}

// The common start of both dialogs.
void ShowConnection(VxWindow *w, const Connection &c) {
    CenterDialog(w);
    LimitItemText(w, ID_DELIMITER, kDelimiterLimit);
    CheckRadioButton(w, ID_DELIMITED, ID_FIXED, c.delimiter == kFixedWidth ? ID_FIXED : ID_DELIMITED);
    // A UTF-8 connection has no button of its own: neither is checked, and
    // the character set stays UTF-8 unless the user picks one.
    CheckRadioButton(w, ID_ANSI, ID_OEM, (c.flags & CF_UTF8) ? 0 : (c.flags & CF_OEM) ? ID_OEM : ID_ANSI);
    CheckDlgButton(w, ID_HEADER_LINE, (c.flags & CF_HEADER_LINE) != 0);
    ShowDelimiter(w, c.delimiter);
}

void FocusCharacterSet(VxWindow *w) {
    SetFocus(GetDlgItem(w, IsDlgButtonChecked(w, ID_OEM) ? ID_OEM : ID_ANSI));
}

// CF_OEM from the buttons; a choice of either button also ends UTF-8.
void StoreCharacterSet(VxWindow *w, Connection &c) {
    if (IsDlgButtonChecked(w, ID_ANSI) || IsDlgButtonChecked(w, ID_OEM)) SetFlag(c.flags, CF_UTF8, false);
    SetFlag(c.flags, CF_OEM, IsDlgButtonChecked(w, ID_OEM));
}

Connection *DialogConnection() { return TheDialogContext().connection; }

// ---- open options -------------------------------------------------------------------

void InitOpenOptions(VxWindow *w, const Connection &c) {
    ShowConnection(w, c);
    LimitItemText(w, ID_RECORDS, kRecordsLimit);
    CheckDlgButton(w, ID_GUESS_TYPES, (c.flags & CF_GUESS_TYPES) != 0);
    char records[16] = "";
    if (c.scanRecords) WriteUnsigned(records, c.scanRecords);
    SetDlgItemText(w, ID_RECORDS, records);
    if (c.delimiter == kFixedWidth) EnableControls(w, kOpenDelimitedControls, false);
    FocusCharacterSet(w);
}

void AcceptOpenOptions(VxWindow *w, Connection &c) {
    StoreCharacterSet(w, c);
    SetFlag(c.flags, CF_HEADER_LINE, IsDlgButtonChecked(w, ID_HEADER_LINE));
    c.flags &= ~CF_GUESS_TYPES;
    c.delimiter = ReadDelimiter(w);
    char records[kRecordsRead + 1];
    GetDlgItemText(w, ID_RECORDS, records, sizeof records);
    c.scanRecords = ScanUnsigned(records);
    SetFlag(c.flags, CF_GUESS_TYPES, IsDlgButtonChecked(w, ID_GUESS_TYPES));
    if (IsDlgButtonChecked(w, ID_FIXED)) c.delimiter = kFixedWidth;
    if (IsDlgButtonChecked(w, ID_MAKE_DEFAULT)) WriteDefaults(c);
    EndDialog(w, 1);
}

// ---- save options -------------------------------------------------------------------

void InitSaveOptions(VxWindow *w, const Connection &c) {
    ShowConnection(w, c);
    if (c.delimiter == kFixedWidth) EnableControls(w, kSaveDelimitedControls, false);
    FocusCharacterSet(w);
}

void AcceptSaveOptions(VxWindow *w, Connection &c) {
    StoreCharacterSet(w, c);
    SetFlag(c.flags, CF_HEADER_LINE, IsDlgButtonChecked(w, ID_HEADER_LINE));
    c.delimiter = ReadDelimiter(w);
    if (IsDlgButtonChecked(w, ID_FIXED)) c.delimiter = kFixedWidth;
    EndDialog(w, 1);
}

// ---- the shared procedure ------------------------------------------------------------

struct OptionsDialog {
    void (*init)(VxWindow *, const Connection &);
    void (*accept)(VxWindow *, Connection &);
    uint32_t helpTopic;
    const int *delimitedControls;
    size_t delimitedCount;
};

const OptionsDialog kOpenDialog{&InitOpenOptions, &AcceptOpenOptions, HELP_OPEN_OPTIONS,
                                kOpenDelimitedControls, std::size(kOpenDelimitedControls)};
const OptionsDialog kSaveDialog{&InitSaveOptions, &AcceptSaveOptions, HELP_SAVE_OPTIONS,
                                kSaveDelimitedControls, std::size(kSaveDelimitedControls)};

int32_t OptionsProc(const OptionsDialog &d, VxWindow *w, uint16_t message, uint16_t wParam) {
    Connection *c = DialogConnection();
    if (!w) return 0;
    if (!c) {
        // Shown without option 16407: there is nothing to edit.
        if (message == WM_INITDIALOG) EndDialog(w, -1);
        return 0;
    }
    if (message == WM_INITDIALOG) {
        UnderTrap(w, [&] { d.init(w, *c); });
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case ID_ANSI:
    case ID_OEM: CheckRadioButton(w, ID_ANSI, ID_OEM, wParam); break;
    case ID_DELIMITED:
    case ID_FIXED:
        CheckRadioButton(w, ID_DELIMITED, ID_FIXED, wParam);
        for (size_t k = 0; k < d.delimitedCount; ++k)
            EnableWindow(GetDlgItem(w, d.delimitedControls[k]), wParam == ID_DELIMITED);
        break;
    case ID_HELP: ShowHelp(w, STR_HELP_FILE, HELP_CONTEXT, d.helpTopic); break;
    case IDCANCEL: EndDialog(w, 1); break;
    case IDOK: UnderTrap(w, [&] { d.accept(w, *c); }); break;
    default: break;
    }
    return 0;
}

}  // namespace

void WriteDefaults(const Connection &c) {
    char section[kMessageBufferSize];
    LoadMessage(section, STR_SECTION);
    DriverDefaults &d = Settings().defaults;
    d.defaultFlags &= ~(CF_OEM | CF_UTF8 | CF_HEADER_LINE | CF_GUESS_TYPES);

    d.defaultFlags |= c.flags & (CF_OEM | CF_UTF8);
    WritePrivateProfileString(section, "CharSet",
                              (c.flags & CF_UTF8) ? "UTF8" : (c.flags & CF_OEM) ? "IBMPC" : "ANSI",
                              kPrivateProfile);
    d.defaultFlags |= c.flags & CF_HEADER_LINE;
    WritePrivateProfileString(section, "HeaderLine", (c.flags & CF_HEADER_LINE) ? "1" : "0",
                              kPrivateProfile);
    d.defaultDelimiter = c.delimiter;
    char delimiter[kMessageBufferSize];
    if (c.delimiter == kTab) {
        LoadMessage(delimiter, STR_TAB);
    } else {
        delimiter[0] = static_cast<char>(c.delimiter);  // fixed width: an empty text
        delimiter[1] = '\0';
    }
    WritePrivateProfileString(section, "Delimiter", delimiter, kPrivateProfile);
    d.defaultScanRecords = c.scanRecords;
    char records[16];
    WriteUnsigned(records, c.scanRecords);
    WritePrivateProfileString(section, "FieldSizing", records, kPrivateProfile);
    d.defaultFlags |= c.flags & CF_GUESS_TYPES;
    WritePrivateProfileString(section, "FieldGuessing", (c.flags & CF_GUESS_TYPES) ? "1" : "0",
                              kPrivateProfile);
}

}  // namespace vx

using namespace vx;

extern "C" int32_t BTXOPDLG(VxWindow *w, uint16_t message, uint16_t wParam, int32_t) {
    return OptionsProc(kOpenDialog, w, message, wParam);
}

extern "C" int32_t BTXSADLG(VxWindow *w, uint16_t message, uint16_t wParam, int32_t) {
    return OptionsProc(kSaveDialog, w, message, wParam);
}
