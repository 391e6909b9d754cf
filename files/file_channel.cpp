// Positioned reads of an open file for one worker thread.
#include "files/file_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/file_internal.h"
#include "files/file_io.h"
#include "resources/strings.h"

namespace vx {

namespace {

// The first offset that cannot be addressed.
constexpr uint64_t kAddressLimit = uint64_t{kMaxFilePosition} + 1;

}  // namespace

uint16_t FileChannel::Open(uint16_t handle) {
    const int fd = files_internal::DescriptorOf(handle);
    if (fd < 0) return MSG_BAD_HANDLE;
    if (!window_) window_.reset(new (std::nothrow) uint8_t[kReadAheadSize]);
    if (!window_) return MSG_NO_MEMORY;
    fd_ = fd;
    windowLength_ = 0;
    lastReadEnd_ = 0;
    return 0;
}

uint16_t FileChannel::ReadAt(uint64_t position, void *buffer, uint16_t length, uint16_t *count) {
    *count = 0;
    if (fd_ < 0) return MSG_BAD_HANDLE;
    uint64_t want = length;
    if (position + want > kAddressLimit) want = position < kAddressLimit ? kAddressLimit - position : 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint64_t got = 0;
    bool ended = false;
    while (got < want && !ended) {
        const uint64_t at = position + got;
        const uint64_t windowEnd = windowStart_ + windowLength_;
        if (windowLength_ != 0 && at >= windowStart_ && at < windowEnd) {
            const uint64_t take = std::min(want - got, windowEnd - at);
            std::memcpy(out + got, window_.get() + (at - windowStart_), take);
            got += take;
            continue;
        }
        const uint64_t rest = want - got;
        if (at == lastReadEnd_ && rest < kReadAheadSize) {
            // Sequential: fetch a whole window and serve from it.
            const uint64_t fetch = std::min<uint64_t>(kReadAheadSize, kAddressLimit - at);
            const ssize_t n = files_internal::ReadAll(fd_, window_.get(), fetch, at);
            if (n < 0) {
                windowLength_ = 0;
                return ErrnoMessage(errno);
            }
            windowStart_ = at;
            windowLength_ = static_cast<uint32_t>(n);
            if (static_cast<uint64_t>(n) < fetch) ended = true;
            const uint64_t take = std::min<uint64_t>(rest, static_cast<uint64_t>(n));
            std::memcpy(out + got, window_.get(), take);
            got += take;
            continue;
        }
        const ssize_t n = files_internal::ReadAll(fd_, out + got, rest, at);
        if (n < 0) return ErrnoMessage(errno);
        got += static_cast<uint64_t>(n);
        ended = true;
    }
    lastReadEnd_ = position + got;
    *count = static_cast<uint16_t>(got);
    return 0;
}

}  // namespace vx
