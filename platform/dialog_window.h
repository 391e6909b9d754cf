// The dialog manager's windows and the interface between the manager and a
// dialog backend.
//
// A VxWindow is a dialog built from a template (resources/dialog_templates.h),
// one of its controls, or a window of the host that owns a dialog. The
// manager (platform/dialog_manager.h) owns the dialog's state: texts, checks,
// enabling, focus, the combo box list. The procedure changes that state
// through the item calls; a backend shows it and turns what the user does
// into the manager's DialogHost calls, which change the state and send the
// procedure its command messages. After each such call the backend shows the
// state again.
//
// This header is shared with the window backend, a shared library of its
// own: it holds only types and interfaces, and the backend reaches the
// manager only through the DialogHost it is handed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/dialog_templates.h"

namespace vx {
class DialogBackend;
}

// A dialog procedure: (window, message, 16-bit parameter, 32-bit parameter).
using VxDialogProc = int32_t (*)(struct VxWindow *, uint16_t, uint16_t, int32_t);

struct VxWindow {
    VxWindow *parent = nullptr;  // the owner of a dialog; the dialog of a control
    std::string className;       // "#32770" for a dialog
    int16_t id = -1;             // control id; -1 for a dialog or a host window
    vx::ItemKind kind = vx::ItemKind::Static;
    uint8_t style = 0;           // vx::ITEM_...
    bool minimised = false;      // host windows only
    int x = 0, y = 0, w = 0, h = 0;  // pixels: a dialog's on the screen, a control's in its dialog
    std::string text;            // Windows-1252; the label with its '&'
    bool enabled = true;
    bool checked = false;
    size_t limit = 0;            // edits: most characters the user may type (0: no limit set)
    bool selectAll = false;      // edits: the whole text is selected (focus came by keyboard)
    std::vector<std::string> list;  // combo boxes: the drop-down list, Windows-1252

    // Dialogs only.
    const vx::DialogTemplate *dialogTemplate = nullptr;
    std::vector<std::unique_ptr<VxWindow>> items;  // template order
    VxWindow *focus = nullptr;
    VxDialogProc proc = nullptr;
    bool ended = false;
    int result = 0;
    void *backendData = nullptr;  // the backend's own, for the life of the dialog
};

namespace vx {

// Messages and their parameters.
inline constexpr uint16_t WM_KEYDOWN = 0x0100;
inline constexpr uint16_t WM_INITDIALOG = 0x0110;
inline constexpr uint16_t WM_COMMAND = 0x0111;
inline constexpr uint16_t VK_F1 = 0x70;
inline constexpr const char *kDialogClass = "#32770";

// Notifications: the high word of WM_COMMAND's 32-bit parameter.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t CBN_EDITCHANGE = 5;
inline constexpr uint16_t EN_CHANGE = 0x0300;
inline constexpr int32_t CommandParam(uint16_t notification) {
    return static_cast<int32_t>(static_cast<uint32_t>(notification) << 16);
}
inline constexpr uint16_t NotificationOf(int32_t lParam) {
    return static_cast<uint16_t>(static_cast<uint32_t>(lParam) >> 16);
}

// Keys a backend hands to the manager.
enum class DialogKey : uint8_t { Enter, Escape, Tab, BackTab, F1 };

// What a backend calls; implemented by the manager.
class DialogHost {
public:
    // The user clicked a button, radio button or check box (nothing when
    // it is disabled): check boxes toggle, the focus moves there, and the
    // procedure gets the command.
    virtual void Click(VxWindow *item) = 0;
    // The text of an edit or of a combo box's edit field is now `utf8`
    // (cut to the item's limit); the procedure gets EN_CHANGE or
    // CBN_EDITCHANGE.
    virtual void TextChanged(VxWindow *item, const std::string &utf8) = 0;
    // The user picked entry `index` of a combo box's list.
    virtual void ListPicked(VxWindow *item, size_t index) = 0;
    // The focus moved to `item` by the user (a click into it).
    virtual void FocusMoved(VxWindow *item) = 0;
    // Enter, Escape, Tab, F1 in the dialog; true when the manager used it.
    virtual bool Key(VxWindow *dialog, DialogKey key) = 0;
    // Alt+letter; true when a control of the dialog has that mnemonic.
    virtual bool Mnemonic(VxWindow *dialog, char letter) = 0;
    // Windows-1252 <-> UTF-8.
    virtual std::string ToUtf8(const std::string &ansi) = 0;
    virtual std::string FromUtf8(const std::string &utf8) = 0;

protected:
    ~DialogHost() = default;
};

// A dialog backend: shows dialogs, message boxes and help topics.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // The dialog font's average character width and height in pixels.
    virtual void FontSize(int *width, int *height) = 0;
    virtual void ScreenSize(int *width, int *height) = 0;
    // Shows `dialog` modally until it is ended; false when it cannot be shown.
    virtual bool RunModal(VxWindow *dialog, DialogHost &host) = 0;
    // A box with a text, a caption and an OK button (UTF-8), over `owner`.
    virtual void ShowMessage(VxWindow *owner, const std::string &text,
                             const std::string &caption) = 0;
    // The help topic `context` of the help file `path`, modally over `owner`.
    virtual void ShowHelp(VxWindow *owner, const std::string &path, uint32_t context) = 0;
};

}  // namespace vx

// The factory a window backend library exports (C linkage): a new backend,
// or null when it cannot work here (no display). Owned by the caller.
extern "C" {
typedef vx::DialogBackend *(*VxCreateDialogBackendFn)(void);
}
inline constexpr const char *kCreateDialogBackendSymbol = "VxCreateDialogBackend";
