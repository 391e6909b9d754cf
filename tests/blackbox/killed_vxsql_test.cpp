// vxsql killed outright (SIGKILL) while it sorts and while it groups: the
// driver's scratch files go with the process, and none is left in the
// scratch directory by name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

namespace fs = std::filesystem;

std::string VxsqlPath() {
    return (fs::path(ZORER01_SO_PATH).parent_path().parent_path() / "tools" / "vxsql").string();
}

// The scratch files process `pid` uses: those in `dir` by name and those it
// holds open without a name there.
int ScratchFilesOf(pid_t pid, const std::string &dir) {
    int n = 0;
    std::error_code error;
    for (const auto &e : fs::directory_iterator(dir, error))
        if (e.path().filename().string().rfind("vx", 0) == 0) ++n;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(e.path(), error).string();
        if (!error && target.rfind(dir + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos)
            ++n;
    }
    return n;
}

class KilledVxsql : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(VxsqlPath())) << "build the vxsql target: " << VxsqlPath();
        char pattern[] = "/tmp/zkillXXXXXX";
        scratch_ = ::mkdtemp(pattern);
        // The smallest sort buffer, so that the sort and the grouping spill runs
        // to scratch files however the in-memory paths grow.
        profile_.Write("VXX.INI",
                       "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\nSortMemory=64000\n");
        // Enough rows that sorting them takes runs in scratch files.
        std::string big = "ID,NAME,CITY\n";
        for (int i = 0; i < 400000; ++i)
            big += std::to_string((i * 7919LL) % 400000) + ",name" + std::to_string(i % 50000) + ",c" +
                   std::to_string(i % 97) + "\n";
        tables_.Write("BIG.TXT", big);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // Starts vxsql on `sql`, waits until it uses the row store and at least
    // one more scratch file (the sort's runs, the group file), kills it with
    // SIGKILL and reports whether it was caught at work.
    bool KillWhileAtWork(const std::string &sql) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("TMPDIR", scratch_.c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            const std::string profile = profile_.path();
            ::execl(VxsqlPath().c_str(), "vxsql", "--profile", profile.c_str(), "--csv", sql.c_str(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        bool caught = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // ended by itself
            if (ScratchFilesOf(pid, scratch_) >= 2) {
                caught = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        return caught;
    }

    std::vector<std::string> LeftInScratchDirectory() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(scratch_)) names.push_back(e.path().filename());
        return names;
    }

    vxtest::ProfileDir profile_;
    vxtest::TableDir tables_;
    std::string scratch_;
};

TEST_F(KilledVxsql, LeavesNoScratchFileWhenKilledDuringASortOrAGrouping) {
    const char *const queries[] = {
        "SELECT ID, NAME FROM {BIG} ORDER BY NAME, ID DESC",
        "SELECT NAME, COUNT(*), MAX(ID) FROM {BIG} GROUP BY NAME",
    };
    for (const char *q : queries) {
        SCOPED_TRACE(q);
        ASSERT_TRUE(KillWhileAtWork(tables_.Sql(q))) << "vxsql ended before it could be killed";
        EXPECT_EQ(LeftInScratchDirectory(), std::vector<std::string>{});
    }
}

}  // namespace
