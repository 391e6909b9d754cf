// Memory pools (the utility library's ordinals 21 to 28).
//
// A Pool owns every block taken from it and frees them all when destroyed.
// Every Connection and every Statement owns one. A null pool stands for the
// library's global pool, which lives for the whole process. Failures return
// null (or false); callers turn them into messages 1503/30043 or the code -3.
// Block size queries answer exactly the size last requested.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

struct Pool;

Pool *PoolCreate();                                  // 21: new pool, null on failure
void *PoolAlloc(Pool *pool, uint32_t size);          // 22: contents undefined
void *PoolAllocZero(Pool *pool, uint32_t size);      // 23: zero-filled
char *PoolCopyText(Pool *pool, const char *text);    // 24: copy of a zero-terminated text
void PoolFree(Pool *pool, void *block);              // 25: null is ignored
uint16_t PoolBlockSize(Pool *pool, const void *block);  // 26: low 16 bits of the size
uint32_t PoolBlockSize32(Pool *pool, const void *block);
// 27: resizes keeping the contents and updates *block; false on failure, old block kept.
bool PoolResize(Pool *pool, void **block, uint32_t size);
void PoolDestroy(Pool *pool);                        // 28: frees the pool and its blocks

// Typed helpers over the calls above.
template <class T>
T *PoolNew(Pool *pool, uint32_t count = 1) {
    return static_cast<T *>(PoolAllocZero(pool, static_cast<uint32_t>(sizeof(T) * count)));
}

// Test hooks: after `n` more successful allocations (create, alloc, copy,
// resize) every one fails, until reset with -1. PoolLiveBlocks counts the
// blocks of every pool, the global one included, and PoolLiveCount the pools.
void PoolFailAfter(long n);
size_t PoolLiveBlocks();
size_t PoolLiveCount();

}  // namespace vx
