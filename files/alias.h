// The alias rule of the file layer (files/ only): the DOS name of every
// entry of a host directory, as files/file_name.h describes it, and the
// 8.3 name test it rests on.
#pragma once

#include <string>
#include <vector>

namespace vx::files_internal {

// Longest part of a component before a '.', and after it.
inline constexpr int kBaseNameMax = 8;
inline constexpr int kExtensionMax = 3;

// One entry of a directory: its host name and its DOS name.
struct DirEntryName {
    std::string host;
    std::string dos;
};

// The host name in upper-case 1252; *lossless tells whether it converts
// back to the same host name.
std::string ConvertHostName(const std::string &host, bool *lossless);

// Whether `name` (upper-case 1252) is a valid 8.3 name.
bool IsShortName(const std::string &name);

// The entries of one directory named by the alias rule; `names` are the
// host names in byte order ("." and ".." left out).
std::vector<DirEntryName> NameEntries(const std::vector<std::string> &names);

}  // namespace vx::files_internal
