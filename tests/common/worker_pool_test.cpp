// The worker pool: results in the order given, no thread for one, a stop
// that leaves nothing running, and raises on workers met on the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/trap.h"
#include "common/worker_pool.h"
#include "resources/strings.h"

namespace {

using namespace vx;

// Threads of this process now.
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Busy for a while that differs from task to task, so that later tasks
// often finish first.
uint64_t Work(unsigned k) {
    uint64_t x = k;
    const unsigned rounds = (k * 7919u) % 50000u;
    for (unsigned i = 0; i < rounds; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    return x;
}

TEST(WorkerPool, ResultsComeInTheOrderGiven) {
    for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        OrderedTasks<std::pair<unsigned, uint64_t>> tasks(threads);
        const unsigned count = 200;
        unsigned taken = 0;
        // Given ahead of the results by a window, as a scan gives ranges.
        for (unsigned k = 0; k < count; ++k) {
            tasks.Submit([k](const std::atomic<bool> &) { return std::make_pair(k, Work(k)); });
            if (tasks.Pending() > 2 * threads + 1) {
                const auto r = tasks.Take();
                EXPECT_EQ(r.first, taken);
                EXPECT_EQ(r.second, Work(taken));
                ++taken;
            }
        }
        while (tasks.Pending() > 0) {
            const auto r = tasks.Take();
            EXPECT_EQ(r.first, taken);
            EXPECT_EQ(r.second, Work(taken));
            ++taken;
        }
        EXPECT_EQ(taken, count);
        EXPECT_LE(tasks.Started(), threads);
    }
}

TEST(WorkerPool, OneThreadStartsNoneAndRunsEachTaskWhenTaken) {
    const int before = ProcessThreads();
    for (unsigned threads : {0u, 1u}) {
        OrderedTasks<std::thread::id> tasks(threads);
        int ran = 0;
        for (int k = 0; k < 3; ++k)
            tasks.Submit([&ran](const std::atomic<bool> &) {
                ++ran;
                return std::this_thread::get_id();
            });
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(tasks.Take(), std::this_thread::get_id());
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(tasks.Started(), 0u);
        EXPECT_EQ(ProcessThreads(), before);
    }
}

TEST(WorkerPool, WorkersRunTheTasksOffTheCallingThread) {
    OrderedTasks<std::thread::id> tasks(4);
    for (int k = 0; k < 16; ++k) tasks.Submit([](const std::atomic<bool> &) { return std::this_thread::get_id(); });
    while (tasks.Pending() > 0) EXPECT_NE(tasks.Take(), std::this_thread::get_id());
    EXPECT_GE(tasks.Started(), 1u);
    EXPECT_LE(tasks.Started(), 4u);
}

TEST(WorkerPool, StopEndsEveryWorkerAndDropsWhatIsLeft) {
    const int before = ProcessThreads();
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    // Tasks that run until they are stopped; more of them than workers.
    auto untilStopped = [&](const std::atomic<bool> &stop) {
        ++begun;
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ended;
        return 0;
    };
    {
        OrderedTasks<int> tasks(3);
        for (int k = 0; k < 10; ++k) tasks.Submit(untilStopped);
        while (begun.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(tasks.Started(), 3u);
        tasks.Stop();
        EXPECT_EQ(tasks.Pending(), 0u);
        EXPECT_EQ(ProcessThreads(), before);
        EXPECT_EQ(begun.load(), 3);
        EXPECT_EQ(ended.load(), 3);
        // Nothing more runs once stopped.
        tasks.Submit(untilStopped);
        EXPECT_EQ(tasks.Pending(), 0u);
    }
    EXPECT_EQ(begun.load(), 3);

    // A raise on the consuming thread (Escape, an error) stops the workers
    // as it unwinds.
    begun = 0;
    ended = 0;
    try {
        OrderedTasks<int> tasks(2);
        for (int k = 0; k < 6; ++k) tasks.Submit(untilStopped);
        while (begun.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        RaiseError(MSG_ABORTED);
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_ABORTED);
    }
    EXPECT_EQ(ProcessThreads(), before);
    EXPECT_EQ(begun.load(), 2);
    EXPECT_EQ(ended.load(), 2);
    ClearPendingError();
}

TEST(WorkerPool, ARaiseOnAWorkerIsRaisedAgainWhereItsResultIsTaken) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // The consuming thread's pending error stays as it is while workers raise.
        try {
            RaiseErrorText(MSG_CANNOT_OPEN, "KEPT.TXT");
        } catch (const DriverError &) {
        }
        OrderedTasks<int> tasks(threads);
        tasks.Submit([](const std::atomic<bool> &) { return 1; });
        tasks.Submit([](const std::atomic<bool> &) -> int { RaiseErrorText(MSG_IO_ERROR, "worker text"); });
        tasks.Submit([](const std::atomic<bool> &) -> int { throw std::runtime_error("other"); });
        tasks.Submit([](const std::atomic<bool> &) { return 4; });
        EXPECT_EQ(tasks.Take(), 1);
        if (threads > 1) {
            // Let the raising task run before its result is taken.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_NE(TheErrorTrap().pendingText, nullptr);
            EXPECT_STREQ(TheErrorTrap().pendingText, "KEPT.TXT");
            EXPECT_EQ(TheErrorTrap().pendingId, MSG_CANNOT_OPEN);
        }
        try {
            tasks.Take();
            ADD_FAILURE() << "no raise";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), MSG_IO_ERROR);
            EXPECT_EQ(TheErrorTrap().pendingId, MSG_IO_ERROR);
        }
        EXPECT_THROW(tasks.Take(), std::runtime_error);
        EXPECT_EQ(tasks.Take(), 4);
        ClearPendingError();
    }
}

}  // namespace
