// The toolkit-neutral dialog manager: modal dialogs built from templates,
// run by a dialog procedure, shown by a backend.
//
// DialogBox builds the dialog of a template (its controls' pixel rectangles
// from the dialog units and the backend's font), sends the procedure
// WM_INITDIALOG, then lets the backend show it until the procedure calls
// EndDialog. The procedure gets WM_COMMAND with the control's id in the
// 16-bit parameter and the notification in the high word of the 32-bit one
// (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE, CBN_EDITCHANGE), and acts through
// the item calls below. Keys: Enter presses the default button, Escape sends
// IDCANCEL (2), Tab and Shift+Tab move through the enabled controls in
// template order, Alt+letter acts on the control whose text has that
// mnemonic (a button, radio button or check box as a click does; a static
// text gives the focus to the control after it, with its text selected), and
// F1 goes to the message-filter hook, when one is installed.
//
// Backends: SetDialogBackend installs one (tests install the headless
// backend of this file); without one, the first dialog loads the window
// backend library that lies beside the driver's module file, when a display
// is named in DISPLAY. No backend: DialogBox returns -1 and nothing is shown.
//
// Everything runs on the calling thread, under the driver-wide lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_window.h"
#include "zorer01.h"

namespace vx {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// ---- item calls ---------------------------------------------------------------------

VxWindow *GetDlgItem(VxWindow *dialog, int id);  // null when there is none
// Copies at most max - 1 characters of the text and a terminating zero;
// the number copied. A missing item gives "".
size_t GetDlgItemText(VxWindow *dialog, int id, char *buffer, size_t max);
void SetDlgItemText(VxWindow *dialog, int id, const char *text);
// Checks `id` and unchecks the other buttons from `first` to `last`.
void CheckRadioButton(VxWindow *dialog, int first, int last, int id);
void CheckDlgButton(VxWindow *dialog, int id, bool check);
bool IsDlgButtonChecked(VxWindow *dialog, int id);
void EnableWindow(VxWindow *window, bool enable);
bool IsWindowEnabled(const VxWindow *window);
// The most characters the user may type into an edit (or a combo's edit).
void LimitItemText(VxWindow *dialog, int id, size_t limit);
void SetFocus(VxWindow *window);
VxWindow *GetFocus(VxWindow *dialog);
// The combo box list: added in sorted place for a sorted combo box.
void ComboAddString(VxWindow *dialog, int id, const char *text);
void EndDialog(VxWindow *dialog, int result);
// Sends a message to a dialog's procedure; its answer (0 without one).
int32_t SendMessage(VxWindow *window, uint16_t message, uint16_t wParam, int32_t lParam);
// The class name, cut to max - 1 characters; the number copied.
size_t GetClassName(const VxWindow *window, char *buffer, size_t max);

// ---- windows and the screen --------------------------------------------------------

struct WindowRect {
    int left, top, right, bottom;
};
WindowRect GetWindowRect(const VxWindow *window);
VxWindow *GetParent(const VxWindow *window);
bool IsIconic(const VxWindow *window);
// Moves a window, keeping its size.
void MoveWindowTo(VxWindow *window, int x, int y);
struct ScreenSize {
    int width, height;
};
// The screen the active backend shows dialogs on (640 x 480 without one).
ScreenSize GetScreenSize();

// A window of the host (an owner of dialogs): for hosts and tests that have
// no window of their own to hand over.
std::unique_ptr<VxWindow> MakeHostWindow(int x, int y, int w, int h, VxWindow *parent = nullptr);

// ---- modal dialogs -----------------------------------------------------------------

// Builds and shows the dialog of template `resourceId` over `owner` with
// procedure `proc` until it ends; EndDialog's result, or -1 when the dialog
// could not be created (no template, no backend, the backend failed).
int DialogBox(void *instance, uint16_t resourceId, VxWindow *owner, VxDialogProc proc);

// ---- the message-filter hook -------------------------------------------------------

inline constexpr int16_t MSGF_DIALOGBOX = 0;
using MessageFilter = int32_t (*)(int16_t code, uint16_t wParam, const VxMessage *message);
// Installs the filter that sees the keys of every dialog (one at a time);
// a handle, never 0. UnhookWindowsHook removes it again.
uintptr_t SetWindowsHook(MessageFilter filter);
void UnhookWindowsHook(uintptr_t hook);
// What the filter answers for a message it does not handle: 0, the
// message goes on.
int32_t DefHookProc(int16_t code, uint16_t wParam, const VxMessage *message);

// ---- help --------------------------------------------------------------------------

// Opens topic `context` of the help file `path` over `owner` (the backend's
// help window; the headless backend records the request).
void ShowHelpTopic(VxWindow *owner, const char *path, uint32_t context);

// The full path of the module file that holds `address` ("" when unknown).
std::string ModuleFileName(const void *address);

// ---- backends ----------------------------------------------------------------------

// Installs `backend` (not owned; null: back to the window backend loaded on
// demand). Returns the one installed before.
DialogBackend *SetDialogBackend(DialogBackend *backend);
// The backend dialogs use now, loading the window backend if needed; null
// when there is none.
DialogBackend *ActiveDialogBackend();
// The backend in use, without loading one; null when none is.
DialogBackend *LoadedDialogBackend();
// Loads a window backend library from `path` (no display check); null when
// it cannot be loaded or cannot work here. The library stays loaded.
DialogBackend *LoadWindowBackend(const char *path);
// The window backend library's file name, beside the driver's module file.
inline constexpr const char *kWindowBackendFile = "libzorer01fl.so";

// ---- the headless backend ----------------------------------------------------------

// One user action of a script.
struct DialogAction {
    enum Kind : uint8_t { Click, Type, Pick, Key, Alt, Focus } kind;
    int id = 0;          // Click, Type, Pick, Focus: the control
    std::string text;    // Type: the new text (Windows-1252)
    size_t index = 0;    // Pick: the list entry
    DialogKey key = DialogKey::Enter;  // Key
    char letter = 0;     // Alt: the mnemonic letter
};
DialogAction ClickOn(int id);
DialogAction TypeInto(int id, std::string text);
DialogAction PickEntry(int id, size_t index);
DialogAction PressKey(DialogKey key);
DialogAction PressAlt(char letter);

// The state of one control, as a backend would show it.
struct ItemState {
    int id;
    ItemKind kind;
    std::string text;  // Windows-1252
    bool enabled;
    bool checked;
    size_t limit;
    std::vector<std::string> list;
};
struct DialogReport {
    uint16_t resourceId = 0;
    bool ended = false;        // the procedure ended the dialog within the script
    int result = 0;
    int focusId = 0;           // id of the focused control (0: none)
    WindowRect rect{};         // where the dialog was at the end
    std::vector<ItemState> items;
    const ItemState *Find(int id) const;
};

// Runs each dialog against a script of user actions instead of showing it:
// the font is 6 x 13 pixels, the screen 1024 x 768 unless set. The report
// of each dialog is taken when its script is done; a dialog the script
// leaves open is then cancelled as Escape does (and ended with -1 if its
// procedure does not end it).
// Before each action the hook `beforeAction` (if set) runs with the dialog,
// so a test can look at the state between actions.
class HeadlessBackend final : public DialogBackend {
public:
    // Scripts are used one per dialog shown, in order; a dialog with no
    // script left is left open at once.
    void AddScript(std::vector<DialogAction> script) { scripts_.push_back(std::move(script)); }
    void SetScreen(int width, int height) { screen_ = {width, height}; }
    std::function<void(VxWindow *dialog, size_t step)> beforeAction;

    const std::vector<DialogReport> &reports() const { return reports_; }
    struct HelpRequest {
        std::string path;
        uint32_t context;
    };
    const std::vector<HelpRequest> &helpRequests() const { return help_; }
    void Reset();

    void FontSize(int *width, int *height) override;
    void ScreenSize(int *width, int *height) override;
    bool RunModal(VxWindow *dialog, DialogHost &host) override;
    void ShowMessage(VxWindow *, const std::string &, const std::string &) override {}
    void ShowHelp(VxWindow *owner, const std::string &path, uint32_t context) override;

private:
    std::vector<std::vector<DialogAction>> scripts_;
    size_t nextScript_ = 0;
    vx::ScreenSize screen_{1024, 768};
    std::vector<DialogReport> reports_;
    std::vector<HelpRequest> help_;
};

// The report of a dialog's present state (for backends and tests).
DialogReport ReportDialog(const VxWindow *dialog);

}  // namespace vx
