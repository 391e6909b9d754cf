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

namespace {

// Whether the descriptor `fd` stands for something inside the confinement,
// by the path the system keeps for it; where that cannot be read, whether
// it is the very file `expected` names.
bool DescriptorInside(int fd, const std::string &expected) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    char opened[PATH_MAX];
    const ssize_t n = ::readlink(self, opened, sizeof opened - 1);
    if (n > 0) {
        opened[n] = 0;
        return AnyRootHolds(opened);
    }
    struct stat held, named;
    return TheFileCalls().fstat(fd, &held) == 0 && TheFileCalls().stat(expected.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The directory of the canonical `path` (inside the confinement), opened
// and checked by its descriptor, and the last component in *last: a
// directory on the way swapped for a link since `path` was checked shows
// here, and what is then reached through the descriptor stays in it. -1
// with errno set (ENOENT for a directory found outside).
int OpenCheckedDirectory(const std::string &path, std::string *last) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    *last = path.substr(slash + 1);
    const int dirFd = TheFileCalls().open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dirFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) errno = ENOENT;
        return -1;
    }
    if (!DescriptorInside(dirFd, dir)) {
        TheFileCalls().close(dirFd);
        errno = ENOENT;
        return -1;
    }
    return dirFd;
}

}  // namespace

int OpenConfined(const std::string &hostPath, int flags, int mode) {
    if (!g_folder) return TheFileCalls().open(hostPath.c_str(), flags, mode);
    const std::string canonical = CanonicalInside(hostPath);
    if (canonical.empty() || canonical == "/") {
        errno = ENOENT;
        return -1;
    }
    std::string last;
    const int dirFd = OpenCheckedDirectory(canonical, &last);
    if (dirFd < 0) return -1;
    // The last component is not followed: a link put in its place since
    // the check is refused.
    const int fd = ::openat(dirFd, last.c_str(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    TheFileCalls().close(dirFd);
    if (fd < 0) {
        errno = error == ELOOP ? ENOENT : error;
        return -1;
    }
    if (!DescriptorInside(fd, canonical)) {
        TheFileCalls().close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

int UnlinkConfined(const std::string &hostPath) {
    if (!g_folder) return TheFileCalls().unlink(hostPath.c_str());
    // The entry itself goes, a link included: only its directory must lie inside.
    const size_t slash = hostPath.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : hostPath.substr(slash + 1);
    const std::string dir = RealPath(slash == 0 ? "/" : hostPath.substr(0, slash));
    if (name.empty() || name == "." || name == ".." || dir.empty() || !AnyRootHolds(dir)) {
        errno = ENOENT;
        return -1;
    }
    std::string last;
    const int dirFd = OpenCheckedDirectory(dir == "/" ? "/" + name : dir + "/" + name, &last);
    if (dirFd < 0) return -1;
    const int rc = ::unlinkat(dirFd, last.c_str(), 0);
    const int error = errno;
    TheFileCalls().close(dirFd);
    errno = error;
    return rc;
}

}  // namespace vx
