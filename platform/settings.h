// Driver-wide settings: the default table options and the Intl characters.
//
// One copy per loaded driver, common to every connection. DBCONNECT refreshes
// them from VXX.INI ([VXTXT]) and WIN.INI ([Intl]) at every call; the
// library load sets localeCollation once from sLanguage. Connections copy
// the defaults when they are made.
#pragma once

#include <cstdint>

#include "common/flags.h"

namespace vx {

// Table-option flags of a connection (Connection::flags) and of the
// driver-wide defaults.
enum class ConnectionFlag : uint8_t {
    Oem = 0x01,         // tables are IBM PC (OEM) text
    HeaderLine = 0x02,  // the first line holds the field names
    GuessTypes = 0x08,  // sizing also guesses data types
    Utf8 = 0x10,        // tables are UTF-8 text (CF_OEM is then clear)
};
template <>
inline constexpr bool kFlagEnum<ConnectionFlag> = true;
using ConnectionFlags = Flags<ConnectionFlag>;

inline constexpr ConnectionFlag CF_OEM = ConnectionFlag::Oem;
inline constexpr ConnectionFlag CF_HEADER_LINE = ConnectionFlag::HeaderLine;
inline constexpr ConnectionFlag CF_GUESS_TYPES = ConnectionFlag::GuessTypes;
inline constexpr ConnectionFlag CF_UTF8 = ConnectionFlag::Utf8;

// How a connection reads what the profile, its statements and its table
// references say (VXX.INI [VXTXT] Conventions, read at DBCONNECT). Classic,
// the driver's default, is the dialect as it always was: CHARSET=UTF8 (like
// any value but ANSI and WINDOWS) is IBM PC text and "--" is two minus
// signs. Today reads CHARSET=UTF8 as UTF-8 text and "--" before a blank as
// the start of a comment. Forms that were errors before (AS, JOIN ... ON,
// LIMIT, /* */, newer functions) are read alike under both.
enum class Conventions : uint8_t { Classic = 0, Today = 1 };

// The connection flags `flags` as a connection of `conventions` holds them:
// a UTF-8 choice (made by a Today profile or connection) is IBM PC text
// under Classic.
inline ConnectionFlags FlagsUnder(Conventions conventions, ConnectionFlags flags) {
    if (conventions == Conventions::Classic && (flags & CF_UTF8)) flags = (flags & ~CF_UTF8) | CF_OEM;
    return flags;
}

struct DriverDefaults {
    ConnectionFlags defaultFlags = 0;  // CF_OEM, CF_HEADER_LINE, CF_GUESS_TYPES
    uint8_t defaultDelimiter = ',';    // 9 = TAB, 0 = fixed width
    uint32_t defaultScanRecords = 25;
};

// Bytes one table's join index may hold before it spills to a scratch file
// (VXX.INI [VXTXT] JoinIndexMemory).
inline constexpr uint32_t kDefaultJoinIndexMemory = 8u << 20;

// Bytes one sort buffer may take (VXX.INI [VXTXT] SortMemory).
inline constexpr uint32_t kDefaultSortMemory = 4u << 20;

// Threads an execution may use (VXX.INI [VXTXT] Threads): by default the
// machine's cores, at most kDefaultThreadsMost; a value names from 1 (one
// thread, no worker) up to kThreadsMost.
inline constexpr uint16_t kDefaultThreadsMost = 8;
inline constexpr uint16_t kThreadsMost = 64;
uint16_t DefaultThreads();

struct DriverSettings {
    DriverDefaults defaults;
    char decimalChar = '.';    // first character of sDecimal, 0 when empty
    char thousandsChar = ',';  // first character of sThousand
    char dateChar = ',';       // first character of sDate
    int iDate = 0;             // Intl iDate: 0 month-day-year, 1 day-month-year, 2 year-month-day
    bool localeCollation = false;  // sLanguage does not begin with "en"
    uint32_t joinIndexMemory = kDefaultJoinIndexMemory;
    uint32_t sortMemory = kDefaultSortMemory;
    // Sorted and grouped rows carry their field values through the sort
    // (VXX.INI [VXTXT] CarryValues; 0 turns it off).
    bool carryValues = true;
    // New connections confine their file names (VXX.INI [VXTXT] Confine=1;
    // off by default): see files/confinement.h.
    bool confine = false;
    // Threads of the last DBCONNECT's reading; each connection keeps its
    // own (Connection::threads).
    uint16_t threads = DefaultThreads();
};

DriverSettings &Settings();

}  // namespace vx
