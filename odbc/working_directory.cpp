// A helper thread with a working directory of its own (see working_directory.h).
#include "odbc/working_directory.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vxodbc {

namespace {

// Lends callers one long-lived thread whose working directory can change without moving the rest
// of the process. Run posts pointers to its arguments and sets Busy; Loop enters the directory,
// makes the call and sets Idle, which wakes Run to return the outcome. lock_ guards the shared
// fields, and callLock_ admits one request at a time.
class DirectoryThread {
public:
    bool Run(const std::string &directory, const std::function<void()> &call, std::string *reason) {
        std::lock_guard<std::mutex> serial(callLock_);
        std::unique_lock<std::mutex> lock(lock_);
        if (!started_) {
            started_ = true;
            std::thread(&DirectoryThread::Loop, this).detach();
            // The wait releases lock_, which Loop needs before it can leave Starting.
            ready_.wait(lock, [&] { return state_ != State::Starting; });
        }
        // Broken is final: started_ stays true, so later calls fail with the same stored reason.
        if (state_ == State::Broken) {
            *reason = "cannot give the driver a working directory of its own: " + brokenReason_;
            return false;
        }
        // Borrowed pointers suffice because Run does not return until Loop has finished with them.
        directory_ = &directory;
        call_ = &call;
        reason_ = reason;
        state_ = State::Busy;
        ready_.notify_all();
        ready_.wait(lock, [&] { return state_ != State::Busy; });
        return ok_;
    }

private:
    enum class State { Starting, Idle, Busy, Broken };

    void Loop() {
        std::unique_lock<std::mutex> lock(lock_);
        // Must come before the first chdir, which would otherwise move every thread of the
        // process.
        if (::unshare(CLONE_FS) != 0) {
            brokenReason_ = std::strerror(errno);
            state_ = State::Broken;
            ready_.notify_all();
            return;
        }
        state_ = State::Idle;
        ready_.notify_all();
        for (;;) {
            ready_.wait(lock, [&] { return state_ == State::Busy; });
            // ok_ records only that the directory was entered; a call that throws still counts as
            // run.
            ok_ = ::chdir(directory_->c_str()) == 0;
            if (ok_) {
                // Run sleeps on while lock_ is free, because state_ stays Busy. `call` must not
                // itself use RunInDirectory: it would block on callLock_, which the waiting Run
                // holds.
                lock.unlock();
                try {
                    (*call_)();
                } catch (...) {
                    // Calls into the driver do not throw; nothing may end this thread.
                }
                lock.lock();
            } else {
                *reason_ = "cannot enter the directory " + *directory_ + ": " + std::strerror(errno);
            }
            state_ = State::Idle;
            ready_.notify_all();
        }
    }

    std::mutex callLock_;
    std::mutex lock_;
    std::condition_variable ready_;
    bool started_ = false;
    State state_ = State::Starting;
    std::string brokenReason_;
    const std::string *directory_ = nullptr;
    const std::function<void()> *call_ = nullptr;
    std::string *reason_ = nullptr;
    bool ok_ = false;
};

}  // namespace

bool RunInDirectory(const std::string &directory, const std::function<void()> &call, std::string *reason) {
    // Never deleted, since the detached Loop may still be using the mutex and fields while statics
    // are destroyed at exit.
    static auto *thread = new DirectoryThread();  // lives as long as the process
    return thread->Run(directory, call, reason);
}

}  // namespace vxodbc
