// The setup dialogs in real windows, driven by real X key events (xdotool)
// from a second thread while the driver's thread runs the modal dialog.
// Needs a display (scripts/test.d runs these under xvfb-run); skipped
// without one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/host.h"

namespace {

// A bit in the value that Options returns, above the low byte, which holds the delimiter
// character.
constexpr int32_t kOem = 65536;

// Runs a shell command; its standard output, trimmed.
std::string Shell(const std::string &command) {
    std::string out;
    // If the shell cannot be started the result is empty, the same as for a command that prints
    // nothing.
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The first visible window whose name matches, waiting up to ~10 s; "" if none.
std::string FindWindow(const std::string &name) {
    for (int i = 0; i < 100; ++i) {
        // xdotool takes the name as a regular expression, so callers can anchor a title with ^ or
        // $. It stands in single quotes and must not contain one.
        std::string id = Shell("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// Polls for about 5 s and returns as soon as no visible window matches. Closing is not immediate,
// so a single look after a key press could still see the window.
bool WindowGone(const std::string &name) {
    for (int i = 0; i < 50; ++i) {
        if (Shell("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Without a window manager the focus follows the pointer.
void PointInto(const std::string &id) { Shell("xdotool mousemove --window " + id + " 5 5; sleep 0.2"); }
// Several key names separated by spaces are pressed one after the other. The pause afterwards
// gives the dialog time to react before the next step looks at it.
void Keys(const std::string &keys) { Shell("xdotool key --delay 60 " + keys + "; sleep 0.3"); }
// The single quotes keep the shell from taking a typed ';' as the end of the command.
void Type(const std::string &text) { Shell("xdotool type --delay 60 '" + text + "'; sleep 0.3"); }

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display";
        if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
        char pattern[] = "/tmp/zwXXXXXX";  // an 8.3 name
        dir_ = ::mkdtemp(pattern);
        std::ofstream(dir_ + "/VXX.INI") << "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\n";
        std::ofstream(dir_ + "/F.TXT") << "01ANA  MADRID \n02LUIS SEVILLA\n";
        lib_ = std::make_unique<vxhost::DriverLibrary>(ZORER01_SO_PATH);
        lib_->api().VxSetProfileDirectory(dir_.c_str());
        session_ = std::make_unique<vxhost::Session>(*lib_);
        dos_ = "C:\\TMP\\" + dir_.substr(5) + "\\F.TXT";
        for (char &ch : dos_) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string sql = "SELECT * FROM " + dos_ + " (HEADERLINE=0, PARSE=\"[ID][NAME ][CITY   ]\")";
        ASSERT_EQ(api().DBPREPARE(c(), sql.c_str(), 0, &s_), 0) << sql;
    }
    void TearDown() override {
        if (s_) api().DBENDSTMT(s_, 0);
        session_.reset();
        lib_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    const vxhost::DriverApi &api() const { return lib_->api(); }
    Connection *c() const { return session_->connection(); }
    int32_t Options() {
        int32_t v = 0;
        api().DBSETOPTION(c(), nullptr, OPT_READ_DEFAULTS, reinterpret_cast<uintptr_t>(&v));
        return v;
    }
    // Shows dialog `kind` while `user` acts on it from another thread; the
    // option's answer. A dialog the user leaves open is closed with Escape.
    int16_t Show(uint16_t kind, const std::string &title, std::function<void(const std::string &)> user) {
        block_ = DBDIALOGBLOCK{nullptr, kind, 1, 7, columns_};
        std::thread actor([&] {
            std::string id = FindWindow(title);
            if (!id.empty()) {
                PointInto(id);
                user(id);
            }
            for (int i = 0; i < 5 && !WindowGone(title); ++i) Keys("Escape");
        });
        int16_t rc = api().DBSETOPTION(c(), s_, OPT_DIALOG, reinterpret_cast<uintptr_t>(&block_));
        actor.join();
        return rc;
    }

    std::string dir_, dos_;
    std::unique_ptr<vxhost::DriverLibrary> lib_;
    std::unique_ptr<vxhost::Session> session_;
    Statement *s_ = nullptr;
    // The dialog block points to this array, so it is kept in the fixture and outlives the call.
    const uint32_t columns_[2] = {1, 0};
    DBDIALOGBLOCK block_{};
};

TEST_F(Windows, MnemonicTypingAndEnter) {
    ASSERT_EQ(Options() & 0xFF, ',');
    // Alt+D moves to the delimiter edit with its text selected: ';' replaces it.
    ASSERT_EQ(Show(OPTION_KIND_OPEN, "Opciones de apertura", [](const std::string &) {
                  Keys("alt+d");
                  Type(";");
                  Keys("alt+i");
                  Keys("Return");
              }),
              0);
    EXPECT_EQ(Options() & 0xFF, ';');
    EXPECT_NE(Options() & kOem, 0);
}

TEST_F(Windows, EscapeIsCancel) {
    ASSERT_EQ(Show(OPTION_KIND_SAVE, "Opciones de almacenamiento", [](const std::string &) {
                  Keys("alt+i alt+d");
                  Type("x");
                  Keys("Escape");
              }),
              0);
    EXPECT_EQ(Options() & 0xFF, ',');
    EXPECT_EQ(Options() & kOem, 0);
    EXPECT_EQ(block_.unchanged, 1);
}

TEST_F(Windows, F1OpensTheTopicAndTheHelpWindowTakesInput) {
    bool helpShown = false, helpClosed = false, dialogWaited = false;
    // Titles: the dialog "Línea de análisis:", its help topic "Línea de análisis".
    ASSERT_EQ(Show(OPTION_KIND_PARSE, "lisis:$", [&](const std::string &) {
                  Keys("F1");
                  std::string help = FindWindow("lisis$");
                  helpShown = !help.empty();
                  if (!helpShown) return;
                  PointInto(help);
                  Keys("Escape");
                  helpClosed = Shell("xdotool search --onlyvisible --name 'lisis$'").empty();
                  dialogWaited = !FindWindow("lisis:$").empty();
                  std::string dialog = FindWindow("lisis:$");
                  PointInto(dialog);
                  // Back in the dialog: the whole line becomes one field;
                  // then Enter from the line presses OK.
                  Keys("alt+b alt+l Return");
              }),
              0);
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(helpClosed);
    EXPECT_TRUE(dialogWaited);
    EXPECT_EQ(block_.unchanged, 0);
}

TEST_F(Windows, DefineFieldTakesTypedValues) {
    ASSERT_EQ(Show(OPTION_KIND_FIELD, "Definir campo", [](const std::string &) {
                  Keys("alt+n alt+a");
                  Type("7");
                  Keys("alt+d");
                  Type("2");
                  Keys("Return");
              }),
              0);
    EXPECT_EQ(block_.unchanged, 0);
    char name[40];
    int16_t nameLength = sizeof name, typeA = 0, typeB = 0, nullable = 0;
    int32_t sizeA = 0, sizeB = 0;
    ASSERT_EQ(api().DBDESCRIBECOL(s_, 1, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable), 0);
    EXPECT_EQ(sizeA & 0xFFFF, 7);  // width, and the decimals above it
    EXPECT_EQ(sizeA >> 16, 2);
}

TEST_F(Windows, RefusedOkShowsAWarningAndTheDialogStaysOpen) {
    bool warned = false, openAfter = false;
    ASSERT_EQ(Show(OPTION_KIND_OPEN, "Opciones de apertura", [&](const std::string &) {
                  Keys("alt+d");
                  Type(";;");
                  Keys("Return");
                  std::string box = FindWindow("^Advertencia$");
                  warned = !box.empty();
                  if (warned) {
                      PointInto(box);
                      Keys("Return");
                  }
                  std::string dialog = FindWindow("Opciones de apertura");
                  openAfter = !dialog.empty();
                  PointInto(dialog);
                  Keys("Escape");
              }),
              0);
    EXPECT_TRUE(warned);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(Options() & 0xFF, ',');
}

// Pictures of every dialog and of a help window, written into the folder
// ZORER_SCREENSHOTS names (scripts/screenshots.sh); skipped without it.
TEST_F(Windows, Screenshots) {
    const char *folder = std::getenv("ZORER_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "ZORER_SCREENSHOTS not set";
    const std::string out = folder;
    auto shoot = [&](const std::string &id, const std::string &name) {
        Shell("sleep 0.3; import -window " + id + " '" + out + "/" + name + ".png'");
    };
    // Open options: delimited, then fixed width.
    Show(OPTION_KIND_OPEN, "Opciones de apertura", [&](const std::string &id) {
        shoot(id, "open-options-delimited");
        Keys("alt+f");
        shoot(id, "open-options-fixed");
        Keys("Escape");
    });
    Show(OPTION_KIND_SAVE, "Opciones de almacenamiento", [&](const std::string &id) {
        shoot(id, "save-options");
        // A refused delimiter: the warning box.
        Keys("alt+d");
        Type(";;");
        Keys("Return");
        std::string box = FindWindow("^Advertencia$");
        if (!box.empty()) {
            shoot(box, "warning");
            PointInto(box);
            Keys("Return");
        }
        PointInto(id);
        Keys("Escape");
    });
    // Parse line: the sample line's fields guessed.
    Show(OPTION_KIND_PARSE, "lisis:$", [&](const std::string &id) {
        Keys("alt+b");
        Keys("alt+l");
        Type("01ANA  MADRID   1992");
        Keys("alt+a");
        shoot(id, "parse-line");
        Keys("F1");
        std::string help = FindWindow("lisis$");
        if (!help.empty()) {
            shoot(help, "help-parse-line");
            PointInto(help);
            Keys("Escape");
        }
        PointInto(id);
        Keys("Escape");
    });
    // Define field for a date.
    Statement *date = nullptr;
    std::string sql = "SELECT * FROM " + dos_ + " (HEADERLINE=0, PARSE=\"[ID][NAME ][CITY   ]\", NUM(2), CHAR(5), DATE(\"DD/MM/YYYY\"))";
    ASSERT_EQ(api().DBPREPARE(c(), sql.c_str(), 0, &date), 0) << sql;
    std::swap(date, s_);
    const uint32_t third[] = {3, 0};
    block_ = DBDIALOGBLOCK{nullptr, OPTION_KIND_FIELD, 3, 7, third};
    std::thread actor([&] {
        std::string id = FindWindow("Definir campo");
        if (id.empty()) return;
        PointInto(id);
        shoot(id, "define-field-date");
        Keys("Escape");
    });
    api().DBSETOPTION(c(), s_, OPT_DIALOG, reinterpret_cast<uintptr_t>(&block_));
    actor.join();
    std::swap(date, s_);
    api().DBENDSTMT(date, 0);
}

}  // namespace
