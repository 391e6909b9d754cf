// Tasks run on worker threads, their results taken in order by one consumer.
//
// OrderedTasks<R> runs the tasks given to it on up to `threads` worker
// threads (std::thread), started as tasks wait for one; with `threads` 1
// (or 0) it starts none, and each task runs on the calling thread when its
// result is taken, so that one thread does what it always did. Tasks begin
// in the order given and their results are taken in that order by the one
// thread that owns the object (the thread that holds the driver): Take
// waits for the oldest result. How many tasks are given ahead of the
// results taken is the consumer's choice; each waiting result holds its
// memory.
//
// Every task is handed the stop flag and should return soon once it is
// set. Stop, and the destructor (so a raise on the consuming thread, Escape
// or an error, stops the workers as it unwinds), sets it, drops the tasks
// not begun and the results not taken, waits for the running tasks and ends
// every thread: nothing is left running, queued or held.
//
// The worker threads are marked (common/trap.h MarkWorkerThread): a raise in
// a task throws the DriverError alone, which Take raises again on the
// consuming thread, without an argument text. What the tasks touch besides
// their own data must be safe to read from several threads (the driver-wide
// settings, which no one changes while tasks run); the host hooks, the
// handle table of files/ and the driver-wide error belong to the consuming
// thread.
#pragma once

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/trap.h"
#include "resources/strings.h"

namespace vx {

// The threads and the queue of jobs under OrderedTasks. Jobs must not throw.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads) : most_(threads > 1 ? threads : 0) {}
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues a job; a worker begins it when one is free (a thread is started
    // when none is idle and fewer than `threads` run). Nothing after Stop.
    // Throws std::bad_alloc.
    void Queue(std::function<void()> job);
    // Waits until the oldest job queued and not yet finished here is done
    // (runs it on the calling thread when the pool has no worker), then
    // forgets it. Nothing when there is none.
    void FinishOldest();
    // Sets the stop flag, drops the jobs not begun, waits for the running
    // ones and joins every thread. Final: the pool takes no more jobs.
    void Stop();

    const std::atomic<bool> &StopFlag() const { return stop_; }
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Worker threads started so far.
    unsigned Started() const { return static_cast<unsigned>(threads_.size()); }

private:
    struct Job {
        std::function<void()> run;
        bool done = false;
    };
    void Work();

    const unsigned most_;  // 0: no worker thread
    std::mutex mutex_;
    std::condition_variable ready_;  // a job to begin, or the stop
    std::condition_variable done_;   // a job finished
    std::deque<Job> jobs_;           // oldest first: those not finished here
    size_t next_ = 0;                // index in jobs_ of the first job not begun
    unsigned idle_ = 0;              // workers waiting for a job
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

template <class Result>
class OrderedTasks {
public:
    using Task = std::function<Result(const std::atomic<bool> &stop)>;

    explicit OrderedTasks(unsigned threads) : pool_(threads) {}
    ~OrderedTasks() { Stop(); }
    OrderedTasks(const OrderedTasks &) = delete;
    OrderedTasks &operator=(const OrderedTasks &) = delete;

    // Gives a task; nothing after Stop. Raises MSG_NO_MEMORY.
    void Submit(Task task) {
        if (pool_.Stopped()) return;
        try {
            slots_.emplace_back();
            Slot *slot = &slots_.back();
            try {
                pool_.Queue([this, slot, task = std::move(task)] {
                    try {
                        slot->result.emplace(task(pool_.StopFlag()));
                    } catch (...) {
                        slot->error = std::current_exception();
                    }
                });
            } catch (...) {
                slots_.pop_back();
                throw;
            }
        } catch (const std::bad_alloc &) {
            RaiseError(MSG_NO_MEMORY);
        }
    }

    // Results given and not taken yet.
    size_t Pending() const { return slots_.size(); }

    // The result of the oldest task not taken (Pending() > 0): waits for it.
    // What the task threw is thrown here (a DriverError raised again on this
    // thread).
    Result Take() {
        assert(!slots_.empty());
        pool_.FinishOldest();
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        if (slot.error) {
            try {
                std::rethrow_exception(slot.error);
            } catch (const DriverError &e) {
                RaiseError(e.id());
            }
        }
        return std::move(*slot.result);
    }

    // Ends every task and thread; the results not taken are dropped.
    void Stop() {
        pool_.Stop();
        slots_.clear();
    }

    unsigned Started() const { return pool_.Started(); }

private:
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
    };
    std::deque<Slot> slots_;
    WorkerPool pool_;  // after slots_: its threads end before the slots go
};

}  // namespace vx
