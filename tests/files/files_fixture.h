// A scratch host tree for the file-layer tests: a directory made for the
// test, a WIN.INI of its own with a [Drives] section, the working directory
// and $TMPDIR pointed inside it, and everything restored and removed after.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/profile.h"

namespace vx::testing {

namespace fs = std::filesystem;

class HostTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fsXXXXXX";  // a plain 8.3 name: no alias to shift
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern).string();
        fs::create_directories(root_ + "/profile");
        fs::create_directories(root_ + "/tmp");
        SetProfileDirectory((root_ + "/profile").c_str());
        oldCwd_ = fs::current_path().string();
        const char *tmp = std::getenv("TMPDIR");
        hadTmp_ = tmp != nullptr;
        if (tmp) oldTmp_ = tmp;
        ::setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
        openBefore_ = OpenFileCount();
        WriteDrives({"D=" + root_});
    }

    void TearDown() override {
        ResetFileCalls();
        fs::current_path(oldCwd_);
        if (hadTmp_) {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        SetProfileDirectory(nullptr);
        EXPECT_EQ(OpenFileCount(), openBefore_) << "a handle was left open";
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Replaces WIN.INI with a [Drives] section of these lines.
    void WriteDrives(const std::vector<std::string> &lines) {
        std::ofstream out(root_ + "/profile/WIN.INI", std::ios::trunc);
        out << "[Drives]\n";
        for (const std::string &l : lines) out << l << "\n";
    }

    // Host path below the tree.
    std::string Host(const std::string &relative) const { return root_ + "/" + relative; }

    void MakeFile(const std::string &relative, const std::string &contents = "") {
        fs::path p = Host(relative);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    void MakeDir(const std::string &relative) { fs::create_directories(Host(relative)); }

    std::string ReadHost(const std::string &relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Entries of the scratch directory.
    std::vector<std::string> ScratchEntries() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(root_ + "/tmp")) names.push_back(e.path().filename());
        return names;
    }

    // FullPathName over a copy.
    static std::string Full(const std::string &name) {
        char buffer[kMaxPathName] = {};
        name.copy(buffer, kMaxPathName - 1);
        FullPathName(buffer);
        return buffer;
    }

    // Opens a name with flags; 0 or the id; *handle receives the handle.
    static uint16_t Open(const std::string &name, OpenFlags flags, uint16_t *handle) {
        char buffer[kMaxPathName] = {};
        name.copy(buffer, kMaxPathName - 1);
        return FileOpen(buffer, flags, handle);
    }

    std::string root_;

private:
    std::string oldCwd_;
    std::string oldTmp_;
    bool hadTmp_ = false;
    uint16_t openBefore_ = 0;
};

}  // namespace vx::testing
