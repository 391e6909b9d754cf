// DOS names on the host side, for \ls, completion and the warnings: the
// driver's own naming code (files/) linked into vxsql, reading the same
// profile directory (WIN.INI [Drives]) as the loaded driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxsql {

// The profile directory vxsql and the driver share ("" for the default).
void UseProfileDirectory(const std::string &dir);

// The host path of a DOS name (UTF-8, relative to the current directory or
// absolute), or "" when it names nothing.
std::string HostPathOfDosName(const std::string &dosName);

struct DosEntry {
    std::string dosName;   // the name to write in a query (UTF-8), e.g. LONGNA~1.CSV
    std::string hostName;  // the name on the host
    bool directory = false;
    uint64_t size = 0;
};
// The entries of the host directory `hostDir` with their DOS names, in
// the order of their DOS names; entries without one are left out.
std::vector<DosEntry> ListDosEntries(const std::string &hostDir);

// The name a query of a connection of the Today conventions (`today`)
// accepts for the entry: its host name when that is no DOS name
// (customers.csv; in back quotes when it holds a blank or another
// character that ends a bare table name: `My Data.csv`), else its DOS
// name, the only name a Classic connection accepts.
std::string QueryName(const DosEntry &entry, bool today);

}  // namespace vxsql
