// Error trapping: raising a numbered message and the driver-wide pending error.
//
// Below the entry points every failure is raised, never returned: a message
// id (resources/strings.h) and an optional argument text. A raise throws a
// DriverError; the argument text is not carried by the exception but kept as
// the pending error of the driver-wide ErrorTrap, where the catcher (an entry
// point that records it, a dialog that shows it, a routine that cleans up and
// calls RaiseAgain) finds it. The pending error stays until the next raise
// with another text, ClearPendingError or ShowWarning.
//
// Code that holds resources when it calls something that may raise keeps them
// in RAII owners or in a Pool that the catching entry point destroys.
#pragma once

#include <cstdint>
#include <exception>

namespace vx {

// The exception a raise throws. Carries the message id only.
class DriverError final : public std::exception {
public:
    explicit DriverError(uint16_t id) : id_(id) {}
    uint16_t id() const { return id_; }
    const char *what() const noexcept override { return "driver error"; }

private:
    uint16_t id_;
};

// Driver-wide pending error: id 0 and text null when cleared. The text is a
// private copy owned by the trap.
struct ErrorTrap {
    uint16_t pendingId = 0;
    char *pendingText = nullptr;
};

ErrorTrap &TheErrorTrap();

// Raises `id` with an argument text (null for none). When `text` is not the
// pending text itself, the pending error is cleared and a fresh copy of
// `text` becomes the pending text (a failed copy leaves it null).
[[noreturn]] void RaiseErrorText(uint16_t id, const char *text);
[[noreturn]] void RaiseError(uint16_t id);
// Raises the pending error again, unchanged, to whatever catches now.
[[noreturn]] void RaiseAgain();
// Frees the pending text and clears the pending id.
void ClearPendingError();

// Makes the calling thread a worker thread (common/worker_pool.h) for the
// rest of its life: its raises throw the DriverError alone and leave the
// driver-wide pending error, which belongs to the thread that holds the
// driver, as it is. What a worker raised is met again on the calling thread.
void MarkWorkerThread();

}  // namespace vx
