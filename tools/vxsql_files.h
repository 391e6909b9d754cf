// DOS names on the host side, for \ls, completion, the warnings and hints: the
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

// What the driver's naming code finds for a DOS name: 0 and the host path;
// 1509 (the folder is there, the file is not: `host` is where a new file of
// that name would go), 1510 (a folder on the way or the drive is not there,
// or the last name is no 8.3 name) or 1508 (a folder on the way cannot be
// read).
struct DosLookup {
    uint16_t code = 0;
    std::string host;
};
DosLookup LookUpDosName(const std::string &dosName);

// The absolute DOS name (UTF-8, upper case) of a name as written, made the
// way the driver makes it but not cut to its 78 characters.
std::string UncutFullName(const std::string &dosName);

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
