// DOS names for vxsql through the driver's file-name code.
#include "tools/vxsql_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "files/file_name.h"
#include "host/text.h"
#include "platform/profile.h"
#include "resources/strings.h"

namespace vxsql {

// Turns DOS names into host paths and lists a host directory under its DOS names. Text is UTF-8
// for callers and ANSI for the naming code, so DOS names are converted on the way in and out.
// Failures give "" or an empty list.
void UseProfileDirectory(const std::string &dir) { vx::SetProfileDirectory(dir.empty() ? nullptr : dir.c_str()); }

std::string HostPathOfDosName(const std::string &dosName) {
    const DosLookup found = LookUpDosName(dosName);
    return found.code == 0 ? found.host : "";
}

DosLookup LookUpDosName(const std::string &dosName) {
    DosLookup found;
    const std::string name = vxhost::Utf8ToAnsi(dosName);
    if (name.empty() || name.size() >= vx::kMaxPathName) {
        found.code = vx::MSG_PATH_NOT_FOUND;
        return found;
    }
    found.code = vx::HostPathOf(name.c_str(), &found.host);
    return found;
}

std::string UncutFullName(const std::string &dosName) {
    std::string name = vxhost::Utf8ToAnsi(dosName);
    vx::AnsiUpper(name.data());
    std::string dir;
    if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') return vxhost::AnsiToUtf8(name);
    if (name.size() >= 2 && name[1] == ':') {
        dir = vx::CurrentDirectoryText(static_cast<unsigned char>(name[0]) - 'A' + 1);
        name = name.substr(2);
    } else {
        dir = vx::CurrentDirectoryText(0);
    }
    if (!name.empty() && name[0] == '\\') return vxhost::AnsiToUtf8(dir.substr(0, 2) + name);
    return vxhost::AnsiToUtf8(dir + (!dir.empty() && dir.back() == '\\' ? "" : "\\") + name);
}

std::vector<DosEntry> ListDosEntries(const std::string &hostDir) {
    std::vector<DosEntry> entries;
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::absolute(hostDir, error);
    std::vector<vx::DosEntryName> named;
    if (error || vx::DosNamesOf(dir.string(), &named) != 0) return entries;
    for (const vx::DosEntryName &n : named) {
        if (n.dos.empty()) continue;
        DosEntry d;
        d.dosName = vxhost::AnsiToUtf8(n.dos);
        d.hostName = n.host;
        const std::filesystem::path path = dir / n.host;
        std::error_code ignored;
        d.directory = std::filesystem::is_directory(path, ignored);
        if (!d.directory) d.size = std::filesystem::file_size(path, ignored);
        // On failure file_size returns the largest possible value, which must not reach a listing.
        if (ignored) d.size = 0;
        entries.push_back(d);
    }
    std::sort(entries.begin(), entries.end(),
              [](const DosEntry &a, const DosEntry &b) { return a.dosName < b.dosName; });
    return entries;
}

std::string QueryName(const DosEntry &entry, bool today) {
    std::string upper = vxhost::Utf8ToAnsi(entry.hostName);
    vx::AnsiUpper(upper.data());
    if (!today || vx::IsShortFileName(upper)) return entry.dosName;
    for (unsigned char c : entry.hostName)
        if (c <= ' ' || c == ',' || c == '/' || c == '(' || c == ')' || c == ';' || c == '`' || c == '"')
            return (entry.hostName.find('`') == std::string::npos ? "`" + entry.hostName + "`"
                                                                  : "\"" + entry.hostName + "\"");
    return entry.hostName;
}

}  // namespace vxsql
