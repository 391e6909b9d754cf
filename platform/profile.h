// Profiles: INI files in one profile directory.
//
// The private profile is "VXX.INI" in that directory; the "Windows profile"
// is "WIN.INI" there (sections Intl and Drives). Sections and keys compare
// without regard to case; a missing file, section or key gives the default.
// Values are cut to the caller's buffer as the Windows calls cut them: at
// most size - 1 characters and a terminating zero. Files are read at every
// call, so a change on disk is seen by the next call.
//
// The directory defaults to $XDG_CONFIG_HOME/vexa, else ~/.config/vexa;
// SetProfileDirectory (VxSetProfileDirectory for hosts) replaces it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

void SetProfileDirectory(const char *dir);  // null or empty: back to the default
std::string ProfileDirectory();

// Reads `key` of `section` of the private profile `file` (a bare file name,
// looked up in the profile directory) into buffer; returns the length copied.
size_t GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                               char *buffer, size_t size, const char *file);
// Writes (or, with a null value, deletes) a key; creates the file and the
// section when needed. False when the file cannot be written.
bool WritePrivateProfileString(const char *section, const char *key, const char *value,
                               const char *file);
// The same over WIN.INI.
size_t GetProfileString(const char *section, const char *key, const char *defaultValue,
                        char *buffer, size_t size);
int GetProfileInt(const char *section, const char *key, int defaultValue);

// Every key of a section of WIN.INI as (key, value) pairs, in file order.
struct ProfileEntry {
    std::string key;
    std::string value;
};
std::vector<ProfileEntry> GetProfileSection(const char *section);

inline constexpr const char *kPrivateProfile = "VXX.INI";
inline constexpr const char *kWindowsProfile = "WIN.INI";

}  // namespace vx
