// Threads through the exported interface: many threads each on a connection
// of its own, many threads on one shared connection, and DBCLOSE racing the
// fetches of another thread. Every call is serialised by the driver's lock;
// results stay those of a single thread, and a statement closed under a
// thread answers -6 from then on. The test command also runs these under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace {

namespace fs = std::filesystem;

const vxhost::DriverLibrary &Driver() {
    static vxhost::DriverLibrary lib(ZORER01_SO_PATH);
    return lib;
}
const vxhost::DriverApi &Api() { return Driver().api(); }

constexpr int kThreads = 8;

// Tables in a short-named folder, a profile and a private scratch directory.
class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/thXXXXXX";
        root_ = new std::string(::mkdtemp(pattern));
        fs::create_directory(*root_ + "/s");
        ::setenv("TMPDIR", (*root_ + "/s").c_str(), 1);
        std::ofstream(*root_ + "/VXX.INI")
            << "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n";
        std::string big = "ID,NAME,QTY\n";
        for (int i = 0; i < 3000; ++i)
            big += std::to_string(i) + ",n" + std::to_string(i % 37) + "," + std::to_string(i % 11) + "\n";
        std::ofstream(*root_ + "/BIG.TXT") << big;
        Api().VxSetProfileDirectory(root_->c_str());
    }
    static void TearDownTestSuite() {
        Api().VxSetProfileDirectory(nullptr);
        fs::remove_all(*root_);
        delete root_;
    }

    // "C:\TMP\THxxxxxx\BIG.TXT"
    static std::string Big() {
        std::string dos = "C:\\TMP\\" + root_->substr(5) + "\\BIG.TXT";
        for (char &c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return dos;
    }

    static int ScratchLeft() {
        int n = 0;
        for (const auto &e : fs::directory_iterator(*root_ + "/s")) n += e.is_regular_file();
        return n;
    }

    static std::string *root_;
};
std::string *Threads::root_ = nullptr;

struct Query {
    std::string sql;
    int rows;
};

std::vector<Query> Queries(const std::string &big) {
    return {
        {"SELECT ID, NAME FROM " + big + " WHERE QTY = 3", 273},
        {"SELECT NAME, ID FROM " + big + " ORDER BY NAME, ID DESC", 3000},
        {"SELECT NAME, COUNT(*), SUM(QTY) FROM " + big + " GROUP BY NAME", 37},
        {"SELECT DISTINCT QTY FROM " + big, 11},
    };
}

// Prepares and reads `q` to its end on `c`: the rows read, or -1 - code.
int RunQuery(Connection *c, const Query &q) {
    Statement *s = nullptr;
    int16_t rc = Api().DBPREPARE(c, q.sql.c_str(), 0, &s);
    if (rc != 0) return -1 - rc;
    int rows = 0;
    int32_t fetched = 0;
    char value[600];
    while ((rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched)) == 0) {
        int32_t length = sizeof value;
        Api().DBGETDATA(s, 1, value, &length);
        ++rows;
    }
    Api().DBENDSTMT(s, 0);
    return rc == RC_NO_ROW ? rows : -1 - rc;
}

TEST_F(Threads, EachOnAConnectionOfItsOwn) {
    const std::vector<Query> queries = Queries(Big());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            vxhost::Session session(Driver());
            for (int round = 0; round < 3; ++round) {
                const Query &q = queries[(t + round) % queries.size()];
                if (RunQuery(session.connection(), q) != q.rows) ++wrong;
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ScratchLeft(), 0);
}

TEST_F(Threads, SharingOneConnection) {
    const std::vector<Query> queries = Queries(Big());
    vxhost::Session session(Driver());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const Query &q = queries[(t + round) % queries.size()];
                if (RunQuery(session.connection(), q) != q.rows) ++wrong;
                // A refused statement leaves an error on the shared connection.
                Statement *s = nullptr;
                if (Api().DBPREPARE(session.connection(), "SELECT nosuch FROM nowhere", 0, &s) != 3) ++wrong;
                session.Errors();
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// One thread fetches from statements of a connection while another closes
// it: each call either works or finds the statement gone (-6).
TEST_F(Threads, CloseRacingAFetch) {
    const std::string sql = "SELECT NAME, ID FROM " + Big() + " ORDER BY NAME";
    for (int round = 0; round < 20; ++round) {
        const uint32_t block = Api().VxGlobalAlloc(18);
        ASSERT_NE(block, 0u);
        ASSERT_EQ(Api().DBCONNECT(block, 0, 0, 0, 0), 0);
        Connection *c = nullptr;
        std::memcpy(&c, static_cast<char *>(Api().VxGlobalLock(block)) + 10, sizeof c);
        Api().VxGlobalUnlock(block);
        Statement *s = nullptr;
        ASSERT_EQ(Api().DBPREPARE(c, sql.c_str(), 0, &s), 0);

        std::atomic<bool> started{false};
        std::atomic<int> unexpected{0};
        std::thread fetcher([&] {
            int32_t fetched = 0;
            char value[600];
            for (int i = 0; i < 400; ++i) {
                const int16_t rc = Api().DBFETCH(s, i % 7 == 0 ? FETCH_FIRST : FETCH_NEXT, 0, 0, 0, &fetched);
                started = true;
                int32_t length = sizeof value;
                const int16_t got = Api().DBGETDATA(s, 1, value, &length);
                if (rc == RC_BAD_POINTER) {
                    if (got != RC_BAD_POINTER) ++unexpected;
                    break;
                }
                if (rc != 0 && rc != RC_NO_ROW) ++unexpected;
            }
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 5)));
        EXPECT_EQ(Api().DBCLOSE(c), 0);
        fetcher.join();
        EXPECT_EQ(unexpected.load(), 0) << "round " << round;
        EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, nullptr), RC_BAD_POINTER);
        Api().VxGlobalFree(block);
    }
    EXPECT_EQ(ScratchLeft(), 0);
}

}  // namespace
