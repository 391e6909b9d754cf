// Positioning over real text files, counting what the file layer reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/trap.h"
#include "exec/position.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "sql/table_ref.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// Bytes and calls of pread through the file layer.
struct ReadCount {
    static inline uint64_t bytes = 0;
    static inline uint64_t calls = 0;
    static ssize_t Counting(int fd, void *buffer, size_t count, off_t offset) {
        ssize_t n = ::pread(fd, buffer, count, offset);
        if (n > 0) bytes += static_cast<uint64_t>(n);
        ++calls;
        return n;
    }
};

// The DOS name of a host file (aliases for long components included).
std::string DosName(const std::filesystem::path &p) { return DosPathOf(p.string()); }

class FileScan : public ::testing::Test {
protected:
    void SetUp() override {
        // A valid 8.3 name: a long one would be reached through an alias,
        // which shifts while other tests add and remove entries in /tmp.
        char pattern[] = "/tmp/psXXXXXX";
        dir_ = ::mkdtemp(pattern);
        connection_.pool = PoolCreate();
        connection_.delimiter = ',';
        s_.pool = PoolCreate();
        s_.connection = &connection_;
        s_.state = STMT_PREPARED;
        s_.rowCount = -1;
    }
    void TearDown() override {
        for (TableDef *t = s_.tables; t; t = t->nextTable) FileClose(t->handle);
        ReleaseRowStoreChunks(&s_);
        CloseRowStore(&connection_);
        PoolDestroy(s_.pool);
        PoolDestroy(connection_.pool);
        std::filesystem::remove_all(dir_);
        EXPECT_EQ(OpenFileCount(), 0);
    }

    // Opens `file` (in the test folder) with the option list `options`.
    TableDef &Open(const std::string &file, const std::string &options) {
        std::string text = DosName(dir_ / file) + " " + options;
        const char *cursor = text.c_str();
        try {
            return ReadTableReference(s_, cursor);
        } catch (const DriverError &e) {
            ADD_FAILURE() << "opening " << text << ": " << e.id();
            throw;
        }
    }

    std::filesystem::path dir_;
    Connection connection_{};
    Statement s_{};
};

TEST_F(FileScan, FirstRowOfAMillionRowsReadsOnlyTheFirstBlocks) {
    const int rows = 1000000;
    {
        std::ofstream out(dir_ / "big.txt", std::ios::binary);
        out << "ID,NAME\r\n";
        for (int i = 1; i <= rows; ++i) out << i << ",name" << i % 97 << "\r\n";
    }
    uint64_t fileSize = std::filesystem::file_size(dir_ / "big.txt");
    TableDef &t = Open("big.txt", "(HEADERLINE=1, DELIMITER=\",\", CHAR(8), CHAR(8))");

    FileCallsOverride calls;
    calls->pread = ReadCount::Counting;
    ReadCount::bytes = 0;
    ReadCount::calls = 0;
    ASSERT_EQ(PositionRow(s_, 1, false), 1);
    EXPECT_STREQ(t.fields[0].value, "1");
    EXPECT_LE(ReadCount::bytes, 2 * kReadAheadSize);
    EXPECT_LE(ReadCount::calls, 2u);

    // The last row needs the whole file: the counter sees all of it.
    ASSERT_EQ(PositionRow(s_, rows, false), 1);
    EXPECT_STREQ(t.fields[0].value, "1000000");
    EXPECT_GE(ReadCount::bytes, fileSize - 2 * kReadAheadSize);
    EXPECT_EQ(s_.rowCount, -1);
    EXPECT_EQ(PositionRow(s_, rows + 1, false), 0);
    EXPECT_EQ(s_.rowCount, rows);

    // Going back to row 1 reads one block again, not the file.
    uint64_t before = ReadCount::bytes;
    ASSERT_EQ(PositionRow(s_, 1, false), 1);
    EXPECT_STREQ(t.fields[0].value, "1");
    EXPECT_LE(ReadCount::bytes - before, kReadAheadSize);
}

TEST_F(FileScan, ThreeTablesJoinInNestedOrderFromTheFiles) {
    std::ofstream(dir_ / "a.txt", std::ios::binary) << "x\r\ny\r\n";
    std::ofstream(dir_ / "b.txt", std::ios::binary) << "1\r\n2\r\n3\r\n";
    std::ofstream(dir_ / "c.txt", std::ios::binary) << "p\r\nq\r\n";
    TableDef &a = Open("a.txt", "(HEADERLINE=0, CHAR(2))");
    TableDef &b = Open("b.txt", "(HEADERLINE=0, CHAR(2))");
    TableDef &c = Open("c.txt", "(HEADERLINE=0, CHAR(2))");
    std::string rows;
    for (uint32_t n = 1; PositionRow(s_, n, false) == 1; ++n)
        rows += std::string(a.fields[0].value) + b.fields[0].value + c.fields[0].value + " ";
    EXPECT_EQ(rows, "x1p x1q x2p x2q x3p x3q y1p y1q y2p y2q y3p y3q ");
    EXPECT_EQ(s_.rowCount, 12);
    // Stored rows load back from their offsets in any order.
    ASSERT_EQ(PositionRow(s_, 8, false), 1);
    EXPECT_EQ(std::string(a.fields[0].value) + b.fields[0].value + c.fields[0].value, "y1q");
    ASSERT_EQ(PositionRow(s_, 3, false), 1);
    EXPECT_EQ(std::string(a.fields[0].value) + b.fields[0].value + c.fields[0].value, "x2p");
}

TEST_F(FileScan, ResultOfThousandsOfRowsSpansRowStoreChunks) {
    {
        std::ofstream out(dir_ / "n.txt", std::ios::binary);
        for (int i = 1; i <= 3000; ++i) out << i << "\r\n";
    }
    TableDef &t = Open("n.txt", "(HEADERLINE=0, CHAR(5))");
    EXPECT_EQ(PositionRow(s_, 3001, false), 0);
    EXPECT_EQ(s_.rowCount, 3000);
    EXPECT_EQ(s_.chunkPages, 3 * kRowStoreChunkPages);
    for (uint32_t n : {2999u, 1u, 1025u, 3000u, 1024u}) {
        ASSERT_EQ(PositionRow(s_, n, false), 1);
        EXPECT_EQ(std::string(t.fields[0].value), std::to_string(n));
    }
}

}  // namespace
}  // namespace vx
