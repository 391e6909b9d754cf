// Positioned reads of an open file for one worker thread.
#include "files/file_channel.h"

#include <cerrno>
#include <new>

#include "files/file_internal.h"
#include "files/file_io.h"
#include "resources/strings.h"

namespace vx {

uint16_t FileChannel::Open(uint16_t handle) {
    const int fd = files_internal::DescriptorOf(handle);
    if (fd < 0) return MSG_BAD_HANDLE;
    if (!ahead_.window) ahead_.window.reset(new (std::nothrow) uint8_t[kReadAheadSize]);
    if (!ahead_.window) return MSG_NO_MEMORY;
    fd_ = fd;
    ahead_.windowLength = 0;
    ahead_.lastReadEnd = 0;
    return 0;
}

uint16_t FileChannel::ReadAt(uint64_t position, void *buffer, uint16_t length, uint16_t *count) {
    *count = 0;
    if (fd_ < 0) return MSG_BAD_HANDLE;
    uint64_t got = 0;
    if (int error = files_internal::ReadThrough(ahead_, fd_, position, buffer, length, &got)) return ErrnoMessage(error);
    *count = static_cast<uint16_t>(got);
    return 0;
}

}  // namespace vx
