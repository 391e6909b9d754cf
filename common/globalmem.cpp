// Handle-based global memory and global buffers.
#include "common/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/trap.h"
#include "resources/strings.h"

namespace vx {
namespace {

// Keeps zero-filled memory blocks in one table and hands out their indexes as handles. One mutex
// guards the table, and the public Global functions take it before they touch a block. Global
// buffers are built on top: each stores its own handle in the two bytes before the pointer given
// out, which is why handles stop at 65535. GlobalText adds a length and a capacity to such a
// buffer and grows it on demand.
constexpr uint32_t kMaxHandles = 65535;

// A null data pointer marks a free slot, so a live block must have a real pointer even when its
// size is 0.
struct Block {
    void *data = nullptr;
    uint32_t size = 0;
    int locks = 0;
};

struct Heap {
    std::mutex mutex;
    std::vector<Block> blocks{1};  // slot 0 is never a handle
    std::vector<uint32_t> freeSlots;
    size_t alive = 0;
    long failAfter = -1;
};

Heap &TheHeap() {
    static Heap heap;
    return heap;
}

// With failAfter at 2, two requests pass and all later ones fail until the value is set again; a
// negative value means no limit. The caller must hold the mutex.
bool MayAllocate(Heap &h) {
    if (h.failAfter < 0) return true;
    if (h.failAfter == 0) return false;
    --h.failAfter;
    return true;
}

// The pointer returned is good only while the mutex is held, because adding a slot can move the
// whole vector.
Block *Find(Heap &h, uint32_t handle) {
    if (handle == 0 || handle >= h.blocks.size() || !h.blocks[handle].data) return nullptr;
    return &h.blocks[handle];
}

}  // namespace

uint32_t GlobalAlloc(uint32_t size) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    if (!MayAllocate(h)) return 0;
    uint32_t handle;
    if (!h.freeSlots.empty()) {
        handle = h.freeSlots.back();
    } else if (h.blocks.size() <= kMaxHandles) {
        handle = static_cast<uint32_t>(h.blocks.size());
    } else {
        return 0;
    }
    void *data = std::calloc(1, size ? size : 1);
    if (!data) return 0;
    // The slot is taken only after calloc has succeeded, so a failed request leaves the table and
    // the free list as they were.
    if (handle == h.blocks.size()) h.blocks.emplace_back();
    else h.freeSlots.pop_back();
    h.blocks[handle] = Block{data, size, 0};
    ++h.alive;
    return handle;
}

void *GlobalLock(uint32_t handle) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    Block *b = Find(h, handle);
    if (!b) return nullptr;
    ++b->locks;
    return b->data;
}

void GlobalUnlock(uint32_t handle) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    if (Block *b = Find(h, handle); b && b->locks > 0) --b->locks;
}

bool GlobalReAlloc(uint32_t handle, uint32_t size) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    Block *b = Find(h, handle);
    if (!b || !MayAllocate(h)) return false;
    // The block may move, so pointers from an earlier GlobalLock are no longer valid after
    // success. On failure the old block and its size stay in force.
    void *data = std::realloc(b->data, size ? size : 1);
    if (!data) return false;
    // realloc does not clear what it adds: growing from 10 to 16 bytes zeroes bytes 10 to 15.
    if (size > b->size) std::memset(static_cast<char *>(data) + b->size, 0, size - b->size);
    b->data = data;
    b->size = size;
    return true;
}

void GlobalFree(uint32_t handle) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    Block *b = Find(h, handle);
    if (!b) return;
    std::free(b->data);
    *b = Block{};
    // The handle goes back for reuse, and the next GlobalAlloc takes the one freed last.
    h.freeSlots.push_back(handle);
    --h.alive;
}

uint32_t GlobalSize(uint32_t handle) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    Block *b = Find(h, handle);
    return b ? b->size : 0;
}

size_t GlobalBlockCount() {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    return h.alive;
}

void GlobalFailAfter(long n) {
    Heap &h = TheHeap();
    std::lock_guard lock(h.mutex);
    h.failAfter = n;
}

// ---- global buffers -------------------------------------------------------

static uint16_t HandleOf(const char *buffer) {
    uint16_t handle;
    std::memcpy(&handle, buffer - 2, 2);
    return handle;
}

char *GlobalBufferAlloc(uint32_t size) {
    // The test keeps size + 2 from wrapping round to a tiny block.
    uint32_t handle = size <= UINT32_MAX - 2 ? GlobalAlloc(size + 2) : 0;
    if (!handle) RaiseError(MSG_SYS_NO_MEMORY);
    char *base = static_cast<char *>(GlobalLock(handle));
    uint16_t h16 = static_cast<uint16_t>(handle);
    std::memcpy(base, &h16, 2);
    return base + 2;
}

char *GlobalBufferResize(char *buffer, uint32_t size) {
    uint16_t handle = HandleOf(buffer);
    if (size > UINT32_MAX - 2 || !GlobalReAlloc(handle, size + 2)) RaiseError(MSG_SYS_NO_MEMORY);
    // realloc carries the two handle bytes along, so they need no rewriting. The caller must use
    // the returned pointer in place of the old one.
    return static_cast<char *>(GlobalLock(handle)) + 2;
}

void GlobalBufferFree(char *buffer) {
    if (buffer) GlobalFree(HandleOf(buffer));
}

// ---- growable global texts ------------------------------------------------

GlobalText::GlobalText(uint32_t initial)
    : data_(GlobalBufferAlloc(initial ? initial : 1)), capacity_(initial ? initial : 1) {
    data_[0] = 0;
}

GlobalText::~GlobalText() { GlobalBufferFree(data_); }

void GlobalText::Reserve(size_t k) {
    // One byte is kept back for the terminating NUL, so capacity_ is at least length_ + 1 at all
    // times.
    if (capacity_ - length_ - 1 >= k) return;
    // Growth is in steps of 512 and always more than k: 100 gives 512, and 512 gives 1024.
    size_t grow = k / 512 * 512 + 512;
    if (capacity_ + grow > UINT32_MAX - 2) RaiseError(MSG_SYS_NO_MEMORY);
    data_ = GlobalBufferResize(data_, static_cast<uint32_t>(capacity_ + grow));
    capacity_ += static_cast<uint32_t>(grow);
}

void GlobalText::Append(const char *bytes, size_t n) {
    Reserve(n);
    // The source must not lie inside this text, since Reserve may just have moved the buffer.
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
    data_[length_] = 0;
}

void GlobalText::Append(const char *text) { Append(text, std::strlen(text)); }

char *GlobalText::Release() {
    char *d = data_;
    // Ownership passes to the caller, who frees the buffer with GlobalBufferFree. The destructor
    // then finds null and does nothing, and the text must not be appended to again.
    data_ = nullptr;
    return d;
}

}  // namespace vx
