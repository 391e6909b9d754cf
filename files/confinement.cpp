// The confinement in force and the checks it makes (see confinement.h).
#include "files/confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/file_calls.h"
#include "files/file_internal.h"

namespace vx {

namespace {

// Set only under the driver-wide lock, by the scope of a running entry point.
const char *g_folder = nullptr;

// Whether the canonical `root` holds the canonical `path`.
bool Holds(const std::string &root, const std::string &path) {
    if (root == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

bool AnyRootHolds(const std::string &path) {
    for (const std::string &root : files_internal::ConfinementRoots()) {
        if (Holds(root, path)) return true;
    }
    return false;
}

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The canonical form of `hostPath` when it lies inside the confinement; a
// missing last component is taken by its name below its canonical
// directory. Empty when it leads outside or cannot be followed.
std::string CanonicalInside(const std::string &hostPath) {
    std::string canonical = RealPath(hostPath);
    if (canonical.empty()) {
        if (errno != ENOENT) return std::string();
        struct stat st;
        // There, but not to be followed: a link that leads nowhere.
        if (::lstat(hostPath.c_str(), &st) == 0) return std::string();
        const size_t slash = hostPath.rfind('/');
        if (slash == std::string::npos) return std::string();
        const std::string last = hostPath.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") return std::string();
        const std::string dir = RealPath(slash == 0 ? "/" : hostPath.substr(0, slash));
        if (dir.empty()) return std::string();
        canonical = dir == "/" ? "/" + last : dir + "/" + last;
    }
    return AnyRootHolds(canonical) ? canonical : std::string();
}

}  // namespace

ConfinementScope::ConfinementScope(const char *folder) : previous_(g_folder) { g_folder = folder; }
ConfinementScope::~ConfinementScope() { g_folder = previous_; }

const char *ConfinementFolder() { return g_folder; }

std::string ConfinementFolderOf(const std::string &hostPath) {
    if (hostPath.empty() || hostPath[0] != '/') return std::string();
    std::string canonical = RealPath(hostPath);
    struct stat st;
    if (canonical.empty() || TheFileCalls().stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return canonical;
}

std::string DefaultConfinementFolder() {
    std::string mapped;
    if (files_internal::DrivesSectionMapsC(&mapped)) return ConfinementFolderOf(mapped);
    char cwd[PATH_MAX];
    if (!TheFileCalls().getcwd(cwd, sizeof cwd)) return std::string();
    return ConfinementFolderOf(cwd);
}

bool InsideConfinement(const std::string &hostPath) {
    return !g_folder || !CanonicalInside(hostPath).empty();
}

int OpenConfined(const std::string &hostPath, int flags, int mode) {
    if (!g_folder) return TheFileCalls().open(hostPath.c_str(), flags, mode);
    const std::string canonical = CanonicalInside(hostPath);
    if (canonical.empty()) {
        errno = ENOENT;
        return -1;
    }
    // The canonical name has no link in it; one put in its place since the
    // check is not followed.
    int fd = TheFileCalls().open(canonical.c_str(), flags | O_NOFOLLOW, mode);
    if (fd < 0) {
        if (errno == ELOOP) errno = ENOENT;
        return -1;
    }
    // A directory on the way swapped for a link since the check shows in
    // the path of what was opened.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    char opened[PATH_MAX];
    const ssize_t n = ::readlink(self, opened, sizeof opened - 1);
    if (n > 0) {
        opened[n] = 0;
        if (!AnyRootHolds(opened)) {
            TheFileCalls().close(fd);
            errno = ENOENT;
            return -1;
        }
    }
    return fd;
}

}  // namespace vx
