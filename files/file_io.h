// File I/O over 16-bit handles, and the mapping of system errors to messages.
//
// The driver reads and writes files only through the four operations below.
// They never raise: each returns 0 or a message id (resources/strings.h) and
// the caller raises it, with the file name as argument text when a file is
// opened or created, without one for reads and writes of scratch files.
//
// Handles are small numbers from a driver-wide table over the host's file
// descriptors (files/file_name.h FileOpen hands them out); 0 stands for "no
// file". Every handle has its own file position, used by the calls that pass
// kCurrentPosition; any other negative position gives MSG_IO_ERROR. Files are
// addressed from 0 to kMaxFilePosition (4 TiB); FileSize tells the true size
// so that a table opener can refuse files it cannot address.
//
// Reads may be served from a per-handle read-ahead window (sequential reads
// fetch kReadAheadSize bytes at once); the caller still sees exactly the
// bytes a plain read would give. A write through a handle drops its window.
#pragma once

#include <cstdint>

namespace vx {

// Position argument meaning "where the previous read or write ended".
inline constexpr int64_t kCurrentPosition = -1;
// The highest addressable file offset: 4 TiB less one byte, as far as
// 32-bit numbers of 1 KB table blocks reach.
inline constexpr uint64_t kMaxFilePosition = (uint64_t{1} << 42) - 1;
// The highest offset of 32-bit signed positions: tables below it keep the
// narrow layout of their stored positions.
inline constexpr uint64_t kMaxNarrowPosition = 0x7FFFFFFF;
// Bytes fetched at once by a sequential read.
inline constexpr uint32_t kReadAheadSize = 32768;
// The most handles the driver-wide table can give out (16-bit handles from 1).
// The table grows as files are opened; in practice the process's limit on
// open descriptors (EMFILE: MSG_TOO_MANY_FILES) comes first.
inline constexpr uint16_t kMaxFileHandles = 0xFFFF;

// Reads up to `length` bytes at `position` (or kCurrentPosition) into
// buffer and stores the number read in *count. A short read, 0 bytes at or
// beyond the end of the file included, is success. Errors: the mapped id
// (MSG_BAD_HANDLE for a handle that is not open, MSG_IO_ERROR, ...); *count
// is then 0.
uint16_t FileReadAt(uint16_t handle, int64_t position, void *buffer, uint16_t length,
                    uint16_t *count);

// Writes `length` bytes at `position` (or kCurrentPosition). A system error
// before anything was written gives its mapped id (ENOSPC: MSG_DISK_FULL);
// a write that stops with nothing written gives MSG_DISK_FULL, one that
// stops part-way MSG_IO_ERROR (a system write that takes only part of the
// bytes is simply continued). A write that would end beyond
// kMaxFilePosition writes nothing and gives MSG_DISK_FULL; a write of 0
// bytes changes nothing.
uint16_t FileWriteAt(uint16_t handle, int64_t position, const void *buffer, uint16_t length);

// Closes a handle; 0 returns 0 without a system call. A handle that is not
// open gives MSG_BAD_HANDLE. The handle is free again in every case.
uint16_t FileClose(uint16_t handle);

// Deletes a file by its DOS name (files/file_name.h; at most 79 characters,
// upper-cased and resolved through the drive map in a copy). A name that
// does not exist, or whose directory does not exist, is not an error; every
// other failure (a directory, a refused unlink) gives MSG_CANNOT_DELETE.
uint16_t FileDelete(const char *name);

// The size of the open file in bytes (64 bits, so that files beyond
// kMaxFilePosition can be recognised and refused). 0 or a mapped id.
uint16_t FileSize(uint16_t handle, uint64_t *size);

// What tells that a file changed under its readers: its size and the time
// of its last modification (nanoseconds).
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the open file. 0 or a mapped id.
uint16_t FileStampOf(uint16_t handle, FileStamp *stamp);

// Drops the read-ahead windows of every handle open on the same file as
// `handle` (the file changed outside the driver). Nothing for a handle that
// is not open.
void FileDropWindows(uint16_t handle);

// Maps a host errno value to a message id by meaning:
//   0                                   -> 0
//   ENOENT                              -> MSG_FILE_NOT_FOUND
//   ENOTDIR, ELOOP, ENAMETOOLONG        -> MSG_PATH_NOT_FOUND
//   EMFILE, ENFILE                      -> MSG_TOO_MANY_FILES
//   EACCES, EPERM, EROFS, EISDIR,
//   ETXTBSY                             -> MSG_ACCESS_DENIED
//   EBADF                               -> MSG_BAD_HANDLE
//   ENOMEM                              -> MSG_NO_MEMORY
//   EAGAIN/EWOULDBLOCK, EDEADLK         -> MSG_REGION_LOCKED  (lock conflicts)
//   ENOLCK                              -> MSG_LOCK_FAILED    (no lock room left)
//   ENOSPC, EDQUOT, EFBIG               -> MSG_DISK_FULL
//   EIO and every other value           -> MSG_IO_ERROR
// MSG_LOCKING_ACTIVE has no counterpart on this system and is never given.
uint16_t ErrnoMessage(int error);

// The mapped id of the last system call of this layer that failed (0 after
// a success). FileOpen reports every open failure as MSG_CANNOT_OPEN or
// MSG_CANNOT_CREATE with the name; this tells the reason (MSG_FILE_NOT_FOUND,
// MSG_TOO_MANY_FILES, MSG_ACCESS_DENIED for a directory, ...) to callers
// and tests that want it.
uint16_t LastSystemMessage();

// Number of handles open now (for tests that check nothing is left open).
uint16_t OpenFileCount();

}  // namespace vx
