// Fixtures of the statement tests: a directory of small text tables, a
// private scratch directory for the driver, and a connection whose profile
// makes tables comma-delimited ANSI files with a header line.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/blackbox_util.h"

namespace vxtest {

// The driver makes its scratch files in $TMPDIR; every test program that
// includes this gets a private one, so that leftovers can be counted.
inline const std::string &ScratchDir() {
    // Made on first use, removed with everything in it when the program ends.
    struct Dir {
        std::string path;
        Dir() {
            char pattern[] = "/tmp/zorer-scratch-XXXXXX";
            const char *made = ::mkdtemp(pattern);
            path = made ? made : "/tmp";
            if (made) ::setenv("TMPDIR", made, 1);
        }
        ~Dir() {
            if (path != "/tmp") {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    };
    static const Dir dir;
    return dir.path;
}

// Scratch files still in the scratch directory by name ("vx..."). The
// driver unlinks its scratch files as it makes them, so this stays 0.
inline int ScratchNamesInDirectory() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(ScratchDir()))
        if (e.path().filename().string().rfind("vx", 0) == 0) ++n;
    return n;
}

// The sizes of the scratch files alive: those in the directory by name and
// those the process holds open without a name there (their descriptors
// link to "DIR/... (deleted)").
inline std::vector<uintmax_t> ScratchFileSizes() {
    std::vector<uintmax_t> sizes;
    for (const auto &e : std::filesystem::directory_iterator(ScratchDir()))
        if (e.path().filename().string().rfind("vx", 0) == 0) sizes.push_back(e.file_size());
    const std::string prefix = ScratchDir() + "/";
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(e.path(), error).string();
        if (error || target.rfind(prefix, 0) != 0 || target.find(" (deleted)") == std::string::npos)
            continue;
        sizes.push_back(std::filesystem::file_size(e.path(), error));
    }
    return sizes;
}

inline int ScratchFileCount() { return static_cast<int>(ScratchFileSizes().size()); }

inline uintmax_t ScratchBytes() {
    uintmax_t n = 0;
    for (uintmax_t size : ScratchFileSizes()) n += size;
    return n;
}

// Descriptors the test program holds open (tables, scratch files, ...).
inline int OpenDescriptors() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// A directory of tables with a short name, reachable as C:\TMP\Pxxxxxx.
class TableDir {
public:
    TableDir() {
        char pattern[] = "/tmp/pXXXXXX";
        path_ = ::mkdtemp(pattern);
        dos_ = "C:\\TMP\\" + path_.substr(5);
        for (char &c : dos_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    ~TableDir() { std::filesystem::remove_all(path_); }
    void Write(const std::string &name, const std::string &text) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    }
    void Append(const std::string &name, const std::string &text) const {
        std::ofstream(path_ + "/" + name, std::ios::binary | std::ios::app) << text;
    }
    const std::string &path() const { return path_; }
    // The DOS name of a table file of this directory.
    std::string Dos(const std::string &name) const { return dos_ + "\\" + name; }
    // `sql` with every {NAME} replaced by the DOS name of file NAME.TXT.
    std::string Sql(const std::string &sql) const {
        std::string out;
        for (size_t i = 0; i < sql.size(); ++i) {
            size_t close = sql[i] == '{' ? sql.find('}', i) : std::string::npos;
            if (close == std::string::npos) {
                out += sql[i];
                continue;
            }
            out += Dos(sql.substr(i + 1, close - i - 1) + ".TXT");
            i = close;
        }
        return out;
    }

private:
    std::string path_;
    std::string dos_;
};

class StatementTest : public ::testing::Test {
protected:
    StatementTest() {
        ScratchDir();
        Reconnect("");
        tables_.Write("A.TXT", "NAME,QTY,CITY\nann,3,Rome\nbob,15,Oslo\ncid,7,Rome\n");
        tables_.Write("B.TXT", "NAME,CODE,Mixed Case\nann,x1,q\ndan,y22,r\n");
        tables_.Write("W.TXT", "LONGNAME,BIG\nabcdefghijklmno,123456.25\nz,1.5\n");
    }
    ~StatementTest() override {
        for (Statement *s : open_) Api().DBENDSTMT(s, 0);
    }

    Connection *c() const { return session_->connection(); }

    // A new connection (the fixture's statements ended) over the fixture's
    // profile with the keys `extra` added, such as "Conventions=Today\n".
    void Reconnect(const std::string &extra) {
        for (Statement *s : open_) Api().DBENDSTMT(s, 0);
        open_.clear();
        session_.reset();
        profile_.Write("VXX.INI",
                       "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n" + extra);
        session_ = std::make_unique<vxhost::Session>(Driver());
    }

    // Prepares `sql` (with {NAME} table names); the statement is ended with the fixture.
    int16_t Prepare(const std::string &sql, Statement **s = nullptr) {
        Statement *made = reinterpret_cast<Statement *>(1);
        const std::string text = tables_.Sql(sql);
        int16_t rc = Api().DBPREPARE(c(), text.c_str(), 0, &made);
        if (rc == 0) open_.push_back(made);
        if (s) *s = made;
        return rc;
    }
    // Ends a statement the fixture would end.
    void End(Statement *s) {
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == s) {
                open_.erase(it);
                break;
            }
        EXPECT_EQ(Api().DBENDSTMT(s, 0), 0);
    }
    std::vector<vxhost::DriverMessage> Errors() const { return session_->Errors(nullptr); }

    ProfileDir profile_;
    TableDir tables_;
    std::unique_ptr<vxhost::Session> session_;
    std::vector<Statement *> open_;
};

}  // namespace vxtest
