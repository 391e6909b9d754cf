// Memory pools: plain heaps that remember their blocks.
//
// Each block carries a small header that links it into its pool's list, so
// freeing one block and destroying the whole pool are both cheap.
#include "platform/pool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace vx {

namespace {

// Sits directly before the data handed to the caller, so the header is found from a block's
// address alone.
struct BlockHeader {
    BlockHeader *prev;
    BlockHeader *next;
    Pool *owner;
    uint32_t size;
    uint32_t pad;  // keeps the data 16-byte aligned
};
static_assert(sizeof(BlockHeader) % 16 == 0);

std::mutex &PoolMutex() {
    static std::mutex m;
    return m;
}
// Allocations still allowed before every further one fails; negative means no limit. Guarded by
// PoolMutex, like the two counters below.
long g_failAfter = -1;
size_t g_liveBlocks = 0;
size_t g_livePools = 0;

// Call with PoolMutex held, since it counts down. With g_failAfter at 2, two calls pass and the
// third and later ones fail.
bool MayAllocate() {
    if (g_failAfter < 0) return true;
    if (g_failAfter == 0) return false;
    --g_failAfter;
    return true;
}

BlockHeader *HeaderOf(const void *block) {
    return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(block))) - 1;
}

}  // namespace

struct Pool {
    BlockHeader *head = nullptr;
};

namespace {

// Does not go through PoolCreate, so PoolLiveCount leaves it out.
Pool &GlobalPool() {
    static Pool *global = new Pool;  // lives for the whole process
    return *global;
}

Pool &Resolve(Pool *pool) { return pool ? *pool : GlobalPool(); }

// Puts the block at the head of the list; the caller holds PoolMutex.
void Link(Pool &p, BlockHeader *h) {
    h->prev = nullptr;
    h->next = p.head;
    if (p.head) p.head->prev = h;
    p.head = h;
    h->owner = &p;
}

// A block without a predecessor is the list's head, so the head itself must move on.
void Unlink(Pool &p, BlockHeader *h) {
    if (h->prev) h->prev->next = h->next;
    else p.head = h->next;
    if (h->next) h->next->prev = h->prev;
}

}  // namespace

Pool *PoolCreate() {
    std::lock_guard lock(PoolMutex());
    if (!MayAllocate()) return nullptr;
    Pool *p = new (std::nothrow) Pool;
    if (p) ++g_livePools;
    return p;
}

void *PoolAlloc(Pool *pool, uint32_t size) {
    std::lock_guard lock(PoolMutex());
    if (!MayAllocate()) return nullptr;
    // A size of 0 still gets one byte of data, while the header records the 0 that was asked for.
    auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + (size ? size : 1)));
    if (!h) return nullptr;
    h->size = size;
    Link(Resolve(pool), h);
    ++g_liveBlocks;
    return h + 1;
}

// Takes no lock itself: PoolAlloc locks PoolMutex, which is not recursive.
void *PoolAllocZero(Pool *pool, uint32_t size) {
    void *b = PoolAlloc(pool, size);
    if (b) std::memset(b, 0, size);
    return b;
}

char *PoolCopyText(Pool *pool, const char *text) {
    size_t n = std::strlen(text) + 1;
    // The length includes the terminating zero and must fit the 32-bit size, or the cast below
    // would cut it.
    if (n > UINT32_MAX) return nullptr;
    char *b = static_cast<char *>(PoolAlloc(pool, static_cast<uint32_t>(n)));
    if (b) std::memcpy(b, text, n);
    return b;
}

void PoolFree([[maybe_unused]] Pool *pool, void *block) {
    if (!block) return;
    std::lock_guard lock(PoolMutex());
    BlockHeader *h = HeaderOf(block);
    // A block goes back to the pool it was taken from.
    assert(h->owner == &Resolve(pool));
    Unlink(*h->owner, h);
    std::free(h);
    --g_liveBlocks;
}

// A block of 70000 bytes answers 4464 here; PoolBlockSize32 gives the full size.
uint16_t PoolBlockSize(Pool *pool, const void *block) {
    return static_cast<uint16_t>(PoolBlockSize32(pool, block));
}

uint32_t PoolBlockSize32(Pool *, const void *block) { return block ? HeaderOf(block)->size : 0; }

bool PoolResize(Pool *pool, void **block, uint32_t size) {
    if (!*block) {
        void *b = PoolAlloc(pool, size);
        if (!b) return false;
        *block = b;
        return true;
    }
    std::lock_guard lock(PoolMutex());
    if (!MayAllocate()) return false;
    BlockHeader *h = HeaderOf(*block);
    Pool &owner = *h->owner;
    assert(&owner == &Resolve(pool));
    Unlink(owner, h);
    auto *n = static_cast<BlockHeader *>(std::realloc(h, sizeof(BlockHeader) + (size ? size : 1)));
    if (!n) {
        Link(owner, h);
        return false;
    }
    n->size = size;
    Link(owner, n);
    *block = n + 1;
    return true;
}

void PoolDestroy(Pool *pool) {
    if (!pool) return;
    std::lock_guard lock(PoolMutex());
    for (BlockHeader *h = pool->head; h;) {
        // Read before the free, as the link lies inside the block being freed.
        BlockHeader *next = h->next;
        std::free(h);
        --g_liveBlocks;
        h = next;
    }
    delete pool;
    --g_livePools;
}

void PoolFailAfter(long n) {
    std::lock_guard lock(PoolMutex());
    g_failAfter = n;
}

size_t PoolLiveBlocks() {
    std::lock_guard lock(PoolMutex());
    return g_liveBlocks;
}

size_t PoolLiveCount() {
    std::lock_guard lock(PoolMutex());
    return g_livePools;
}

}  // namespace vx
