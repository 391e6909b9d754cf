// Memory pools: blocks, sizes, resizing, failures and destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pool.h"

namespace {

using namespace vx;

// Exercises memory pools through their live counters, block sizes and a switch that makes requests
// fail. A block belongs to its pool and goes with it in PoolDestroy; a null pool means the global
// one, which outlives such a call. The counters span all pools, so they are compared with values
// taken at the start. After PoolFailAfter(0) requests fail until PoolFailAfter(-1), which a test
// must call before it ends.
TEST(Pool, BlocksAreFreedWithThePool) {
    size_t blocks = PoolLiveBlocks(), pools = PoolLiveCount();
    Pool *p = PoolCreate();
    ASSERT_NE(p, nullptr);
    void *a = PoolAlloc(p, 10);
    auto *z = static_cast<unsigned char *>(PoolAllocZero(p, 300));
    char *t = PoolCopyText(p, "hola");
    ASSERT_TRUE(a && z && t);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
    EXPECT_STREQ(t, "hola");
    EXPECT_EQ(PoolBlockSize(p, a), 10);
    // Four letters and the closing zero.
    EXPECT_EQ(PoolBlockSize(p, t), 5);
    EXPECT_EQ(PoolLiveBlocks(), blocks + 3);
    PoolFree(p, a);
    PoolFree(p, nullptr);
    EXPECT_EQ(PoolLiveBlocks(), blocks + 2);
    PoolDestroy(p);
    EXPECT_EQ(PoolLiveBlocks(), blocks);
    EXPECT_EQ(PoolLiveCount(), pools);
}

TEST(Pool, ResizeKeepsContentsAndReportsTheNewSize) {
    Pool *p = PoolCreate();
    void *b = PoolAlloc(p, 4);
    std::memcpy(b, "abc", 4);
    // Takes the pointer's address because the block may move; other copies of the old pointer are
    // then stale.
    ASSERT_TRUE(PoolResize(p, &b, 70000));
    EXPECT_STREQ(static_cast<char *>(b), "abc");
    EXPECT_EQ(PoolBlockSize32(p, b), 70000u);
    // The 16-bit size wraps: 70000 - 65536 = 4464. Blocks over 65535 bytes need PoolBlockSize32.
    EXPECT_EQ(PoolBlockSize(p, b), static_cast<uint16_t>(70000 & 0xFFFF));
    ASSERT_TRUE(PoolResize(p, &b, 2));
    EXPECT_EQ(PoolBlockSize(p, b), 2);
    // An empty block (size 0) is a real block that can grow.
    void *e = PoolAlloc(p, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(PoolBlockSize(p, e), 0);
    ASSERT_TRUE(PoolResize(p, &e, 8));
    PoolDestroy(p);
}

TEST(Pool, FailuresLeaveTheOldBlock) {
    Pool *p = PoolCreate();
    void *b = PoolAlloc(p, 4);
    std::memcpy(b, "xyz", 4);
    void *old = b;
    PoolFailAfter(0);
    EXPECT_FALSE(PoolResize(p, &b, 100));
    // A failed resize leaves the caller's pointer alone, so the block can still be used and freed.
    EXPECT_EQ(b, old);
    EXPECT_EQ(PoolAlloc(p, 1), nullptr);
    EXPECT_EQ(PoolCopyText(p, "a"), nullptr);
    EXPECT_EQ(PoolCreate(), nullptr);
    PoolFailAfter(-1);
    EXPECT_STREQ(static_cast<char *>(b), "xyz");
    PoolDestroy(p);
}

TEST(Pool, NullPoolIsTheGlobalPool) {
    char *t = PoolCopyText(nullptr, "global");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PoolBlockSize(nullptr, t), 7);
    PoolFree(nullptr, t);
    PoolDestroy(nullptr);  // ignored: the global pool lives on
    char *u = PoolCopyText(nullptr, "still");
    ASSERT_NE(u, nullptr);
    PoolFree(nullptr, u);
}

}  // namespace
