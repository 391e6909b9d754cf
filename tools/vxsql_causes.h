// Why a table could not be read, found by looking at the file itself: the
// driver answers every failed open with 30040 and the DOS name, and a line
// over its limit with 1209 alone; vxsql looks at the host file and says
// which of the causes it found (a hint never names a cause it has not seen).
#pragma once

#include <cstdint>
#include <string>

namespace vxsql {

// The hint for a failed open of the DOS name `argument` (the argument of
// 30040, UTF-8): no such file or folder, an unmapped drive, a folder, a
// pipe, a device or a socket instead of a file, no permission, too large
// for 32-bit positions, a name too long for the driver (or cut to 78
// characters, as a table name of `query` shows), or no scratch file in the
// scratch folder (the argument is then a host path ending in "/vx"). ""
// when none of these is what the host shows now.
std::string OpenFailureHint(const std::string &argument, const std::string &query);

// The longest line the driver reads while it opens a table: a line is read
// into a buffer of at most this many bytes, which must also hold its line
// end (a CR in the last byte leaves no room to see whether LF follows).
inline constexpr uint32_t kLongestOpeningLine = 61440;

// How the driver reads the lines of one table when it opens it.
struct OpeningScan {
    bool fixed = false;      // fixed width: quotes do not join lines, no record is sized
    bool header = false;     // the first line holds the names; sizing starts after it
    bool typed = false;      // a field-type list: no record is sized
    uint32_t sizing = 25;    // records sized (FieldSizing; 0: every record)
};

// The first line the driver finds too long while opening the table at host
// path `hostPath`: its number (from 1, as an editor counts lines), or 0.
struct LongLine {
    uint64_t line = 0;
    bool sized = false;   // read to size the fields (else: the first line)
    bool quoted = false;  // quoted line ends make it one record of several lines
};
LongLine FindLongLine(const std::string &hostPath, const OpeningScan &scan);

// The hint for 1209 after `query` (UTF-8) failed: the first table of the
// query, in the order the driver opens them, with a line too long, read
// with the connection's defaults (`fixed`, `header`, `sizing`) as the
// table's own options change them. "" when no table shows one.
std::string LongLineHint(const std::string &query, bool fixed, bool header, uint32_t sizing);

}  // namespace vxsql
