// The window backend of the dialog manager, on FLTK 1.3.
//
// A dialog's controls are laid out from the pixel rectangles the manager
// computed from the template's dialog units and the font this backend
// measures (Helvetica 10, about 6 x 13 pixels, close to the classic 8-point
// dialog font). What the user does goes to the manager (DialogHost), which
// changes the dialog's state and runs the procedure; after every such call
// the widgets are made to show the state again. Keys the manager decides:
// Enter, Escape, F1 and Alt+letter (mnemonics); FLTK moves the focus with
// Tab in template order, and the manager is told where it went.
//
// The display is opened with Xlib first: FLTK ends the process when it finds
// none, and this library must never end its host. The factory then answers
// null. Everything runs on the calling thread.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_window.h"

namespace {

using vx::DialogHost;
using vx::DialogKey;
using vx::ItemKind;

// The dialog units come from the size-10 font; texts are drawn a size
// smaller, since the font runs wider for its average than the classic
// dialog font and labels written for that would not fit their boxes.
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kUnitFontSize = 10;
constexpr Fl_Fontsize kFontSize = 9;

// ---- widgets -------------------------------------------------------------------------

// A static text whose '&' underlines the mnemonic letter.
class StaticText : public Fl_Box {
public:
    StaticText(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
        set_flag(SHORTCUT_LABEL);
        align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    }
};

// A frame with its caption on the top line.
class GroupBox : public Fl_Box {
public:
    GroupBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    void draw() override {
        fl_font(labelfont(), labelsize());
        int half = fl_height() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
        if (!label() || !*label()) return;
        int tw = 0, th = 0;
        fl_measure(label(), tw, th, 0);
        fl_color(color());
        fl_rectf(x() + 5, y(), tw + 4, fl_height());
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_draw(label(), x() + 7, y(), tw, fl_height(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
    }
};

// The default button: the one Enter presses, drawn with a darker frame.
class DefaultButton : public Fl_Button {
public:
    DefaultButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
    void draw() override {
        Fl_Button::draw();
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        fl_rect(x(), y(), w(), h());
    }
};

// A combo box whose drop-down list is not an Fl_Menu's mnemonics.
class ComboBox : public Fl_Input_Choice {
public:
    ComboBox(int x, int y, int w, int h) : Fl_Input_Choice(x, y, w, h) {}
};

struct Binding {
    VxWindow *item;
    Fl_Widget *widget;
};

struct DialogView;

// The dialog's window: keys the manager decides go to it first.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(int x, int y, int w, int h, DialogView *view) : Fl_Double_Window(x, y, w, h), view_(view) {}
    int handle(int event) override;

private:
    DialogView *view_;
};

struct DialogView {
    VxWindow *dialog = nullptr;
    DialogHost *host = nullptr;
    DialogWindow *window = nullptr;
    std::vector<Binding> bindings;
    VxWindow *shownFocus = nullptr;
    bool syncing = false;

    VxWindow *ItemOf(const Fl_Widget *w) const {
        for (const Binding &b : bindings)
            if (b.widget == w || (b.widget->as_group() && w && w->parent() == b.widget)) return b.item;
        return nullptr;
    }
    Fl_Widget *WidgetOf(const VxWindow *item) const {
        for (const Binding &b : bindings)
            if (b.item == item) return b.widget;
        return nullptr;
    }
    // Tells the manager where the toolkit's focus is now.
    void TakeFocusFromToolkit() {
        VxWindow *item = ItemOf(Fl::focus());
        if (item && item != dialog->focus) {
            host->FocusMoved(item);
            shownFocus = dialog->focus;
        }
    }
    void Sync();
};

void SetInputText(Fl_Input *input, const std::string &utf8) {
    if (utf8 != input->value()) input->value(utf8.c_str());
}

void DialogView::Sync() {
    syncing = true;
    for (const Binding &b : bindings) {
        VxWindow *item = b.item;
        Fl_Widget *w = b.widget;
        if (item->enabled) w->activate();
        else w->deactivate();
        switch (item->kind) {
        case ItemKind::Edit: SetInputText(static_cast<Fl_Input *>(w), host->ToUtf8(item->text)); break;
        case ItemKind::ComboBox: {
            auto *combo = static_cast<ComboBox *>(w);
            if (static_cast<size_t>(combo->menubutton()->size() - 1) != item->list.size() ||
                combo->menubutton()->size() == 0) {
                combo->clear();
                for (const std::string &entry : item->list) {
                    // Menu texts treat '/' as a submenu separator: escape it.
                    std::string text;
                    for (char c : host->ToUtf8(entry)) {
                        if (c == '/' || c == '\\' || c == '&' || c == '_') text += '\\';
                        text += c;
                    }
                    combo->add(text.c_str());
                }
            }
            SetInputText(combo->input(), host->ToUtf8(item->text));
            break;
        }
        case ItemKind::RadioButton:
        case ItemKind::CheckBox: static_cast<Fl_Button *>(w)->value(item->checked ? 1 : 0); break;
        default: break;
        }
    }
    if (dialog->focus != shownFocus) {
        shownFocus = dialog->focus;
        if (Fl_Widget *w = WidgetOf(dialog->focus)) {
            Fl_Input *input = nullptr;
            if (dialog->focus->kind == ItemKind::Edit) input = static_cast<Fl_Input *>(w);
            if (dialog->focus->kind == ItemKind::ComboBox) input = static_cast<ComboBox *>(w)->input();
            if (input) {
                input->take_focus();
                // Reached by the keyboard: the whole text is selected.
                if (dialog->focus->selectAll) input->position(input->size(), 0);
                else input->position(input->size());
            } else {
                w->take_focus();
            }
        }
    }
    window->redraw();
    if (dialog->ended) window->hide();
    syncing = false;
}

int DialogWindow::handle(int event) {
    DialogView &v = *view_;
    if (event == FL_SHORTCUT || event == FL_KEYBOARD) {
        const int key = Fl::event_key();
        bool used = false;
        bool handled = true;
        v.TakeFocusFromToolkit();
        if ((Fl::event_state() & FL_ALT) && key >= 'a' && key <= 'z') {
            used = v.host->Mnemonic(v.dialog, static_cast<char>(key));
        } else if (key == FL_Enter || key == FL_KP_Enter) {
            used = v.host->Key(v.dialog, DialogKey::Enter);
        } else if (key == FL_Escape) {
            used = v.host->Key(v.dialog, DialogKey::Escape);
        } else if (key == FL_F + 1) {
            used = v.host->Key(v.dialog, DialogKey::F1);
        } else {
            handled = false;
        }
        if (handled) {
            v.Sync();
            if (used) return 1;
        }
    }
    int r = Fl_Double_Window::handle(event);
    if (event == FL_PUSH || event == FL_KEYBOARD || event == FL_SHORTCUT || event == FL_FOCUS) {
        // A click or Tab may have moved the focus.
        VxWindow *before = v.dialog->focus;
        v.TakeFocusFromToolkit();
        if (v.dialog->focus != before) v.Sync();
    }
    return r;
}

// ---- callbacks -----------------------------------------------------------------------

void ButtonCallback(Fl_Widget *w, void *data) {
    auto *v = static_cast<DialogView *>(data);
    if (v->syncing) return;
    VxWindow *item = v->ItemOf(w);
    if (!item) return;
    v->host->Click(item);
    v->Sync();
}

void InputCallback(Fl_Widget *w, void *data) {
    auto *v = static_cast<DialogView *>(data);
    if (v->syncing) return;
    VxWindow *item = v->ItemOf(w);
    if (!item) return;
    const char *text = item->kind == ItemKind::ComboBox ? static_cast<ComboBox *>(w)->value()
                                                         : static_cast<Fl_Input *>(w)->value();
    v->host->TextChanged(item, text ? text : "");
    v->Sync();
}

void CloseCallback(Fl_Widget *, void *data) {
    auto *v = static_cast<DialogView *>(data);
    v->host->Key(v->dialog, DialogKey::Escape);
    v->Sync();
}

void StyleWidget(Fl_Widget *w) {
    w->labelfont(kFont);
    w->labelsize(kFontSize);
}

Fl_Widget *MakeWidget(const VxWindow &item, DialogView &view, int fontHeight) {
    const int x = item.x, y = item.y, w = item.w, h = item.h;
    Fl_Widget *widget = nullptr;
    switch (item.kind) {
    case ItemKind::Static: widget = new StaticText(x, y, w, h); break;
    case ItemKind::GroupBox: widget = new GroupBox(x, y, w, h); break;
    case ItemKind::RadioButton: {
        auto *b = new Fl_Round_Button(x, y, w, h);
        b->type(FL_NORMAL_BUTTON);
        widget = b;
        break;
    }
    case ItemKind::CheckBox: widget = new Fl_Check_Button(x, y, w, h); break;
    case ItemKind::PushButton: widget = new Fl_Button(x, y, w, h); break;
    case ItemKind::DefaultButton: widget = new DefaultButton(x, y, w, h); break;
    case ItemKind::Edit: {
        auto *input = new Fl_Input(x, y, w, h);
        input->textfont(kFont);
        input->textsize(kFontSize);
        input->when(FL_WHEN_CHANGED);
        if (item.limit) input->maximum_size(static_cast<int>(item.limit));
        input->callback(InputCallback, &view);
        widget = input;
        break;
    }
    case ItemKind::ComboBox: {
        // The template's height is the dropped-down list's; the closed box
        // is as high as an edit.
        int closed = std::min(h, fontHeight * 3 / 2 + 1);
        auto *combo = new ComboBox(x, y, w, closed);
        combo->textfont(kFont);
        combo->textsize(kFontSize);
        combo->input()->when(FL_WHEN_CHANGED);
        if (item.limit) combo->input()->maximum_size(static_cast<int>(item.limit));
        combo->menubutton()->textfont(kFont);
        combo->menubutton()->textsize(kFontSize);
        combo->callback(InputCallback, &view);
        combo->when(FL_WHEN_CHANGED);
        widget = combo;
        break;
    }
    }
    StyleWidget(widget);
    if (item.kind != ItemKind::Edit && item.kind != ItemKind::ComboBox) {
        widget->copy_label(view.host->ToUtf8(item.text).c_str());
        if (item.kind != ItemKind::Static && item.kind != ItemKind::GroupBox) {
            widget->callback(ButtonCallback, &view);
            // Mnemonics are the manager's: the toolkit's own are off.
            static_cast<Fl_Button *>(widget)->shortcut(0);
        }
        if (item.kind == ItemKind::RadioButton || item.kind == ItemKind::CheckBox)
            widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    }
    return widget;
}

// ---- the backend ---------------------------------------------------------------------

bool FileExists(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class HelpWindow : public Fl_Double_Window {
public:
    HelpWindow(int w, int h) : Fl_Double_Window(w, h) {}
    int handle(int event) override {
        if ((event == FL_SHORTCUT || event == FL_KEYBOARD) && Fl::event_key() == FL_Escape) {
            hide();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
};

void HideParent(Fl_Widget *w, void *) { w->window()->hide(); }

class FltkBackend final : public vx::DialogBackend {
public:
    FltkBackend() {
        fl_font(kFont, kUnitFontSize);
        static const char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        fontWidth_ = static_cast<int>(fl_width(kSample) / (sizeof kSample - 1) + 0.5);
        fontHeight_ = fl_height();
        Fl::visible_focus(1);
    }

    void FontSize(int *width, int *height) override {
        *width = fontWidth_;
        *height = fontHeight_;
    }
    void ScreenSize(int *width, int *height) override {
        *width = Fl::w();
        *height = Fl::h();
    }

    bool RunModal(VxWindow *dialog, DialogHost &host) override {
        DialogView view;
        view.dialog = dialog;
        view.host = &host;
        auto *window = new DialogWindow(dialog->x, dialog->y, dialog->w, dialog->h, &view);
        view.window = window;
        // The dialog's title is its first static text, for window managers.
        for (auto &item : dialog->items)
            if (item->kind == ItemKind::Static) {
                std::string title = host.ToUtf8(item->text);
                std::erase(title, '&');
                window->copy_label(title.c_str());
                break;
            }
        for (auto &item : dialog->items) view.bindings.push_back({item.get(), MakeWidget(*item, view, fontHeight_)});
        window->end();
        window->callback(CloseCallback, &view);
        window->set_modal();
        window->show();
        view.shownFocus = nullptr;
        view.Sync();
        while (window->shown() && !dialog->ended) Fl::wait();
        window->hide();
        Fl::delete_widget(window);
        Fl::flush();
        return true;
    }

    void ShowMessage(VxWindow *, const std::string &text, const std::string &caption) override {
        fl_font(kFont, kFontSize);
        int tw = 320, th = 0;
        fl_measure(text.c_str(), tw, th, 0);
        tw = std::max(tw, 160);
        const int icon = 32, pad = 12, buttonW = 70, buttonH = 24;
        const int w = pad + icon + pad + tw + pad;
        const int h = pad + std::max(icon, th) + pad + buttonH + pad;
        HelpWindow window(w, h);
        window.copy_label(caption.c_str());
        Fl_Box mark(pad, pad, icon, icon, "!");
        mark.box(FL_ROUND_UP_BOX);
        mark.color(FL_YELLOW);
        mark.labelfont(FL_HELVETICA_BOLD);
        mark.labelsize(20);
        Fl_Box message(pad + icon + pad, pad, tw, std::max(icon, th));
        message.copy_label(text.c_str());
        message.labelfont(kFont);
        message.labelsize(kFontSize);
        message.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        Fl_Button ok((w - buttonW) / 2, h - pad - buttonH, buttonW, buttonH, "Aceptar");
        ok.labelfont(kFont);
        ok.labelsize(kFontSize);
        ok.shortcut(FL_Enter);
        ok.callback(HideParent);
        window.end();
        window.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
        window.set_modal();
        window.show();
        while (window.shown()) Fl::wait();
    }

    void ShowHelp(VxWindow *owner, const std::string &path, uint32_t context) override {
        // The wait cursor over the dialog that asked, while the topic loads.
        Fl_Window *asking = Fl::first_window();
        if (asking) asking->cursor(FL_CURSOR_WAIT);
        Fl::flush();
        const int w = 520, h = 380, pad = 8, buttonW = 80, buttonH = 24;
        HelpWindow window(w, h);
        Fl_Help_View view(pad, pad, w - 2 * pad, h - 3 * pad - buttonH);
        view.textfont(kFont);
        view.textsize(12);
        const std::string topic = path + "/" + std::to_string(context) + ".html";
        std::string title = "Ayuda";
        if (FileExists(topic) && view.load(topic.c_str()) == 0) {
            if (view.title() && *view.title()) title = view.title();
        } else {
            std::string missing = "<html><body><h2>Ayuda</h2><p>No se encuentra el tema " +
                                  std::to_string(context) + " en " + path + ".</p></body></html>";
            view.value(missing.c_str());
        }
        Fl_Button close(w - pad - buttonW, h - pad - buttonH, buttonW, buttonH, "Cerrar");
        close.labelfont(kFont);
        close.labelsize(kFontSize);
        close.callback(HideParent);
        window.end();
        window.resizable(view);
        window.copy_label(title.c_str());
        int x = (Fl::w() - w) / 2, y = (Fl::h() - h) / 2;
        if (owner) {
            x = std::clamp(owner->x + (owner->w - w) / 2, 0, std::max(0, Fl::w() - w));
            y = std::clamp(owner->y + (owner->h - h) / 2, 0, std::max(0, Fl::h() - h));
        }
        window.position(x, y);
        window.set_modal();
        window.show();
        if (asking) asking->cursor(FL_CURSOR_DEFAULT);
        while (window.shown()) Fl::wait();
    }

private:
    int fontWidth_ = 6, fontHeight_ = 13;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vx::DialogBackend *VxCreateDialogBackend(void) {
    static FltkBackend *backend = nullptr;
    if (backend) return backend;
    try {
        Display *display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        fl_open_display(display);
        backend = new FltkBackend;
    } catch (...) {
        return nullptr;
    }
    return backend;
}
