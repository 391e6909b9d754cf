// Library start and exit, connections, and the description of the driver:
// LibMain, WEP, DBCONNECT, DBCLOSE, DBGETINFO, DBGETCAPABILITY.
#include <algorithm>
#include <cstring>

#include "common/globalmem.h"
#include "common/text.h"
#include "common/trap.h"
#include "driver/driver.h"
#include "driver/library.h"
#include "driver/option_texts.h"
#include "driver/options.h"
#include "exec/subquery.h"
#include "expr/lexer.h"
#include "files/confinement.h"
#include "platform/collate.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/select_parser.h"
#include "storage/row_store.h"

namespace vx {
namespace {

// Offset of the Connection pointer inside the host block, and the block's least size.
constexpr size_t kHostBlockPointerOffset = 10;
constexpr size_t kHostBlockSize = kHostBlockPointerOffset + sizeof(Connection *);

// Buffer sizes of the settings reads (values are cut to size - 1 characters).
constexpr size_t kSettingBuffer = 10;
constexpr size_t kFieldSizingBuffer = 11;
constexpr size_t kLanguageBuffer = 40;
constexpr size_t kIntlCharBuffer = 2;
constexpr uint32_t kDefaultScanRecords = 25;

// The module's instance handle, set once at load. A plain pointer needs no
// dynamic initialisation, so it exists before the load-time constructor runs.
void *g_instance = nullptr;

// A count of [VXTXT]: `fallback` when the key is missing or not a number.
uint32_t ReadCount(const char *section, const char *key, uint32_t fallback) {
    char value[kFieldSizingBuffer];
    GetPrivateProfileString(section, key, "", value, sizeof value, kPrivateProfile);
    if (!value[0]) return fallback;
    try {
        return ScanUnsigned(value);
    } catch (const DriverError &) {
        return fallback;
    }
}

// What a host chose for the conventions of its thread's connections.
struct HostConventions {
    bool chosen = false;
    Conventions conventions = Conventions::Classic;
    bool overProfile = false;
    bool ansiTexts = false;   // Today connections keep Windows-1252 texts
    bool utf8Tables = false;  // Today connections read tables as UTF-8 text
};
thread_local HostConventions g_hostConventions;

// "Classic" or "Today" in any case; false for anything else.
bool ConventionsNamed(const char *name, Conventions *out) {
    if (CompareNoCase(name, "CLASSIC") == 0) *out = Conventions::Classic;
    else if (CompareNoCase(name, "TODAY") == 0) *out = Conventions::Today;
    else return false;
    return true;
}

// The conventions of a new connection: the host's choice over the profile,
// else the Conventions key of [VXTXT] (a value that names none counts as
// absent), else the host's default, else Classic.
Conventions ReadConventions() {
    const HostConventions &host = g_hostConventions;
    if (host.chosen && host.overProfile) return host.conventions;
    char section[kMessageBufferSize];
    LoadMessage(section, STR_SECTION);
    char value[kSettingBuffer];
    GetPrivateProfileString(section, "Conventions", "", value, sizeof value, kPrivateProfile);
    Conventions named = Conventions::Classic;
    if (ConventionsNamed(value, &named)) return named;
    return host.chosen ? host.conventions : Conventions::Classic;
}

// Reads the keys of [VXTXT] in VXX.INI into the driver-wide defaults. They
// keep what the profile says (CharSet=UTF8 included); each connection reads
// them under its own conventions (FlagsUnder).
void ReadDriverDefaults() {
    char section[kMessageBufferSize];
    LoadMessage(section, STR_SECTION);
    DriverDefaults &d = Settings().defaults;
    char value[kFieldSizingBuffer];

    GetPrivateProfileString(section, "CharSet", "OEM", value, kSettingBuffer, kPrivateProfile);
    d.defaultFlags &= ~(CF_OEM | CF_UTF8);
    if (CompareNoCase(value, "UTF8") == 0)
        d.defaultFlags |= CF_UTF8;
    else if (CompareNoCase(value, "ANSI") != 0 && CompareNoCase(value, "WINDOWS") != 0)
        d.defaultFlags |= CF_OEM;

    GetPrivateProfileString(section, "HeaderLine", "0", value, kSettingBuffer, kPrivateProfile);
    if (std::strcmp(value, "1") == 0) d.defaultFlags |= CF_HEADER_LINE;
    else d.defaultFlags &= ~CF_HEADER_LINE;

    GetPrivateProfileString(section, "Delimiter", ",", value, kSettingBuffer, kPrivateProfile);
    char tab[kMessageBufferSize];
    LoadMessage(tab, STR_TAB);
    d.defaultDelimiter = CompareNoCase(value, tab) == 0 ? '\t' : static_cast<uint8_t>(value[0]);

    GetPrivateProfileString(section, "FieldSizing", "25", value, kFieldSizingBuffer,
                            kPrivateProfile);
    try {
        d.defaultScanRecords = ScanUnsigned(value);
    } catch (const DriverError &) {
        d.defaultScanRecords = kDefaultScanRecords;
    }

    // Memory budgets: a count of bytes; anything else keeps the default.
    Settings().joinIndexMemory = ReadCount(section, "JoinIndexMemory", kDefaultJoinIndexMemory);
    Settings().sortMemory = ReadCount(section, "SortMemory", kDefaultSortMemory);
    GetPrivateProfileString(section, "CarryValues", "1", value, kSettingBuffer, kPrivateProfile);
    Settings().carryValues = std::strcmp(value, "0") != 0;

    GetPrivateProfileString(section, "FieldGuessing", "0", value, kSettingBuffer,
                            kPrivateProfile);
    if (std::strcmp(value, "1") == 0) d.defaultFlags |= CF_GUESS_TYPES;
    else d.defaultFlags &= ~CF_GUESS_TYPES;

    // Threads: 0 or anything but a number is the default.
    const uint32_t threads = ReadCount(section, "Threads", 0);
    Settings().threads = threads == 0 ? DefaultThreads()
                                      : static_cast<uint16_t>(std::min<uint32_t>(threads, kThreadsMost));

    // Confine: 1, T(RUE) or ON, as option values read.
    GetPrivateProfileString(section, "Confine", "0", value, kSettingBuffer, kPrivateProfile);
    Settings().confine = OptionIsTrue(value);
}

// Reads the separator characters of [Intl] in WIN.INI.
void ReadIntlCharacters() {
    char value[kIntlCharBuffer];
    DriverSettings &s = Settings();
    GetProfileString("Intl", "sDecimal", ".", value, sizeof value);
    s.decimalChar = value[0];
    GetProfileString("Intl", "sThousand", ",", value, sizeof value);
    s.thousandsChar = value[0];
    GetProfileString("Intl", "sDate", ",", value, sizeof value);
    s.dateChar = value[0];
}

// Frees a connection that never got its statements array, or a closed one.
void DestroyConnection(Connection *c) {
    UnregisterConnection(c);
    PoolDestroy(c->pool);
}

}  // namespace

bool SetHostConventions(const char *name, bool overProfile, bool ansiTexts, bool utf8Tables) {
    if (!name) {
        g_hostConventions = HostConventions{};
        return true;
    }
    Conventions conventions = Conventions::Classic;
    if (!ConventionsNamed(name, &conventions)) return false;
    g_hostConventions = HostConventions{true, conventions, overProfile, ansiTexts, utf8Tables};
    return true;
}

void ReadLanguageSetting() {
    char language[kLanguageBuffer];
    GetProfileString("Intl", "sLanguage", "eng", language, sizeof language);
    Settings().localeCollation = !(language[0] == 'e' && language[1] == 'n');
    SetCollationLanguage(language);
}

// Option 16407 shows the setup dialogs of this module.
void RunDriverDialog() { RunSetupDialog(g_instance); }

int LibMain(void *instance) {
    if (g_instance) return 1;
    g_instance = instance;
    // The expression engine reaches the parser and the query execution for
    // subqueries through its hooks.
    InstallSubqueryParser();
    InstallSubqueryRunner();
    ReadLanguageSetting();
    SetSetupDialogRunner(&RunDriverDialog);
    return 1;
}

}  // namespace vx

using namespace vx;

// The library start: runs when the module is loaded, with the module's own
// address standing for its instance handle.
__attribute__((constructor)) static void StartLibrary() {
    DriverLock lock;
    LibMain(reinterpret_cast<void *>(&StartLibrary));
}

extern "C" {

int16_t WEP(int16_t) { return 1; }

int16_t DBCONNECT(uint32_t hostHandle, uint32_t, uint32_t, uint32_t, uint32_t) {
    DriverLock lock;
    if (hostHandle == 0) return RC_BAD_POINTER;
    uint32_t block = hostHandle & 0xFFFF;
    if (GlobalSize(block) < kHostBlockSize) return RC_BAD_POINTER;
    auto *hostBlock = static_cast<unsigned char *>(GlobalLock(block));
    if (!hostBlock) return RC_BAD_POINTER;
    struct Unlock {
        uint32_t h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{block};

    Pool *pool = PoolCreate();
    if (!pool) return RC_NO_MEMORY;
    auto *c = PoolNew<Connection>(pool);
    if (!c) {
        PoolDestroy(pool);
        return RC_NO_MEMORY;
    }
    std::memcpy(hostBlock + kHostBlockPointerOffset, &c, sizeof c);
    c->pool = pool;
    RegisterConnection(c);
    c->statements = static_cast<Statement **>(PoolAlloc(pool, 0));
    if (!c->statements) {
        DestroyConnection(c);
        return RC_NO_MEMORY;
    }
    try {
        c->conventions = ReadConventions();
        c->utf8Texts = c->conventions == Conventions::Today && !g_hostConventions.ansiTexts;
        ReadDriverDefaults();
        ReadIntlCharacters();
    } catch (...) {
        // Reading settings raises nothing but a memory failure; keep the
        // defaults read so far.
        ClearPendingError();
    }
    c->utf8Tables = c->conventions == Conventions::Today && g_hostConventions.utf8Tables;
    CopyDriverDefaults(*c);
    c->threads = Settings().threads;
    if (Settings().confine) {
        // C: becomes the folder [Drives] gives it, else the working
        // directory; when neither is there, C: names nothing.
        c->confinement = PoolCopyText(pool, DefaultConfinementFolder().c_str());
        if (!c->confinement) {
            DestroyConnection(c);
            return RC_NO_MEMORY;
        }
    }
    return 0;
}

int16_t DBCLOSE(Connection *c) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return RC_BAD_POINTER;
    while (c->statementCount != 0) EndStatement(c->statements[0]);
    CloseRowStore(c);
    DestroyConnection(c);
    return 0;
}

int16_t VxConfineConnection(Connection *c, const char *folder) {
    DriverLock lock;
    if (!IsLiveConnection(c) || !folder) return RC_BAD_POINTER;
    const std::string canonical = ConfinementFolderOf(folder);
    if (canonical.empty()) return RC_BAD_POINTER;
    char *copy = PoolCopyText(c->pool, canonical.c_str());
    if (!copy) return RC_NO_MEMORY;
    c->confinement = copy;
    return 0;
}

int16_t VxConventionsOf(Connection *c) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return RC_BAD_POINTER;
    return c->conventions == Conventions::Today ? 1 : 0;
}

int16_t DBGETINFO(Connection *, uint16_t type, char *buffer, int16_t *length) {
    DriverLock lock;
    if (!buffer || !length) return RC_BAD_POINTER;
    *length = 0;
    if (type == 1) {
        std::memcpy(buffer, "TEXT", 4);
        *length = 4;
    } else if (type == 21) {
        *length = static_cast<int16_t>(LoadMessage(buffer, STR_INFO_21));
    }
    return 0;
}

int32_t DBGETCAPABILITY(Connection *, uint16_t type, uint32_t item) {
    DriverLock lock;
    int32_t answer = 0;
    switch (type) {
    case 2: answer = 9; break;
    case 3: answer = 128; break;
    case 9: answer = 63; break;
    case 12:
        switch (item & 0xFFFF) {
        case 1: return '\'';
        case 2: return '"';
        case 3: return '.';
        case 4: return '`';
        case 5: return '{';
        case 6: return '}';
        case 7: case 8: case 10: case 11: return 1;
        case 15: return ' ';
        case 26: return (5 << 16) | 1;
        default: return 0;
        }
    default: return 0;
    }
    return item ? static_cast<int32_t>(static_cast<uint32_t>(answer) & item) : answer;
}

}  // extern "C"
