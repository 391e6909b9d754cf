// Profiles over INI files in the profile directory.
//
// The format is the Windows one: "[section]" lines, "key=value" lines, and
// anything else (comments, garbage) ignored. Keys and values are trimmed of
// blanks, and a value wholly enclosed in a pair of double or single quotes
// loses them. The first occurrence of a section or key wins.
#include "platform/profile.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"

namespace vx {
namespace {

// Guards DirOverride, which any caller may replace while another reads it.
std::mutex &DirMutex() {
    static std::mutex m;
    return m;
}
std::string &DirOverride() {
    static std::string dir;
    return dir;
}

// Cuts blanks and line-end characters from both ends; a text of nothing but blanks gives an empty
// string.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return std::string(s.substr(b, e - b));
}

// Appends the file's lines without their line ends. False means the file could not be opened; an
// empty file gives true and no lines.
bool ReadLines(const std::string &path, std::vector<std::string> &lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a CRLF line end is still
        // there and has to go.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// Section name of a "[name]" line, or false.
bool SectionOf(const std::string &line, std::string &name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Text after the bracket is ignored and blanks inside it are trimmed: "[ Intl ] x" gives
    // "Intl".
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// Splits at the first '=', so a value may itself contain further ones. Callers try SectionOf
// first, so a header line with a '=' in it is not taken for a key.
bool KeyOf(const std::string &line, std::string &key, std::string &value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(std::string_view(line).substr(0, eq));
    // A line whose first non-blank character is ';' is a comment even when it holds a '='.
    if (key.empty() || key[0] == ';') return false;
    value = Trim(std::string_view(line).substr(eq + 1));
    // At least two characters are needed, so a value that is one lone quote stays as it is. Quotes
    // come off after trimming, which keeps blanks inside them: " a " in quotes keeps both.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

// Finds the first match of the key in the first section of that name; `out` is left alone when
// nothing matches.
bool Lookup(const std::string &path, const char *section, const char *key, std::string &out) {
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) return false;
    bool in = false, seen = false;
    for (const auto &line : lines) {
        std::string name, k, v;
        if (SectionOf(line, name)) {
            // Any header ends the section being read. From then on `seen` stops a later section of
            // the same name from matching.
            if (in) seen = true;
            in = !seen && CompareNoCase(name.c_str(), section) == 0;
            continue;
        }
        if (in && KeyOf(line, k, v) && CompareNoCase(k.c_str(), key) == 0) {
            out = v;
            return true;
        }
    }
    return false;
}

// Returns the length after cutting, not that of the whole value. With no room at all nothing is
// written, not even a zero.
size_t CopyOut(const std::string &value, char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    CopyTextMax(buffer, value.c_str(), size);
    return std::strlen(buffer);
}

std::string PathOf(const char *file) { return ProfileDirectory() + "/" + file; }

}  // namespace

void SetProfileDirectory(const char *dir) {
    std::lock_guard lock(DirMutex());
    DirOverride() = dir ? dir : "";
}

std::string ProfileDirectory() {
    {
        // The override is copied out while the lock is held, so a concurrent SetProfileDirectory
        // cannot change it under the reader.
        std::lock_guard lock(DirMutex());
        if (!DirOverride().empty()) return DirOverride();
    }
    // A variable that is set but empty counts as not set.
    if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/vexa";
    if (const char *h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/vexa";
    return ".config/vexa";
}

size_t GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                               char *buffer, size_t size, const char *file) {
    std::string value;
    // The default serves only when the lookup fails: a key present with an empty value gives the
    // empty text.
    if (!Lookup(PathOf(file), section, key, value)) value = defaultValue ? defaultValue : "";
    return CopyOut(value, buffer, size);
}

size_t GetProfileString(const char *section, const char *key, const char *defaultValue,
                        char *buffer, size_t size) {
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, kWindowsProfile);
}

int GetProfileInt(const char *section, const char *key, int defaultValue) {
    std::string value;
    if (!Lookup(PathOf(kWindowsProfile), section, key, value)) return defaultValue;
    // Windows reads the leading decimal digits (with an optional minus sign).
    const char *p = value.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    long v = 0;
    bool any = false;
    // The bound stops the reading after nine significant digits, so the result fits an int:
    // "1234567890" gives 123456789.
    while (*p >= '0' && *p <= '9' && v < 100000000) {
        v = v * 10 + (*p++ - '0');
        any = true;
    }
    // A key that is present but does not start with a number gives 0; defaultValue is only for a
    // missing key.
    if (!any) return 0;
    return static_cast<int>(negative ? -v : v);
}

// Applies the same first-section rule as Lookup, but keeps repeated keys as separate entries. An
// unreadable file gives an empty list.
std::vector<ProfileEntry> GetProfileSection(const char *section) {
    std::vector<std::string> lines;
    std::vector<ProfileEntry> out;
    if (!ReadLines(PathOf(kWindowsProfile), lines)) return out;
    bool in = false, seen = false;
    for (const auto &line : lines) {
        std::string name, k, v;
        if (SectionOf(line, name)) {
            if (in) seen = true;
            in = !seen && CompareNoCase(name.c_str(), section) == 0;
        } else if (in && KeyOf(line, k, v)) {
            out.push_back({k, v});
        }
    }
    return out;
}

// Copies the file line by line into `out` with the one key changed, then swaps the new file in.
// Comments, unknown lines and other sections are carried over as read.
bool WritePrivateProfileString(const char *section, const char *key, const char *value,
                               const char *file) {
    std::string path = PathOf(file);
    std::vector<std::string> lines;
    // The result is not needed: a file that does not exist yet counts as one without lines.
    ReadLines(path, lines);
    std::vector<std::string> out;
    bool in = false, done = false, sectionFound = false;
    // Writes the new line at most once. With a null value it adds nothing yet still sets `done`,
    // so the old line is dropped and the key is deleted.
    auto emit = [&]() {
        if (!done && value) out.push_back(std::string(key) + "=" + value);
        done = true;
    };
    for (const auto &line : lines) {
        std::string name, k, v;
        if (SectionOf(line, name)) {
            // The section ends without the key having turned up, so the new line goes in just
            // before the next header.
            if (in) emit();
            in = !sectionFound && CompareNoCase(name.c_str(), section) == 0;
            // Only the first section of the name is edited, the one Lookup reads.
            if (in) sectionFound = true;
            out.push_back(line);
            continue;
        }
        // After the first match `done` is set, so later lines with the same key are copied
        // unchanged.
        if (in && !done && KeyOf(line, k, v) && CompareNoCase(k.c_str(), key) == 0) {
            emit();
            continue;
        }
        out.push_back(line);
    }
    // The section was the last in the file, so no header came to end it.
    if (in) emit();
    // Deleting from a section that does not exist must not create it, hence the test of value.
    if (!sectionFound && value) {
        out.push_back(std::string("[") + section + "]");
        out.push_back(std::string(key) + "=" + value);
    }
    std::string dir = ProfileDirectory();
    // Make the directory (one level is enough for the defaults' parent too).
    std::string parent = dir.substr(0, dir.rfind('/'));
    // The results of both calls are ignored, since an existing directory also makes mkdir fail. A
    // directory that really is missing shows when the temporary file cannot be opened.
    if (!parent.empty()) ::mkdir(parent.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    // Written beside the target, so the rename stays within one directory and readers see either
    // the old file or the new one. The inner block closes the stream before the rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        for (const auto &l : out) o << l << "\r\n";
        // A failed write returns here, before the rename, and leaves the old profile in place.
        if (!o.flush()) return false;
    }
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace vx
