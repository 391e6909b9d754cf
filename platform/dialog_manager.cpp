// The dialog manager: dialog state, item calls, keys and mnemonics, the
// message-filter hook, backend loading and the headless backend.
#include "platform/dialog_manager.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace vx {
namespace {

// Turns user actions into changes of VxWindow state and into WM_COMMAND messages for the dialog's
// procedure. DialogBox builds the window tree on its own stack, sends WM_INITDIALOG, then hands
// the dialog to the backend's RunModal together with the one Manager. The backend reports clicks,
// text and keys to that Manager, which updates the state first and sends the command afterwards.
// The procedure answers through the item calls, which write to the same tree and may send a
// further command before they return. The backend pointers and the filter are plain globals
// without a lock of their own.
DialogBackend *g_backend = nullptr;        // installed by SetDialogBackend
DialogBackend *g_windowBackend = nullptr;  // loaded on demand, kept for the process
MessageFilter g_filter = nullptr;
// Number of hooks installed so far, and at the same time the handle of the newest one; it is not
// lowered when a hook is removed.
uintptr_t g_hookCount = 0;

constexpr ScreenSize kNoScreen{640, 480};

bool IsButtonKind(ItemKind k) {
    return k == ItemKind::PushButton || k == ItemKind::DefaultButton || k == ItemKind::RadioButton ||
           k == ItemKind::CheckBox;
}
bool IsTextKind(ItemKind k) { return k == ItemKind::Edit || k == ItemKind::ComboBox; }
bool TakesFocus(const VxWindow &w) {
    return w.enabled && w.kind != ItemKind::Static && w.kind != ItemKind::GroupBox;
}

// A dialog unit in pixels: MulDiv-style rounding of du * font / divisor.
int UnitsToPixels(int units, int font, int divisor) {
    // Adding half the divisor rounds a half up for units that are not negative: 5 units at font
    // width 6 and divisor 4 give (30 + 2) / 4 = 8 for an exact 7.5.
    return (units * font + divisor / 2) / divisor;
}

// The mnemonic letter of a label ('&' followed by a letter; "&&" is an
// ampersand), upper case; 0 for none.
char MnemonicOf(const std::string &label) {
    // The first single '&' decides. In "A&&B &Close" the pair at 1 and 2 is skipped as a whole and
    // the '&' at 5 yields 'C'. Testing i + 1 against the size keeps a trailing '&' from reading
    // past the end and copes with an empty label.
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(label[i + 1])));
    }
    return 0;
}

// A radio button that is a tab stop: the checked one of its group, or the
// first when none is checked.
bool IsRadioStop(const VxWindow &dialog, size_t index) {
    // A group starts at an item with ITEM_GROUP or where the item before is no radio button, and
    // runs up to the next such break. With radio buttons at 3 to 6 and ITEM_GROUP on 3 and 6,
    // index 4 gives first 3 and last 5.
    size_t first = index;
    while (first > 0 && !(dialog.items[first]->style & ITEM_GROUP) &&
           dialog.items[first - 1]->kind == ItemKind::RadioButton)
        --first;
    size_t last = index;
    while (last + 1 < dialog.items.size() && dialog.items[last + 1]->kind == ItemKind::RadioButton &&
           !(dialog.items[last + 1]->style & ITEM_GROUP))
        ++last;
    bool anyChecked = false;
    // A checked button that is disabled does not count, as it could not take the focus; the group
    // then falls back to its first enabled button and stays reachable by Tab.
    for (size_t k = first; k <= last; ++k) anyChecked |= dialog.items[k]->checked && dialog.items[k]->enabled;
    if (anyChecked) return dialog.items[index]->checked;
    for (size_t k = first; k <= last; ++k)
        if (dialog.items[k]->enabled) return k == index;
    return false;
}

bool IsTabStop(const VxWindow &dialog, size_t index) {
    const VxWindow &w = *dialog.items[index];
    if (!TakesFocus(w)) return false;
    return w.kind != ItemKind::RadioButton || IsRadioStop(dialog, index);
}

size_t IndexOf(const VxWindow &dialog, const VxWindow *item) {
    for (size_t k = 0; k < dialog.items.size(); ++k)
        if (dialog.items[k].get() == item) return k;
    // The item count stands for "not found", also for a null item; MoveTab relies on this.
    return dialog.items.size();
}

VxWindow *FirstTabStop(VxWindow &dialog) {
    for (size_t k = 0; k < dialog.items.size(); ++k)
        if (IsTabStop(dialog, k)) return dialog.items[k].get();
    return nullptr;
}

void SendCommand(VxWindow *dialog, int id, uint16_t notification) {
    // The id is cut to 16 bits and the notification goes into the high word, so EN_CHANGE (0x0300)
    // arrives as 0x03000000. The procedure runs before this returns, and its answer is dropped.
    SendMessage(dialog, WM_COMMAND, static_cast<uint16_t>(id), CommandParam(notification));
}

// Gives the focus to an item the keyboard reached: an edit's text is then
// selected, so that typing replaces it.
void KeyboardFocus(VxWindow *item) {
    // SetFocus clears selectAll, so the selection must be set after it.
    SetFocus(item);
    if (IsTextKind(item->kind)) item->selectAll = true;
}

// Holds no state of its own: each call works on the window it is given, so one instance can serve
// a dialog and another one opened from its procedure.
class Manager final : public DialogHost {
public:
    void Click(VxWindow *item) override {
        if (!item || !item->enabled || !IsButtonKind(item->kind)) return;
        SetFocus(item);
        // Toggled before the command goes out, so the procedure already reads the new check. A
        // radio button's check is left alone here; CheckRadioButton is the call that moves it
        // within a group.
        if (item->kind == ItemKind::CheckBox) item->checked = !item->checked;
        // Sent last because the procedure may disable the item, move the focus or end the dialog.
        SendCommand(item->parent, item->id, BN_CLICKED);
    }
    void TextChanged(VxWindow *item, const std::string &utf8) override {
        if (!item || !item->enabled || !IsTextKind(item->kind)) return;
        // Converted before the cut, so the limit counts Windows-1252 characters and not UTF-8
        // bytes: with limit 4, "cafés" becomes "café", while four UTF-8 bytes would end in the
        // middle of the "é".
        std::string text = Utf8ToAnsi(utf8);
        if (item->limit && text.size() > item->limit) text.resize(item->limit);
        item->selectAll = false;
        // Compared after the cut: with limit 3 and "abc" in the field, a reported "abcd" is "abc"
        // again and sends no command.
        if (text == item->text) return;
        item->text = text;
        SendCommand(item->parent, item->id, item->kind == ItemKind::ComboBox ? CBN_EDITCHANGE : EN_CHANGE);
    }
    void ListPicked(VxWindow *item, size_t index) override {
        if (!item || !item->enabled || item->kind != ItemKind::ComboBox || index >= item->list.size())
            return;
        // The entry is taken whole, without the item's limit. Picking the entry that is already
        // shown still sends CBN_SELCHANGE.
        item->text = item->list[index];
        SendCommand(item->parent, item->id, CBN_SELCHANGE);
    }
    void FocusMoved(VxWindow *item) override {
        if (item && TakesFocus(*item)) SetFocus(item);
    }
    bool Key(VxWindow *dialog, DialogKey key) override {
        switch (key) {
        case DialogKey::Enter: {
            VxWindow *target = dialog->focus;
            // A focused plain push button takes Enter itself; with any other focus, or none, the
            // default button does. The loop does not stop at a match, so the last default button
            // in template order would win.
            if (!target || target->kind != ItemKind::PushButton) {
                target = nullptr;
                for (auto &w : dialog->items)
                    if (w->kind == ItemKind::DefaultButton) target = w.get();
            }
            // A disabled target gets no command, yet the key still counts as used. The command
            // goes out directly and not through Click, so the focus stays where it is.
            if (target && target->enabled) SendCommand(dialog, target->id, BN_CLICKED);
            return true;
        }
        // Sent whether or not the dialog has a control with this id, so the procedure has to
        // handle IDCANCEL even without a cancel button.
        case DialogKey::Escape: SendCommand(dialog, IDCANCEL, BN_CLICKED); return true;
        case DialogKey::Tab:
        case DialogKey::BackTab: MoveTab(*dialog, key == DialogKey::Tab); return true;
        case DialogKey::F1: {
            if (!g_filter) return false;
            // The message names the focused control, or the dialog itself when nothing has the
            // focus, so the filter can tell where F1 was pressed.
            VxMessage message{dialog->focus ? dialog->focus : dialog, WM_KEYDOWN, VK_F1, 0};
            return g_filter(MSGF_DIALOGBOX, 0, &message) != 0;
        }
        }
        return false;
    }
    bool Mnemonic(VxWindow *dialog, char letter) override {
        char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        // MnemonicOf answers 0 for a label without a mnemonic, so a zero letter would otherwise
        // match the first such control.
        if (!wanted) return false;
        for (size_t k = 0; k < dialog->items.size(); ++k) {
            VxWindow *w = dialog->items[k].get();
            // The first match in template order settles the key; a later control with the same
            // letter is not reached.
            if (MnemonicOf(w->text) != wanted) continue;
            if (!w->enabled) return true;  // a disabled control's mnemonic does nothing
            if (IsButtonKind(w->kind)) {
                Click(w);
            } else if (w->kind == ItemKind::Static) {
                // The search starts behind the label and passes over statics, group boxes and
                // disabled controls. It does not wrap round to the top.
                for (size_t n = k + 1; n < dialog->items.size(); ++n) {
                    VxWindow *next = dialog->items[n].get();
                    if (!TakesFocus(*next)) continue;
                    KeyboardFocus(next);
                    break;
                }
            }
            return true;
        }
        return false;
    }
    std::string ToUtf8(const std::string &ansi) override { return AnsiToUtf8(ansi); }
    std::string FromUtf8(const std::string &utf8) override { return Utf8ToAnsi(utf8); }

private:
    void MoveTab(VxWindow &dialog, bool forward) {
        size_t n = dialog.items.size();
        if (n == 0) return;
        size_t at = IndexOf(dialog, dialog.focus);
        // Without a focus the start is chosen so that the first step lands on an end: forward from
        // n - 1 reaches item 0, backward from 0 reaches item n - 1.
        if (at >= n) at = forward ? n - 1 : 0;
        // Going up to n steps tries the current item last, so a sole tab stop is given the focus
        // again.
        for (size_t step = 1; step <= n; ++step) {
            // Adding n before subtracting keeps the unsigned value from wrapping below zero: with
            // n 5, at 1 and step 3, backward gives (1 + 5 - 3) % 5 = 3.
            size_t k = forward ? (at + step) % n : (at + n - step) % n;
            if (IsTabStop(dialog, k)) {
                KeyboardFocus(dialog.items[k].get());
                return;
            }
        }
    }
};

Manager &TheManager() {
    static Manager manager;
    return manager;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    // The slash is kept so that a file name can be appended directly; a path without a slash gives
    // "", which ActiveDialogBackend takes as no directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- item calls ---------------------------------------------------------------------

VxWindow *GetDlgItem(VxWindow *dialog, int id) {
    if (!dialog) return nullptr;
    // With duplicate ids the first control in template order is found, and the item calls cannot
    // reach the others.
    for (auto &w : dialog->items)
        if (w->id == id) return w.get();
    return nullptr;
}

size_t GetDlgItemText(VxWindow *dialog, int id, char *buffer, size_t max) {
    if (!buffer || max == 0) return 0;
    const VxWindow *w = GetDlgItem(dialog, id);
    // With max 5, "Letter" is cut to "Lett" and 4 is returned. The test for max 0 above keeps max
    // - 1 from wrapping to a huge size.
    size_t n = w ? std::min(w->text.size(), max - 1) : 0;
    if (n) std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return n;
}

void SetDlgItemText(VxWindow *dialog, int id, const char *text) {
    VxWindow *w = GetDlgItem(dialog, id);
    if (!w) return;
    std::string value = text ? text : "";
    // An unchanged text sends nothing, which also ends the recursion when a procedure answers
    // EN_CHANGE by setting the same text again.
    if (value == w->text) return;
    // The item's limit is not applied here; it binds TextChanged only.
    w->text = std::move(value);
    w->selectAll = false;
    // An edit tells its dialog when its text changes, whoever changed it.
    if (w->kind == ItemKind::Edit) SendCommand(dialog, id, EN_CHANGE);
}

void CheckRadioButton(VxWindow *dialog, int first, int last, int id) {
    if (!dialog) return;
    // An id outside first to last clears the whole range. No command is sent, so the procedure may
    // call this while handling BN_CLICKED.
    for (auto &w : dialog->items)
        if (w->id >= first && w->id <= last) w->checked = w->id == id;
}

void CheckDlgButton(VxWindow *dialog, int id, bool check) {
    if (VxWindow *w = GetDlgItem(dialog, id)) w->checked = check;
}

bool IsDlgButtonChecked(VxWindow *dialog, int id) {
    const VxWindow *w = GetDlgItem(dialog, id);
    return w && w->checked;
}

void EnableWindow(VxWindow *window, bool enable) {
    if (!window) return;
    // Set before the focus is looked at, so that FirstTabStop below already passes this control
    // over.
    window->enabled = enable;
    // A control that loses its enabling gives up the focus, as the user
    // could not have put it there.
    VxWindow *dialog = window->parent;
    if (!enable && dialog && dialog->focus == window) {
        dialog->focus = nullptr;
        // The focus goes to the first tab stop of the dialog, not to the next one after this
        // control, and becomes null when none is left.
        dialog->focus = FirstTabStop(*dialog);
    }
}

bool IsWindowEnabled(const VxWindow *window) { return window && window->enabled; }

void LimitItemText(VxWindow *dialog, int id, size_t limit) {
    if (VxWindow *w = GetDlgItem(dialog, id)) w->limit = limit;
}

void SetFocus(VxWindow *window) {
    // The focus is stored in the dialog, so a window whose parent is not a dialog is ignored.
    if (!window || !window->parent || window->parent->className != kDialogClass) return;
    window->parent->focus = window;
    window->selectAll = false;
}

VxWindow *GetFocus(VxWindow *dialog) { return dialog ? dialog->focus : nullptr; }

void ComboAddString(VxWindow *dialog, int id, const char *text) {
    VxWindow *w = GetDlgItem(dialog, id);
    if (!w || w->kind != ItemKind::ComboBox) return;
    std::string value = text ? text : "";
    auto at = w->list.end();
    // Equal entries go behind those already there. The order is by byte value, so "Zeta" (0x5A)
    // comes before "alpha" (0x61). The search needs a list that is already sorted, which holds
    // while a sorted combo box is filled through this call.
    if (w->style & ITEM_SORTED) at = std::upper_bound(w->list.begin(), w->list.end(), value);
    w->list.insert(at, std::move(value));
}

void EndDialog(VxWindow *dialog, int result) {
    if (!dialog || dialog->className != kDialogClass) return;
    // Only marks the dialog. It and its controls stay valid until the backend sees the mark and
    // RunModal returns; a second call replaces the result.
    dialog->ended = true;
    dialog->result = result;
}

int32_t SendMessage(VxWindow *window, uint16_t message, uint16_t wParam, int32_t lParam) {
    if (!window || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

size_t GetClassName(const VxWindow *window, char *buffer, size_t max) {
    if (!buffer || max == 0) return 0;
    size_t n = window ? std::min(window->className.size(), max - 1) : 0;
    if (n) std::memcpy(buffer, window->className.data(), n);
    buffer[n] = '\0';
    return n;
}

// ---- windows and the screen --------------------------------------------------------

WindowRect GetWindowRect(const VxWindow *window) {
    if (!window) return {0, 0, 0, 0};
    int x = window->x, y = window->y;
    // Dialogs and host windows hold screen positions, and controls hold positions within their
    // dialog. A control at 10, 20 sized 40 x 14 in a dialog at 100, 50 gives 110, 70, 150, 84.
    if (window->className != kDialogClass && window->id >= 0 && window->parent) {
        x += window->parent->x;
        y += window->parent->y;
    }
    return {x, y, x + window->w, y + window->h};
}

VxWindow *GetParent(const VxWindow *window) { return window ? window->parent : nullptr; }

bool IsIconic(const VxWindow *window) { return window && window->minimised; }

void MoveWindowTo(VxWindow *window, int x, int y) {
    if (!window) return;
    // The controls need no update, as their positions are relative to the dialog.
    window->x = x;
    window->y = y;
}

ScreenSize GetScreenSize() {
    // This may load the window backend, even before a dialog has been shown.
    DialogBackend *b = ActiveDialogBackend();
    if (!b) return kNoScreen;
    ScreenSize s{};
    b->ScreenSize(&s.width, &s.height);
    return s;
}

std::unique_ptr<VxWindow> MakeHostWindow(int x, int y, int w, int h, VxWindow *parent) {
    // The id stays -1, so GetWindowRect takes the position as the screen's even when a parent is
    // given. The parent is only pointed to and must outlive the window.
    auto window = std::make_unique<VxWindow>();
    window->className = "VxHostWindow";
    window->x = x;
    window->y = y;
    window->w = w;
    window->h = h;
    window->parent = parent;
    return window;
}

// ---- modal dialogs -----------------------------------------------------------------

int DialogBox(void * /*instance*/, uint16_t resourceId, VxWindow *owner, VxDialogProc proc) {
    const DialogTemplate *t = FindDialogTemplate(resourceId);
    DialogBackend *backend = ActiveDialogBackend();
    if (!t || !proc || !backend) return -1;
    int fw = 0, fh = 0;
    backend->FontSize(&fw, &fh);
    // A font without a size would shrink the controls to nothing, so this fails before the
    // procedure has seen a message.
    if (fw <= 0 || fh <= 0) return -1;

    // The dialog lives on this stack frame: pointers to it or to its controls must not be kept
    // after DialogBox returns.
    VxWindow dialog;
    dialog.parent = owner;
    dialog.className = kDialogClass;
    dialog.dialogTemplate = t;
    dialog.proc = proc;
    // Horizontal units are quarters of the font's width and vertical ones eighths of its height:
    // at 6 x 13, a template of 200 x 100 becomes 300 x 163 pixels.
    dialog.w = UnitsToPixels(t->cx, fw, 4);
    dialog.h = UnitsToPixels(t->cy, fh, 8);
    for (uint16_t k = 0; k < t->itemCount; ++k) {
        const DialogItemTemplate &it = t->items[k];
        // Each control has its own allocation, so its address, which focus and the procedure may
        // hold, stays fixed while the vector grows.
        auto w = std::make_unique<VxWindow>();
        w->parent = &dialog;
        w->className = "VxControl";
        w->id = it.id;
        w->kind = it.kind;
        w->style = it.style;
        w->x = UnitsToPixels(it.x, fw, 4);
        w->y = UnitsToPixels(it.y, fh, 8);
        w->w = UnitsToPixels(it.cx, fw, 4);
        w->h = UnitsToPixels(it.cy, fh, 8);
        w->text = Utf8ToAnsi(it.text);
        dialog.items.push_back(std::move(w));
    }
    // The procedure keeps a focus it has set by answering 0; a nonzero answer, or no focus set,
    // gives it to the first tab stop. The message is sent first, so dialog.focus is read only
    // after the procedure has run.
    if (SendMessage(&dialog, WM_INITDIALOG, 0, 0) != 0 || !dialog.focus) dialog.focus = FirstTabStop(dialog);
    // A procedure that calls EndDialog during WM_INITDIALOG gets its result back without the
    // dialog being shown.
    if (dialog.ended) return dialog.result;
    if (!backend->RunModal(&dialog, TheManager())) return -1;
    return dialog.ended ? dialog.result : -1;
}

// ---- the message-filter hook -------------------------------------------------------

uintptr_t SetWindowsHook(MessageFilter filter) {
    // There is a single slot, so a new filter replaces the one before it.
    g_filter = filter;
    return ++g_hookCount;
}

void UnhookWindowsHook(uintptr_t hook) {
    // Only the newest handle counts. After installs that returned 1 and 2, unhooking 1 does
    // nothing; unhooking 2 clears the slot and does not bring the first filter back.
    if (hook && hook == g_hookCount) g_filter = nullptr;
}

int32_t DefHookProc(int16_t, uint16_t, const VxMessage *) { return 0; }

// ---- help --------------------------------------------------------------------------

void ShowHelpTopic(VxWindow *owner, const char *path, uint32_t context) {
    if (DialogBackend *b = ActiveDialogBackend()) b->ShowHelp(owner, path ? path : "", context);
}

std::string ModuleFileName(const void *address) {
    Dl_info info{};
    if (::dladdr(address, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// ---- backends ----------------------------------------------------------------------

DialogBackend *SetDialogBackend(DialogBackend *backend) {
    DialogBackend *before = g_backend;
    g_backend = backend;
    return before;
}

DialogBackend *ActiveDialogBackend() {
    if (g_backend) return g_backend;
    if (g_windowBackend) return g_windowBackend;
    // The window backend needs a display; without one the toolkit would end
    // the process, so it is not even loaded.
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    // The address of a function compiled into this module leads dladdr to the module's own file,
    // whichever program has loaded it.
    std::string dir = DirectoryOf(ModuleFileName(reinterpret_cast<const void *>(&ActiveDialogBackend)));
    if (dir.empty()) return nullptr;
    // A failed load leaves the pointer null, so the next call tries again; a backend that loaded
    // is reused.
    g_windowBackend = LoadWindowBackend((dir + kWindowBackendFile).c_str());
    return g_windowBackend;
}

DialogBackend *LoadedDialogBackend() { return g_backend ? g_backend : g_windowBackend; }

DialogBackend *LoadWindowBackend(const char *path) {
    if (!path) return nullptr;
    // RTLD_NOW resolves the library's functions at once, so a missing one shows as a null handle
    // here and not as a failure in mid-dialog. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later.
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto create = reinterpret_cast<VxCreateDialogBackendFn>(::dlsym(library, kCreateDialogBackendSymbol));
    DialogBackend *backend = create ? create() : nullptr;
    // The library stays loaded: the toolkit keeps state for the process.
    return backend;
}

// ---- the headless backend ----------------------------------------------------------

DialogAction ClickOn(int id) { return {DialogAction::Click, id, {}, 0, DialogKey::Enter, 0}; }
DialogAction TypeInto(int id, std::string text) {
    return {DialogAction::Type, id, std::move(text), 0, DialogKey::Enter, 0};
}
DialogAction PickEntry(int id, size_t index) { return {DialogAction::Pick, id, {}, index, DialogKey::Enter, 0}; }
DialogAction PressKey(DialogKey key) { return {DialogAction::Key, 0, {}, 0, key, 0}; }
DialogAction PressAlt(char letter) { return {DialogAction::Alt, 0, {}, 0, DialogKey::Enter, letter}; }

const ItemState *DialogReport::Find(int id) const {
    for (const ItemState &s : items)
        if (s.id == id) return &s;
    return nullptr;
}

DialogReport ReportDialog(const VxWindow *dialog) {
    // Texts and lists are copied, so the report stays usable after DialogBox has destroyed the
    // dialog.
    DialogReport r;
    if (!dialog) return r;
    r.resourceId = dialog->dialogTemplate ? dialog->dialogTemplate->resourceId : 0;
    r.ended = dialog->ended;
    r.result = dialog->result;
    r.focusId = dialog->focus ? dialog->focus->id : 0;
    r.rect = GetWindowRect(dialog);
    for (const auto &w : dialog->items)
        r.items.push_back({w->id, w->kind, w->text, w->enabled, w->checked, w->limit, w->list});
    return r;
}

void HeadlessBackend::Reset() {
    // The screen size and the beforeAction hook are kept.
    scripts_.clear();
    nextScript_ = 0;
    reports_.clear();
    help_.clear();
}

void HeadlessBackend::FontSize(int *width, int *height) {
    *width = 6;
    *height = 13;
}

void HeadlessBackend::ScreenSize(int *width, int *height) {
    *width = screen_.width;
    *height = screen_.height;
}

bool HeadlessBackend::RunModal(VxWindow *dialog, DialogHost &host) {
    std::vector<DialogAction> script;
    // The script is copied and the index moved on before any action runs, so a dialog opened from
    // this one's procedure takes the next script. That inner dialog finishes first, and its report
    // therefore stands before this one's.
    if (nextScript_ < scripts_.size()) script = scripts_[nextScript_++];
    // Once the procedure ends the dialog, the rest of the script is dropped.
    for (size_t step = 0; step < script.size() && !dialog->ended; ++step) {
        if (beforeAction) beforeAction(dialog, step);
        const DialogAction &a = script[step];
        // Null when no control has the id; the host calls that receive it ignore a null item.
        VxWindow *item = GetDlgItem(dialog, a.id);
        switch (a.kind) {
        case DialogAction::Click: host.Click(item); break;
        case DialogAction::Type:
            if (item && item->enabled) {
                // The focus moves first, as when a user clicks into the field. The text then goes
                // through UTF-8, so TextChanged takes the same path as with a window backend.
                host.FocusMoved(item);
                host.TextChanged(item, host.ToUtf8(a.text));
            }
            break;
        case DialogAction::Pick: host.ListPicked(item, a.index); break;
        case DialogAction::Key: host.Key(dialog, a.key); break;
        case DialogAction::Alt: host.Mnemonic(dialog, a.letter); break;
        case DialogAction::Focus: host.FocusMoved(item); break;
        }
    }
    // Taken before the Escape below, so that `ended` tells whether the script itself closed the
    // dialog.
    reports_.push_back(ReportDialog(dialog));
    if (!dialog->ended) host.Key(dialog, DialogKey::Escape);
    // A procedure that ignores IDCANCEL would leave the dialog open, so it is ended by force and
    // DialogBox returns -1.
    if (!dialog->ended) EndDialog(dialog, -1);
    return true;
}

void HeadlessBackend::ShowHelp(VxWindow *, const std::string &path, uint32_t context) {
    help_.push_back({path, context});
}

}  // namespace vx
