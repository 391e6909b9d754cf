// vxsql's backslash commands, typed into an interactive session on a
// pseudo-terminal: parameters, the sort order, conditions, DISTINCT, table
// references, field names and the connection's table options.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "blackbox/prepare_util.h"

namespace {

// The tool sits two folders above the driver library, under tools: a library at /b/src/x.so gives
// /b/tools/vxsql.
std::string VxsqlPath() {
    return (std::filesystem::path(ZORER01_SO_PATH).parent_path().parent_path() / "tools" / "vxsql").string();
}

// UntilPrompt compares exactly the last 7 bytes with this text, so a prompt of another length
// needs both changed.
constexpr const char *kPrompt = "vxsql> ";

// One vxsql on a pseudo-terminal. Each line is sent only once the prompt is
// back, since a running query reads the terminal for Escape.
class Terminal {
public:
    // The child gets the terminal as its standard streams and the parent keeps the other end in
    // fd_. If the exec fails, _exit ends the child without running the exit handlers inherited
    // from the test program.
    explicit Terminal(const std::string &profile) {
        pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("XDG_STATE_HOME", profile.c_str(), 1);  // the history stays in the test's folder
            ::execl(VxsqlPath().c_str(), "vxsql", "--profile", profile.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    // Gives vxsql up to 5 seconds (50 waits of 100 ms) to leave by itself, then kills it. When the
    // loop has already reaped the child, the next waitpid returns -1, not 0, so the kill is
    // skipped.
    ~Terminal() {
        if (pid_ <= 0) return;
        Send("\\q");
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(100000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        ::close(fd_);
    }
    // Tells only that the fork worked; a program that could not be executed shows up as missing
    // output later.
    bool started() const { return pid_ > 0; }

    // Everything printed until the next prompt (at most 10 seconds).
    std::string UntilPrompt() {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Tested on the collected text, not on one read, because the prompt may arrive split
            // over several reads.
            if (out.size() >= 7 && out.compare(out.size() - 7, 7, kPrompt) == 0) break;
            pollfd p{fd_, POLLIN, 0};
            // The short wait brings the loop back to the deadline even when vxsql prints nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // Reading fails once the child has closed its side of the terminal; what came before
            // is still returned.
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // Sends a line and returns what it printed up to the next prompt.
    std::string Line(const std::string &line) {
        // The previous prompt must have been read already, or UntilPrompt could stop at it and
        // each answer would belong to the line before. That is why the tests call UntilPrompt once
        // after starting.
        Send(line);
        return UntilPrompt();
    }

private:
    void Send(const std::string &line) {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) < 0) return;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};

class VxsqlCommands : public vxtest::StatementTest {};

TEST_F(VxsqlCommands, CommandsOfAnInteractiveSession) {
    ASSERT_TRUE(std::filesystem::exists(VxsqlPath())) << "build the vxsql target";
    Terminal t(profile_.path());
    ASSERT_TRUE(t.started());
    t.UntilPrompt();
    // "rror" matches both "Error" and "error".
    EXPECT_EQ(t.Line("\\param 1 5").find("rror"), std::string::npos);
    std::string out = t.Line(tables_.Sql("SELECT NAME, QTY FROM {A} WHERE QTY > ?;"));
    EXPECT_NE(out.find("(2 rows)"), std::string::npos) << out;
    EXPECT_EQ(out.find("ann"), std::string::npos) << out;

    // The command runs the last query again with the parameter still 5; cid has the smaller QTY
    // and moves ahead of bob.
    out = t.Line("\\order QTY");
    EXPECT_LT(out.find("cid"), out.find("bob")) << out;
    out = t.Line("\\and CITY = 'Rome'");
    EXPECT_NE(out.find("cid"), std::string::npos) << out;
    EXPECT_NE(out.find("(1 row)"), std::string::npos) << out;
    out = t.Line("\\plain");
    // Back in file order with both rows: if the CITY condition still held, bob would be missing,
    // find would give npos, the largest value, and the comparison would fail.
    EXPECT_LT(out.find("bob"), out.find("cid")) << out;

    out = t.Line("\\refs");
    EXPECT_NE(out.find("A.TXT (HeaderLine=1"), std::string::npos) << out;
    out = t.Line("\\fields");
    // The terminal turns each newline into a carriage return and a newline.
    EXPECT_NE(out.find("NAME\r\nQTY\r\nCITY"), std::string::npos) << out;
    out = t.Line("\\where NOPE = 1");
    EXPECT_NE(out.find("3923: "), std::string::npos) << out;
    // The refused condition is not given again.
    out = t.Line("\\distinct");
    // Two rows, not the table's three, show that the query's own QTY condition and its parameter
    // still apply.
    EXPECT_NE(out.find("(2 rows)"), std::string::npos) << out;

    out = t.Line("\\set charset=ibmpc delimiter=tab header=off");
    EXPECT_NE(out.find("charset=ibmpc header=off delimiter=TAB"), std::string::npos) << out;
    out = t.Line("\\set delimiter=;;");
    EXPECT_NE(out.find("1207: "), std::string::npos) << out;
    out = t.Line("\\reset");
    EXPECT_NE(out.find("charset=ansi header=on delimiter=,"), std::string::npos) << out;
    out = t.Line("\\nothing");
    EXPECT_NE(out.find("unknown command"), std::string::npos) << out;
}

// --param N=VALUE sets parameter N, in any order.
TEST_F(VxsqlCommands, NumberedParameterOptions) {
    ASSERT_TRUE(std::filesystem::exists(VxsqlPath())) << "build the vxsql target";
    char pattern[] = "/tmp/zsqlp-XXXXXX";
    // mkdtemp writes the final name into its argument, which must therefore be a writable array.
    const std::string work = ::mkdtemp(pattern);
    const std::string sql = tables_.Sql("SELECT NAME FROM {A} WHERE QTY > ? AND CITY = ?");
    // Parameter 2 is given before 1, yet 4 must reach QTY and Rome must reach CITY. The double
    // quotes keep the shell from treating > as a redirection.
    const std::string command = "'" + VxsqlPath() + "' --profile '" + profile_.path() +
                                "' --param 2=Rome --param 1=4 \"" + sql + "\" </dev/null >'" + work + "/out' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(work + "/out");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(work);
    EXPECT_EQ(status, 0) << out;
    // The whole output is compared, error stream included, so a stray warning or prompt would fail
    // the test.
    EXPECT_EQ(out, "NAME\n----\ncid\n(1 row)\n");
}

// Without a display the setup dialogs print the driver's 1208 error and the
// session goes on; wrong arguments print the usage.
TEST_F(VxsqlCommands, DialogsWithoutADisplay) {
    ASSERT_TRUE(std::filesystem::exists(VxsqlPath())) << "build the vxsql target";
    const char *display = std::getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointer from getenv.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    Terminal t(profile_.path());
    // The child took its environment at the fork, so it stays without DISPLAY. Restoring comes
    // before the assertion, which could otherwise leave later tests without it.
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(t.started());
    t.UntilPrompt();
    EXPECT_NE(t.Line("\\dialog open").find("no query yet"), std::string::npos);
    std::string out = t.Line(tables_.Sql("SELECT NAME, QTY FROM {A};"));
    ASSERT_NE(out.find("(3 rows)"), std::string::npos) << out;
    for (const char *command : {"\\dialog open", "\\dialog save", "\\dialog parse", "\\dialog field 1 2"}) {
        out = t.Line(command);
        // The accented letter is expected as two UTF-8 bytes, whereas the driver's own messages in
        // params_test.cpp carry it as one byte.
        EXPECT_NE(out.find("1208: Incapaz de crear cuadros de di\xC3\xA1logo"), std::string::npos) << command << out;
    }
    // Covers a missing or unknown dialog name, a missing or non-numeric field number, and too many
    // arguments.
    for (const char *command : {"\\dialog", "\\dialog nothing", "\\dialog field", "\\dialog open 1",
                                "\\dialog parse 1 2", "\\dialog field x"}) {
        out = t.Line(command);
        EXPECT_NE(out.find("\\dialog open | save | parse [N] | field N [M ...]"), std::string::npos) << command << out;
    }
    out = t.Line(tables_.Sql("SELECT NAME, QTY FROM {A};"));
    EXPECT_NE(out.find("(3 rows)"), std::string::npos) << out;
}

}  // namespace
