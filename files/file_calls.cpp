// The real system calls behind TheFileCalls().
#include "files/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace vx {

namespace {

// The system's open is variadic; this wrapper gives the table a plain three-argument function.
int RealOpen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

FileCalls RealCalls() {
    // Filled by position, so the order must match the members of FileCalls.
    return FileCalls{RealOpen,  ::close,   ::pread,   ::pwrite,  ::unlink,   ::stat,
                     ::fstat,   ::access,  ::opendir, ::readdir, ::closedir, ::getcwd};
}

}  // namespace

FileCalls &TheFileCalls() {
    static FileCalls calls = RealCalls();
    return calls;
}

// Overwrites the table in place, so references already taken from TheFileCalls() stay valid.
void ResetFileCalls() { TheFileCalls() = RealCalls(); }

}  // namespace vx
