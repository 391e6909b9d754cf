// The dialog manager through the headless backend, with a small procedure
// that records its messages: the template's layout in pixels, keys,
// mnemonics, tab order, limits, the combo box list and the hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog_manager.h"
#include "resources/dialog_templates.h"

namespace {

using namespace vx;

// Plays scripted dialogs without a screen and checks both the commands the manager sends and the
// state it leaves. A script is queued on the headless backend, DialogBox runs it against Recorder,
// and Recorder adds each command to this log as "id/notification". When DialogBox returns, the
// backend's last report holds the size, texts and focus. The log outlives a single dialog, so it
// has to be cleared before each run whose commands are compared.
std::vector<std::string> g_log;

// Records every command; OK and Cancel end the dialog. On init, disables
// 325 (width) and 201 (its label) so that disabled controls can be tried.
int32_t Recorder(VxWindow *w, uint16_t message, uint16_t wParam, int32_t lParam) {
    if (message == WM_INITDIALOG) {
        // Of the group 321 to 323 only 322 is checked, which makes it the group's Tab stop and the
        // control that has the focus at the start.
        CheckRadioButton(w, 321, 323, 322);
        LimitItemText(w, 324, 3);
        EnableWindow(GetDlgItem(w, 325), false);
        EnableWindow(GetDlgItem(w, 201), false);
        // Added out of order, so that a sorted list can be told from one kept in the order of
        // adding.
        ComboAddString(w, 320, "yy");
        ComboAddString(w, 320, "dd");
        ComboAddString(w, 320, "mm");
        return 1;  // the manager picks the focus
    }
    if (message != WM_COMMAND) return 0;
    g_log.push_back(std::to_string(wParam) + "/" + std::to_string(NotificationOf(lParam)));
    // Logged first, then ended, so the closing command is in the log too. The id given to
    // EndDialog becomes the result of DialogBox.
    if (wParam == IDOK || wParam == IDCANCEL) EndDialog(w, wParam);
    return 0;
}

class Manager : public ::testing::Test {
protected:
    // A new fixture is built for each test, so the backend starts with no scripts or reports. The
    // backend set before is kept and put back by the destructor, because backend_ goes away with
    // the fixture.
    Manager() {
        previous_ = SetDialogBackend(&backend_);
        g_log.clear();
    }
    ~Manager() override { SetDialogBackend(previous_); }
    // One script serves one dialog: it is queued, played to the end, and the dialog's result
    // returned.
    int Run(std::vector<DialogAction> script) {
        backend_.AddScript(std::move(script));
        return DialogBox(nullptr, DLG_DEFINE_FIELD, nullptr, &Recorder);
    }
    HeadlessBackend backend_;
    DialogBackend *previous_ = nullptr;
};

TEST_F(Manager, LayoutFollowsTheTemplateInDialogUnits) {
    // A dialog that fails to open leaves no report, and back() on an empty list is undefined, so
    // the test must stop here on a wrong result.
    ASSERT_EQ(Run({PressKey(DialogKey::Escape)}), IDCANCEL);
    const DialogReport &r = backend_.reports().back();
    // 180 x 81 units with a 6 x 13 pixel font.
    EXPECT_EQ(r.rect.right - r.rect.left, 270);
    // A horizontal unit is a quarter of the font's width and a vertical one an eighth of its
    // height: 180 * 6 / 4 = 270, and 81 * 13 / 8 = 131.6, rounded to 132.
    EXPECT_EQ(r.rect.bottom - r.rect.top, 132);
    EXPECT_EQ(r.items.size(), FindDialogTemplate(DLG_DEFINE_FIELD)->itemCount);
    EXPECT_EQ(r.Find(322)->text, "&Num\xE9rico");  // 1252
    EXPECT_EQ(r.focusId, 322);                       // the checked radio button is the first stop
}

TEST_F(Manager, KeysAndMnemonics) {
    struct Case {
        const char *what;
        std::vector<DialogAction> script;
        int result;
        std::vector<std::string> log;
        int focus;
    };
    // A script that runs out with the dialog still open ends it with Cancel, which is why pressing
    // button 10 logs "10/0" and then "2/0". Enter presses the default button without moving the
    // focus from 322, while a mnemonic on a push button moves the focus there as well. BackTab
    // from the first stop, 322, wraps to the last, 10.
    const Case cases[] = {
        {"Enter presses the default button", {PressKey(DialogKey::Enter)}, IDOK, {"1/0"}, 322},
        {"Escape is Cancel", {PressKey(DialogKey::Escape)}, IDCANCEL, {"2/0"}, 322},
        {"Alt on a radio button clicks it", {PressAlt('f'), PressKey(DialogKey::Escape)}, IDCANCEL,
         {"323/0", "2/0"}, 323},
        {"Alt on a static moves to the next control", {PressAlt('P'), PressKey(DialogKey::Escape)}, IDCANCEL,
         {"2/0"}, 320},
        {"Alt on a disabled static does nothing", {PressAlt('a'), PressKey(DialogKey::Escape)}, IDCANCEL,
         {"2/0"}, 322},
        {"Alt on a push button presses it", {PressAlt('u')}, IDCANCEL, {"10/0", "2/0"}, 10},
        {"an unknown mnemonic does nothing", {PressAlt('z'), PressKey(DialogKey::Escape)}, IDCANCEL, {"2/0"}, 322},
        {"Tab skips statics, disabled controls and unchecked radios",
         {PressKey(DialogKey::Tab), PressKey(DialogKey::Tab), PressKey(DialogKey::Escape)}, IDCANCEL, {"2/0"}, 324},
        {"Tab wraps round", {PressKey(DialogKey::BackTab), PressKey(DialogKey::Escape)}, IDCANCEL, {"2/0"}, 10},
        {"Enter on a focused push button presses it", {PressKey(DialogKey::BackTab), PressKey(DialogKey::Enter)},
         IDCANCEL, {"10/0", "2/0"}, 10},
        {"clicks on disabled controls are lost", {ClickOn(325), TypeInto(325, "7"), PressKey(DialogKey::Escape)},
         IDCANCEL, {"2/0"}, 322},
        {"F1 without a hook goes nowhere", {PressKey(DialogKey::F1), PressKey(DialogKey::Escape)}, IDCANCEL,
         {"2/0"}, 322},
    };
    for (const Case &k : cases) {
        g_log.clear();
        EXPECT_EQ(Run(k.script), k.result) << k.what;
        EXPECT_EQ(g_log, k.log) << k.what;
        EXPECT_EQ(backend_.reports().back().focusId, k.focus) << k.what;
    }
}

TEST_F(Manager, MnemonicOnAStaticSelectsTheTextThatTypingReplaces) {
    int seen = 0;
    bool selected = false;
    // Runs before each action; step 1 falls between the mnemonic and the typing, the moment at
    // which the selection can still be seen.
    backend_.beforeAction = [&](VxWindow *dialog, size_t step) {
        if (step == 1 && GetFocus(dialog)) {
            seen = GetFocus(dialog)->id;
            selected = GetFocus(dialog)->selectAll;
        }
    };
    SetDialogBackend(&backend_);
    ASSERT_EQ(Run({PressAlt('d'), TypeInto(324, "12345"), PressKey(DialogKey::Enter)}), IDOK);
    EXPECT_EQ(seen, 324);
    EXPECT_TRUE(selected);
    EXPECT_EQ(backend_.reports().back().Find(324)->text, "123");  // cut to the limit
    // Five typed characters give a single notification, not one for each.
    EXPECT_EQ(g_log, (std::vector<std::string>{"324/768", "1/0"}));
}

TEST_F(Manager, ComboBoxListAndCheckBoxes) {
    // Indexes count in the sorted list of three entries, so 9 picks nothing and leaves no command
    // in the log.
    ASSERT_EQ(Run({PickEntry(320, 1), PickEntry(320, 9), TypeInto(320, "q"), PressKey(DialogKey::Enter)}), IDOK);
    const DialogReport &r = backend_.reports().back();
    EXPECT_EQ(r.Find(320)->list, (std::vector<std::string>{"dd", "mm", "yy"}));  // sorted
    EXPECT_EQ(r.Find(320)->text, "q");
    EXPECT_EQ(g_log, (std::vector<std::string>{"320/1", "320/5", "1/0"}));
}

TEST_F(Manager, NoTemplateOrNoBackendIsMinusOne) {
    // The result -1 cannot be mistaken for a closing id, since Recorder ends dialogs with unsigned
    // ids. Here the template is missing, below the procedure.
    EXPECT_EQ(DialogBox(nullptr, 2, nullptr, &Recorder), -1);
    EXPECT_EQ(DialogBox(nullptr, DLG_DEFINE_FIELD, nullptr, nullptr), -1);
    EXPECT_TRUE(backend_.reports().empty());
}

TEST_F(Manager, HookSeesF1WithTheFocusedControl) {
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer.
    static int focusSeen = 0;
    uintptr_t hook = SetWindowsHook([](int16_t code, uint16_t, const VxMessage *m) -> int32_t {
        if (code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN && m->wParam == VK_F1) focusSeen = m->window->id;
        return 1;
    });
    // The click moves the focus away from 322, so the 323 seen by the hook is the current focus
    // and not the initial one.
    ASSERT_EQ(Run({ClickOn(323), PressKey(DialogKey::F1), PressKey(DialogKey::Escape)}), IDCANCEL);
    UnhookWindowsHook(hook);
    EXPECT_EQ(focusSeen, 323);
}

}  // namespace
