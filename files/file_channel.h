// Reading an open file on a thread of its own.
//
// The handle table of files/file_io.h belongs to the thread that holds the
// driver-wide lock: its entries keep positions and read-ahead windows, and
// its calls record the last system message. A worker thread that reads a
// table file goes through a FileChannel instead: it is bound to the
// handle's descriptor on the calling thread and then reads with positioned
// reads alone, through a read-ahead window of its own, touching nothing
// that any other thread uses. A channel must not outlive its handle, and
// each channel serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace vx {

// A read-ahead window over one descriptor: reads that go on where the last
// one ended are served from a whole window fetched at once.
struct ReadAhead {
    std::unique_ptr<uint8_t[]> window;  // allocated when first needed
    uint64_t windowStart = 0;
    uint32_t windowLength = 0;  // 0: no window
    uint64_t lastReadEnd = 0;
};

class FileChannel {
public:
    FileChannel() = default;
    FileChannel(const FileChannel &) = delete;
    FileChannel &operator=(const FileChannel &) = delete;

    // Binds the channel to the open `handle` (on the thread that owns the
    // handle table): 0, MSG_BAD_HANDLE, or MSG_NO_MEMORY for the window.
    uint16_t Open(uint16_t handle);

    // As FileReadAt at an explicit `position`: up to `length` bytes into
    // `buffer`, the number read in *count; a short read is success, an
    // error gives its mapped id and *count 0. Reads that go on where the
    // last one ended are served from the channel's window.
    uint16_t ReadAt(uint64_t position, void *buffer, uint16_t length, uint16_t *count);

private:
    int fd_ = -1;
    ReadAhead ahead_;
};

}  // namespace vx
