// File I/O: reads and writes at positions, the read-ahead window, the
// handle table, scratch files and every error the system calls can give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "descriptor_limit.h"
#include "files_fixture.h"
#include "resources/strings.h"

namespace vx::testing {
namespace {

// Works on a real directory tree reached as drive D:, so one file has two names here: a host path
// for MakeFile and ReadHost, and a DOS path for Open.
class FileIo : public HostTree {
protected:
    // A read-write handle on a file of `contents` below the tree.
    uint16_t OpenWith(const std::string &contents, OpenFlags flags = OF_READWRITE) {
        // Made in lower case and opened in upper case: names are found without regard to case.
        MakeFile("f.dat", contents);
        uint16_t h = 0;
        EXPECT_EQ(Open("D:\\F.DAT", flags, &h), 0);
        return h;
    }
    // Returns just the bytes the call reported, so an empty string means end of file or failure;
    // pass `rc` to tell the two apart. The preset count of 0xFFFF makes a call that forgets to set
    // it fail the length check.
    static std::string Read(uint16_t h, int32_t position, uint16_t length, uint16_t *rc = nullptr) {
        std::string buffer(length, '\0');
        uint16_t count = 0xFFFF;
        uint16_t r = FileReadAt(h, position, buffer.data(), length, &count);
        if (rc) *rc = r;
        EXPECT_LE(count, length);
        buffer.resize(count);
        return buffer;
    }
};

// Letters repeat with a period of 26, and i / 251 shifts them a little further on, so that data
// read from a wrong offset is likely to differ. Position 0 gives 'a', 1 gives 'h', and 251 gives
// (1757 + 1) % 26 = 16, 'q'.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// ---- reads and writes ---------------------------------------------------------

TEST_F(FileIo, ReadsAtPositionsAndAtTheCurrentPosition) {
    std::string data = Pattern(3000);
    uint16_t h = OpenWith(data);
    EXPECT_EQ(Read(h, 0, 100), data.substr(0, 100));
    // The first read ended at 100, so this one covers 100 to 199.
    EXPECT_EQ(Read(h, kCurrentPosition, 100), data.substr(100, 100));
    // 3000 - 2500 = 500 bytes come back although 1024 were asked for. The position is then at the
    // end, where the next read gives nothing and is still no error.
    EXPECT_EQ(Read(h, 2500, 1024), data.substr(2500));  // short read at the end
    EXPECT_EQ(Read(h, kCurrentPosition, 10), "");
    EXPECT_EQ(Read(h, 5000, 1024), "");                 // beyond the end: success, 0 bytes
    uint16_t rc = 1;
    EXPECT_EQ(Read(h, 40, 5, &rc), data.substr(40, 5));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileIo, SequentialReadsAcrossTheReadAheadWindowSeeEveryByte) {
    // Two full windows and a remainder, so the loop crosses two window edges and ends inside a
    // partly filled window.
    std::string data = Pattern(kReadAheadSize * 2 + 777);
    uint16_t h = OpenWith(data);
    std::string got;
    for (;;) {
        std::string block = Read(h, kCurrentPosition, 1024);
        // Zero bytes is how the end of the file shows; there is no separate signal for it.
        if (block.empty()) break;
        got += block;
    }
    EXPECT_EQ(got, data);
    // Block reads at explicit positions, backwards, straddling the window edge.
    for (uint32_t at : {uint32_t{kReadAheadSize - 10}, 5u, uint32_t{kReadAheadSize * 2}, 0u})
        EXPECT_EQ(Read(h, static_cast<int32_t>(at), 1024), data.substr(at, 1024)) << at;
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileIo, WritesAreSeenByLaterReadsThroughEveryHandle) {
    std::string data = Pattern(4096);
    uint16_t h = OpenWith(data);
    // Flags of 0 open for reading only, which is enough to have a window of its own on the same
    // file.
    uint16_t other;
    ASSERT_EQ(Open("D:\\F.DAT", 0, &other), 0);
    EXPECT_EQ(Read(h, 0, 512), data.substr(0, 512));      // both windows now hold the start
    EXPECT_EQ(Read(other, 0, 512), data.substr(0, 512));
    // Replaces bytes 100 to 102. The reads of 99 to 103 show one old byte on either side, and the
    // second handle must not answer from the window it filled before the write.
    EXPECT_EQ(FileWriteAt(h, 100, "XYZ", 3), 0);
    EXPECT_EQ(Read(h, 99, 5), data.substr(99, 1) + "XYZ" + data.substr(103, 1));
    EXPECT_EQ(Read(other, 99, 5), data.substr(99, 1) + "XYZ" + data.substr(103, 1));
    // Writing at the current position follows the previous transfer.
    EXPECT_EQ(FileWriteAt(h, 4096, "12", 2), 0);
    // The previous write ended at 4098, so this one goes there and the file grows to 4096 + 2 + 2
    // = 4100.
    EXPECT_EQ(FileWriteAt(h, kCurrentPosition, "34", 2), 0);
    EXPECT_EQ(Read(other, 4096, 10), "1234");
    uint64_t size = 0;
    EXPECT_EQ(FileSize(h, &size), 0);
    EXPECT_EQ(size, 4100u);
    EXPECT_EQ(FileClose(other), 0);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileIo, PositionsStayWithinTheAddressableRange) {
    uint16_t h = OpenWith("abc");
    uint16_t count = 7;
    char buffer[16];
    EXPECT_EQ(FileReadAt(h, -7, buffer, sizeof buffer, &count), MSG_IO_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FileWriteAt(h, -7, "x", 1), MSG_IO_ERROR);
    // A write that would pass the last addressable offset writes nothing.
    EXPECT_EQ(FileWriteAt(h, static_cast<int64_t>(kMaxFilePosition - 2), buffer, 8), MSG_DISK_FULL);
    uint64_t size = 0;
    EXPECT_EQ(FileSize(h, &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(FileReadAt(h, static_cast<int64_t>(kMaxFilePosition), buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileIo, SizeOfFilesBeyondTwoGigabytesIsTold) {
    MakeFile("big.dat");
    std::error_code error;
    fs::resize_file(Host("big.dat"), 3ull << 30, error);  // sparse
    if (error) GTEST_SKIP() << "no sparse files here";
    uint16_t h;
    ASSERT_EQ(Open("D:\\BIG.DAT", 0, &h), 0);
    uint64_t size = 0;
    EXPECT_EQ(FileSize(h, &size), 0);
    EXPECT_EQ(size, 3ull << 30);
    EXPECT_GT(size, kMaxNarrowPosition);
    EXPECT_EQ(FileClose(h), 0);
    // Bytes beyond 2 and 4 GiB are written and read where they are; a read
    // that passes the end gives what there is.
    ASSERT_EQ(Open("D:\\BIG.DAT", OF_READWRITE, &h), 0);
    const struct {
        uint64_t at;
        uint16_t count;  // of the 5 bytes read from at - 1
    } places[] = {
        {(uint64_t{3} << 30) - 2, 4},  // the file's last bytes, and one more
        {(uint64_t{1} << 31) + 5, 5},
        {(uint64_t{1} << 32) + 3, 4},  // grows the file beyond 4 GiB
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.at);
        EXPECT_EQ(FileWriteAt(h, static_cast<int64_t>(p.at), "fgh", 3), 0);
        char in[8] = {};
        uint16_t count = 0;
        EXPECT_EQ(FileReadAt(h, static_cast<int64_t>(p.at) - 1, in, 5, &count), 0);
        EXPECT_EQ(std::string(in, 4), std::string("\0fgh", 4));
        EXPECT_EQ(count, p.count);
    }
    EXPECT_EQ(FileClose(h), 0);
}

// ---- the handle table --------------------------------------------------------------

TEST_F(FileIo, ClosingHandlesAndBadHandles) {
    // 0 means "no file". Closing it succeeds, so cleanup code need not test for it, but reading,
    // writing or asking the size through it is an error.
    EXPECT_EQ(FileClose(0), 0);
    uint16_t h = OpenWith("x");
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(FileClose(h), MSG_BAD_HANDLE);
    char buffer[4];
    uint16_t count;
    // A handle already closed, the null handle, one past the entries in use and the largest value:
    // each must be caught before the table is indexed with it.
    for (uint16_t bad : {h, uint16_t{0}, uint16_t{4000}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(FileReadAt(bad, 0, buffer, 4, &count), MSG_BAD_HANDLE) << bad;
        EXPECT_EQ(FileWriteAt(bad, 0, buffer, 4), MSG_BAD_HANDLE) << bad;
        uint64_t size;
        EXPECT_EQ(FileSize(bad, &size), MSG_BAD_HANDLE) << bad;
    }
}

// The replaced calls are plain function pointers and cannot carry state, so they count in
// variables at file level, which a test has to reset first.
int closeCalls = 0;
int CountingClose(int fd) {
    ++closeCalls;
    return ::close(fd);
}

TEST_F(FileIo, ClosingHandleZeroMakesNoCall) {
    // Replaces single system calls as long as the object lives; those not assigned keep working as
    // usual.
    FileCallsOverride calls;
    calls->close = CountingClose;
    closeCalls = 0;
    EXPECT_EQ(FileClose(0), 0);
    EXPECT_EQ(closeCalls, 0);
}

// Descriptors that exist only for the test: the table fills without using
// real ones.
int nextFakeFd = 0;
// Hands out a new number each time without opening anything, so the table can be filled whatever
// the process's own limit is.
int FakeOpen(const char *, int, mode_t) { return nextFakeFd++; }
int FakeClose(int) { return 0; }
// The real fstat would fail on an invented descriptor. This one reports a regular, empty file.
int FakeFstat(int, struct stat *st) {
    *st = {};
    st->st_mode = S_IFREG | 0600;
    return 0;
}

TEST_F(FileIo, AFullHandleTableIsTooManyFiles) {
    MakeFile("x.txt");
    FileCallsOverride calls;
    calls->open = FakeOpen;
    calls->close = FakeClose;
    calls->fstat = FakeFstat;
    // Far above the numbers normally in use, so an invented descriptor does not coincide with a
    // real one.
    nextFakeFd = 100000;
    std::vector<uint16_t> handles;
    uint16_t h;
    while (Open("D:\\X.TXT", 0, &h) == 0) handles.push_back(h);
    // Here the table itself is the limit, and it gives the same reason as a system that has run
    // out of descriptors.
    EXPECT_EQ(OpenFileCount(), kMaxFileHandles);
    EXPECT_EQ(LastSystemMessage(), MSG_TOO_MANY_FILES);
    EXPECT_EQ(h, 0);
    std::set<uint16_t> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    // A freed handle is given out again.
    uint16_t freed = handles[handles.size() / 2];
    EXPECT_EQ(FileClose(freed), 0);
    EXPECT_EQ(Open("D:\\X.TXT", 0, &h), 0);
    // It was the one free entry, so it has to come back with the same number. That also means the
    // loop below closes each handle exactly once.
    EXPECT_EQ(h, freed);
    for (uint16_t each : handles) EXPECT_EQ(FileClose(each), 0);
}

// The table is not the limit: as many handles as the process may open
// descriptors (here 2500 at once, well past the table's first size).
TEST_F(FileIo, ManyFilesOpenAtOnce) {
    vxtest::DescriptorLimit limit;
    // A process may raise its soft limit no further than the hard one, so where that is lower the
    // test is skipped and not failed.
    if (!limit.Set(4096)) GTEST_SKIP() << "the hard limit on descriptors is below 4096";
    MakeFile("x.txt", "abc");
    std::vector<uint16_t> handles;
    for (int i = 0; i < 2500; ++i) {
        uint16_t h = 0;
        ASSERT_EQ(Open("D:\\X.TXT", 0, &h), 0) << i << " " << LastSystemMessage();
        handles.push_back(h);
    }
    EXPECT_EQ(std::set<uint16_t>(handles.begin(), handles.end()).size(), handles.size());
    // The last handle lies in the part of the table added by growth; a read shows that its entry
    // is usable and not just counted.
    EXPECT_EQ(Read(handles.back(), 0, 3), "abc");
    for (uint16_t h : handles) EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(OpenFileCount(), 0);
}

// At the process's limit an open fails with MSG_CANNOT_OPEN and the reason
// MSG_TOO_MANY_FILES; closing one handle makes room again.
TEST_F(FileIo, TheProcessDescriptorLimitIsTooManyFiles) {
    MakeFile("x.txt", "abc");
    int used = 0;
    // fcntl with F_GETFD fails on a number that is not open, so the sum is the number of
    // descriptors the process holds at this moment.
    for (int fd = 0; fd < 65536; ++fd) used += ::fcntl(fd, F_GETFD) != -1;
    vxtest::DescriptorLimit limit;
    // Leaves room for about 16 more, so the limit is met after a few opens.
    ASSERT_TRUE(limit.Set(static_cast<rlim_t>(used + 16)));
    std::vector<uint16_t> handles;
    uint16_t h = 0, rc = 0;
    while ((rc = Open("D:\\X.TXT", 0, &h)) == 0) handles.push_back(h);
    EXPECT_EQ(rc, MSG_CANNOT_OPEN);
    EXPECT_EQ(LastSystemMessage(), MSG_TOO_MANY_FILES);
    // A lower bound and not the exact figure, since not every free number need end up as one of
    // these handles.
    EXPECT_GE(handles.size(), 8u);
    ASSERT_EQ(FileClose(handles.back()), 0);
    // The closed handle leaves the list and the reopened one joins it below, so the final loop
    // closes no handle twice.
    handles.pop_back();
    EXPECT_EQ(Open("D:\\X.TXT", 0, &h), 0);
    handles.push_back(h);
    for (uint16_t each : handles) EXPECT_EQ(FileClose(each), 0);
}

// ---- files changed under their readers -------------------------------------------

// The stamp changes with the size or the modification time; dropping the
// windows makes a sequential read see the file as it is now.
TEST_F(FileIo, StampsAndDroppedWindows) {
    MakeFile("x.txt", Pattern(5000));
    uint16_t h = 0;
    ASSERT_EQ(Open("D:\\X.TXT", 0, &h), 0);
    FileStamp before, after;
    ASSERT_EQ(FileStampOf(h, &before), 0);
    EXPECT_EQ(before.size, 5000u);
    EXPECT_EQ(Read(h, 0, 100), Pattern(5000).substr(0, 100));  // fills a window

    // Rewritten in place (same inode), same size, another time.
    {
        // Opening for reading and writing without truncation keeps the file and its length, so the
        // stamp cannot differ by size.
        std::fstream f(Host("x.txt"), std::ios::in | std::ios::out | std::ios::binary);
        f.write("ZZZZ", 4);
    }
    // The access time is left alone and the modification time set to a fixed moment long past. The
    // rewrite alone might fall into the same clock tick as the creation and leave the time
    // unchanged.
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Host("x.txt").c_str(), times, 0), 0);
    ASSERT_EQ(FileStampOf(h, &after), 0);
    EXPECT_EQ(after.size, 5000u);
    EXPECT_NE(after, before);
    EXPECT_EQ(Read(h, 0, 4), Pattern(5000).substr(0, 4));  // the window is still the old bytes
    FileDropWindows(h);
    // A write from outside does not pass through the handle table, so the window knows nothing of
    // it until it is dropped. Readers compare stamps to learn when that is due.
    EXPECT_EQ(Read(h, 0, 4), "ZZZZ");
    FileDropWindows(0);  // no handle: nothing
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(FileStampOf(h, &after), MSG_BAD_HANDLE);
}

// ---- system errors ------------------------------------------------------------------

TEST(ErrnoMessage, MapsByMeaning) {
    struct Case {
        int error;
        uint16_t id;
    };
    // Different causes share a message where the user would do the same about them. A number
    // without an entry of its own, such as 12345, falls back to the general I/O error; 0 stays 0,
    // meaning no error.
    const Case cases[] = {
        {0, 0},
        {ENOENT, MSG_FILE_NOT_FOUND},
        {ENOTDIR, MSG_PATH_NOT_FOUND},
        {ELOOP, MSG_PATH_NOT_FOUND},
        {ENAMETOOLONG, MSG_PATH_NOT_FOUND},
        {EMFILE, MSG_TOO_MANY_FILES},
        {ENFILE, MSG_TOO_MANY_FILES},
        {EACCES, MSG_ACCESS_DENIED},
        {EPERM, MSG_ACCESS_DENIED},
        {EROFS, MSG_ACCESS_DENIED},
        {EISDIR, MSG_ACCESS_DENIED},
        {ETXTBSY, MSG_ACCESS_DENIED},
        {EBADF, MSG_BAD_HANDLE},
        {ENOMEM, MSG_NO_MEMORY},
        {EAGAIN, MSG_REGION_LOCKED},
        {EDEADLK, MSG_REGION_LOCKED},
        {ENOLCK, MSG_LOCK_FAILED},
        {ENOSPC, MSG_DISK_FULL},
        {EDQUOT, MSG_DISK_FULL},
        {EFBIG, MSG_DISK_FULL},
        {EIO, MSG_IO_ERROR},
        {EINVAL, MSG_IO_ERROR},
        {EXDEV, MSG_IO_ERROR},
        {EBUSY, MSG_IO_ERROR},  // a file in use elsewhere is no lock conflict
        {12345, MSG_IO_ERROR},
    };
    for (const Case &c : cases) EXPECT_EQ(ErrnoMessage(c.error), c.id) << c.error;
}

// pwrite doubles: how much each call takes before it fails.
int writeCalls = 0;
ssize_t WriteNothingNoSpace(int, const void *, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}
// Returns 0 and leaves errno alone, so the caller cannot take its message from errno and has to
// treat "no progress" as a case of its own.
ssize_t WriteZero(int, const void *, size_t, off_t) { return 0; }
// Really writes the first 200 bytes, so the file shows what a partly successful write leaves
// behind.
ssize_t Write200ThenNoSpace(int fd, const void *b, size_t n, off_t o) {
    if (writeCalls++ == 0) return ::pwrite(fd, b, std::min<size_t>(n, 200), o);
    errno = ENOSPC;
    return -1;
}
ssize_t Write200ThenZero(int fd, const void *b, size_t n, off_t o) {
    if (writeCalls++ == 0) return ::pwrite(fd, b, std::min<size_t>(n, 200), o);
    return 0;
}
// With 512 bytes this takes six calls, five of 100 and one of 12. Each must go on where the last
// one stopped, in the buffer as well as in the file.
ssize_t WriteInPiecesOf100(int fd, const void *b, size_t n, off_t o) {
    ++writeCalls;
    return ::pwrite(fd, b, std::min<size_t>(n, 100), o);
}
// EINTR means that the call was interrupted before it did anything. It is to be repeated, not
// reported.
ssize_t WriteInterruptedOnce(int fd, const void *b, size_t n, off_t o) {
    if (writeCalls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return ::pwrite(fd, b, n, o);
}
ssize_t WriteIoError(int, const void *, size_t, off_t) {
    errno = EIO;
    return -1;
}
ssize_t WriteQuota(int, const void *, size_t, off_t) {
    errno = EDQUOT;
    return -1;
}

TEST_F(FileIo, WriteFailuresAreMapped) {
    struct Case {
        const char *what;
        ssize_t (*pwrite)(int, const void *, size_t, off_t);
        uint16_t rc;
        // On failure this is the part written before it: bytes that reached the file are not taken
        // back.
        size_t fileSize;  // what reached the file
    };
    // What counts is whether anything was written. A full disk with 0 bytes done is MSG_DISK_FULL,
    // but the same ENOSPC after 200 bytes is MSG_IO_ERROR, and so is a call that stops making
    // progress.
    const Case cases[] = {
        {"full disk", WriteNothingNoSpace, MSG_DISK_FULL, 0},
        {"nothing written", WriteZero, MSG_DISK_FULL, 0},
        {"quota", WriteQuota, MSG_DISK_FULL, 0},
        {"stops after 200 bytes", Write200ThenNoSpace, MSG_IO_ERROR, 200},
        {"stalls after 200 bytes", Write200ThenZero, MSG_IO_ERROR, 200},
        {"device error", WriteIoError, MSG_IO_ERROR, 0},
        {"short writes that go on", WriteInPiecesOf100, 0, 512},
        {"interrupted", WriteInterruptedOnce, 0, 512},
    };
    std::string page = Pattern(512);
    for (const Case &c : cases) {
        uint16_t h = OpenWith("");
        {
            // The block ends the override before the file is closed and read back, so the check
            // sees the real file.
            FileCallsOverride calls;
            calls->pwrite = c.pwrite;
            // The doubles act differently on their first call, so the counter has to start at zero
            // for each case.
            writeCalls = 0;
            EXPECT_EQ(FileWriteAt(h, 0, page.data(), 512), c.rc) << c.what;
        }
        EXPECT_EQ(FileClose(h), 0);
        EXPECT_EQ(ReadHost("f.dat"), page.substr(0, c.fileSize)) << c.what;
    }
}

ssize_t ReadIoError(int, void *, size_t, off_t) {
    errno = EIO;
    return -1;
}
ssize_t ReadBadHandle(int, void *, size_t, off_t) {
    errno = EBADF;
    return -1;
}
int readCalls = 0;
// Gives at most 10 bytes per call, as a system read is allowed to do before the end of the file.
ssize_t ReadInPiecesOf10(int fd, void *b, size_t n, off_t o) {
    ++readCalls;
    return ::pread(fd, b, std::min<size_t>(n, 10), o);
}

TEST_F(FileIo, ReadFailuresAreMapped) {
    uint16_t h = OpenWith(Pattern(100));
    char buffer[64];
    uint16_t count = 99;
    {
        FileCallsOverride calls;
        calls->pread = ReadIoError;
        EXPECT_EQ(FileReadAt(h, 0, buffer, 64, &count), MSG_IO_ERROR);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(FileReadAt(h, 50, buffer, 64, &count), MSG_IO_ERROR);
        // A different error now comes through for the same position, which shows that the failed
        // reads before it left nothing in the window to answer from.
        calls->pread = ReadBadHandle;
        EXPECT_EQ(FileReadAt(h, 0, buffer, 64, &count), MSG_BAD_HANDLE);
        // A system read that brings less than asked is asked again.
        calls->pread = ReadInPiecesOf10;
        EXPECT_EQ(FileReadAt(h, 3, buffer, 64, &count), 0);
        // Bytes 3 to 66 lie inside the 100-byte file, so all 64 are due; in pieces of 10 that
        // takes at least seven system reads.
        EXPECT_EQ(count, 64);
    }
    EXPECT_EQ(std::string(buffer, 64), Pattern(100).substr(3, 64));
    EXPECT_EQ(FileClose(h), 0);
}

int openErrno = 0;
int OpenFailsWith(const char *, int, mode_t) {
    errno = openErrno;
    return -1;
}
// Closes the descriptor before reporting the failure, so the test leaks nothing.
int CloseFailsIo(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
int FstatFails(int, struct stat *) {
    errno = EIO;
    return -1;
}

TEST_F(FileIo, OpenFailuresGiveTheOpenOrCreateMessageAndTheReason) {
    MakeFile("x.txt");
    struct Case {
        int error;
        uint16_t reason;
    };
    const Case cases[] = {
        {EMFILE, MSG_TOO_MANY_FILES}, {ENFILE, MSG_TOO_MANY_FILES}, {EACCES, MSG_ACCESS_DENIED},
        {EROFS, MSG_ACCESS_DENIED},   {ENOSPC, MSG_DISK_FULL},      {EIO, MSG_IO_ERROR},
    };
    for (const Case &c : cases) {
        FileCallsOverride calls;
        calls->open = OpenFailsWith;
        openErrno = c.error;
        // Preset to something other than 0, so the check below shows that a failed open clears the
        // handle.
        uint16_t h = 7;
        EXPECT_EQ(Open("D:\\X.TXT", 0, &h), MSG_CANNOT_OPEN) << c.error;
        EXPECT_EQ(h, 0);
        EXPECT_EQ(LastSystemMessage(), c.reason) << c.error;
        // OF_CREATE chooses between the two messages; the reason is kept apart and is the same for
        // both. The temporary names below follow the same rule.
        EXPECT_EQ(Open("D:\\X.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE) << c.error;
        EXPECT_EQ(LastSystemMessage(), c.reason) << c.error;
        EXPECT_EQ(Open("", OF_TEMPNAME | OF_CREATE, &h), MSG_CANNOT_CREATE) << c.error;
        EXPECT_EQ(Open("", OF_TEMPNAME | OF_READWRITE, &h), MSG_CANNOT_OPEN) << c.error;
        EXPECT_EQ(LastSystemMessage(), c.reason) << c.error;
    }
    EXPECT_TRUE(ScratchEntries().empty());
}

TEST_F(FileIo, CloseAndSizeFailuresAreMapped) {
    uint16_t h = OpenWith("abc");
    {
        FileCallsOverride calls;
        calls->fstat = FstatFails;
        // Preset, so that a size left over from before cannot pass for a result.
        uint64_t size = 5;
        EXPECT_EQ(FileSize(h, &size), MSG_IO_ERROR);
        calls->close = CloseFailsIo;
        EXPECT_EQ(FileClose(h), MSG_IO_ERROR);
    }
    // The handle is free even though the close failed.
    EXPECT_EQ(FileClose(h), MSG_BAD_HANDLE);
}

// ---- deleting ---------------------------------------------------------------------------

int UnlinkRefused(const char *) {
    errno = EACCES;
    return -1;
}

TEST_F(FileIo, DeleteRemovesFilesAndToleratesMissingOnes) {
    MakeFile("data/gone.txt");
    MakeDir("data/sub");
    // The drive letter and the names are matched without regard to case when deleting as well.
    EXPECT_EQ(FileDelete("d:\\data\\gone.txt"), 0);
    EXPECT_FALSE(fs::exists(Host("data/gone.txt")));
    EXPECT_EQ(FileDelete("D:\\DATA\\GONE.TXT"), 0);  // missing: not an error
    // A missing directory counts as a missing file: the file is not there, which is what the
    // caller wanted.
    EXPECT_EQ(FileDelete("D:\\NODIR\\GONE.TXT"), 0);
    // Only files are deleted. The directory is refused even though it is empty.
    EXPECT_EQ(FileDelete("D:\\DATA\\SUB"), MSG_CANNOT_DELETE);
    EXPECT_TRUE(fs::exists(Host("data/sub")));
    MakeFile("data/kept.txt");
    {
        FileCallsOverride calls;
        calls->unlink = UnlinkRefused;
        EXPECT_EQ(FileDelete("D:\\DATA\\KEPT.TXT"), MSG_CANNOT_DELETE);
        EXPECT_EQ(LastSystemMessage(), MSG_ACCESS_DENIED);
    }
    EXPECT_TRUE(fs::exists(Host("data/kept.txt")));
}

// ---- scratch files ------------------------------------------------------------------------

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The scratch files the process holds open after they left their directory:
// host path (as it was) -> the /proc path of the descriptor, which still
// reaches the file.
std::map<std::string, std::string> OpenUnlinkedFiles(const std::string &dir) {
    std::map<std::string, std::string> files;
    // Linux lists each open descriptor here as a link to its file, and adds " (deleted)" to the
    // target once the file has no name any more.
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(e.path(), error).string();
        const size_t deleted = target.find(" (deleted)");
        // rfind with position 0 tests for a prefix, here the directory and its slash. The suffix
        // is then cut off for the key, while the value still opens the nameless file.
        if (!error && target.rfind(dir + "/", 0) == 0 && deleted != std::string::npos)
            files[target.substr(0, deleted)] = e.path().string();
    }
    return files;
}

TEST_F(FileIo, ScratchFilesAreUniquePrivateAndLeaveTheirDirectoryAtOnce) {
    // Eight characters: "vx" and six lower-case letters or digits.
    auto isScratchName = [](const std::string &n) {
        return n.size() == 8 && n.compare(0, 2, "vx") == 0 &&
               std::all_of(n.begin() + 2, n.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
               });
    };
    std::set<std::string> dosNames;
    std::vector<uint16_t> handles;
    // Both kinds of open go through the same naming; the flags change the message on failure, not
    // the file.
    for (OpenFlags flags : {OF_TEMPNAME | OF_CREATE, OF_TEMPNAME | OF_READWRITE}) {
        for (int i = 0; i < 20; ++i) {
            // The name is output here. What stands in it before the call must not influence the
            // result.
            char name[kMaxPathName] = "ignored";
            uint16_t h = 0;
            ASSERT_EQ(FileOpen(name, flags, &h), 0);
            handles.push_back(h);
            // insert reports false for a name already in the set, so a repetition among the 40
            // fails at once.
            EXPECT_TRUE(dosNames.insert(name).second) << name;
            // Named through the temporary drive: no alias of a directory above.
            EXPECT_EQ(std::string(name).substr(0, 5), "Z:\\VX") << name;
            // "Z:\" is 3 characters and the name 8.
            EXPECT_EQ(std::string(name).size(), 11u) << name;
            // No longer in the directory: nothing can be left behind by name.
            std::string host;
            // The name handed out is for messages and for telling files apart. It cannot be used
            // to open the file again; the handle is the sole way to it.
            EXPECT_EQ(HostPathOf(name, &host), MSG_FILE_NOT_FOUND) << name;
            EXPECT_TRUE(ScratchEntries().empty());
            uint64_t size = 1;
            EXPECT_EQ(FileSize(h, &size), 0);
            EXPECT_EQ(size, 0u);
            // Writable and readable through the handle.
            EXPECT_EQ(FileWriteAt(h, 0, "row", 3), 0);
            char back[3];
            uint16_t count;
            EXPECT_EQ(FileReadAt(h, 0, back, 3, &count), 0);
            EXPECT_EQ(std::string(back, count), "row");
        }
    }
    // Each lives by its descriptor: made in the scratch directory, private,
    // under a name of "vx" and lower-case letters and digits when the file
    // system cannot make files without a name.
    const auto open = OpenUnlinkedFiles(Host("tmp"));
    // 40 handles are still open, so 40 nameless files must show, each under a path of its own.
    EXPECT_EQ(open.size(), dosNames.size());
    for (const auto &name : dosNames)
        EXPECT_TRUE(isScratchName(Lower(name.substr(3)))) << name;
    for (const auto &[host, proc] : open) {
        // Compared with the full permission mask, so a bit for group or others would fail as well
        // as a missing owner bit.
        EXPECT_EQ(fs::status(proc).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::file_size(proc), 3u);
    }
    for (uint16_t h : handles) EXPECT_EQ(FileClose(h), 0);
    // Closing the descriptor frees the file; no later cleanup is needed.
    EXPECT_TRUE(OpenUnlinkedFiles(Host("tmp")).empty());
    EXPECT_TRUE(ScratchEntries().empty());
}

// A file system without unnamed files: the scratch file is made by name
// and unlinked at once.
int OpenWithoutUnnamedFiles(const char *path, int flags, mode_t mode) {
    // O_TMPFILE consists of several bits and contains those of O_DIRECTORY, so the whole mask is
    // compared. A plain test for non-zero would also catch the opening of a directory.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        // This is the error Linux gives when a file system does not support unnamed files, and the
        // sign to fall back to a named one.
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(path, flags, mode);
}

// A scratch file that cannot be made (a read-only or full scratch
// directory) fails with the open flags' message; the name it reports is
// the scratch directory followed by "vx", never empty, and nothing is left.
int g_scratchError = 0;
int FailingScratchOpen(const char *path, int flags, mode_t mode) {
    // Fails just the two ways of making a scratch file, unnamed or exclusive by name. Other opens
    // pass through.
    if ((flags & O_EXCL) || (flags & O_TMPFILE) == O_TMPFILE) {
        errno = g_scratchError;
        return -1;
    }
    return ::open(path, flags, mode);
}
int FailingUnlink(const char *) {
    errno = EPERM;
    return -1;
}

TEST_F(FileIo, ScratchFilesThatCannotBeMadeNameTheScratchDirectory) {
    struct Case {
        int error;
        OpenFlags flags;
        uint16_t id;
        uint16_t reason;
    };
    const Case cases[] = {
        {EROFS, OF_TEMPNAME | OF_CREATE, MSG_CANNOT_CREATE, MSG_ACCESS_DENIED},
        {ENOSPC, OF_TEMPNAME | OF_READWRITE, MSG_CANNOT_OPEN, MSG_DISK_FULL},
        {EACCES, OF_TEMPNAME | OF_READWRITE, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},
    };
    for (const Case &k : cases) {
        FileCallsOverride calls;
        calls->open = FailingScratchOpen;
        g_scratchError = k.error;
        char name[kMaxPathName] = "";
        uint16_t h = 1;
        EXPECT_EQ(FileOpen(name, k.flags, &h), k.id) << k.error;
        EXPECT_EQ(h, 0);
        // A host path and not a drive name: no file was made, so the message tells where one was
        // attempted.
        EXPECT_EQ(std::string(name), Host("tmp") + "/vx") << k.error;
        EXPECT_EQ(LastSystemMessage(), k.reason) << k.error;
    }
    // Made by name (no unnamed files here) but not unlinked: refused and
    // closed, nothing left behind.
    FileCallsOverride calls;
    calls->open = OpenWithoutUnnamedFiles;
    calls->unlink = FailingUnlink;
    char name[kMaxPathName] = "";
    uint16_t h = 1;
    EXPECT_EQ(FileOpen(name, OF_TEMPNAME | OF_CREATE, &h), MSG_CANNOT_CREATE);
    EXPECT_EQ(std::string(name), Host("tmp") + "/vx");
    EXPECT_EQ(LastSystemMessage(), MSG_ACCESS_DENIED);
    // The file had been opened before the unlink failed, so its descriptor and its table entry
    // have to be given back on this path.
    EXPECT_EQ(OpenFileCount(), 0);
    EXPECT_TRUE(OpenUnlinkedFiles(Host("tmp")).empty());
}

TEST_F(FileIo, ScratchFilesByNameWhereUnnamedFilesCannotBeMade) {
    FileCallsOverride calls;
    calls->open = OpenWithoutUnnamedFiles;
    char name[kMaxPathName];
    uint16_t h;
    ASSERT_EQ(FileOpen(name, OF_TEMPNAME | OF_READWRITE, &h), 0);
    EXPECT_EQ(std::string(name).substr(0, 5), "Z:\\VX") << name;
    EXPECT_TRUE(ScratchEntries().empty());
    const auto open = OpenUnlinkedFiles(Host("tmp"));
    ASSERT_EQ(open.size(), 1u);
    // When the file was really made by name, the DOS name is that same name in upper case, so the
    // two can be matched.
    EXPECT_EQ("Z:\\" + Upper(fs::path(open.begin()->first).filename().string()),
              std::string(name));
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_TRUE(OpenUnlinkedFiles(Host("tmp")).empty());
}

int existsCalls = 0;
int OpenExistsTwice(const char *path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // Two named attempts meet an existing file. The unnamed attempt returned above and is not
    // counted.
    if (existsCalls++ < 2) {
        errno = EEXIST;
        return -1;
    }
    return ::open(path, flags, mode);
}

TEST_F(FileIo, ScratchNameTakenByAnotherFileIsPassedOver) {
    FileCallsOverride calls;
    calls->open = OpenExistsTwice;
    existsCalls = 0;
    char name[kMaxPathName];
    uint16_t h;
    ASSERT_EQ(FileOpen(name, OF_TEMPNAME | OF_CREATE, &h), 0);
    // Two names taken and one that worked. EEXIST leads to another name, not to an error.
    EXPECT_EQ(existsCalls, 3);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileIo, ScratchDirectoryFallsBackToTmp) {
    // The fixture points TMPDIR at the tree's own tmp, which is used as long as it exists.
    EXPECT_EQ(TempDirectory(), Host("tmp"));
    ::setenv("TMPDIR", Host("missing").c_str(), 1);
    // A directory that does not exist, an empty value, a relative path and an unset variable all
    // fall back in the same way, so the result is an absolute path in each case.
    EXPECT_EQ(TempDirectory(), "/tmp");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempDirectory(), "/tmp");
    ::setenv("TMPDIR", "relative/dir", 1);
    EXPECT_EQ(TempDirectory(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(TempDirectory(), "/tmp");
}

TEST_F(FileIo, ScratchDirectoryOutsideEveryDriveGetsALetterOfItsOwn) {
    MakeDir("c");
    // Neither drive covers the scratch directory, and Z is already taken by another one, so the
    // next free letter going down from Z is Y.
    WriteDrives({"C=" + Host("c"), "Z=" + Host("c")});
    char name[kMaxPathName];
    uint16_t h;
    ASSERT_EQ(FileOpen(name, OF_TEMPNAME | OF_READWRITE, &h), 0);
    EXPECT_EQ(std::string(name).substr(0, 3), "Y:\\") << name;
    EXPECT_EQ(std::string(name).size(), 3u + 8u);
    // The letter affects the name alone; the file itself is still made in the host's scratch
    // directory.
    EXPECT_EQ(OpenUnlinkedFiles(Host("tmp")).size(), 1u);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_TRUE(ScratchEntries().empty());
}

}  // namespace
}  // namespace vx::testing
