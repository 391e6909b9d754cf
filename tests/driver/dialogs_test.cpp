// The setup dialogs run through option 16407 against scripts of user
// actions (the headless backend): what each dialog shows when it opens, what
// OK stores and refuses, the controls the format and type buttons enable,
// the defaults written to VXX.INI, the parse line and define field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/trap.h"
#include "dialogs/setup_dialogs.h"
#include "driver/driver_test_util.h"
#include "driver/options.h"
#include "platform/dialog_manager.h"
#include "platform/message_box.h"
#include "platform/virid.h"
#include "resources/strings.h"
#include "storage/table_def.h"

namespace {

using namespace vx;
using Script = std::vector<DialogAction>;

constexpr int ID_GUESS = 330, ID_CLEAR = 331;  // the parse line's buttons

// Installed by the fixture as the runner that option 16407 reaches, so DBSETOPTION ends up in
// RunSetupDialog within this process.
void RunDialogs() { RunSetupDialog(nullptr); }

// The text of a message as a warning box shows it (UTF-8 in, 1252 out).
std::string Message(uint16_t id, const std::string &argument = "") {
    // The argument goes at the very end, so this fits only messages whose variable part comes
    // last, such as MSG_NUMBER_BAD_CHAR followed by the refused text "12a".
    return std::string(StringText(id)) + argument;
}

// Gives each test a profile, two data files, a headless backend and one open connection. A test
// prepares a statement, passes Run a script, and then reads the result from Last, Warnings, block_
// or the connection itself. The dialog runs inside DBSETOPTION, so all of these are settled when
// Run returns.
class Dialogs : public ::testing::Test {
protected:
    Dialogs() {
        // Must be written before Connect, since a connection copies these defaults when it opens.
        // They give the tests their starting point: ANSI, header line, comma, 25 records.
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldSizing=25\n");
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/qXXXXXX";
        dir_ = ::mkdtemp(pattern);
        // Dropping the five characters of "/tmp/" and upper-casing the rest turns /tmp/qaB3xYz
        // into C:\TMP\QAB3XYZ. The name has seven characters, within the eight that a DOS name
        // allows.
        dos_ = "C:\\TMP\\" + dir_.substr(5);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char &ch : dos_) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Delimited data with a header line, matching the profile above: four columns that the
        // tests name ID, NAME, V and DAY.
        Write("N.TXT", "ID,NAME,V,DAY\n1,ana,1.5,01/02/92\n2,bob,3.25,03/04/93\n");
        // Fixed-width records of 14 characters. The parse string [ID][NAME ][CITY   ] used below
        // cuts them by the lengths inside the brackets, 2, 5 and 7: "01", "ANA  ", "MADRID ".
        Write("F.TXT", "01ANA  MADRID \n02LUIS SEVILLA\n");
        // The backend is a process-wide setting, so the former one is kept for the destructor to
        // put back.
        previous_ = SetDialogBackend(&backend_);
        SetSetupDialogRunner(&RunDialogs);
        // Shown messages outlive a test; without this, Warnings could return those of an earlier
        // one.
        ClearShownMessages();
        c_ = vxtest::Connect();
    }
    // Statements end before the connection they belong to, and the files go only after both are
    // closed. The former backend is put back here because backend_ is a member and the global
    // pointer must not outlast it.
    ~Dialogs() override {
        for (Statement *s : statements_) DBENDSTMT(s, 0);
        if (c_) DBCLOSE(c_);
        SetDialogBackend(previous_);
        std::filesystem::remove_all(dir_);
    }
    void Write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // Replaces each {N} and {F} with the DOS path of its file. The loops end because the inserted
    // path contains no braces.
    std::string Sql(std::string select) const {
        for (size_t at; (at = select.find("{N}")) != std::string::npos;) select.replace(at, 3, dos_ + "\\N.TXT");
        for (size_t at; (at = select.find("{F}")) != std::string::npos;) select.replace(at, 3, dos_ + "\\F.TXT");
        return select;
    }
    // Records the statement so that the destructor ends it; a test must not call DBENDSTMT on it
    // as well. A failed prepare is reported but does not stop the test, so the result may be null.
    Statement *Prepare(const std::string &select) {
        Statement *s = nullptr;
        EXPECT_EQ(DBPREPARE(c_, Sql(select).c_str(), 0, &s), 0) << Sql(select);
        if (s) statements_.push_back(s);
        return s;
    }
    // Runs dialog `kind` with one script; the option's answer.
    int16_t Run(Statement *s, uint16_t kind, Script script, uint16_t column = 0,
                const uint32_t *columns = nullptr) {
        // The script has to be queued before the option is set, because the dialog opens and plays
        // it during that call.
        backend_.AddScript(std::move(script));
        // Rebuilt for each run, so the answer of an earlier dialog cannot be taken for this one's.
        // It is a member so that tests can read block_.unchanged after Run has returned.
        block_ = DBDIALOGBLOCK{nullptr, kind, column, 7, columns};
        return DBSETOPTION(c_, s, OPT_DIALOG, reinterpret_cast<uintptr_t>(&block_));
    }
    // Needs at least one report: calling back() on an empty list is undefined, so use it only
    // after a Run that opened a dialog.
    const DialogReport &Last() const { return backend_.reports().back(); }
    // Returns the texts in the order shown since the last ClearShownMessages, and checks on the
    // way that each box had the warning caption.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const ShownMessage &m : ShownMessages()) {
            EXPECT_EQ(m.caption, "Advertencia");
            texts.push_back(m.text);
        }
        return texts;
    }
    // length goes in as the size of the buffer. If DBERROR sets no code the result is 0, which
    // matches none of the ids the tests look for.
    int32_t LastErrorId(Statement *s) {
        int16_t errorClass = 0, length = 200;
        int32_t code = 0;
        char text[200];
        DBERROR(c_, s, &errorClass, &code, text, &length);
        return code;
    }
    // Carriage returns are removed so that expected texts can be written with plain \n. A file
    // that cannot be opened gives an empty string.
    std::string Profile() const {
        std::ifstream in(profile_.path() + "/VXX.INI");
        std::stringstream text;
        text << in.rdbuf();
        std::string lines = text.str();
        std::erase(lines, '\r');
        return lines;
    }
    // The table references of the statement's first table, as option 16393 gives them.
    std::string References(Statement *s) {
        DBTEXTRESULT result{1, nullptr};
        EXPECT_EQ(DBSETOPTION(c_, s, OPT_TABLE_REFERENCES, reinterpret_cast<uintptr_t>(&result)), 0);
        // The text is copied before VxFreeText releases the driver's buffer; a null result becomes
        // an empty string.
        std::string text = result.result ? result.result : "";
        VxFreeText(result.result);
        return text;
    }

    // Declared first, so it is destroyed last, after the destructor body has closed the
    // connection.
    vxtest::ProfileDir profile_;
    std::string dir_, dos_;
    Connection *c_ = nullptr;
    HeadlessBackend backend_;
    DialogBackend *previous_ = nullptr;
    DBDIALOGBLOCK block_{};
    std::vector<Statement *> statements_;
};

// ---- open and save options --------------------------------------------------------------

TEST_F(Dialogs, OpenOptionsShowTheConnection) {
    struct Case {
        ConnectionFlags flags;
        uint8_t delimiter;
        uint32_t records;
        int charSet, format;
        const char *delimiterText, *recordsText;
        bool header, guess, delimitedEnabled;
    };
    const Case cases[] = {
        {0, ',', 25, 300, 302, ",", "25", false, false, true},
        {CF_OEM | CF_HEADER_LINE, '\t', 0, 301, 302, "TAB", "", true, false, true},
        {CF_GUESS_TYPES, ';', 4000000000u, 300, 302, ";", "4000000000", false, true, true},
        {CF_HEADER_LINE, 0, 7, 300, 303, ",", "7", true, false, false},
    };
    Statement *s = Prepare("SELECT * FROM {N}");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.delimiterText);
        c_->flags = k.flags;
        c_->delimiter = k.delimiter;
        c_->scanRecords = k.records;
        ASSERT_EQ(Run(s, OPTION_KIND_OPEN, {PressKey(DialogKey::Escape)}), 0);
        const DialogReport &r = Last();
        EXPECT_EQ(r.resourceId, DLG_OPEN_OPTIONS);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.focusId, k.charSet);
        EXPECT_TRUE(r.Find(k.charSet)->checked);
        EXPECT_FALSE(r.Find(k.charSet == 300 ? 301 : 300)->checked);
        EXPECT_TRUE(r.Find(k.format)->checked);
        EXPECT_FALSE(r.Find(k.format == 302 ? 303 : 302)->checked);
        EXPECT_EQ(r.Find(305)->text, k.delimiterText);
        EXPECT_EQ(r.Find(305)->limit, 3u);
        EXPECT_EQ(r.Find(306)->text, k.recordsText);
        EXPECT_EQ(r.Find(306)->limit, 10u);
        EXPECT_EQ(r.Find(304)->checked, k.header);
        EXPECT_EQ(r.Find(330)->checked, k.guess);
        EXPECT_FALSE(r.Find(307)->checked);
        for (int id : {200, 201, 305, 330, 202, 306}) EXPECT_EQ(r.Find(id)->enabled, k.delimitedEnabled) << id;
        // Cancel changes nothing.
        EXPECT_EQ(c_->flags, k.flags);
        EXPECT_EQ(c_->delimiter, k.delimiter);
        EXPECT_EQ(c_->scanRecords, k.records);
    }
}

TEST_F(Dialogs, OpenOptionsStoreAtOk) {
    struct Case {
        Script script;
        ConnectionFlags flags;
        uint8_t delimiter;
        uint32_t records;
    };
    // The connection starts ANSI, header line, ',' and 25 records.
    const Case cases[] = {
        {{TypeInto(305, "tab")}, CF_HEADER_LINE, '\t', 25},
        {{TypeInto(305, "Tab"), ClickOn(301)}, CF_HEADER_LINE | CF_OEM, '\t', 25},
        {{TypeInto(305, ";"), ClickOn(304)}, 0, ';', 25},
        {{TypeInto(305, "")}, CF_HEADER_LINE, ',', 25},
        {{TypeInto(306, "")}, CF_HEADER_LINE, ',', 0},
        {{TypeInto(306, "0040"), ClickOn(330)}, CF_HEADER_LINE | CF_GUESS_TYPES, ',', 40},
        {{TypeInto(306, "12345678901")}, CF_HEADER_LINE, ',', 1234567890},  // cut to 10 characters
        {{ClickOn(303)}, CF_HEADER_LINE, 0, 25},
        {{TypeInto(305, "|"), ClickOn(303), ClickOn(302)}, CF_HEADER_LINE, '|', 25},
    };
    Statement *s = Prepare("SELECT * FROM {N}");
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.delimiter) + " " + std::to_string(k.records));
        c_->flags = CF_HEADER_LINE;
        c_->delimiter = ',';
        c_->scanRecords = 25;
        Script script = k.script;
        script.push_back(ClickOn(IDOK));
        ASSERT_EQ(Run(s, OPTION_KIND_OPEN, script), 0);
        EXPECT_TRUE(Last().ended);
        EXPECT_EQ(c_->flags, k.flags);
        EXPECT_EQ(c_->delimiter, k.delimiter);
        EXPECT_EQ(c_->scanRecords, k.records);
    }
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(Dialogs, OpenOptionsRefusalsKeepTheDialogOpen) {
    struct Case {
        Script script;
        std::string warning;
        ConnectionFlags flagsAfter;
        uint8_t delimiterAfter;  // what the refused OK already stored
    };
    const Case cases[] = {
        {{ClickOn(301), ClickOn(304), TypeInto(305, ";;")}, Message(MSG_BAD_DELIMITER), CF_OEM, ','},
        {{ClickOn(301), TypeInto(305, "ab")}, Message(MSG_BAD_DELIMITER), CF_OEM | CF_HEADER_LINE, ','},
        {{TypeInto(305, ";"), TypeInto(306, "12a")}, Message(MSG_NUMBER_BAD_CHAR, "12a"), CF_HEADER_LINE, ';'},
        {{TypeInto(306, "9999999999")}, Message(MSG_NUMBER_TOO_LARGE, "9999999999"), CF_HEADER_LINE, ','},
    };
    Statement *s = Prepare("SELECT * FROM {N}");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.warning);
        c_->flags = CF_HEADER_LINE | CF_GUESS_TYPES;
        c_->delimiter = ',';
        c_->scanRecords = 25;
        ClearShownMessages();
        Script script = k.script;
        script.push_back(ClickOn(IDOK));
        script.push_back(ClickOn(IDCANCEL));
        size_t okStep = script.size() - 2;
        bool openAfterOk = false;
        backend_.beforeAction = [&](VxWindow *dialog, size_t step) {
            if (step == okStep + 1) openAfterOk = !dialog->ended;
        };
        ASSERT_EQ(Run(s, OPTION_KIND_OPEN, script), 0);
        backend_.beforeAction = nullptr;
        EXPECT_TRUE(openAfterOk);
        EXPECT_EQ(Warnings(), std::vector<std::string>{k.warning});
        EXPECT_EQ(c_->flags, k.flagsAfter);
        EXPECT_EQ(c_->delimiter, k.delimiterAfter);
        EXPECT_EQ(c_->scanRecords, 25u);
        EXPECT_EQ(TheErrorTrap().pendingId, 0);
    }
    // A later OK stores everything from the controls.
    ClearShownMessages();
    c_->flags = 0;
    ASSERT_EQ(Run(s, OPTION_KIND_OPEN,
                  {ClickOn(301), TypeInto(305, ";;"), ClickOn(IDOK), TypeInto(305, ";"), ClickOn(IDOK)}),
              0);
    EXPECT_TRUE(Last().ended);
    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(c_->flags, CF_OEM);
    EXPECT_EQ(c_->delimiter, ';');
}

// A UTF-8 connection has no character-set button: neither is checked, OK
// keeps UTF-8, a choice of either button ends it; the defaults say UTF8.
TEST_F(Dialogs, Utf8ConnectionsKeepTheirCharacterSetUnlessOneIsChosen) {
    Statement *s = Prepare("SELECT * FROM {N}");
    struct Case {
        uint16_t kind;
        Script script;
        ConnectionFlags flags;
    };
    const Case cases[] = {
        {OPTION_KIND_OPEN, {}, CF_UTF8},
        {OPTION_KIND_SAVE, {}, CF_UTF8},
        {OPTION_KIND_OPEN, {ClickOn(300)}, 0},
        {OPTION_KIND_SAVE, {ClickOn(301)}, CF_OEM},
    };
    for (const Case &k : cases) {
        c_->flags = CF_UTF8;
        c_->delimiter = ',';
        Script script = k.script;
        script.push_back(ClickOn(IDOK));
        ASSERT_EQ(Run(s, k.kind, script), 0);
        EXPECT_TRUE(Last().ended);
        EXPECT_EQ(c_->flags & (CF_UTF8 | CF_OEM), k.flags);
    }
    c_->flags = CF_UTF8;
    ASSERT_EQ(Run(s, OPTION_KIND_OPEN, {ClickOn(307), ClickOn(IDOK)}), 0);
    EXPECT_NE(Profile().find("CharSet=UTF8\n"), std::string::npos) << Profile();
    ASSERT_EQ(Run(s, OPTION_KIND_OPEN, {PressKey(DialogKey::Escape)}), 0);
    EXPECT_FALSE(Last().Find(300)->checked);
    EXPECT_FALSE(Last().Find(301)->checked);
}

TEST_F(Dialogs, FormatButtonsEnableTheDelimiterControls) {
    struct Case {
        uint16_t kind;
        std::vector<int> controls;
    };
    const Case cases[] = {{OPTION_KIND_OPEN, {200, 201, 305, 330, 202, 306}}, {OPTION_KIND_SAVE, {201, 305}}};
    Statement *s = Prepare("SELECT * FROM {N}");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        c_->delimiter = ',';
        std::vector<std::map<int, bool>> seen;
        backend_.beforeAction = [&](VxWindow *dialog, size_t) {
            std::map<int, bool> enabled;
            for (int id : k.controls) enabled[id] = IsWindowEnabled(GetDlgItem(dialog, id));
            seen.push_back(enabled);
        };
        ASSERT_EQ(Run(s, k.kind, {ClickOn(303), ClickOn(302), ClickOn(303), ClickOn(IDCANCEL)}), 0);
        backend_.beforeAction = nullptr;
        ASSERT_EQ(seen.size(), 4u);
        for (int id : k.controls) {
            EXPECT_TRUE(seen[0][id]) << id;
            EXPECT_FALSE(seen[1][id]) << id;
            EXPECT_TRUE(seen[2][id]) << id;
            EXPECT_FALSE(seen[3][id]) << id;
        }
        // The other controls stay as they were.
        EXPECT_TRUE(Last().Find(304)->enabled);
        EXPECT_TRUE(Last().Find(300)->enabled);
    }
}

TEST_F(Dialogs, SaveOptionsStoreOnlyTheirSettings) {
    Statement *s = Prepare("SELECT * FROM {N}");
    c_->flags = CF_GUESS_TYPES;
    c_->delimiter = '\t';
    c_->scanRecords = 9;
    ASSERT_EQ(Run(s, OPTION_KIND_SAVE, {}), 0);
    const DialogReport &r = Last();
    EXPECT_EQ(r.resourceId, DLG_SAVE_OPTIONS);
    EXPECT_EQ(r.Find(305)->text, "TAB");
    EXPECT_EQ(r.Find(305)->limit, 3u);
    EXPECT_EQ(r.focusId, 300);
    EXPECT_EQ(r.Find(306), nullptr);

    ASSERT_EQ(Run(s, OPTION_KIND_SAVE, {ClickOn(301), ClickOn(304), TypeInto(305, "x;"), ClickOn(IDOK)}), 0);
    EXPECT_FALSE(Last().ended);
    EXPECT_EQ(Warnings(), std::vector<std::string>{Message(MSG_BAD_DELIMITER)});
    EXPECT_EQ(c_->flags, CF_GUESS_TYPES | CF_OEM | CF_HEADER_LINE);
    EXPECT_EQ(c_->delimiter, '\t');

    ASSERT_EQ(Run(s, OPTION_KIND_SAVE, {ClickOn(300), TypeInto(305, "|"), ClickOn(303), ClickOn(IDOK)}), 0);
    EXPECT_TRUE(Last().ended);
    EXPECT_EQ(c_->flags, CF_GUESS_TYPES | CF_HEADER_LINE);  // guessing is not the save dialog's
    EXPECT_EQ(c_->delimiter, 0);
    EXPECT_EQ(c_->scanRecords, 9u);
}

TEST_F(Dialogs, MakeDefaultWritesTheProfileThatNewConnectionsRead) {
    struct Case {
        Script script;
        const char *profile;
        ConnectionFlags flags;
        uint8_t delimiter;
        uint32_t records;
    };
    const Case cases[] = {
        {{ClickOn(301), TypeInto(305, "TAB"), TypeInto(306, "40"), ClickOn(330)},
         "CharSet=IBMPC\nHeaderLine=1\nDelimiter=TAB\nFieldSizing=40\nFieldGuessing=1\n",
         CF_OEM | CF_HEADER_LINE | CF_GUESS_TYPES, '\t', 40},
        {{ClickOn(304), TypeInto(306, ""), ClickOn(303)},
         "CharSet=ANSI\nHeaderLine=0\nDelimiter=\nFieldSizing=0\nFieldGuessing=0\n", 0, 0, 0},
        {{TypeInto(305, ";"), TypeInto(306, "7")},
         "CharSet=ANSI\nHeaderLine=1\nDelimiter=;\nFieldSizing=7\nFieldGuessing=0\n", CF_HEADER_LINE, ';', 7},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.profile);
        profile_.Write("VXX.INI", "");
        Statement *s = Prepare("SELECT * FROM {N}");
        c_->flags = CF_HEADER_LINE;
        c_->delimiter = ',';
        Script script = k.script;
        script.push_back(ClickOn(307));
        script.push_back(ClickOn(IDOK));
        ASSERT_EQ(Run(s, OPTION_KIND_OPEN, script), 0);
        EXPECT_EQ(Profile(), std::string("[VXTXT]\n") + k.profile);
        Connection *fresh = vxtest::Connect();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->flags & (CF_OEM | CF_HEADER_LINE | CF_GUESS_TYPES), k.flags);
        EXPECT_EQ(fresh->delimiter, k.delimiter);
        EXPECT_EQ(fresh->scanRecords, k.records);
        DBCLOSE(fresh);
    }
}

// ---- kinds, help and the hook ---------------------------------------------------------------

TEST_F(Dialogs, KindsWithoutADialogAndNoBackendGive1208) {
    Statement *s = Prepare("SELECT * FROM {N}");
    for (uint16_t kind : {uint16_t{1}, uint16_t{3}, uint16_t{6}, uint16_t{100}}) {
        EXPECT_EQ(Run(s, kind, {}), RC_ERROR_RECORDED) << kind;
        EXPECT_EQ(LastErrorId(s), MSG_NO_DIALOGS);
    }
    EXPECT_TRUE(backend_.reports().empty());
    // No backend and no display: nothing can be shown.
    const char *display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    SetDialogBackend(nullptr);
    EXPECT_EQ(Run(s, OPTION_KIND_OPEN, {}), RC_ERROR_RECORDED);
    EXPECT_EQ(LastErrorId(s), MSG_NO_DIALOGS);
    // A display but no window backend beside the module.
    ::setenv("DISPLAY", ":987", 1);
    EXPECT_EQ(Run(s, OPTION_KIND_SAVE, {}), RC_ERROR_RECORDED);
    EXPECT_EQ(LastErrorId(s), MSG_NO_DIALOGS);
    SetDialogBackend(&backend_);
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
    // The driver goes on working.
    int32_t fetched = 0;
    EXPECT_EQ(DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
}

TEST_F(Dialogs, HelpButtonAndF1OpenTheDialogsTopic) {
    struct Case {
        uint16_t kind;
        uint32_t topic;
        Script script;
    };
    const uint32_t columns[] = {1, 0};
    const Case cases[] = {
        {OPTION_KIND_OPEN, 10260, {ClickOn(ID_HELP), ClickOn(306), PressKey(DialogKey::F1)}},
        {OPTION_KIND_SAVE, 10261, {ClickOn(ID_HELP), ClickOn(305), PressKey(DialogKey::F1)}},
        {OPTION_KIND_FIELD, 10262, {ClickOn(ID_HELP), ClickOn(325), PressKey(DialogKey::F1)}},
        {OPTION_KIND_PARSE, 10263, {ClickOn(ID_HELP), TypeInto(332, "[A]"), PressKey(DialogKey::F1)}},
    };
    Statement *s = Prepare("SELECT * FROM {F} (PARSE=\"[ID][NAME ][CITY   ]\")");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.topic);
        backend_.Reset();
        Script script = k.script;
        script.push_back(PressKey(DialogKey::Escape));
        ASSERT_EQ(Run(s, k.kind, script, 1, columns), 0);
        EXPECT_TRUE(Last().ended);
        ASSERT_EQ(backend_.helpRequests().size(), 2u);
        for (const auto &h : backend_.helpRequests()) {
            EXPECT_EQ(h.context, k.topic);
            EXPECT_TRUE(h.path.ends_with("/VX.HLP")) << h.path;
        }
    }
}

TEST(DialogHook, F1OutsideADialogIsPassedOn) {
    auto owner = MakeHostWindow(0, 0, 100, 100);
    auto child = MakeHostWindow(10, 10, 20, 20, owner.get());
    const VxMessage f1{child.get(), WM_KEYDOWN, VK_F1, 0};
    EXPECT_EQ(BUTHOOK(MSGF_DIALOGBOX, 0, &f1), 0);
    const VxMessage noWindow{nullptr, WM_KEYDOWN, VK_F1, 0};
    EXPECT_EQ(BUTHOOK(MSGF_DIALOGBOX, 0, &noWindow), 0);
    EXPECT_EQ(BUTHOOK(MSGF_DIALOGBOX, 0, nullptr), 0);
    // In a dialog's control, only F1 as a key press inside a dialog box counts.
    VxWindow dialog;
    // The class name is what makes the hook treat this window as a dialog box; the host windows
    // above lack it.
    dialog.className = kDialogClass;
    // Static, so that the lambda can count without capturing anything.
    static int helpCommands = 0;
    dialog.proc = [](VxWindow *, uint16_t message, uint16_t wParam, int32_t) -> int32_t {
        // The hook turns F1 into a press of the help button: the command goes to the dialog even
        // when the key was meant for a control inside it.
        if (message == WM_COMMAND && wParam == ID_HELP) ++helpCommands;
        return 0;
    };
    // Declared after its parent, so it is destroyed before it.
    auto control = MakeHostWindow(0, 0, 5, 5, &dialog);
    const struct {
        int16_t code;
        VxMessage message;
        int32_t answer;
    } cases[] = {
        {MSGF_DIALOGBOX, {control.get(), WM_KEYDOWN, VK_F1, 0}, 1},
        {MSGF_DIALOGBOX, {&dialog, WM_KEYDOWN, VK_F1, 0}, 1},
        {MSGF_DIALOGBOX, {control.get(), WM_KEYDOWN, VK_F1 + 1, 0}, 0},
        {MSGF_DIALOGBOX, {control.get(), WM_COMMAND, VK_F1, 0}, 0},
        {2, {control.get(), WM_KEYDOWN, VK_F1, 0}, 0},
    };
    // An answer of 1 means the key was taken, and each of these must add exactly one help command.
    // After all five cases the count is 2; a message passed on must not move it.
    int expected = 0;
    for (const auto &k : cases) {
        EXPECT_EQ(BUTHOOK(k.code, 0, &k.message), k.answer);
        expected += k.answer;
        EXPECT_EQ(helpCommands, expected);
    }
}

// ---- parse line ----------------------------------------------------------------------------

TEST_F(Dialogs, ParseLineShowsAndStoresTheParseString) {
    Statement *s = Prepare("SELECT * FROM {F} (PARSE=\"[ID][NAME ][CITY   ]\")");
    ASSERT_EQ(Run(s, OPTION_KIND_PARSE, {}, 1), 0);
    const DialogReport &r = Last();
    EXPECT_EQ(r.resourceId, DLG_PARSE_LINE);
    EXPECT_EQ(r.Find(332)->text, "[ID][NAME ][CITY   ]");
    EXPECT_EQ(r.Find(332)->limit, 20u + 512u);
    EXPECT_EQ(r.focusId, 332);
    EXPECT_TRUE(r.Find(IDOK)->enabled);
    EXPECT_EQ(block_.unchanged, 1);

    struct Case {
        Script script;
        const char *stored;  // null: the dialog stays open
        std::vector<std::string> warnings;
        const char *shown;
    };
    const Case cases[] = {
        {{TypeInto(332, "[I][NAME   ]  [CITY]")}, "[I][NAME   ]  [CITY]", {}, nullptr},
        {{TypeInto(332, "[ID][][NAME][]")}, "[ID][NAME]", {Message(MSG_EMPTY_FIELDS_REMOVED)}, "[ID][NAME]"},
        {{TypeInto(332, "[I\"D][NAME]")}, "[I_D][NAME]", {}, nullptr},
        {{TypeInto(332, "[ID][NAME")}, nullptr, {Message(MSG_BRACKETS_UNMATCHED)}, "[ID][NAME"},
        {{TypeInto(332, "[]")}, nullptr, {Message(MSG_BAD_PARSE_STRING)}, "[]"},
        {{TypeInto(332, "NAME CITY"), ClickOn(ID_CLEAR)}, "[NAME CITY]", {}, nullptr},
        {{TypeInto(332, "[01][ANA]  MADRID"), ClickOn(ID_CLEAR)}, "[01ANA  MADRID]", {}, nullptr},
        {{TypeInto(332, "01ANA  MADRID"), ClickOn(ID_GUESS)}, "[01][ANA  ][MADRID]", {}, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.stored ? k.stored : "open");
        Statement *s = Prepare("SELECT * FROM {F} (PARSE=\"[ID][NAME ][CITY   ]\")");
        TableDef *t = s->tables;
        const std::string before = t->parseString;
        int32_t fetched = 0;
        ASSERT_EQ(DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
        ClearShownMessages();
        Script script = k.script;
        script.push_back(ClickOn(IDOK));
        ASSERT_EQ(Run(s, OPTION_KIND_PARSE, script, 1), 0);
        EXPECT_EQ(Warnings(), k.warnings);
        if (k.shown) {
            EXPECT_EQ(Last().Find(332)->text, k.shown);
        }
        EXPECT_EQ(Last().ended, k.stored != nullptr);
        EXPECT_EQ(t->parseString, std::string(k.stored ? k.stored : before));
        EXPECT_EQ(block_.unchanged, k.stored ? 0 : 1);
        EXPECT_EQ((s->flags & SF_EXECUTE) != 0, k.stored != nullptr);
        // The old fields are dropped; the statement still fetches, with
        // empty values until it is prepared again.
        EXPECT_EQ(t->fieldCount, k.stored ? 0 : 3);
        EXPECT_EQ(DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);
        char value[16] = "";
        int32_t length = sizeof value;
        EXPECT_EQ(DBGETDATA(s, 2, value, &length), 0);
        EXPECT_EQ(length > 0 ? std::string(value) : "", k.stored ? "" : "LUIS");
    }
}

TEST_F(Dialogs, EmptyParseLineDoesNothing) {
    Statement *s = Prepare("SELECT * FROM {F} (PARSE=\"[ID][NAME ][CITY   ]\")");
    ASSERT_EQ(Run(s, OPTION_KIND_PARSE,
                  {TypeInto(332, ""), ClickOn(ID_GUESS), ClickOn(ID_CLEAR), ClickOn(IDOK), PressKey(DialogKey::Enter)},
                  1),
              0);
    EXPECT_FALSE(Last().ended);
    EXPECT_FALSE(Last().Find(IDOK)->enabled);
    EXPECT_EQ(Last().Find(332)->text, "");
    EXPECT_EQ(std::string(s->tables->parseString), "[ID][NAME ][CITY   ]");
    EXPECT_TRUE(Warnings().empty());
    // Typing again enables OK.
    ASSERT_EQ(Run(s, OPTION_KIND_PARSE, {TypeInto(332, ""), TypeInto(332, "[A]"), PressKey(DialogKey::Enter)}, 1), 0);
    EXPECT_TRUE(Last().ended);
    EXPECT_EQ(std::string(s->tables->parseString), "[A]");
}

TEST_F(Dialogs, NewParseStringReachesANewStatementThroughTheTableReferences) {
    Statement *s = Prepare("SELECT * FROM {F} (PARSE=\"[ID][NAME ][CITY   ]\")");
    ASSERT_EQ(Run(s, OPTION_KIND_PARSE, {TypeInto(332, "[I][D\"NAME    ]  [CITY]"), ClickOn(IDOK)}, 1), 0);
    ASSERT_TRUE(Last().ended);
    const std::string refs = References(s);
    EXPECT_NE(refs.find("[I][D_NAME    ]  [CITY]"), std::string::npos) << refs;
    Statement *again = Prepare("SELECT * FROM " + refs);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->tables->fieldCount, 3);
    const uint16_t widths[] = {1, 10, 4};
    for (uint16_t k = 0; k < 3; ++k) EXPECT_EQ(again->tables->fields[k].width, widths[k]) << k;
    EXPECT_EQ(again->tables->fields[2].skip, 2);
}

// ---- define field ----------------------------------------------------------------------------

TEST_F(Dialogs, DefineFieldShowsTheColumn) {
    Statement *s = Prepare("SELECT ID, NAME, V, DAY FROM {N} (NUM(2), CHAR(8), NUM(6,2), DATE(\"MM/DD/YY\"))");
    struct Case {
        uint32_t column;
        int button;
        const char *width, *decimals, *templateText;
        bool templateOn, widthOn, decimalsOn;
    };
    const Case cases[] = {
        {1, 322, "2", "", "", false, true, true},
        {2, 321, "8", "", "", false, true, false},
        {3, 322, "6", "2", "", false, true, true},
        {4, 323, nullptr, "", "mm/dd/yy", true, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.column);
        const uint32_t columns[] = {k.column, 0};
        ASSERT_EQ(Run(s, OPTION_KIND_FIELD, {}, static_cast<uint16_t>(k.column), columns), 0);
        const DialogReport &r = Last();
        EXPECT_EQ(r.resourceId, DLG_DEFINE_FIELD);
        EXPECT_EQ(r.focusId, k.button);
        for (int id : {321, 322, 323}) EXPECT_EQ(r.Find(id)->checked, id == k.button) << id;
        EXPECT_EQ(r.Find(325)->text, k.width ? k.width : std::to_string(s->columns[3].width));
        EXPECT_EQ(r.Find(325)->limit, 4u);
        EXPECT_EQ(r.Find(324)->text, k.decimals);
        EXPECT_EQ(r.Find(324)->limit, 3u);
        EXPECT_EQ(r.Find(320)->text, k.templateText);
        EXPECT_EQ(r.Find(320)->list, (std::vector<std::string>{"dd/mm/yy", "dd/mm/yyyy", "mm/dd/yy", "mm/dd/yyyy",
                                                                "yy/mm/dd", "yyyy/mm/dd"}));
        for (int id : {203, 320}) EXPECT_EQ(r.Find(id)->enabled, k.templateOn) << id;
        for (int id : {201, 325}) EXPECT_EQ(r.Find(id)->enabled, k.widthOn) << id;
        for (int id : {202, 324}) EXPECT_EQ(r.Find(id)->enabled, k.decimalsOn) << id;
    }
}

TEST_F(Dialogs, DefineFieldTypeButtonsEnableTheirControls) {
    Statement *s = Prepare("SELECT ID FROM {N} (NUM(2))");
    const uint32_t columns[] = {1, 0};
    std::vector<std::vector<bool>> seen;
    backend_.beforeAction = [&](VxWindow *dialog, size_t) {
        std::vector<bool> on;
        for (int id : {203, 320, 201, 325, 202, 324}) on.push_back(IsWindowEnabled(GetDlgItem(dialog, id)));
        seen.push_back(on);
    };
    ASSERT_EQ(Run(s, OPTION_KIND_FIELD,
                  {ClickOn(323), ClickOn(321), PickEntry(320, 0), ClickOn(322), ClickOn(IDCANCEL)}, 1, columns),
              0);
    backend_.beforeAction = nullptr;
    const std::vector<std::vector<bool>> expected = {
        {false, false, true, true, true, true},   // number
        {true, true, false, false, false, false}, // date
        {false, false, true, true, false, false}, // character
        {false, false, true, true, false, false}, // a pick in the disabled list changes nothing
        {false, false, true, true, true, true},   // number
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(Dialogs, DefineFieldRefusalsShowTheMessage) {
    Statement *s = Prepare("SELECT ID, NAME FROM {N} (NUM(2), CHAR(8))");
    char templateError[kTemplateErrorTextSize];
    unsigned char scratch[kCompiledTemplateBytes];
    int32_t code = CompileDateTemplate(scratch, "qq/zz");
    ASSERT_NE(code, 0);
    DateTemplateErrorText(&code, templateError, sizeof templateError);
    struct Case {
        Script script;
        std::string warning;
    };
    const Case cases[] = {
        {{ClickOn(322), TypeInto(325, "5"), TypeInto(324, "6")}, Message(MSG_DECIMALS_OVER_WIDTH)},
        {{ClickOn(322), TypeInto(325, "255")}, Message(MSG_NUMBER_WIDTH_RANGE)},
        {{ClickOn(322), TypeInto(325, "")}, Message(MSG_NUMBER_WIDTH_RANGE)},
        {{ClickOn(321), TypeInto(325, "0")}, Message(MSG_CHAR_WIDTH_RANGE)},
        {{ClickOn(321), TypeInto(325, "1x")}, Message(MSG_NUMBER_BAD_CHAR, "1x")},
        {{ClickOn(323), TypeInto(320, "QQ/ZZ")}, Message(MSG_BAD_DATE_TEMPLATE, templateError)},
    };
    const uint32_t columns[] = {1, 0};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.warning);
        ClearShownMessages();
        Script script = k.script;
        script.push_back(ClickOn(IDOK));
        ASSERT_EQ(Run(s, OPTION_KIND_FIELD, script, 1, columns), 0);
        EXPECT_FALSE(Last().ended);
        EXPECT_EQ(Warnings(), std::vector<std::string>{k.warning});
        EXPECT_EQ(s->columns[0].type, 'N');
        EXPECT_EQ(s->columns[0].width, 2);
        EXPECT_EQ(block_.unchanged, 1);
    }
}

TEST_F(Dialogs, DefineFieldChangesTheColumnsThatAreNotShared) {
    Statement *s = Prepare("SELECT NAME, V FROM {N} (NUM(2), CHAR(8), NUM(6,2)) WHERE V > 0");
    const uint32_t columns[] = {1, 2, 0};
    ASSERT_EQ(Run(s, OPTION_KIND_FIELD, {ClickOn(321), TypeInto(325, "3"), ClickOn(IDOK)}, 1, columns), 0);
    EXPECT_TRUE(Last().ended);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(block_.unchanged, 0);
    EXPECT_EQ(s->columns[0].width, 3);
    EXPECT_EQ(s->columns[1].type, 'N');  // V is used by the WHERE clause
    EXPECT_EQ(s->columns[1].width, 6);
    int32_t fetched = 0;
    ASSERT_EQ(DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    char value[16] = "";
    int32_t length = sizeof value;
    ASSERT_EQ(DBGETDATA(s, 1, value, &length), 0);
    EXPECT_STREQ(value, "ana");
    // The width edit takes four characters: 10000 cannot be typed.
    ASSERT_EQ(Run(s, OPTION_KIND_FIELD, {ClickOn(321), TypeInto(325, "10000"), ClickOn(IDOK)}, 1, columns), 0);
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(s->columns[0].width, 1000);

    // A date with a template, written in upper case.
    Statement *d = Prepare("SELECT DAY FROM {N} (NUM(2), CHAR(8), NUM(6,2), CHAR(8))");
    const uint32_t day[] = {1, 0};
    ASSERT_EQ(Run(d, OPTION_KIND_FIELD, {ClickOn(323), TypeInto(320, "DD/MM/YY"), ClickOn(IDOK)}, 1, day), 0);
    EXPECT_TRUE(Last().ended);
    EXPECT_EQ(d->columns[0].type, 'D');
    const FieldDef &f = d->tables->fields[3];
    ASSERT_NE(f.dateTemplate, nullptr);
    EXPECT_STREQ(f.dateTemplate, "dd/mm/yy");
    // The dialog shows it again from the field.
    ASSERT_EQ(Run(d, OPTION_KIND_FIELD, {ClickOn(IDCANCEL)}, 1, day), 0);
    EXPECT_EQ(Last().Find(320)->text, "dd/mm/yy");
    EXPECT_EQ(Last().Find(323)->checked, true);
}

}  // namespace
