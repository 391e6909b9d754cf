// The row store: entries across chunks, chunk reuse, shared page buffers,
// the file's life, and the failures it raises.
#include "storage/row_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/trap.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "platform/profile.h"
#include "resources/strings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Exercises the store of row entries that the statements of one connection share in a single
// scratch file. Prepare makes a statement and opens the file if the connection has none; entries
// are then written and read by index, and each statement maps its indexes to chunks of eight
// pages. End gives the chunks of a statement back to the connection for reuse. The page buffers,
// the free list and the count of pages handed out belong to the connection, so TearDown releases
// the statements first, closes the store next, and then checks that the private directory is
// empty.
class RowStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/rsXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        SetProfileDirectory(dir_.c_str());  // no WIN.INI: C: is the host root
        const char *tmp = std::getenv("TMPDIR");
        hadTmp_ = tmp != nullptr;
        // The value is copied because the setenv call may invalidate the pointer from getenv.
        // hadTmp_ keeps an unset variable apart from an empty one.
        if (tmp) oldTmp_ = tmp;
        ::setenv("TMPDIR", dir_.c_str(), 1);
        connection_ = Connection{};
        connection_.pool = PoolCreate();
        ASSERT_NE(connection_.pool, nullptr);
    }

    void TearDown() override {
        // A test that stops at a failed ASSERT may leave replaced system calls or failing
        // allocations in force, and the cleanup below needs the real ones.
        ResetFileCalls();
        PoolFailAfter(-1);
        for (Statement *s : statements_) {
            ReleaseRowStoreChunks(s);
            PoolDestroy(s->pool);
            delete s;
        }
        EXPECT_EQ(CloseRowStore(&connection_), 0);
        PoolDestroy(connection_.pool);
        EXPECT_TRUE(fs::is_empty(dir_)) << "a scratch file was left behind";
        fs::remove_all(dir_);
        if (hadTmp_) {
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        SetProfileDirectory(nullptr);
    }

    Statement *Prepare() {
        auto *s = new Statement{};
        s->pool = PoolCreate();
        s->connection = &connection_;
        // The statement is listed before PrepareRowStore runs, so TearDown still frees it if that
        // call raises.
        statements_.push_back(s);
        PrepareRowStore(s);
        return s;
    }

    void End(Statement *s) {
        ReleaseRowStoreChunks(s);
        PoolDestroy(s->pool);
        // The entry must go before the delete, or TearDown would release and delete the statement
        // a second time. The statement has to come from Prepare: erasing the end iterator for one
        // that is not listed is undefined.
        statements_.erase(std::find(statements_.begin(), statements_.end(), s));
        delete s;
    }

    // The host path of the row-store file the process holds open: it has no
    // name in its directory, so its descriptor links to "DIR/... (deleted)".
    // Empty when no such file is open.
    std::string HostFile() const {
        for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
            // With an error code, a descriptor whose link cannot be read is passed over instead of
            // ending the search with an exception.
            std::error_code error;
            const std::string target = fs::read_symlink(e.path(), error).string();
            const size_t deleted = target.find(" (deleted)");
            if (!error && target.rfind(dir_ + "/", 0) == 0 && deleted != std::string::npos)
                return target.substr(0, deleted);
        }
        return "";
    }
    uint64_t FileBytes() const {
        uint64_t size = 0;
        EXPECT_EQ(FileSize(connection_.rowStore.handle, &size), 0);
        return size;
    }

    // The id a call raises, 0 when it returns.
    template <class F>
    static uint16_t Raised(F &&f) {
        // Only DriverError is turned into an id; any other exception passes through and fails the
        // test.
        try {
            f();
        } catch (const DriverError &e) {
            return e.id();
        }
        return 0;
    }

    static int32_t ValueOf(uint32_t statement, uint32_t index) {
        // Entries of different statements or indexes must not look alike. 1000003 leaves a
        // remainder of 4 when divided by 7, so the statement numbers 0 to 5 used here never share
        // a value: ValueOf(1, 0) is 1000003, ValueOf(1, 1) is 1000010.
        return static_cast<int32_t>(statement * 1000003u + index * 7u);
    }

    Connection connection_{};
    std::vector<Statement *> statements_;
    std::string dir_;

private:
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(RowStore, PreparingCreatesOneFilePerConnection) {
    EXPECT_EQ(connection_.rowStore.handle, 0);
    Statement *a = Prepare();
    ASSERT_NE(connection_.rowStore.handle, 0);
    uint16_t handle = connection_.rowStore.handle;
    // The path is copied as text, so the comparison below would notice a second Prepare that wrote
    // a new name into the same memory.
    std::string path = connection_.rowStore.path;
    Statement *b = Prepare();
    EXPECT_EQ(connection_.rowStore.handle, handle);
    EXPECT_EQ(path, connection_.rowStore.path);
    EXPECT_EQ(fs::path(HostFile()).parent_path(), fs::path(dir_));
    EXPECT_EQ(std::string(connection_.rowStore.path).substr(0, 5), "Z:\\VX");
    // Nothing of it is left in the directory by name.
    EXPECT_TRUE(fs::is_empty(dir_));
    std::string named;
    EXPECT_EQ(HostPathOf(connection_.rowStore.path, &named), MSG_FILE_NOT_FOUND);
    EXPECT_EQ(a->rowCount, -1);
    EXPECT_EQ(b->chunkPages, 0);
    EXPECT_NE(b->chunkMap, nullptr);
    // Preparing reserves no space: the first chunk is added only when an entry is written.
    EXPECT_EQ(FileBytes(), 0u);
}

TEST_F(RowStore, ThreeThousandEntriesTakeThreeChunks) {
    Statement *s = Prepare();
    for (uint32_t i = 0; i < 3000; ++i) WriteRowEntry(s, i, ValueOf(1, i));
    // A chunk holds 1024 entries, 128 on each of its 8 pages. 3000 entries reach into the third
    // chunk, so 24 pages are mapped although the last chunk is only partly used.
    EXPECT_EQ(s->chunkPages, 24);
    EXPECT_EQ(connection_.rowStore.nextFreePage, 24u);
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(ReadRowEntry(s, i), ValueOf(1, i)) << i;
    EXPECT_EQ(FileBytes(), 24u * kRowStorePageSize);
    // Random order reads, the markers among the values.
    WriteRowEntry(s, 1500, ROW_SKIP);
    WriteRowEntry(s, 10, ROW_LINK);
    WriteRowEntry(s, 2999, POS_EXHAUSTED);
    // Indexes 1023 and 1024 lie on either side of a chunk border, and the jumps between distant
    // pages force the buffers to change pages.
    for (uint32_t i : {2999u, 0u, 1500u, 1023u, 1024u, 10u, 2047u})
        EXPECT_EQ(ReadRowEntry(s, i),
                  i == 1500 ? ROW_SKIP : i == 10 ? ROW_LINK : i == 2999 ? POS_EXHAUSTED : ValueOf(1, i))
            << i;
}

TEST_F(RowStore, StatementsSharingTheBuffersKeepTheirOwnEntries) {
    Statement *a = Prepare();
    Statement *b = Prepare();
    Statement *c = Prepare();
    // Rows of three statements interleaved, several tables per row.
    const uint32_t tables[] = {1, 3, 2};
    Statement *all[] = {a, b, c};
    for (uint32_t row = 0; row < 900; ++row) {
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t t = 0; t < tables[k]; ++t) {
                // A row of a statement with n tables takes n entries in a row, so row 10 of the
                // one with three tables starts at index 30. The address is used at once, before a
                // later call can bring another page into the shared buffers.
                uint32_t index = row * tables[k] + t;
                *EntryAddress(all[k], index, false) = ValueOf(k, index);
            }
            // Re-read an earlier row of another statement while writing.
            if (row > 5) {
                uint32_t other = (k + 1) % 3;
                // Row row / 2 lies before the current one, so it has been written for each
                // statement, also for those whose turn in this row is still to come.
                uint32_t index = (row / 2) * tables[other];
                ASSERT_EQ(ReadRowEntry(all[other], index), ValueOf(other, index));
            }
        }
    }
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 900 * tables[k]; ++i) ASSERT_EQ(ReadRowEntry(all[k], i), ValueOf(k, i));
    // 900, 2700 and 1800 entries need 1, 3 and 2 chunks, 48 pages together. More would mean that a
    // chunk was taken without need.
    EXPECT_EQ(connection_.rowStore.nextFreePage, 8u * (1 + 3 + 2));
}

TEST_F(RowStore, EndedStatementsChunksAreReusedBeforeTheFileGrows) {
    Statement *a = Prepare();
    for (uint32_t i = 0; i < 3000; ++i) WriteRowEntry(a, i, ValueOf(1, i));
    // The map is copied now because it cannot be used once End has destroyed the statement.
    std::vector<uint16_t> chunksOfA(a->chunkMap, a->chunkMap + 3);
    uint64_t bytes = FileBytes();
    End(a);
    EXPECT_EQ(connection_.rowStore.freeChunkCount, 3);

    Statement *b = Prepare();
    for (uint32_t i = 0; i < 2500; ++i) WriteRowEntry(b, i, ValueOf(2, i));
    // 2500 entries need three chunks, just as many as the first statement gave back, so no new
    // page is handed out.
    EXPECT_EQ(connection_.rowStore.nextFreePage, 24u);
    EXPECT_EQ(FileBytes(), bytes);
    // The last freed chunk comes first.
    EXPECT_EQ(b->chunkMap[0], chunksOfA[2]);
    EXPECT_EQ(b->chunkMap[1], chunksOfA[1]);
    EXPECT_EQ(b->chunkMap[2], chunksOfA[0]);
    for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(ReadRowEntry(b, i), ValueOf(2, i));
    // Once the freed chunks are used up the file grows again.
    WriteRowEntry(b, 3100, 1);
    EXPECT_EQ(connection_.rowStore.nextFreePage, 32u);
    // Releasing twice gives the chunks once.
    ReleaseRowStoreChunks(b);
    ReleaseRowStoreChunks(b);
    EXPECT_EQ(connection_.rowStore.freeChunkCount, 4);
}

TEST_F(RowStore, ChunkMapsAndTheFreeListGrowPastSixteenChunks) {
    Statement *a = Prepare();
    const uint32_t entries = 40 * 1024;  // 40 chunks
    // A step of 97 is smaller than the 128 entries of a page, so each page is touched without
    // writing all 40960 entries.
    for (uint32_t i = 0; i < entries; i += 97) WriteRowEntry(a, i, ValueOf(3, i));
    EXPECT_EQ(a->chunkPages, 40 * kRowStoreChunkPages);
    for (uint32_t i = 0; i < entries; i += 97) ASSERT_EQ(ReadRowEntry(a, i), ValueOf(3, i));
    End(a);
    EXPECT_EQ(connection_.rowStore.freeChunkCount, 40);
    Statement *b = Prepare();
    // One entry per chunk is enough to have it mapped. All 40 chunks come from the free list, so
    // the page count below stays at 320.
    for (uint32_t i = 0; i < entries; i += 1024) WriteRowEntry(b, i, 5);
    EXPECT_EQ(connection_.rowStore.freeChunkCount, 0);
    EXPECT_EQ(connection_.rowStore.nextFreePage, 40u * kRowStoreChunkPages);
}

TEST_F(RowStore, AnEntryFarAheadMapsEveryChunkBeforeIt) {
    Statement *s = Prepare();
    WriteRowEntry(s, 5000, 42);
    // Index 5000 lies in chunk 4, counted from 0, so the chunks 0 to 4 are mapped, 40 pages in
    // all.
    EXPECT_EQ(s->chunkPages, 40);
    EXPECT_EQ(ReadRowEntry(s, 5000), 42);
}

TEST_F(RowStore, CloseDeletesTheFileAndAStoreCanStartAgain) {
    Statement *s = Prepare();
    WriteRowEntry(s, 0, 1);
    EXPECT_NE(HostFile(), "");
    End(s);
    EXPECT_EQ(CloseRowStore(&connection_), 0);
    EXPECT_EQ(HostFile(), "");
    EXPECT_EQ(connection_.rowStore.handle, 0);
    EXPECT_EQ(connection_.rowStore.path, nullptr);
    EXPECT_EQ(CloseRowStore(&connection_), 0);  // nothing left to close

    Statement *t = Prepare();
    WriteRowEntry(t, 2000, 9);
    EXPECT_EQ(ReadRowEntry(t, 2000), 9);
    // Index 2000 needs two chunks, and the count of 16 shows that the new store began at page 0
    // and kept nothing from the closed one.
    EXPECT_EQ(connection_.rowStore.nextFreePage, 16u);
}

int readCalls = 0;
ssize_t CountedRead(int fd, void *b, size_t n, off_t o) {
    ++readCalls;
    return ::pread(fd, b, n, o);
}

// Appending rows reads nothing from the file: a page none of whose entries
// was written has nothing to read. A page written before is read back
// whole before it is written again (its other entries stay), also in a
// chunk another statement held before.
TEST_F(RowStore, FreshPagesAreWrittenWithoutARead) {
    Statement *a = Prepare();
    for (uint32_t i = 0; i < 1024; ++i) WriteRowEntry(a, i, ValueOf(7, i));
    End(a);  // its chunk, page contents and all, goes to the free list
    Statement *s = Prepare();
    FileCallsOverride calls;
    calls->pread = CountedRead;
    readCalls = 0;
    for (uint32_t i = 0; i < 3000; ++i) WriteRowEntry(s, i, ValueOf(8, i));
    EXPECT_EQ(readCalls, 0);
    WriteRowEntry(s, 5, -9);  // page 0, evicted long ago
    EXPECT_EQ(readCalls, 1);
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(ReadRowEntry(s, i), i == 5 ? -9 : ValueOf(8, i)) << i;
}

// ---- failures -------------------------------------------------------------------

ssize_t NoSpace(int, const void *, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}
int writeCalls = 0;
ssize_t StopsAfter200(int fd, const void *b, size_t n, off_t o) {
    // The first call writes at most 200 bytes and reports that as success; calls after it fail.
    // writeCalls has to be set to 0 before each use.
    if (writeCalls++ == 0) return ::pwrite(fd, b, n < 200 ? n : 200, o);
    errno = ENOSPC;
    return -1;
}
ssize_t ReadFails(int, void *, size_t, off_t) {
    errno = EIO;
    return -1;
}
ssize_t ReadsNothing(int, void *, size_t, off_t) { return 0; }  // as at the end of the file
int OpenRefused(const char *, int, mode_t) {
    errno = EACCES;
    return -1;
}

TEST_F(RowStore, GrowingTheFileOnAFullDiskRaisesWithoutText) {
    Statement *s = Prepare();
    FileCallsOverride calls;
    calls->pwrite = NoSpace;
    EXPECT_EQ(Raised([&] { WriteRowEntry(s, 0, 1); }), MSG_DISK_FULL);
    EXPECT_EQ(TheErrorTrap().pendingText, nullptr);
    // The failed growth leaves both the map and the page count as they were, so the same write can
    // be repeated once the disk has room.
    EXPECT_EQ(s->chunkPages, 0);
    EXPECT_EQ(connection_.rowStore.nextFreePage, 0u);
    ResetFileCalls();
    WriteRowEntry(s, 0, 1);
    EXPECT_EQ(ReadRowEntry(s, 0), 1);
}

TEST_F(RowStore, WritingBackAChangedPageRaisesTheWriteError) {
    Statement *s = Prepare();
    for (uint32_t i = 0; i < 3 * kRowStoreEntriesPerPage; ++i) WriteRowEntry(s, i, ValueOf(4, i));
    // Page 2 is changed in a buffer; reaching page 3 evicts page 1 (changed),
    // and a partial write of it is an I/O error.
    FileCallsOverride calls;
    calls->pwrite = StopsAfter200;
    writeCalls = 0;
    // Page 3 belongs to the first chunk, which is already in the file, so the write that fails
    // here is the one that puts the changed page back and not one that extends the file.
    EXPECT_EQ(Raised([&] { WriteRowEntry(s, 3 * kRowStoreEntriesPerPage, 1); }), MSG_IO_ERROR);
    // The same entry is tried again. This time nothing at all is written, and that is reported as
    // a full disk, unlike the partial write before.
    calls->pwrite = NoSpace;
    EXPECT_EQ(Raised([&] { WriteRowEntry(s, 3 * kRowStoreEntriesPerPage, 1); }), MSG_DISK_FULL);
    ResetFileCalls();
    // The page stayed changed in its buffer and nothing was lost.
    for (uint32_t i = 0; i < 3 * kRowStoreEntriesPerPage; ++i) ASSERT_EQ(ReadRowEntry(s, i), ValueOf(4, i));
}

TEST_F(RowStore, ReadFailuresRaiseAndLeaveNoFalsePage) {
    Statement *s = Prepare();
    for (uint32_t i = 0; i < 4 * kRowStoreEntriesPerPage; ++i) WriteRowEntry(s, i, ValueOf(5, i));
    struct Case {
        const char *what;
        ssize_t (*pread)(int, void *, size_t, off_t);
    };
    // An error from pread and a read that returns no bytes must both end in MSG_IO_ERROR, though
    // only the first sets errno.
    const Case cases[] = {{"error", ReadFails}, {"short page", ReadsNothing}};
    for (const Case &c : cases) {
        // Neither buffer holds page 0 now.
        ReadRowEntry(s, kRowStoreEntriesPerPage);
        ReadRowEntry(s, 2 * kRowStoreEntriesPerPage);
        {
            // The replacement lasts only for this block, so the reads after it reach the real file
            // again.
            FileCallsOverride calls;
            calls->pread = c.pread;
            EXPECT_EQ(Raised([&] { ReadRowEntry(s, 0); }), MSG_IO_ERROR) << c.what;
            EXPECT_EQ(TheErrorTrap().pendingText, nullptr);
        }
        // If the failed read had left a buffer marked as holding page 0, this read would be
        // answered from that buffer with wrong data.
        EXPECT_EQ(ReadRowEntry(s, 0), ValueOf(5, 0)) << c.what;
        EXPECT_EQ(ReadRowEntry(s, 3 * kRowStoreEntriesPerPage), ValueOf(5, 3 * kRowStoreEntriesPerPage));
    }
}

TEST_F(RowStore, AFileThatCannotBeCreatedRaisesTheOpenMessage) {
    FileCallsOverride calls;
    calls->open = OpenRefused;
    // Prepare is not used because PrepareRowStore has to be called inside Raised, once to fail and
    // once more to succeed on the same statement.
    auto *s = new Statement{};
    s->pool = PoolCreate();
    s->connection = &connection_;
    statements_.push_back(s);
    EXPECT_EQ(Raised([&] { PrepareRowStore(s); }), MSG_CANNOT_OPEN);
    EXPECT_EQ(connection_.rowStore.handle, 0);
    // The raised id says only that the file cannot be opened; the cause, here EACCES, is kept
    // apart as the last system message.
    EXPECT_EQ(LastSystemMessage(), MSG_ACCESS_DENIED);
    // No name could be made: the message names the scratch directory.
    ASSERT_NE(TheErrorTrap().pendingText, nullptr);
    EXPECT_EQ(std::string(TheErrorTrap().pendingText), dir_ + "/vx");
    ClearPendingError();
    ResetFileCalls();
    PrepareRowStore(s);
    EXPECT_NE(connection_.rowStore.handle, 0);
}

TEST_F(RowStore, AMapThatCannotGrowRaisesNoMemoryAndLosesNoChunk) {
    Statement *s = Prepare();
    for (uint32_t i = 0; i < 16 * 1024; i += 1024) WriteRowEntry(s, i, 1);
    EXPECT_EQ(s->chunkPages, 16 * kRowStoreChunkPages);
    // With 0 the next pool allocation fails, and -1 turns this off again. The map has room for 16
    // chunks, so the write to the seventeenth has to enlarge it.
    PoolFailAfter(0);
    EXPECT_EQ(Raised([&] { WriteRowEntry(s, 16 * 1024, 1); }), MSG_NO_MEMORY);
    PoolFailAfter(-1);
    // No pages may be handed out before the map has room for them; otherwise the failed attempt
    // would leave a chunk that belongs to no statement.
    EXPECT_EQ(connection_.rowStore.nextFreePage, 16u * kRowStoreChunkPages);
    WriteRowEntry(s, 16 * 1024, 7);
    EXPECT_EQ(ReadRowEntry(s, 16 * 1024), 7);
}

TEST_F(RowStore, PageNumbersBeyondSixteenBits) {
    // Entries beyond the 8,387,584 that 16-bit page numbers reached: the
    // chunk after them begins at page 65536.
    Statement *s = Prepare();
    const uint32_t far = 0xFFF8 * kRowStoreEntriesPerPage;
    WriteRowEntry(s, far, 3);
    WriteRowEntry(s, far + 1024, 4);
    EXPECT_EQ(s->chunkPages, 0xFFF8u + 2 * kRowStoreChunkPages);
    EXPECT_EQ(s->chunkMap[far / 1024 + 1], 0x10000u);
    EXPECT_EQ(ReadRowEntry(s, far), 3);
    EXPECT_EQ(ReadRowEntry(s, far + 1024), 4);
    ReadRowEntry(s, 0);
    ReadRowEntry(s, 1024);
    EXPECT_EQ(ReadRowEntry(s, far + 1024), 4);

    // A file that already holds every page 32-bit numbers reach gets no
    // further chunk: the statement's result is too large (not a full disk).
    connection_.rowStore.nextFreePage = kRowStoreMaxPages - kRowStoreChunkPages;
    Statement *t = Prepare();
    WriteRowEntry(t, 0, 5);
    EXPECT_EQ(t->chunkMap[0], kRowStoreMaxPages - kRowStoreChunkPages);
    EXPECT_EQ(ReadRowEntry(t, 0), 5);
    EXPECT_EQ(Raised([&] { WriteRowEntry(t, 1024, 1); }), MSG_RESULT_TOO_LARGE);
    EXPECT_EQ(t->chunkPages, kRowStoreChunkPages);
}

}  // namespace
}  // namespace vx
