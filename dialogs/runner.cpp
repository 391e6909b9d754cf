// The dialog runner, the F1 hook, help and the centring of dialogs.
#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "dialogs/setup_dialogs.h"
#include "resources/dialog_templates.h"
#include "resources/strings.h"

namespace vx {
namespace {

struct DialogKind {
    uint16_t kind;
    uint16_t resourceId;
    VxDialogProc proc;
};

const DialogKind kDialogKinds[] = {
    {OPTION_KIND_OPEN, DLG_OPEN_OPTIONS, &BTXOPDLG},
    {OPTION_KIND_SAVE, DLG_SAVE_OPTIONS, &BTXSADLG},
    {OPTION_KIND_PARSE, DLG_PARSE_LINE, &BTXPADLG},
    {OPTION_KIND_FIELD, DLG_DEFINE_FIELD, &BTXDFDLG},
};

// The installed message-filter hook; 0 while none is installed.
uintptr_t g_hook = 0;

// The class name is read into this many characters.
constexpr size_t kClassNameSize = 12;

}  // namespace

// One context is shared by all callers and starts with null pointers; the dialog procedures fetch
// it here because their parameters carry no connection.
DialogContext &TheDialogContext() {
    static DialogContext context;
    return context;
}

void RunSetupDialog(void *instance) {
    DBDIALOGBLOCK *block = TheDialogContext().block;
    if (!block) RaiseError(MSG_NO_DIALOGS);
    const DialogKind *chosen = nullptr;
    for (const DialogKind &k : kDialogKinds)
        if (k.kind == block->kind) chosen = &k;
    if (!chosen) RaiseError(MSG_NO_DIALOGS);
    block->unchanged = 1;
    // A result of -1 also comes from an options procedure that finds no connection in the context,
    // so that case raises the same error as a failed creation.
    if (DialogWithHelpKey(instance, chosen->resourceId, block->owner, chosen->proc) == -1)
        RaiseError(MSG_NO_DIALOGS);
}

int DialogWithHelpKey(void *instance, uint16_t resourceId, VxWindow *owner, VxDialogProc proc) {
    bool installed = false;
    // A dialog opened from within another finds g_hook set and leaves it alone, so F1 keeps
    // working in the outer dialog after the inner one closes.
    if (!g_hook) {
        g_hook = SetWindowsHook(&BUTHOOK);
        installed = true;
    }
    int result = DialogBox(instance, resourceId, owner, proc);
    if (installed) {
        UnhookWindowsHook(g_hook);
        g_hook = 0;
    }
    return result;
}

void ShowHelp(VxWindow *window, uint16_t helpFileId, uint16_t command, uint32_t data) {
    // The help file lies beside the driver's module file.
    std::string path = ModuleFileName(reinterpret_cast<const void *>(&ShowHelp));
    // Keeps the slash, so "/a/b/lib.so" becomes "/a/b/"; a path without a slash becomes empty and
    // the bare help file name is used.
    path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    char name[kMessageBufferSize];
    LoadMessage(name, helpFileId);
    path += name;
    if (command == HELP_CONTEXT) ShowHelpTopic(window, path.c_str(), data);
}

DialogPosition CenteredPosition(int w, int h, const WindowRect *reference, ScreenSize screen) {
    WindowRect area = reference ? *reference : WindowRect{0, 0, screen.width, screen.height};
    // With an area from 100 to 500 and w = 200, x is 100 + (400 - 200) / 2 = 200; a window wider
    // than the area gives a negative half and starts left of it.
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Tested first because right-aligning an oversized window would undo the clamp at 0: 900 wide
    // on a screen of 800 would give x = -100.
    if (w > screen.width) x = 0;
    else if (x + w > screen.width) x = screen.width - w;
    if (h > screen.height) y = 0;
    else if (y + h > screen.height) y = screen.height - h;
    return {x, y};
}

void CenterDialog(VxWindow *window) {
    if (!window) return;
    WindowRect own = GetWindowRect(window);
    VxWindow *parent = GetParent(window);
    VxWindow *top = parent;
    while (GetParent(top)) top = GetParent(top);
    // The topmost ancestor decides whether the owner is minimised, but the centring uses the
    // immediate parent's rectangle.
    const VxWindow *reference = top && IsIconic(top) ? nullptr : parent;
    WindowRect area{};
    if (reference) area = GetWindowRect(reference);
    DialogPosition p = CenteredPosition(own.right - own.left, own.bottom - own.top,
                                        reference ? &area : nullptr, GetScreenSize());
    MoveWindowTo(window, p.x, p.y);
}

}  // namespace vx

using namespace vx;

extern "C" int32_t BUTHOOK(int16_t code, uint16_t wParam, const VxMessage *message) {
    if (code == MSGF_DIALOGBOX && message && message->message == WM_KEYDOWN && message->wParam == VK_F1) {
        // The key message names the control with the focus, so the walk climbs through its parents
        // to the nearest window of the dialog class.
        for (VxWindow *w = message->window; w; w = GetParent(w)) {
            char name[kClassNameSize];
            GetClassName(w, name, sizeof name);
            if (CompareTexts(name, kDialogClass) != 0) continue;
            SendMessage(w, WM_COMMAND, ID_HELP, CommandParam(BN_CLICKED));
            // Nonzero marks the key as handled; F1 outside a dialog-class window falls through to
            // the default hook processing.
            return 1;
        }
    }
    return DefHookProc(code, wParam, message);
}
