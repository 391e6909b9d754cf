// DOS file names over the host's directories, and opening files by name.
//
// Every name inside the driver is a DOS name in Windows-1252: a drive
// letter, '\' separators, 8.3 parts, upper case ("C:\DATA\CUST.TXT").
// FullPathName makes a name absolute; FileOpen validates it and opens or
// creates the host file it stands for; PathKind and FileExists classify it.
//
// The drive map. Drive C: is the host root "/" unless WIN.INI, section
// [Drives], says otherwise; that section may map further letters, one key a
// letter (or the letter and ':') and its value an absolute host directory
// (e.g. "D=/srv/data"). Keys of another form are ignored; a letter whose
// value is not an absolute path is left unmapped (C: included). A DOS path is followed from its drive's root one component at a
// time, each component compared with the DOS names of the host directory's
// entries; "." stays and ".." goes up, never above the drive root. In a
// directory that may be passed through but not listed, a component is found
// only under its own spelling in upper or lower case.
// Under a confinement (files/confinement.h) C: stands for the confinement's
// folder, the temporary drive below names nothing, and a link that leads out
// of every drive's folder is a missing entry.
//
// DOS names of host entries (the alias rule). The entries of a directory
// are taken in byte order of their host names ("." and ".." left out). A
// host name is converted to 1252 (it is read as UTF-8; a name that is not
// valid UTF-8 or has characters without a 1252 and OEM counterpart is not
// representable) and upper-cased.
//  1. First pass, in that order: an entry whose converted name is a valid
//     8.3 name (1 to 8 characters, optionally '.' and 1 to 3 characters; the
//     characters letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and
//     upper-case 1252 characters from 0x80 on that have an OEM counterpart,
//     the no-break space excepted) and that converts without loss is known
//     by that name, unless an earlier entry already took it.
//  2. Second pass, in that order, for every entry still without a name:
//     leading dots are dropped; the extension is what follows the last dot
//     (none when there is no dot), the base what precedes it; blanks and
//     dots are removed from the base, and every character not valid in a
//     DOS name becomes '_' in both; the extension keeps its first 3
//     characters. For n = 1, 2, ... the alias is the base cut to
//     8 - (1 + digits of n) characters, '~', n, and '.' with the extension
//     when there is one; the first alias not taken by any name of the
//     directory wins. So "Long Name.csv" is "LONGNA~1.CSV" and the next such
//     name in sorted order "LONGNA~2.CSV".
// Names are therefore stable as long as the directory's entries do not
// change.
//
// The current directory. The process's working directory is a DOS path of
// the drive whose root holds it (the longest root wins), built from the same
// DOS names; that drive is the current drive. When no drive holds it, C: is
// current and its root the current directory. Other drives' current
// directory is their root.
//
// Scratch files (OF_TEMPNAME) are made in $TMPDIR, or /tmp when that is
// unset or not a directory, with mode 0600 and without a name there: they
// are never opened again by name, so they are made unnamed (O_TMPFILE) or,
// where the file system cannot, created exclusively as "vx" and 6
// lower-case letters and digits and unlinked at once. Each still gets such
// a name for messages. The first letter from Z: down that
// [Drives] does not name is the temporary drive: its root is the temporary
// directory itself, and scratch files are named through it ("Z:\VXK3P9Q2"),
// so that no alias of a directory above them (which shifts as entries come
// and go beside it) is part of their names. When [Drives] names every
// letter, the drive whose root holds the directory names them.
//
// Nothing here raises: failures are returned as message ids, and the caller
// raises them with the file name as argument text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/flags.h"

namespace vx {

// Size of every name buffer: at most 79 characters and the terminating zero.
inline constexpr size_t kMaxPathName = 80;
// FullPathName cuts its results to this many characters.
inline constexpr size_t kMaxFullPathLength = 78;
// Base name and extension buffers of SplitPath (8 and 3 characters).
inline constexpr size_t kBaseNameSize = 9;
inline constexpr size_t kExtensionSize = 4;

// FileOpen flags; none: open for reading.
enum class OpenFlag : uint16_t {
    Create = 0x01,     // create, truncating an existing file
    ReadWrite = 0x02,  // open for reading and writing
    TempName = 0x40,   // a new scratch file; its name is returned
};
template <>
inline constexpr bool kFlagEnum<OpenFlag> = true;
using OpenFlags = Flags<OpenFlag>;

inline constexpr OpenFlag OF_CREATE = OpenFlag::Create;
inline constexpr OpenFlag OF_READWRITE = OpenFlag::ReadWrite;
inline constexpr OpenFlag OF_TEMPNAME = OpenFlag::TempName;

// PathKind answers.
enum PathKindAnswer : int {
    PATH_NONE = 0,
    PATH_FILE = 1,
    PATH_DIRECTORY = 2,
    PATH_READ_ONLY = 5,
};

// Turns the name in `name` (a buffer of kMaxPathName bytes) into an
// absolute, upper-case DOS path in place: "X:\..." stays; "X:REL" and "REL"
// are appended to the current directory of drive X (or the current drive);
// "\REL" to the root of the drive; the result is cut to kMaxFullPathLength
// characters. Each "\NAME\..\" is removed as long as a parent remains; a
// name whose first ':' is not its second character is only upper-cased.
// The name passes through the OEM code page and back, as DOS would see it.
void FullPathName(char *name);

// Writes "X:\" and the current directory of drive `drive` (1 = A, 0 = the
// current drive) into buffer (at most size - 1 characters), without a
// trailing '\' except at the root. Returns the length written.
size_t CurrentDirectory(int drive, char *buffer, size_t size = kMaxPathName);
// The same as a string, uncut.
std::string CurrentDirectoryText(int drive);
// The current drive: 1 = A, 3 = C, ...
int CurrentDrive();

// Cuts `path` into its directory (left in `path`, with its trailing '\',
// or "X:", or empty), the base name (at most 8 characters, into `base` of
// kBaseNameSize bytes) and the extension after the first '.' of the file part
// (at most 3 characters, into `extension` of kExtensionSize bytes). Either
// output may be null.
void SplitPath(char *path, char *base, char *extension);

// PATH_NONE, PATH_FILE, PATH_READ_ONLY (no write permission) or
// PATH_DIRECTORY. ".." and drive roots "X:\" (except A: and B:) are
// directories without asking the host.
PathKindAnswer PathKind(const char *name);
// 1 when PathKind gives PATH_FILE or PATH_READ_ONLY, else 0.
int FileExists(const char *name);

// Opens or creates the file named in `name` (a buffer of at least
// kMaxPathName bytes) and stores its handle in *handle. Flags:
//   0                         open for reading (table files)
//   OF_READWRITE              open for reading and writing
//   OF_CREATE                 create (an existing file is truncated)
//   OF_TEMPNAME | OF_CREATE
//   OF_TEMPNAME | OF_READWRITE  a new, empty scratch file that has no name
//                             in its directory when FileOpen returns: it
//                             lives by its handle and is gone once the
//                             handle is closed or the process ends, however
//                             it ends. `name` receives the absolute DOS name
//                             it was created under, for messages; when no
//                             file could be made, the scratch directory (a
//                             host path) followed by "vx". A failure leaves
//                             no scratch file behind.
// The name is validated first: a blank anywhere, a part after '.' of more
// than 3 or a first part of more than 8 characters fail without asking the
// host (MSG_CANNOT_CREATE with OF_CREATE, else MSG_CANNOT_OPEN); a last
// component named CON, AUX, COM1-COM4, PRN or LPT1-LPT4 (any extension)
// gives MSG_RESERVED_NAME. Every failure to open or create gives
// MSG_CANNOT_OPEN or MSG_CANNOT_CREATE (a directory, device or pipe cannot
// be opened as a file; a new file is made only under a valid 8.3 name, the
// DOS name as written becoming its host name); LastSystemMessage
// (files/file_io.h) tells the reason. Returns 0 on success.
uint16_t FileOpen(char *name, OpenFlags flags, uint16_t *handle);

// The host path a DOS name stands for (the name is made absolute first).
// 0, or MSG_FILE_NOT_FOUND / MSG_PATH_NOT_FOUND / MSG_ACCESS_DENIED (a
// directory on the way cannot be read). For tools and tests.
uint16_t HostPathOf(const char *name, std::string *hostPath);

// The DOS name of an absolute host path, built from the drive map and the
// alias rule; empty when no drive holds it or it does not exist.
std::string DosPathOf(const std::string &hostPath);

// The entries of the host directory `hostDir` with the DOS names the alias
// rule gives them (1252; empty for an entry without one), in byte order of
// their host names: one listing for the whole directory. For tools; 0 or
// errno.
struct DosEntryName {
    std::string host;
    std::string dos;
};
int DosNamesOf(const std::string &hostDir, std::vector<DosEntryName> *entries);

// Whether `name` (one part of a path, upper-case 1252) is a valid 8.3 name
// by the rule of the alias rule's first pass.
bool IsShortFileName(const std::string &name);

// The directory scratch files are made in: $TMPDIR, or /tmp.
std::string TempDirectory();

}  // namespace vx
