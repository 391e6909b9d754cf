// The pending error and the raise routines.
#include "common/trap.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

thread_local bool workerThread = false;

}  // namespace

void MarkWorkerThread() { workerThread = true; }

// One pending error, shared by the whole process, travels beside the exception: a raise stores id
// and text here, then throws the id alone.
ErrorTrap &TheErrorTrap() {
    static ErrorTrap trap;
    return trap;
}

void ClearPendingError() {
    ErrorTrap &t = TheErrorTrap();
    std::free(t.pendingText);
    t.pendingText = nullptr;
    t.pendingId = 0;
}

void RaiseErrorText(uint16_t id, const char *text) {
    // Every raise names a message: 0 is "no error".
    assert(id != 0);
    if (workerThread) throw DriverError(id);
    ErrorTrap &t = TheErrorTrap();
    if (text != t.pendingText) {
        ClearPendingError();
        if (text) {
            size_t n = std::strlen(text) + 1;
            if (char *copy = static_cast<char *>(std::malloc(n))) {
                std::memcpy(copy, text, n);
                t.pendingText = copy;
            }
        }
    }
    t.pendingId = id;
    throw DriverError(id);
}

void RaiseError(uint16_t id) { RaiseErrorText(id, nullptr); }

void RaiseAgain() {
    // Only the thread that holds the driver has a pending error to raise
    // again, and only after something was raised.
    assert(!workerThread);
    ErrorTrap &t = TheErrorTrap();
    assert(t.pendingId != 0);
    RaiseErrorText(t.pendingId, t.pendingText);
}

}  // namespace vx
