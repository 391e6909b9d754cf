// The worker threads and their queue of jobs. See common/worker_pool.h.
#include "common/worker_pool.h"


namespace vx {

void WorkerPool::Queue(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (Stopped()) return;
    if (threads_.capacity() < most_) threads_.reserve(most_);
    jobs_.push_back(Job{std::move(job), false});
    if (most_ == 0) return;
    if (jobs_.size() - next_ > idle_ && threads_.size() < most_) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (...) {
            // No thread to be had now: the jobs wait for the running workers,
            // or, with none, run on the calling thread (FinishOldest).
        }
    }
    ready_.notify_one();
}

void WorkerPool::FinishOldest() {
    std::unique_lock lock(mutex_);
    if (jobs_.empty()) return;
    if (next_ == 0 && threads_.empty()) {
        // No worker: the job runs here, the lock left to nobody else.
        Job &job = jobs_.front();
        next_ = 1;
        lock.unlock();
        job.run();
        lock.lock();
        job.done = true;
    }
    done_.wait(lock, [&] { return jobs_.front().done; });
    jobs_.pop_front();
    --next_;
}

void WorkerPool::Stop() {
    {
        std::unique_lock lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
        // The jobs not begun are dropped; the running ones see the flag.
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(next_), jobs_.end());
        ready_.notify_all();
    }
    for (std::thread &t : threads_) t.join();
    threads_.clear();
    std::unique_lock lock(mutex_);
    jobs_.clear();
    next_ = 0;
}

void WorkerPool::Work() {
    MarkWorkerThread();
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [&] { return Stopped() || next_ < jobs_.size(); });
        --idle_;
        if (Stopped()) return;
        Job &job = jobs_[next_++];
        lock.unlock();
        job.run();
        lock.lock();
        job.done = true;
        done_.notify_all();
    }
}

}  // namespace vx
