// DOS names for vxsql through the driver's file-name code.
#include "tools/vxsql_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files/file_name.h"
#include "host/text.h"
#include "platform/profile.h"

namespace vxsql {

void UseProfileDirectory(const std::string &dir) { vx::SetProfileDirectory(dir.empty() ? nullptr : dir.c_str()); }

std::string HostPathOfDosName(const std::string &dosName) {
    const std::string name = vxhost::Utf8ToAnsi(dosName);
    if (name.empty() || name.size() >= vx::kMaxPathName) return "";
    std::string host;
    if (vx::HostPathOf(name.c_str(), &host) != 0) return "";
    return host;
}

std::vector<DosEntry> ListDosEntries(const std::string &hostDir) {
    std::vector<DosEntry> entries;
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::absolute(hostDir, error);
    if (error) return entries;
    for (const auto &e : std::filesystem::directory_iterator(dir, error)) {
        const std::string dos = vx::DosPathOf(e.path().string());
        if (dos.empty()) continue;
        DosEntry d;
        const size_t slash = dos.rfind('\\');
        d.dosName = vxhost::AnsiToUtf8(slash == std::string::npos ? dos : dos.substr(slash + 1));
        d.hostName = e.path().filename().string();
        std::error_code ignored;
        d.directory = e.is_directory(ignored);
        if (!d.directory) d.size = e.file_size(ignored);
        if (ignored) d.size = 0;
        entries.push_back(d);
    }
    std::sort(entries.begin(), entries.end(),
              [](const DosEntry &a, const DosEntry &b) { return a.dosName < b.dosName; });
    return entries;
}

}  // namespace vxsql
