// Connections whose file names are confined (VXX.INI Confine=1, or the
// host's VxConfineConnection): SQL reads only the folder, every other name
// fails as a missing file with the name as written, and the tables inside
// read, fetch and reopen as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "blackbox/prepare_util.h"

namespace {

namespace fs = std::filesystem;
using vxtest::Api;
using vxtest::Driver;

// base/jail holds A.TXT and a link S.TXT to base/secret/S.TXT; the
// working directory is the jail.
class Confined : public ::testing::Test {
protected:
    Confined() {
        vxtest::ScratchDir();
        char pattern[] = "/tmp/cfXXXXXX";
        base_ = fs::canonical(::mkdtemp(pattern)).string();
        fs::create_directories(base_ + "/jail");
        fs::create_directories(base_ + "/secret");
        std::ofstream(base_ + "/jail/A.TXT") << "N\n1\n2\n";
        std::ofstream(base_ + "/secret/S.TXT") << "N\nsecret\n";
        std::ofstream(vxtest::ScratchDir() + "/LEAK.TXT") << "N\nscratch\n";
        fs::create_symlink(base_ + "/secret/S.TXT", base_ + "/jail/S.TXT");
        oldCwd_ = fs::current_path();
        fs::current_path(base_ + "/jail");
    }
    ~Confined() override {
        session_.reset();
        fs::current_path(oldCwd_);
        fs::remove_all(base_);
        fs::remove(vxtest::ScratchDir() + "/LEAK.TXT");
    }

    void Connect(const std::string &keys) {
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\n" + keys);
        session_ = std::make_unique<vxhost::Session>(Driver());
    }
    Connection *c() const { return session_->connection(); }

    // Prepares and fetches every row of `sql`: the rows, or "error CODE: TEXT".
    std::string Run(const std::string &sql) {
        Statement *s = nullptr;
        if (Api().DBPREPARE(c(), sql.c_str(), 0, &s) != 0) return FirstError(nullptr);
        int32_t fetched = 0;
        int rows = 0;
        std::string out;
        for (;;) {
            const int16_t rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
            if (rc == RC_NO_ROW) break;  // no more rows
            if (rc != 0) {
                out = FirstError(s);
                break;
            }
            ++rows;
        }
        Api().DBENDSTMT(s, 0);
        return out.empty() ? std::to_string(rows) + " rows" : out;
    }
    std::string FirstError(Statement *s) const {
        const auto errors = session_->Errors(s);
        if (errors.empty()) return "no error";
        return "error " + std::to_string(errors[0].code) + ": " + errors[0].text;
    }

    vxtest::ProfileDir profile_;
    std::string base_;
    fs::path oldCwd_;
    std::unique_ptr<vxhost::Session> session_;
};

const std::string kCannotOpen = "error 30040: No es posible de abrir el archivo: ";

TEST_F(Confined, TheProfileKeyConfinesToTheWorkingDirectory) {
    struct Case {
        const char *table;
        std::string confined;
    };
    const Case cases[] = {
        {"C:\\ETC\\PASSWD", kCannotOpen + "C:\\ETC\\PASSWD"},
        {"..\\..\\..\\ETC\\PASSWD", kCannotOpen + "C:\\..\\..\\..\\ETC\\PASSWD"},
        {"S.TXT", kCannotOpen + "C:\\S.TXT"},
        {"..\\SECRET\\S.TXT", kCannotOpen + "C:\\..\\SECRET\\S.TXT"},
        {"Z:\\LEAK.TXT", kCannotOpen + "Z:\\LEAK.TXT"},
        {"A.TXT", "2 rows"},
        {"C:\\A.TXT", "2 rows"},  // fetching checks the file by this name too
    };
    Connect("Confine=1\n");
    for (const Case &k : cases)
        EXPECT_EQ(Run(std::string("SELECT * FROM ") + k.table), k.confined) << k.table;
    // Off by default: the link and its neighbour read as before.
    Connect("");
    EXPECT_EQ(Run("SELECT * FROM S.TXT"), "1 rows");
    EXPECT_EQ(Run("SELECT * FROM ..\\SECRET\\S.TXT"), "1 rows");
}

TEST_F(Confined, TheHostConfinesAConnectionToAFolder) {
    Connect("");
    EXPECT_EQ(Api().VxConfineConnection(c(), nullptr), RC_BAD_POINTER);
    EXPECT_EQ(Api().VxConfineConnection(c(), (base_ + "/jail/A.TXT").c_str()), RC_BAD_POINTER);
    EXPECT_EQ(Api().VxConfineConnection(c(), "jail"), RC_BAD_POINTER);
    EXPECT_EQ(Api().VxConfineConnection(reinterpret_cast<Connection *>(8), base_.c_str()), RC_BAD_POINTER);
    EXPECT_EQ(Run("SELECT * FROM S.TXT"), "1 rows");  // none of these confined it

    ASSERT_EQ(Api().VxConfineConnection(c(), (base_ + "/jail/../jail").c_str()), 0);
    EXPECT_EQ(Run("SELECT * FROM S.TXT"), kCannotOpen + "C:\\S.TXT");
    EXPECT_EQ(Run("SELECT * FROM C:\\A.TXT"), "2 rows");

    // The option commands that name files are confined too.
    EXPECT_NE(Api().DBSETOPTION(c(), nullptr, OPT_DELETE_FILE, reinterpret_cast<uintptr_t>("..\\SECRET\\S.TXT")), 0);
    EXPECT_TRUE(fs::exists(base_ + "/secret/S.TXT"));
    Statement *s = nullptr;
    ASSERT_EQ(Api().DBPREPARE(c(), "SELECT * FROM C:\\A.TXT", 0, &s), 0);
    EXPECT_EQ(Api().DBSETOPTION(c(), s, OPT_REOPEN, 0), 0) << FirstError(s);
    Api().DBENDSTMT(s, 0);

    // Other connections are not affected.
    vxhost::Session other(Driver());
    Statement *t = nullptr;
    ASSERT_EQ(Api().DBPREPARE(other.connection(), "SELECT * FROM S.TXT", 0, &t), 0);
    Api().DBENDSTMT(t, 0);
}

}  // namespace
