// Handle-based global memory, and the global buffers built on it.
//
// Global blocks are what crosses the interface: the host block handed to
// DBCONNECT and every text handed to the host. A block is allocated
// zero-filled and named by a handle (1..65535, so that it fits the two bytes
// a global buffer keeps in front of its data); Lock gives its address.
// Blocks do not move, so locking is a look-up. The service is safe to call
// from any thread.
//
// A global buffer (GlobalBufferAlloc) is a block of size + 2 bytes whose
// first two bytes hold its own handle; the caller gets the address behind
// them. Texts handed to the host are such buffers; the host gives them back
// with VxFreeText.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

uint32_t GlobalAlloc(uint32_t size);  // zero-filled; 0 on failure
void *GlobalLock(uint32_t handle);    // null for an unknown handle
void GlobalUnlock(uint32_t handle);
// Resizes keeping the contents (new bytes zero); false on failure, block kept.
bool GlobalReAlloc(uint32_t handle, uint32_t size);
void GlobalFree(uint32_t handle);
// Size of a block in bytes; 0 for an unknown handle.
uint32_t GlobalSize(uint32_t handle);
// Number of blocks alive (for tests that look for leaks).
size_t GlobalBlockCount();

// Test hook: the next `n` allocations succeed, then every one fails until
// reset with -1.
void GlobalFailAfter(long n);

// A global buffer of `size` usable bytes; raises 30043 on failure.
char *GlobalBufferAlloc(uint32_t size);
// Resizes a global buffer keeping its contents; on failure the old buffer
// stays valid and 30043 is raised.
char *GlobalBufferResize(char *buffer, uint32_t size);
// Frees a global buffer (null is ignored).
void GlobalBufferFree(char *buffer);

// A growable text in a global buffer. Before k more bytes are written, when
// fewer than k bytes are free, the buffer grows by k rounded down to a
// multiple of 512, plus 512. Release() hands the buffer over (for the host).
class GlobalText {
public:
    explicit GlobalText(uint32_t initial = 512);
    ~GlobalText();
    GlobalText(const GlobalText &) = delete;
    GlobalText &operator=(const GlobalText &) = delete;

    void Append(const char *text);
    void Append(const char *bytes, size_t n);
    void Append(char c) { Append(&c, 1); }
    const char *text() const { return data_; }
    size_t length() const { return length_; }
    char *Release();

private:
    void Reserve(size_t k);
    char *data_;
    uint32_t capacity_;  // usable bytes, the terminating zero included
    size_t length_ = 0;
};

}  // namespace vx
