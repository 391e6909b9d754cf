// File I/O over the driver-wide handle table.
//
// A handle is an index (from 1) into a table of open host descriptors. Each
// entry keeps its own position, so every transfer is a pread or
// pwrite at an explicit offset and the descriptor's own offset is never
// used. Sequential reads are served from a read-ahead window of
// kReadAheadSize bytes; reads elsewhere go straight to the file, so the
// random page reads of scratch files cost no more than before. A write drops
// the windows of every handle open on the same file.
#include "files/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "files/file_calls.h"
#include "files/file_internal.h"
#include "resources/strings.h"

namespace vx {

namespace {

// The first offset that cannot be addressed.
constexpr uint64_t kAddressLimit = uint64_t{kMaxFilePosition} + 1;
// `lastReadEnd` after a write: no read continues from there.
constexpr uint64_t kNoReadEnd = ~uint64_t{0};

struct OpenFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t position = 0;   // where the last transfer ended
    ReadAhead ahead;
};

// Grows on demand up to kMaxFileHandles entries; a handle is an index + 1.
std::vector<OpenFile> &Table() {
    static std::vector<OpenFile> table;
    return table;
}

// Entries below this index are all in use (where RegisterDescriptor starts looking).
size_t firstFree = 0;

uint16_t lastSystemMessage = 0;

OpenFile *Lookup(uint16_t handle) {
    if (handle == 0 || handle > Table().size()) return nullptr;
    OpenFile &f = Table()[handle - 1];
    return f.fd < 0 ? nullptr : &f;
}

uint16_t Fail(uint16_t id) {
    lastSystemMessage = id;
    return id;
}

uint16_t FailErrno(int error) { return Fail(ErrnoMessage(error)); }

// Reads until `count` bytes arrived or the file ended; -1 with errno set.
ssize_t ReadFully(int fd, uint8_t *buffer, size_t count, uint64_t offset) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = TheFileCalls().pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// One past the highest entry of the table ever used.
size_t tableUsed = 0;

void DropWindows(const OpenFile &written) {
    std::vector<OpenFile> &table = Table();
    for (size_t i = 0; i < tableUsed; ++i) {
        OpenFile &f = table[i];
        if (f.fd >= 0 && f.device == written.device && f.inode == written.inode) f.ahead.windowLength = 0;
    }
}

// The offset a transfer starts at, or false for a position that is neither
// kCurrentPosition nor an offset.
bool StartOf(const OpenFile &f, int64_t position, uint64_t *start) {
    if (position == kCurrentPosition) {
        *start = f.position;
        return true;
    }
    if (position < 0) return false;
    *start = static_cast<uint64_t>(position);
    return true;
}

}  // namespace

namespace files_internal {

uint16_t RegisterDescriptor(int fd) {
    std::vector<OpenFile> &table = Table();
    size_t i = firstFree;
    while (i < table.size() && table[i].fd >= 0) ++i;
    if (i == table.size()) {
        if (table.size() >= kMaxFileHandles) return 0;
        try {
            table.emplace_back();
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    {
        OpenFile &f = table[i];
        f = OpenFile{};
        f.fd = fd;
        struct stat st;
        if (TheFileCalls().fstat(fd, &st) == 0) {
            f.device = st.st_dev;
            f.inode = st.st_ino;
        }
        tableUsed = std::max(tableUsed, i + 1);
        firstFree = i + 1;
        return static_cast<uint16_t>(i + 1);
    }
}

void SetLastSystemMessage(uint16_t id) { lastSystemMessage = id; }

int DescriptorOf(uint16_t handle) {
    const OpenFile *f = Lookup(handle);
    return f ? f->fd : -1;
}

ssize_t ReadAll(int fd, uint8_t *buffer, size_t count, uint64_t offset) {
    return ReadFully(fd, buffer, count, offset);
}

int ReadThrough(ReadAhead &ahead, int fd, uint64_t start, void *buffer, uint16_t length, uint64_t *got) {
    *got = 0;
    uint64_t want = length;
    if (start + want > kAddressLimit) want = start < kAddressLimit ? kAddressLimit - start : 0;
    auto *out = static_cast<uint8_t *>(buffer);
    bool ended = false;
    while (*got < want && !ended) {
        const uint64_t at = start + *got;
        const uint64_t windowEnd = ahead.windowStart + ahead.windowLength;
        if (ahead.windowLength != 0 && at >= ahead.windowStart && at < windowEnd) {
            const uint64_t take = std::min(want - *got, windowEnd - at);
            std::memcpy(out + *got, ahead.window.get() + (at - ahead.windowStart), take);
            *got += take;
            continue;
        }
        const uint64_t rest = want - *got;
        if (at == ahead.lastReadEnd && rest < kReadAheadSize) {
            // Sequential: fetch a whole window and serve from it.
            if (!ahead.window) ahead.window.reset(new (std::nothrow) uint8_t[kReadAheadSize]);
            if (ahead.window) {
                const uint64_t fetch = std::min<uint64_t>(kReadAheadSize, kAddressLimit - at);
                const ssize_t n = ReadFully(fd, ahead.window.get(), fetch, at);
                if (n < 0) {
                    ahead.windowLength = 0;
                    return errno;
                }
                ahead.windowStart = at;
                ahead.windowLength = static_cast<uint32_t>(n);
                if (static_cast<uint64_t>(n) < fetch) ended = true;
                const uint64_t take = std::min<uint64_t>(rest, static_cast<uint64_t>(n));
                std::memcpy(out + *got, ahead.window.get(), take);
                *got += take;
                continue;
            }
        }
        const ssize_t n = ReadFully(fd, out + *got, rest, at);
        if (n < 0) return errno;
        *got += static_cast<uint64_t>(n);
        ended = true;
    }
    ahead.lastReadEnd = start + *got;
    return 0;
}

}  // namespace files_internal

uint16_t ErrnoMessage(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return MSG_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return MSG_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return MSG_TOO_MANY_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return MSG_ACCESS_DENIED;
    case EBADF: return MSG_BAD_HANDLE;
    case ENOMEM: return MSG_NO_MEMORY;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK: return MSG_REGION_LOCKED;
    case ENOLCK: return MSG_LOCK_FAILED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return MSG_DISK_FULL;
    default: return MSG_IO_ERROR;
    }
}

uint16_t LastSystemMessage() { return lastSystemMessage; }

uint16_t OpenFileCount() {
    uint16_t n = 0;
    for (const OpenFile &f : Table()) n += f.fd >= 0;
    return n;
}

uint16_t FileReadAt(uint16_t handle, int64_t position, void *buffer, uint16_t length,
                    uint16_t *count) {
    *count = 0;
    OpenFile *f = Lookup(handle);
    if (!f) return Fail(MSG_BAD_HANDLE);
    uint64_t start;
    if (!StartOf(*f, position, &start)) return FailErrno(EINVAL);

    uint64_t got = 0;
    if (int error = files_internal::ReadThrough(f->ahead, f->fd, start, buffer, length, &got)) return FailErrno(error);
    f->position = start + got;
    *count = static_cast<uint16_t>(got);
    lastSystemMessage = 0;
    return 0;
}

uint16_t FileWriteAt(uint16_t handle, int64_t position, const void *buffer, uint16_t length) {
    OpenFile *f = Lookup(handle);
    if (!f) return Fail(MSG_BAD_HANDLE);
    uint64_t start;
    if (!StartOf(*f, position, &start)) return FailErrno(EINVAL);
    if (start + length > kAddressLimit) return Fail(MSG_DISK_FULL);

    DropWindows(*f);
    f->ahead.lastReadEnd = kNoReadEnd;
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = TheFileCalls().pwrite(f->fd, in + done, length - done,
                                          static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            f->position = start + done;
            if (done == 0) return FailErrno(error);
            return Fail(MSG_IO_ERROR);
        }
        done += static_cast<size_t>(n);
    }
    f->position = start + done;
    lastSystemMessage = 0;
    return 0;
}

uint16_t FileClose(uint16_t handle) {
    if (handle == 0) return 0;
    OpenFile *f = Lookup(handle);
    if (!f) return Fail(MSG_BAD_HANDLE);
    int fd = f->fd;
    *f = OpenFile{};
    firstFree = std::min<size_t>(firstFree, handle - 1u);
    if (TheFileCalls().close(fd) != 0 && errno != EINTR) return FailErrno(errno);
    lastSystemMessage = 0;
    return 0;
}

uint16_t FileSize(uint16_t handle, uint64_t *size) {
    *size = 0;
    OpenFile *f = Lookup(handle);
    if (!f) return Fail(MSG_BAD_HANDLE);
    struct stat st;
    if (TheFileCalls().fstat(f->fd, &st) != 0) return FailErrno(errno);
    *size = static_cast<uint64_t>(st.st_size);
    lastSystemMessage = 0;
    return 0;
}

uint16_t FileStampOf(uint16_t handle, FileStamp *stamp) {
    *stamp = FileStamp{};
    OpenFile *f = Lookup(handle);
    if (!f) return Fail(MSG_BAD_HANDLE);
    struct stat st;
    if (TheFileCalls().fstat(f->fd, &st) != 0) return FailErrno(errno);
    stamp->size = static_cast<uint64_t>(st.st_size);
    stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    lastSystemMessage = 0;
    return 0;
}

void FileDropWindows(uint16_t handle) {
    if (OpenFile *f = Lookup(handle)) DropWindows(*f);
}

}  // namespace vx
