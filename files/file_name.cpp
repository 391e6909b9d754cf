// DOS names over the drive map: making names absolute, classifying and
// cutting them, following them to host files, and opening by name.
//
// A DOS name is followed from the host root of its drive one component at a
// time. Each directory on the way is listed and every entry given its DOS
// name by the alias rule of file_name.h (files/alias.h); a component is found by comparing
// it with those names. The same listing turns host paths back into DOS
// names for the current directory and for scratch files.
#include "files/file_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/text.h"
#include "files/alias.h"
#include "files/confinement.h"
#include "files/file_calls.h"
#include "files/file_internal.h"
#include "files/file_io.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "resources/strings.h"

namespace vx {

using files_internal::ConvertHostName;
using files_internal::DirEntryName;
using files_internal::IsShortName;
using files_internal::kBaseNameMax;
using files_internal::kExtensionMax;
using files_internal::NameEntries;
using files_internal::SetLastSystemMessage;

namespace {

constexpr int kDriveCount = 26;
constexpr const char *kDrivesSection = "Drives";
constexpr const char *kDefaultRoot = "/";
constexpr int kDefaultDrive = 3;  // C:
// Scratch file names: the prefix and this many random letters and digits.
constexpr const char *kScratchPrefix = "vx";
constexpr int kScratchRandomChars = 6;
constexpr int kScratchAttempts = 100;

constexpr std::array<const char *, 11> kReservedNames = {
    "CON", "AUX", "COM1", "COM2", "COM3", "COM4", "PRN", "LPT1", "LPT2", "LPT3", "LPT4"};

// ---- the drive map -----------------------------------------------------------

struct DriveMap {
    std::array<std::string, kDriveCount> root;  // empty: drive not mapped
    std::array<bool, kDriveCount> named{};      // [Drives] has the letter
    int tempDrive = -1;                         // 0 = A; -1: every letter is taken
};

std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The drive map of WIN.INI; under a confinement C: is its folder.
DriveMap LoadDriveMap() {
    DriveMap map;
    map.root[kDefaultDrive - 1] = kDefaultRoot;
    std::array<bool, kDriveCount> &named = map.named;
    for (const ProfileEntry &e : GetProfileSection(kDrivesSection)) {
        std::string key = e.key;
        if (key.size() == 2 && key[1] == ':') key.pop_back();
        if (key.size() != 1) continue;
        unsigned char letter = AnsiUpperChar(static_cast<unsigned char>(key[0]));
        if (letter < 'A' || letter > 'Z') continue;
        named[letter - 'A'] = true;
        std::string value = e.value;
        if (value.empty() || value[0] != '/') {
            // An unusable value leaves the letter unmapped rather than
            // pointing it somewhere the user did not mean.
            map.root[letter - 'A'].clear();
            continue;
        }
        map.root[letter - 'A'] = TrimTrailingSlashes(value);
    }
    for (int d = kDriveCount - 1; d >= 0; --d) {
        if (!named[d] && map.root[d].empty()) {
            map.tempDrive = d;
            break;
        }
    }
    // The scratch drive stays where it was, so that scratch files keep
    // their names whatever C: stands for.
    if (const char *folder = ConfinementFolder()) map.root[kDefaultDrive - 1] = folder;
    return map;
}

std::string Canonical(const std::string &path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    return path;
}

// Length of `root` when it holds `path` (both canonical), else -1.
long RootHolds(const std::string &root, const std::string &path) {
    if (root == "/") return 1;
    if (path.compare(0, root.size(), root) != 0) return -1;
    if (path.size() != root.size() && path[root.size()] != '/') return -1;
    return static_cast<long>(root.size());
}

// Lists `dir` and names its entries. 0 or errno.
int ListDirectory(const std::string &dir, std::vector<DirEntryName> *entries) {
    entries->clear();
    DIR *d = TheFileCalls().opendir(dir.c_str());
    if (!d) return errno ? errno : EIO;
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent *e = TheFileCalls().readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    int readError = errno;
    TheFileCalls().closedir(d);
    if (readError) return readError;
    std::sort(names.begin(), names.end());

    *entries = NameEntries(names);
    return 0;
}

uint16_t DirectoryError(int error) {
    if (error == EACCES || error == EPERM) return MSG_ACCESS_DENIED;
    // No descriptor left to list it with: the directory is there all the same.
    if (error == EMFILE || error == ENFILE) return MSG_TOO_MANY_FILES;
    return MSG_PATH_NOT_FOUND;
}

std::string JoinHost(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool IsDirectory(const std::string &path) {
    struct stat st;
    return TheFileCalls().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host name of DOS component `part` in a directory that cannot be
// listed: the part as written or in lower case, when such an entry exists;
// else empty.
std::string UnlistedEntry(const std::string &dir, const std::string &part) {
    if (!IsShortName(part)) return std::string();
    std::string lower = part;
    for (char &c : lower) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
    for (const std::string &spelling : {part, lower}) {
        std::string host = AnsiToUtf8(spelling);
        struct stat st;
        if (TheFileCalls().stat(JoinHost(dir, host).c_str(), &st) == 0) return host;
    }
    return std::string();
}

// The DOS name below `root` of the canonical host path `path` that `root`
// holds; false when an entry on the way cannot be found.
bool DosBelowRoot(const std::string &root, const std::string &path, std::string *dos) {
    dos->clear();
    std::string dir = root;
    std::string rest = path.substr(root == "/" ? 0 : root.size());
    std::vector<DirEntryName> entries;
    size_t at = 0;
    while (at < rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos) slash = rest.size();
        std::string host = rest.substr(at, slash - at);
        at = slash + 1;
        if (host.empty() || host == ".") continue;
        if (ListDirectory(dir, &entries) != 0) {
            // A directory that may be passed through but not listed: a
            // host name that is itself a DOS name still reads as one.
            bool lossless;
            std::string name = ConvertHostName(host, &lossless);
            if (!lossless || !IsShortName(name)) return false;
            *dos += "\\" + name;
            dir = JoinHost(dir, host);
            continue;
        }
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const DirEntryName &e) { return e.host == host; });
        if (it == entries.end()) return false;
        *dos += "\\" + it->dos;
        dir = JoinHost(dir, host);
    }
    return true;
}

// Drive (1 = A) and DOS path of a canonical host path through the
// configured drives; drive 0 when none holds it.
int DosPathThroughDrives(const DriveMap &map, const std::string &path, std::string *dos) {
    int best = 0;
    long bestLength = -1;
    std::string bestRoot;
    for (int d = 0; d < kDriveCount; ++d) {
        if (map.root[d].empty()) continue;
        std::string root = Canonical(map.root[d]);
        long length = RootHolds(root, path);
        if (length > bestLength) {
            best = d + 1;
            bestLength = length;
            bestRoot = root;
        }
    }
    if (best == 0) return 0;
    std::string below;
    if (!DosBelowRoot(bestRoot, path, &below)) return 0;
    *dos = std::string(1, static_cast<char>('A' + best - 1)) + ":" + (below.empty() ? "\\" : below);
    return best;
}

// Current drive (1 = A) and its DOS directory.
int CurrentDosDirectory(std::string *dos) {
    DriveMap map = LoadDriveMap();
    char cwd[PATH_MAX];
    if (TheFileCalls().getcwd(cwd, sizeof cwd)) {
        int drive = DosPathThroughDrives(map, cwd, dos);
        if (drive) return drive;
    }
    *dos = "C:\\";
    return kDefaultDrive;
}

void CopyOut(const std::string &text, char *buffer, size_t size) {
    CopyTextMax(buffer, text.c_str(), size);
}

// Upper-cases a copy of at most kMaxPathName - 1 characters and passes it
// through the OEM page and back, as the name the host would be given.
std::string HostFacingCopy(const char *name) {
    char work[kMaxPathName];
    CopyTextMax(work, name, sizeof work);
    AnsiUpper(work);
    size_t n = TextLength(work);
    AnsiToOem(work, work, n);
    OemToAnsi(work, work, n);
    return work;
}

bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The name rules of FileOpen over an upper-case OEM name: 0, a failure
// (returned as `failure`) or MSG_RESERVED_NAME.
uint16_t CheckName(const char *name, uint16_t failure) {
    size_t n = TextLength(name);
    size_t count = 0;
    for (size_t i = n; i-- > 0;) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsWhiteSpace(c)) return failure;
        if (c == '.') {
            if (count > static_cast<size_t>(kExtensionMax)) return failure;
            count = 0;
        } else if (c == '\\' || c == ':') {
            if (count > static_cast<size_t>(kBaseNameMax)) return failure;
            count = 0;
        } else {
            ++count;
        }
    }
    if (count > static_cast<size_t>(kBaseNameMax)) return failure;
    // The first part of the last component, before any '.', against the
    // device names.
    const char *last = name;
    for (const char *p = name; *p; ++p) {
        if (*p == '\\' || *p == ':') last = p + 1;
    }
    std::string base(last, std::strcspn(last, "."));
    for (const char *reserved : kReservedNames) {
        if (base == reserved) return MSG_RESERVED_NAME;
    }
    return 0;
}

uint64_t ScratchSeed() {
    uint64_t seed = (static_cast<uint64_t>(::getpid()) << 32) ^
                    static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        seed ^= std::random_device{}();
    } catch (...) {
        // No entropy source: the clock and the process id still differ
        // between runs, and a name already taken is passed over.
    }
    return seed;
}

std::string RandomScratchName() {
    static std::mt19937_64 generator{ScratchSeed()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    std::string name = kScratchPrefix;
    for (int i = 0; i < kScratchRandomChars; ++i) name += kAlphabet[pick(generator)];
    return name;
}

// Creates a new scratch file: its descriptor, DOS name and host path, or -1.
// The scratch file's own descriptor. Nothing opens a scratch file again by
// name, so it never keeps one: where the file system can, it is made without
// a name at all (O_TMPFILE); elsewhere it is made under `path` exclusively
// and unlinked at once. Either way it goes with the process however the
// process ends. -1 with the reason recorded.
int OpenNamelessFile(const std::string &dir, const std::string &path) {
    int fd = TheFileCalls().open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        SetLastSystemMessage(ErrnoMessage(errno));
        return -1;
    }
    fd = TheFileCalls().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST) SetLastSystemMessage(ErrnoMessage(errno));
        return -1;
    }
    if (TheFileCalls().unlink(path.c_str()) != 0) {
        SetLastSystemMessage(ErrnoMessage(errno));
        TheFileCalls().close(fd);
        return -1;
    }
    return fd;
}

int CreateScratchFile(std::string *dosName, std::string *hostPath) {
    std::string dir = TempDirectory();
    for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
        std::string host = RandomScratchName();
        std::string path = JoinHost(dir, host);
        SetLastSystemMessage(0);
        int fd = OpenNamelessFile(dir, path);
        if (fd < 0) {
            if (LastSystemMessage() == 0) continue;  // the name was taken: another one
            return -1;
        }
        // The name the file stands under in messages is a DOS name through
        // the drive that stands for the temporary directory itself, so that
        // it holds no alias of the directories above. Without a free letter
        // the configured drives are used, as [Drives] maps them: the name
        // is the same whether or not a confinement is in force.
        ConfinementScope unconfined(nullptr);
        DriveMap map = LoadDriveMap();
        std::string dos;
        if (map.tempDrive >= 0) {
            dos = std::string(1, static_cast<char>('A' + map.tempDrive)) + ":\\" + host;
            AnsiUpper(dos.data());
        } else {
            dos = DosPathOf(dir);
            if (!dos.empty()) dos += (dos.back() == '\\' ? "" : "\\") + host;
            AnsiUpper(dos.data());
        }
        if (dos.empty() || dos.size() >= kMaxPathName) {
            TheFileCalls().close(fd);
            SetLastSystemMessage(MSG_PATH_NOT_FOUND);
            return -1;
        }
        *dosName = dos;
        *hostPath = path;
        return fd;
    }
    SetLastSystemMessage(MSG_IO_ERROR);
    return -1;
}

// What names a scratch file that could not be made: the scratch directory
// followed by "vx", in the driver's character set.
std::string ScratchNameStem() {
    std::string stem = Utf8ToAnsi(JoinHost(TempDirectory(), "vx"));
    if (stem.size() >= kMaxPathName) stem.resize(kMaxPathName - 1);
    return stem;
}

}  // namespace

// ---- following DOS names -------------------------------------------------------

namespace files_internal {

uint16_t ResolveDosName(const char *dosName, std::string *hostPath) {
    hostPath->clear();
    std::string name = dosName;
    if (name.size() < 3 || name[1] != ':' || name[2] != '\\') return MSG_PATH_NOT_FOUND;
    unsigned char letter = static_cast<unsigned char>(name[0]);
    if (letter < 'A' || letter > 'Z') return MSG_PATH_NOT_FOUND;
    DriveMap map = LoadDriveMap();
    std::string root = map.root[letter - 'A'];
    // A confined name never leads into the scratch directory.
    if (root.empty() && map.tempDrive == letter - 'A' && !ConfinementFolder()) root = TempDirectory();
    if (root.empty()) return MSG_PATH_NOT_FOUND;

    std::vector<std::string> parts;
    size_t at = 3;
    while (at <= name.size()) {
        size_t slash = name.find('\\', at);
        std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        parts.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (!parts.empty() && parts.back().empty()) parts.pop_back();  // "X:\DIR\" or the root

    std::vector<std::string> hostParts;  // below the root
    auto current = [&] {
        std::string dir = root;
        for (const std::string &p : hostParts) dir = JoinHost(dir, p);
        return dir;
    };
    // Under a confinement, a link just stepped onto is followed only into
    // the confinement's folders.
    auto leadsOutside = [&] {
        if (!ConfinementFolder()) return false;
        struct stat st;
        const std::string path = current();
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !InsideConfinement(path);
    };
    std::vector<DirEntryName> entries;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        bool last = i + 1 == parts.size();
        if (part.empty()) return MSG_PATH_NOT_FOUND;
        if (part == ".") continue;
        if (part == "..") {
            if (hostParts.empty()) return MSG_PATH_NOT_FOUND;
            hostParts.pop_back();
            continue;
        }
        std::string dir = current();
        if (int error = ListDirectory(dir, &entries)) {
            if (error != EACCES && error != EPERM) return DirectoryError(error);
            // A directory that may be passed through but not listed: the
            // component can still be found under its upper- or lower-case
            // spelling, as a host name that is itself a DOS name.
            std::string found = UnlistedEntry(dir, part);
            if (found.empty()) return MSG_ACCESS_DENIED;
            hostParts.push_back(found);
            if (leadsOutside()) return last ? MSG_FILE_NOT_FOUND : MSG_PATH_NOT_FOUND;
            if (!last && !IsDirectory(current())) return MSG_PATH_NOT_FOUND;
            continue;
        }
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const DirEntryName &e) { return e.dos == part; });
        if (it == entries.end()) {
            if (!last) return MSG_PATH_NOT_FOUND;
            // A new file gets the DOS name as written for its host name; a
            // name that is not a valid 8.3 name could not be found again by
            // it, so it names no new file.
            if (!IsShortName(part)) return MSG_PATH_NOT_FOUND;
            *hostPath = JoinHost(dir, AnsiToUtf8(part));
            return MSG_FILE_NOT_FOUND;
        }
        hostParts.push_back(it->host);
        if (leadsOutside()) return last ? MSG_FILE_NOT_FOUND : MSG_PATH_NOT_FOUND;
        if (!last && !IsDirectory(current())) return MSG_PATH_NOT_FOUND;
    }
    *hostPath = current();
    return 0;
}

std::vector<std::string> ConfinementRoots() {
    DriveMap map = LoadDriveMap();
    std::vector<std::string> roots;
    for (const std::string &root : map.root) {
        if (!root.empty()) roots.push_back(Canonical(root));
    }
    return roots;
}

bool DrivesSectionMapsC(std::string *root) {
    ConfinementScope unconfined(nullptr);
    DriveMap map = LoadDriveMap();
    *root = map.root[kDefaultDrive - 1];
    return map.named[kDefaultDrive - 1];
}

}  // namespace files_internal

using files_internal::ResolveDosName;

std::string TempDirectory() {
    const char *dir = std::getenv("TMPDIR");
    if (dir && dir[0] == '/') {
        struct stat st;
        if (TheFileCalls().stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return TrimTrailingSlashes(dir);
    }
    return "/tmp";
}

int DosNamesOf(const std::string &hostDir, std::vector<DosEntryName> *entries) {
    std::vector<DirEntryName> named;
    const int error = ListDirectory(hostDir, &named);
    entries->clear();
    for (DirEntryName &e : named) entries->push_back({std::move(e.host), std::move(e.dos)});
    return error;
}

std::string DosPathOf(const std::string &hostPath) {
    if (hostPath.empty() || hostPath[0] != '/') return std::string();
    std::string dos;
    DosPathThroughDrives(LoadDriveMap(), Canonical(hostPath), &dos);
    return dos;
}

bool IsShortFileName(const std::string &name) { return files_internal::IsShortName(name); }

uint16_t HostPathOf(const char *name, std::string *hostPath) {
    char work[kMaxPathName];
    CopyTextMax(work, name, sizeof work);
    FullPathName(work);
    return ResolveDosName(work, hostPath);
}

// ---- names ------------------------------------------------------------------------

int CurrentDrive() {
    std::string dos;
    return CurrentDosDirectory(&dos);
}

std::string CurrentDirectoryText(int drive) {
    std::string dos;
    int current = CurrentDosDirectory(&dos);
    if (drive == 0 || drive == current) return dos;
    if (drive < 1 || drive > kDriveCount) drive = current;
    return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
}

size_t CurrentDirectory(int drive, char *buffer, size_t size) {
    CopyOut(CurrentDirectoryText(drive), buffer, size);
    return TextLength(buffer);
}

void FullPathName(char *name) {
    size_t length = TextLength(name);
    AnsiToOem(name, name, length);
    std::string work = name;

    size_t colon = work.find(':');
    bool stop = colon != std::string::npos && colon != 1;
    if (!stop && !(work.size() >= 3 && work[1] == ':' && work[2] == '\\')) {
        bool hasDrive = colon == 1;
        std::string relative = hasDrive ? work.substr(2) : work;
        std::string dir;
        if (hasDrive) {
            unsigned char letter = AnsiUpperChar(static_cast<unsigned char>(OemToAnsiChar(
                static_cast<unsigned char>(work[0]))));
            if (letter >= 'A' && letter <= 'Z') {
                dir = CurrentDirectoryText(letter - 'A' + 1);
            } else {
                dir = std::string(1, static_cast<char>(letter)) + ":\\";
            }
        } else {
            dir = CurrentDirectoryText(0);
        }
        // The directory is ANSI; the rest of the work is OEM until the end.
        AnsiToOem(dir.data(), dir.data(), dir.size());
        if (!relative.empty() && relative[0] == '\\') {
            dir.resize(2);
        } else if (dir.empty() || dir.back() != '\\') {
            dir += '\\';
        }
        if (dir.size() > kMaxFullPathLength) dir.resize(kMaxFullPathLength);
        size_t room = kMaxFullPathLength - dir.size();
        if (relative.size() > room) relative.resize(room);
        work = dir + relative;
    }

    if (!stop) {
        // Remove each "\PARENT\.." while a parent remains; a parent that is
        // "." goes first, so that "A\.\..\B" becomes "B" and not "A\B".
        for (;;) {
            size_t up = work.find("\\..\\");
            if (up == std::string::npos) break;
            size_t parent = up == 0 ? std::string::npos : work.rfind('\\', up - 1);
            if (parent == std::string::npos) break;
            if (up - parent == 2 && work[parent + 1] == '.') {
                work.erase(parent, 2);
                continue;
            }
            work.erase(parent, up + 3 - parent);
        }
    }

    if (work.size() >= kMaxPathName) work.resize(kMaxPathName - 1);
    std::memcpy(name, work.c_str(), work.size() + 1);
    OemToAnsi(name, name, work.size());
    AnsiUpper(name);
}

void SplitPath(char *path, char *base, char *extension) {
    char *file = path;
    for (char *p = path; *p; ++p) {
        if (*p == '\\' || (*p == ':' && p == path + 1)) file = p + 1;
    }
    char *dot = std::strchr(file, '.');
    size_t baseLength = dot ? static_cast<size_t>(dot - file) : TextLength(file);
    if (base) {
        size_t n = std::min(baseLength, static_cast<size_t>(kBaseNameMax));
        std::memcpy(base, file, n);
        base[n] = 0;
    }
    if (extension) {
        size_t n = dot ? std::min(TextLength(dot + 1), static_cast<size_t>(kExtensionMax)) : 0;
        if (n) std::memcpy(extension, dot + 1, n);
        extension[n] = 0;
    }
    *file = 0;
}

PathKindAnswer PathKind(const char *name) {
    if (std::strcmp(name, "..") == 0) return PATH_DIRECTORY;
    std::string work = HostFacingCopy(name);
    if (work.size() == 3 && work[1] == ':' && work[2] == '\\' && work[0] != 'A' && work[0] != 'B')
        return PATH_DIRECTORY;
    char absolute[kMaxPathName];
    CopyTextMax(absolute, work.c_str(), sizeof absolute);
    FullPathName(absolute);
    std::string host;
    if (ResolveDosName(absolute, &host) != 0) return PATH_NONE;
    struct stat st;
    if (TheFileCalls().stat(host.c_str(), &st) != 0) return PATH_NONE;
    if (S_ISDIR(st.st_mode)) return PATH_DIRECTORY;
    bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                    TheFileCalls().access(host.c_str(), W_OK) != 0;
    return readOnly ? PATH_READ_ONLY : PATH_FILE;
}

int FileExists(const char *name) {
    PathKindAnswer kind = PathKind(name);
    return kind == PATH_FILE || kind == PATH_READ_ONLY ? 1 : 0;
}

// ---- opening ----------------------------------------------------------------------

namespace {

// Whether the process has no descriptor left. A name then fails to resolve
// in whatever way its first step needs a descriptor (the profile with the
// drive map, a directory listing), and that is not the reason to report.
bool OutOfDescriptors() {
    int fd = TheFileCalls().open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        TheFileCalls().close(fd);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

}  // namespace

uint16_t FileOpen(char *name, OpenFlags flags, uint16_t *handle) {
    *handle = 0;
    const uint16_t failure = (flags & OF_CREATE) ? MSG_CANNOT_CREATE : MSG_CANNOT_OPEN;
    int fd = -1;
    std::string scratchPath;

    if (flags & OF_TEMPNAME) {
        std::string dos;
        fd = CreateScratchFile(&dos, &scratchPath);
        if (fd < 0) {
            CopyTextMax(name, ScratchNameStem().c_str(), kMaxPathName);
            return failure;
        }
        CopyTextMax(name, dos.c_str(), kMaxPathName);
        FullPathName(name);
    }

    // The name as the host would see it: upper case, OEM, at most 79 characters.
    char work[kMaxPathName];
    CopyTextMax(work, name, sizeof work);
    AnsiUpper(work);
    AnsiToOem(work, work, TextLength(work));
    if (uint16_t refused = CheckName(work, failure)) {
        if (fd >= 0) TheFileCalls().close(fd);
        SetLastSystemMessage(0);
        return refused;
    }

    if (fd < 0) {
        OemToAnsi(work, work, TextLength(work));
        FullPathName(work);
        std::string host;
        uint16_t found = ResolveDosName(work, &host);
        bool creating = (flags & OF_CREATE) != 0;
        if (found != 0 && !(creating && found == MSG_FILE_NOT_FOUND && !host.empty())) {
            SetLastSystemMessage(OutOfDescriptors() ? static_cast<uint16_t>(MSG_TOO_MANY_FILES) : found);
            return failure;
        }
        struct stat st;
        if (found == 0 && TheFileCalls().stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            // Directories, devices, pipes and sockets are not files to read
            // records from (a pipe would also block the open).
            SetLastSystemMessage(MSG_ACCESS_DENIED);
            return failure;
        }
        int mode = creating ? O_RDWR | O_CREAT | O_TRUNC
                            : ((flags & OF_READWRITE) ? O_RDWR : O_RDONLY);
        fd = OpenConfined(host, mode | O_CLOEXEC, 0666);
        if (fd < 0) {
            SetLastSystemMessage(ErrnoMessage(errno));
            return failure;
        }
        if (TheFileCalls().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            TheFileCalls().close(fd);
            SetLastSystemMessage(MSG_ACCESS_DENIED);
            return failure;
        }
    }

    uint16_t h = files_internal::RegisterDescriptor(fd);
    if (h == 0) {
        TheFileCalls().close(fd);
        SetLastSystemMessage(MSG_TOO_MANY_FILES);
        return failure;
    }
    *handle = h;
    SetLastSystemMessage(0);
    return 0;
}

uint16_t FileDelete(const char *name) {
    std::string work = HostFacingCopy(name);
    char absolute[kMaxPathName];
    CopyTextMax(absolute, work.c_str(), sizeof absolute);
    FullPathName(absolute);
    std::string host;
    uint16_t found = ResolveDosName(absolute, &host);
    if (found == MSG_FILE_NOT_FOUND || found == MSG_PATH_NOT_FOUND) {
        SetLastSystemMessage(0);
        return 0;
    }
    if (found != 0) {
        SetLastSystemMessage(found);
        return MSG_CANNOT_DELETE;
    }
    if (UnlinkConfined(host) != 0) {
        if (errno == ENOENT) return 0;
        SetLastSystemMessage(ErrnoMessage(errno));
        return MSG_CANNOT_DELETE;
    }
    SetLastSystemMessage(0);
    return 0;
}

}  // namespace vx
