// Environments and connections: handles, attributes, connecting with a DSN
// or a connection string, SQLGetInfo and SQLGetFunctions.
//
// A connection is one DBCONNECT of the text-file driver. Its table options
// come from the keys of the DSN or the connection string, each as the
// driver's default options command (16405, kind 0) sets them; a key that
// is absent keeps the profile's default (VXX.INI), as DBCONNECT read it,
// except FieldSizing: without it in either, every record is sized.
#include <dlfcn.h>
#include <odbcinst.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "host/host.h"
#include "odbc/core.h"
#include "host/escapes.h"
#include "odbc/working_directory.h"
#include "platform/profile.h"

namespace vxodbc {

// The statement whose driver call runs on this thread; the abort poll
// answers its cancel flag.
thread_local std::atomic<bool> *runningCancelFlag = nullptr;
// The end of the running call's query timeout, when it has one.
thread_local std::optional<std::chrono::steady_clock::time_point> runningDeadline;

namespace {

// Both variables are thread_local, so the answer concerns only the call running on the polling
// thread. A set cancel flag wins; otherwise the call is stopped once the deadline is reached. With
// neither in place the result is 0 and the call goes on.
int AbortPoll(void *) {
    if (runningCancelFlag && runningCancelFlag->load()) return 1;
    // The steady clock keeps a change of the system time from shortening or stretching a timeout.
    // An empty optional means no limit.
    return runningDeadline && std::chrono::steady_clock::now() >= *runningDeadline ? 1 : 0;
}

// The driver library, loaded once per process: libzorer01.so beside this
// library, else the one the host library names.
const vxhost::DriverLibrary *TheDriver(std::string *reason) {
    // The lock guards both the pointer and the failure text, so two threads connecting at once
    // can't load the library twice. Only success is remembered: after a failed load the pointer is
    // still null and the next connection tries again.
    static std::mutex lock;
    static const vxhost::DriverLibrary *library = nullptr;
    static std::string failure;
    std::lock_guard<std::mutex> guard(lock);
    if (library) return library;
    std::string path = vxhost::DriverLibrary::DefaultPath();
    // Setting VXSQL_DRIVER switches off the search beside this library, and the path from
    // DefaultPath stands as it is.
    if (!std::getenv("VXSQL_DRIVER")) {
        Dl_info info{};
        // dladdr maps the address of a function compiled into this library back to the file it was
        // loaded from, which gives the folder to look in. AbortPoll serves merely as such an
        // address.
        if (::dladdr(reinterpret_cast<void *>(&AbortPoll), &info) && info.dli_fname) {
            std::filesystem::path sibling = std::filesystem::path(info.dli_fname).parent_path() / "libzorer01.so";
            std::error_code ec;
            // The error_code overload reports an unreadable folder as "not there" instead of
            // throwing, and the default path is then kept.
            if (std::filesystem::exists(sibling, ec)) path = sibling.string();
        }
    }
    try {
        // The object is never deleted, so the pointer handed to callers stays good until the
        // process ends.
        library = new vxhost::DriverLibrary(path);
        // Installed once, together with the library, for all connections; the poll tells calls
        // apart by its thread-local variables.
        library->api().VxSetAbortPoll(&AbortPoll, nullptr);
    } catch (const std::exception &e) {
        // The exception ends here and becomes text, which Open puts into the diagnostic of the
        // connection.
        failure = e.what();
    }
    if (!library) *reason = failure;
    return library;
}

// Compares keywords without regard to case. Lengths are compared first, so the loop can index both
// strings up to the same bound. The casts to unsigned char matter because tolower is undefined for
// negative char values.
bool SameKey(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Cuts blanks at the end first, then skips those at the start. A text of blanks only becomes
// empty: nothing is left after the first loop, and substr(0) of an empty string is valid.
std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// One keyword with its value, braces already removed. Pairs keep the order of the string and
// duplicates are not merged here.
struct Pair {
    std::string key, value;
};

// KEY=VALUE;KEY={VALUE WITH ;};... ; false on a malformed string.
bool ParseConnectionString(const std::string &text, std::vector<Pair> *pairs) {
    // The index i stands at the start of a segment on each turn of the loop. Pairs read before an
    // error stay in the vector, so a caller must drop them when the result is false.
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        size_t semi = text.find(';', i);
        // There is no '=' before the next semicolon, so this segment has no key. Blank segments
        // are skipped, which allows "DSN=a;;" and a trailing semicolon; a segment with text, such
        // as "DSN=a;junk", makes the string malformed.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            if (Trim(text.substr(i, semi == std::string::npos ? std::string::npos : semi - i)).empty()) {
                if (semi == std::string::npos) break;
                i = semi + 1;
                continue;
            }
            return false;
        }
        Pair p;
        p.key = Trim(text.substr(i, eq - i));
        // The position moves past '=' and then past spaces, so that a brace after "Key= " is still
        // seen as the opening of a braced value.
        i = eq + 1;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '{') {
            // Semicolons between braces belong to the value, so the end is sought by the closing
            // brace alone. A doubled brace stands for one brace in the value and doesn't close it:
            // in "K={a}}b}" the search passes the pair at 4 and 5 and stops at 7.
            size_t close = text.find('}', i + 1);
            while (close != std::string::npos && close + 1 < text.size() && text[close + 1] == '}')
                close = text.find('}', close + 2);
            // The opening brace was never closed, so where the value ends can't be told.
            if (close == std::string::npos) return false;
            std::string v = text.substr(i + 1, close - i - 1);
            // Halves the doubled braces, turning "a}}b" into "a}b". The search goes on behind the
            // brace that was kept, so it can't pair with the next one: four braces in a row become
            // two, not one.
            for (size_t k = v.find("}}"); k != std::string::npos; k = v.find("}}", k + 1)) v.erase(k, 1);
            // A braced value keeps its outer blanks, whereas an unbraced one is trimmed below.
            p.value = v;
            i = close + 1;
            while (i < text.size() && text[i] == ' ') ++i;
            // After the closing brace only spaces may come before the semicolon or the end, so
            // "K={a}b" is refused.
            if (i < text.size() && text[i] != ';') return false;
            if (i < text.size()) ++i;
        } else {
            // An unbraced value runs to the next semicolon and may itself contain '=', since only
            // the first '=' of the segment splits it.
            size_t end = text.find(';', i);
            p.value = Trim(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? text.size() : end + 1;
        }
        // Catches strings such as "=value", where nothing but blanks comes before the '='.
        if (p.key.empty()) return false;
        pairs->push_back(p);
    }
    return true;
}

// Keys of a DSN or a connection string and where each goes.
struct KeyRow {
    const char *name;
    // A pointer to member lets the DSN reader, the connection string reader and the writer of the
    // completed string share one table. The field is optional, so "not given" and "given but
    // empty" remain different.
    std::optional<std::string> ConnectSettings::*field;
};
constexpr KeyRow kOptionKeys[] = {
    {"CharSet", &ConnectSettings::charSet},         {"HeaderLine", &ConnectSettings::headerLine},
    {"Delimiter", &ConnectSettings::delimiter},     {"FieldSizing", &ConnectSettings::fieldSizing},
    {"FieldGuessing", &ConnectSettings::fieldGuessing}, {"Conventions", &ConnectSettings::conventions},
};
constexpr const char *kDirectoryKey = "Directory";
constexpr const char *kConfineKey = "Confine";

// Takes the keys of a DSN from odbc.ini for those not yet set.
void ReadDsn(const std::string &dsn, ConnectSettings *s, bool haveDirectory) {
    const char *absent = "\x01";
    char value[1024];
    auto read = [&](const char *key) -> std::optional<std::string> {
        value[0] = 0;
        SQLGetPrivateProfileString(dsn.c_str(), key, absent, value, sizeof value, "odbc.ini");
        if (std::strcmp(value, absent) == 0) return std::nullopt;
        return std::string(value);
    };
    if (!haveDirectory)
        if (auto v = read(kDirectoryKey)) s->directory = Trim(*v);
    if (!s->confine)
        if (auto v = read(kConfineKey)) s->confine = Trim(*v);
    for (const KeyRow &k : kOptionKeys)
        if (!(s->*k.field))
            if (auto v = read(k.name)) s->*k.field = Trim(*v);
}

// A DSN is known when odbc.ini has a section of that name with keys.
bool DsnExists(const std::string &dsn) {
    // A null key asks for the names of the keys in the section instead of a value. Only whether
    // there is a first name matters; the list itself is dropped.
    char keys[256] = {};
    return SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys, sizeof keys, "odbc.ini") > 0 && keys[0];
}

// Normalizes the spellings of a switch to the "1" or "0" that the option text carries, in any
// case: "Yes" and "on" give "1". For other input, the empty string included, it returns false and
// leaves the output untouched.
bool Truth(const std::string &v, std::string *out) {
    std::string u;
    for (char c : v) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == "1" || u == "YES" || u == "TRUE" || u == "ON") *out = "1";
    else if (u == "0" || u == "NO" || u == "FALSE" || u == "OFF") *out = "0";
    else return false;
    return true;
}

// The texts of the default options command for the settings; false with
// a message when a value is not one the key takes.
struct OptionTexts {
    std::string text[7];
    bool present[7] = {};
    bool utf8Tables = false;  // CharSet=UTF8: for a Today connection only
};

// Whether the connection will take the Today conventions, as the driver
// decides at connecting: the key of the data source or connection string,
// else VXX.INI's key (Classic there, or else Today).
bool ConnectsUnderToday(const ConnectSettings &s) {
    if (s.conventions) return SameKey(*s.conventions, "Today");
    char named[16] = {};
    vx::GetPrivateProfileString("VXTXT", "Conventions", "", named, sizeof named, vx::kPrivateProfile);
    return !SameKey(named, "Classic");
}

// The message for a CharSet value no connection takes: under Today the
// values include UTF8.
std::string BadCharSet(const ConnectSettings &s) {
    const char *values = ConnectsUnderToday(s) ? "ANSI, WINDOWS, OEM, IBMPC or UTF8" : "ANSI, WINDOWS, OEM or IBMPC";
    return std::string("CharSet must be ") + values + ", not \"" + *s.charSet + "\"";
}

bool BuildOptionTexts(const ConnectSettings &s, OptionTexts *t, std::string *error) {
    if (s.charSet) {
        std::string u;
        for (char c : *s.charSet) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == "ANSI" || u == "WINDOWS") t->text[0] = "1";
        else if (u == "OEM" || u == "IBMPC") t->text[0] = "2";
        else if (u == "UTF8" || u == "UTF-8") t->utf8Tables = true;
        else {
            *error = BadCharSet(s);
            return false;
        }
        t->present[0] = !t->utf8Tables;
    }
    if (s.delimiter) {
        std::string ansi;
        if (s.delimiter->empty()) {
            t->text[1] = "2";  // fixed width
        } else if (!ToDriverText(*s.delimiter, &ansi, false) ||
                   (ansi.size() != 1 && !SameKey(ansi, "TAB"))) {
            *error = "Delimiter must be one character, TAB, or empty for fixed-width tables, not \"" +
                     *s.delimiter + "\"";
            return false;
        } else if (static_cast<unsigned char>(ansi[0]) >= 0x80 && ConnectsUnderToday(s)) {
            // A Today connection's texts are UTF-8, where such a character
            // is several bytes, and records are split on one.
            *error = "Delimiter must be an ASCII character, TAB, or empty for fixed-width tables on a Today "
                     "connection, not \"" + *s.delimiter + "\"";
            return false;
        } else {
            t->text[1] = "1";
            t->text[2] = ansi;
            t->present[2] = true;
        }
        t->present[1] = true;
    }
    if (s.headerLine) {
        if (!Truth(*s.headerLine, &t->text[3])) {
            *error = "HeaderLine must be 1 or 0, not \"" + *s.headerLine + "\"";
            return false;
        }
        t->present[3] = true;
    }
    if (s.fieldSizing) {
        const std::string &v = *s.fieldSizing;
        bool digits = !v.empty() && v.size() <= 9 &&
                      std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            *error = "FieldSizing must be a number of records (0 for all), not \"" + v + "\"";
            return false;
        }
        t->text[5] = v;
        t->present[5] = true;
    }
    if (s.fieldGuessing) {
        if (!Truth(*s.fieldGuessing, &t->text[6])) {
            *error = "FieldGuessing must be 1 or 0, not \"" + *s.fieldGuessing + "\"";
            return false;
        }
        t->present[6] = true;
    }
    if (s.conventions && !SameKey(*s.conventions, "Classic") && !SameKey(*s.conventions, "Today")) {
        *error = "Conventions must be Classic or Today, not \"" + *s.conventions + "\"";
        return false;
    }
    return true;
}

// Whether VXX.INI gives FieldSizing a value of its own.
bool ProfileSetsFieldSizing() {
    const char *absent = "\x01";
    char value[16] = {};
    vx::GetPrivateProfileString("VXTXT", "FieldSizing", absent, value, sizeof value, vx::kPrivateProfile);
    return std::strcmp(value, absent) != 0;
}

SQLRETURN Open(Dbc *d, ConnectSettings settings) {
    if (d->connected()) return d->Error("08002", "Connection name in use");
    std::string error;
    OptionTexts texts;
    if (!BuildOptionTexts(settings, &texts, &error)) return d->Error("HY024", error);
    // Every record is sized unless a setting says how many: widths and types
    // guessed from the first records would cut or lose the values of later
    // ones that an ODBC client reads without a word.
    if (!texts.present[5] && !ProfileSetsFieldSizing()) {
        texts.text[5] = "0";
        texts.present[5] = true;
    }
    if (!settings.directory.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(settings.directory, ec))
            return d->Error("08001", "Directory is not a directory: " + settings.directory);
        settings.directory = std::filesystem::absolute(settings.directory, ec).string();
    }
    // A data source with a Directory reads only under it unless Confine=0.
    bool confine = !settings.directory.empty();
    if (settings.confine) {
        std::string truth;
        if (!Truth(*settings.confine, &truth))
            return d->Error("HY024", "Confine must be 1 or 0, not \"" + *settings.confine + "\"");
        confine = truth == "1";
    }
    const vxhost::DriverLibrary *lib = TheDriver(&error);
    if (!lib) return d->Error("08001", "Cannot load the text-file driver: " + error);
    // The connection takes the Today conventions unless the data source,
    // the connection string or else VXX.INI says Classic. A Today
    // connection's texts are UTF-8, a Classic one's Windows-1252.
    lib->api().VxSetConventions(settings.conventions ? settings.conventions->c_str() : "Today",
                                static_cast<int16_t>((settings.conventions ? 1 : 0) | (texts.utf8Tables ? 4 : 0)));
    try {
        d->session = std::make_unique<vxhost::Session>(*lib);
    } catch (const std::exception &e) {
        return d->Error("08001", std::string("Cannot connect: ") + e.what());
    }
    d->utf8Texts = d->api().VxConventionsOf(d->connection()) == 1;
    if (texts.utf8Tables && !d->utf8Texts) {
        // Classic has no UTF-8 tables: the key is refused as it always was.
        d->session.reset();
        d->utf8Texts = false;
        return d->Error("HY024", "CharSet must be ANSI, WINDOWS, OEM or IBMPC, not \"" + *settings.charSet + "\"");
    }
    char *pointers[7] = {};
    for (int i = 0; i < 7; ++i)
        if (texts.present[i]) pointers[i] = texts.text[i].data();
    DBOPTIONTEXTS block{pointers, OPTION_KIND_OPEN, 0, nullptr};
    int16_t rc = d->api().DBSETOPTION(d->connection(), nullptr, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block));
    if (rc != 0) {
        TakeDriverErrors(d, nullptr, d);
        d->session.reset();
        if (d->diags.empty()) d->Error("08001", "The table options were refused");
        return SQL_ERROR;
    }
    if (confine) {
        // Without a Directory: the working directory relative names resolve against.
        std::error_code ec;
        const std::string folder =
            settings.directory.empty() ? std::filesystem::current_path(ec).string() : settings.directory;
        if (d->api().VxConfineConnection(d->connection(), folder.c_str()) != 0) {
            d->session.reset();
            return d->Error("08001", "Cannot confine the file names to the directory " + folder);
        }
    }
    d->settings = std::move(settings);
    return SQL_SUCCESS;
}

// The counterpart of ParseConnectionString: what it writes is read back as the same value. "a}b;c"
// becomes "{a}}b;c}". A space also calls for braces, because the parser trims unbraced values.
std::string Braced(const std::string &v) {
    if (v.find_first_of(";{}= ") == std::string::npos) return v;
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

// ---- handles ---------------------------------------------------------------------------

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    // Each case first looks up the parent handle, since without a valid one there is nowhere to
    // record an error and only SQL_INVALID_HANDLE can be returned. The parent's old diagnostics
    // are cleared before new ones can arise.
    switch (type) {
    case SQL_HANDLE_ENV: {
        // An environment has no parent to carry a diagnostic, so the bare return code is all the
        // caller gets.
        if (!output) return SQL_ERROR;
        // The nothrow form makes a failed allocation a null pointer, which becomes a return code
        // instead of an exception running into the C caller.
        auto *e = new (std::nothrow) Env();
        if (!e) return SQL_ERROR;
        Register(e);
        *output = e;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
        Env *e = FindEnv(input);
        if (!e) return SQL_INVALID_HANDLE;
        e->diags.clear();
        if (!output) return e->Error("HY009", "Invalid use of null pointer");
        // Zero means that the application hasn't chosen a version yet; SetEnvAttr must be called
        // before the first connection is allocated.
        if (e->odbcVersion == 0) return e->Error("HY010", "Function sequence error: set SQL_ATTR_ODBC_VERSION first");
        auto *d = new (std::nothrow) Dbc(e);
        if (!d) return e->Error("HY001", "Memory allocation error");
        Register(d);
        // The environment's list is what FreeHandle consults to refuse freeing an environment that
        // still has connections.
        e->connections.push_back(d);
        *output = d;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        Dbc *d = FindDbc(input);
        if (!d) return SQL_INVALID_HANDLE;
        d->diags.clear();
        if (!output) return d->Error("HY009", "Invalid use of null pointer");
        // A statement needs an open connection, so it can't outlive the session: Disconnect frees
        // the statements in this list first.
        if (!d->connected()) return d->Error("08003", "Connection not open");
        auto *s = new (std::nothrow) Stmt(d);
        if (!s) return d->Error("HY001", "Memory allocation error");
        Register(s);
        d->statements.push_back(s);
        *output = s;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC: {
        Dbc *d = FindDbc(input);
        if (!d) return SQL_INVALID_HANDLE;
        d->diags.clear();
        return d->Error("HYC00", "Optional feature not implemented: descriptors of the application's own");
    }
    default: {
        // The type is unknown, so the input is tried as an environment and then as a connection,
        // just to find a handle that can carry the error.
        Handle *h = FindEnv(input);
        if (!h) h = FindDbc(input);
        if (!h) return SQL_INVALID_HANDLE;
        h->diags.clear();
        return h->Error("HY092", "Invalid attribute/option identifier: handle type");
    }
    }
}

// Handles are freed from the inside out: a connection must be disconnected first, and an
// environment must have no connections left. Statements may be freed at any time, and Disconnect
// frees those that remain.
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
    case SQL_HANDLE_ENV: {
        Env *e = FindEnv(handle);
        if (!e) return SQL_INVALID_HANDLE;
        e->diags.clear();
        // Connections keep a pointer to their environment and use it when they are freed, so the
        // environment has to go last.
        if (!e->connections.empty()) return e->Error("HY010", "Function sequence error: connections remain");
        Unregister(e);
        delete e;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
        Dbc *d = FindDbc(handle);
        if (!d) return SQL_INVALID_HANDLE;
        d->diags.clear();
        if (d->connected()) return d->Error("HY010", "Function sequence error: still connected");
        auto &list = d->env->connections;
        // Taken off the parent's list and out of the registry before the delete, so that neither
        // keeps a pointer to freed memory.
        list.erase(std::remove(list.begin(), list.end(), d), list.end());
        Unregister(d);
        delete d;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        Stmt *s = FindStmt(handle);
        if (!s) return SQL_INVALID_HANDLE;
        // The result is dropped first, while the statement and its connection are still whole.
        DropResult(s);
        auto &list = s->dbc->statements;
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
        Unregister(s);
        delete s;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC: {
        Desc *desc = FindDesc(handle);
        if (!desc) return SQL_INVALID_HANDLE;
        // A valid descriptor is refused as well: AllocHandle never gives one to the application,
        // so those that exist were not allocated by it.
        desc->diags.clear();
        return desc->Error("HY017", "Invalid use of an automatically allocated descriptor handle");
    }
    default: return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SetEnvAttr(Env *e, SQLINTEGER attribute, SQLPOINTER value) {
    // For integer attributes the pointer argument is the number itself, not an address, so it is
    // converted and never followed.
    auto v = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3 && v != SQL_OV_ODBC3_80)
            return e->Error("HY024", "Invalid attribute value");
        e->odbcVersion = v;
        return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
        // Only the setting that is already in force is accepted; output without terminating nulls
        // is not offered.
        if (v != SQL_TRUE) return e->Error("HYC00", "Optional feature not implemented");
        return SQL_SUCCESS;
    // Accepted but not stored. GetEnvAttr goes on reporting pooling as off and the match as
    // strict.
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH: return SQL_SUCCESS;
    default: return e->Error("HY092", "Invalid attribute/option identifier");
    }
}

SQLRETURN GetEnvAttr(Env *e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER *length) {
    SQLINTEGER v;
    switch (attribute) {
    // Reports ODBC 3 while no version is set, but the stored value stays zero, so AllocHandle
    // still refuses connections.
    case SQL_ATTR_ODBC_VERSION: v = e->odbcVersion ? e->odbcVersion : SQL_OV_ODBC3; break;
    case SQL_ATTR_OUTPUT_NTS: v = SQL_TRUE; break;
    case SQL_ATTR_CONNECTION_POOLING: v = SQL_CP_OFF; break;
    case SQL_ATTR_CP_MATCH: v = SQL_CP_STRICT_MATCH; break;
    default: return e->Error("HY092", "Invalid attribute/option identifier");
    }
    // Either output may be null, so a caller can ask for the length alone. memcpy puts no demand
    // on the alignment of the caller's buffer.
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
}

// ---- connecting ------------------------------------------------------------------------

SQLRETURN Connect(Dbc *d, const std::string &dsn) {
    if (d->connected()) return d->Error("08002", "Connection name in use");
    if (dsn.empty()) return d->Error("IM002", "Data source name not found and no default driver specified");
    if (!DsnExists(dsn)) return d->Error("IM002", "Data source name not found: " + dsn);
    ConnectSettings s;
    s.dsn = dsn;
    // There is no connection string here that could have named a directory, so the DSN's own is
    // always read.
    ReadDsn(dsn, &s, false);
    return Open(d, std::move(s));
}

SQLRETURN DriverConnect(Dbc *d, const std::string &connection, const TextOut &out, SQLLEN *outLength,
                        SQLUSMALLINT completion) {
    if (d->connected()) return d->Error("08002", "Connection name in use");
    if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE &&
        completion != SQL_DRIVER_PROMPT && completion != SQL_DRIVER_COMPLETE_REQUIRED)
        return d->Error("HY110", "Invalid driver completion");
    std::vector<Pair> pairs;
    if (!ParseConnectionString(connection, &pairs))
        return d->Error("08001", "Malformed connection string: " + connection);
    ConnectSettings s;
    bool haveDirectory = false;
    std::string driverKey;
    for (const Pair &p : pairs) {
        if (SameKey(p.key, "DSN")) s.dsn = p.value;
        else if (SameKey(p.key, "DRIVER")) driverKey = p.value;
        else if (SameKey(p.key, kDirectoryKey)) {
            s.directory = p.value;
            haveDirectory = true;
        } else if (SameKey(p.key, kConfineKey)) {
            s.confine = p.value;
        } else {
            for (const KeyRow &k : kOptionKeys)
                if (SameKey(p.key, k.name)) s.*k.field = p.value;
        }
    }
    if (!s.dsn.empty()) {
        if (!DsnExists(s.dsn)) return d->Error("IM002", "Data source name not found: " + s.dsn);
        ReadDsn(s.dsn, &s, haveDirectory);
    }
    std::string complete = !s.dsn.empty() ? "DSN=" + Braced(s.dsn) : "DRIVER=" + Braced(driverKey);
    if (!s.directory.empty()) complete += std::string(";") + kDirectoryKey + "=" + Braced(s.directory);
    if (s.confine) complete += std::string(";") + kConfineKey + "=" + Braced(*s.confine);
    for (const KeyRow &k : kOptionKeys)
        if (s.*k.field) complete += std::string(";") + k.name + "=" + Braced(*(s.*k.field));
    SQLRETURN rc = Open(d, std::move(s));
    if (!SQL_SUCCEEDED(rc)) return rc;
    d->outConnectionString = complete;
    return PutText(d, complete, out, outLength);
}

SQLRETURN Disconnect(Dbc *d) {
    if (!d->connected()) return d->Error("08003", "Connection not open");
    // FreeHandle removes the statement from this very list, which is why the loop takes the last
    // element anew each time instead of iterating.
    while (!d->statements.empty()) {
        Stmt *s = d->statements.back();
        FreeHandle(SQL_HANDLE_STMT, s);
    }
    // Comes after the statements, whose results belong to this session.
    d->session.reset();
    return SQL_SUCCESS;
}

// ---- connection attributes -------------------------------------------------------------

SQLRETURN SetConnectAttr(Dbc *d, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, bool) {
    // As with the environment, numbers arrive in the pointer itself. For attributes whose value is
    // a real address the converted number is meaningless, and those cases don't use it.
    auto v = static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        // Nothing is ever written: both settings behave alike.
        if (v != SQL_AUTOCOMMIT_ON && v != SQL_AUTOCOMMIT_OFF) return d->Error("HY024", "Invalid attribute value");
        d->autocommit = v;
        return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
        if (v != SQL_MODE_READ_ONLY && v != SQL_MODE_READ_WRITE) return d->Error("HY024", "Invalid attribute value");
        // A request for writing is answered with a warning, not an error, so applications that ask
        // for it by habit can go on. GetConnectAttr keeps reporting read-only.
        if (v == SQL_MODE_READ_WRITE) {
            d->Warn("01S02", "Option value changed: the tables are read-only");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    // Both timeouts are only stored here, for GetConnectAttr to return.
    case SQL_ATTR_LOGIN_TIMEOUT: d->loginTimeout = v; return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT: d->connectionTimeout = v; return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
        // Zero, meaning no isolation level, matches what GetInfo and GetConnectAttr report. Any
        // other level gets a warning and is not stored.
        if (v != 0) {
            d->Warn("01S02", "Option value changed: there are no transactions");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
        if (v != SQL_TRUE && v != SQL_FALSE) return d->Error("HY024", "Invalid attribute value");
        d->metadataId = v;
        return SQL_SUCCESS;
    // These are accepted and dropped, so that setting them doesn't make an application fail.
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_ODBC_CURSORS: return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: return d->Error("HYC00", "Optional feature not implemented: catalogs");
    case SQL_ATTR_ASYNC_ENABLE:
        // Turning asynchronous calls off is a request for the present state and succeeds; only
        // turning them on is refused.
        if (v != SQL_ASYNC_ENABLE_OFF) return d->Error("HYC00", "Optional feature not implemented: asynchronous calls");
        return SQL_SUCCESS;
    default: return d->Error("HY092", "Invalid attribute/option identifier");
    }
}

SQLRETURN GetConnectAttr(Dbc *d, SQLINTEGER attribute, SQLPOINTER value, const TextOut &text, SQLLEN *length) {
    // All numeric attributes leave through this one 32-bit variable and the copy at the end. The
    // catalog is text and returns on its own before that.
    SQLUINTEGER v;
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT: v = d->autocommit; break;
    case SQL_ATTR_ACCESS_MODE: v = SQL_MODE_READ_ONLY; break;
    case SQL_ATTR_LOGIN_TIMEOUT: v = d->loginTimeout; break;
    case SQL_ATTR_CONNECTION_TIMEOUT: v = d->connectionTimeout; break;
    case SQL_ATTR_TXN_ISOLATION: v = 0; break;
    case SQL_ATTR_METADATA_ID: v = d->metadataId; break;
    case SQL_ATTR_ASYNC_ENABLE: v = SQL_ASYNC_ENABLE_OFF; break;
    // Answers from the state of the handle alone; the driver is not asked.
    case SQL_ATTR_CONNECTION_DEAD: v = d->connected() ? SQL_CD_FALSE : SQL_CD_TRUE; break;
    case SQL_ATTR_PACKET_SIZE: v = 0; break;
    case SQL_ATTR_CURRENT_CATALOG: return PutText(d, "", text, length);
    default: return d->Error("HY092", "Invalid attribute/option identifier");
    }
    if (value) std::memcpy(value, &v, sizeof v);
    if (length) *length = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    Handle *h = FindByType(type, handle);
    // Statements and descriptors are real handles too but have no transactions, so a type other
    // than environment or connection is refused even if the lookup succeeded.
    if (!h || (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC)) return SQL_INVALID_HANDLE;
    h->diags.clear();
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
        return h->Error("HY012", "Invalid transaction operation code");
    // Only a connection handle must be open. An environment is accepted whatever the state of its
    // connections.
    if (type == SQL_HANDLE_DBC && !static_cast<Dbc *>(h)->connected())
        return h->Error("08003", "Connection not open");
    return SQL_SUCCESS;  // nothing is ever written
}

SQLRETURN NativeSql(Dbc *d, const std::string &text, const TextOut &out, SQLLEN *length) {
    if (!d->connected()) return d->Error("08003", "Connection not open");
    return PutText(d, vxhost::TranslateEscapes(text), out, length);
}

SQLRETURN PrepareOnDriver(Dbc *d, const std::string &ansiText, Statement **result, Handle *h) {
    *result = nullptr;
    int16_t rc = 0;
    auto call = [&] { rc = d->api().DBPREPARE(d->connection(), ansiText.c_str(), 0, result); };
    if (d->settings.directory.empty()) {
        call();
    } else {
        std::string reason;
        if (!RunInDirectory(d->settings.directory, call, &reason)) return h->Error("HY000", reason);
    }
    if (rc == 0 && *result) return SQL_SUCCESS;
    *result = nullptr;
    if (rc == RC_NO_MEMORY) return h->Error("HY001", "Memory allocation error");
    if (TakeDriverErrors(d, nullptr, h) == 0) h->Error("HY000", "The driver refused the statement");
    return SQL_ERROR;
}

// ---- SQLGetInfo -------------------------------------------------------------------------

namespace {

// Decides how GetInfo returns the value: as a string, as 16 bits or as 32 bits. The width has to
// match what ODBC defines for the information type, because the application's buffer is sized for
// it.
enum class InfoKind { Text, Small, Integer };
struct InfoRow {
    SQLUSMALLINT type;
    InfoKind kind;
    // Read for Text rows only, and must not be null there, since GetInfo builds a string from it.
    // The other kinds use number instead.
    const char *text;
    SQLUINTEGER number;
};

// Used for static cursors; the forward-only row of the table offers SQL_CA1_NEXT alone. The two
// rows should stay in line with SQL_FETCH_DIRECTION.
constexpr SQLUINTEGER kScrollFetches = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE;

// What the driver says of itself. Texts marked "@" are filled at run time.
constexpr InfoRow kInfo[] = {
    {SQL_DRIVER_NAME, InfoKind::Text, "libzorer01odbc.so", 0},
    {SQL_DRIVER_VER, InfoKind::Text, "01.00.0000", 0},
    {SQL_DRIVER_ODBC_VER, InfoKind::Text, "03.51", 0},
    {SQL_ODBC_VER, InfoKind::Text, "03.51.0000", 0},
    {SQL_DBMS_NAME, InfoKind::Text, "ZORER01", 0},
    {SQL_DBMS_VER, InfoKind::Text, "01.00.0000", 0},
    {SQL_DATA_SOURCE_NAME, InfoKind::Text, "@dsn", 0},
    {SQL_DATABASE_NAME, InfoKind::Text, "@directory", 0},
    {SQL_SERVER_NAME, InfoKind::Text, "", 0},
    {SQL_USER_NAME, InfoKind::Text, "", 0},
    {SQL_DATA_SOURCE_READ_ONLY, InfoKind::Text, "Y", 0},
    {SQL_ACCESSIBLE_TABLES, InfoKind::Text, "Y", 0},
    {SQL_ACCESSIBLE_PROCEDURES, InfoKind::Text, "N", 0},
    {SQL_PROCEDURES, InfoKind::Text, "N", 0},
    {SQL_IDENTIFIER_QUOTE_CHAR, InfoKind::Text, "`", 0},
    {SQL_SEARCH_PATTERN_ESCAPE, InfoKind::Text, "\\", 0},
    {SQL_CATALOG_NAME, InfoKind::Text, "N", 0},
    {SQL_CATALOG_NAME_SEPARATOR, InfoKind::Text, "", 0},
    {SQL_CATALOG_TERM, InfoKind::Text, "", 0},
    {SQL_SCHEMA_TERM, InfoKind::Text, "", 0},
    {SQL_PROCEDURE_TERM, InfoKind::Text, "", 0},
    {SQL_TABLE_TERM, InfoKind::Text, "file", 0},
    {SQL_SPECIAL_CHARACTERS, InfoKind::Text, "~!#$%&'()-@^_{}", 0},
    {SQL_KEYWORDS, InfoKind::Text, "", 0},
    {SQL_LIKE_ESCAPE_CLAUSE, InfoKind::Text, "N", 0},
    {SQL_MULT_RESULT_SETS, InfoKind::Text, "N", 0},
    {SQL_MULTIPLE_ACTIVE_TXN, InfoKind::Text, "Y", 0},
    {SQL_NEED_LONG_DATA_LEN, InfoKind::Text, "N", 0},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, InfoKind::Text, "N", 0},
    {SQL_EXPRESSIONS_IN_ORDERBY, InfoKind::Text, "Y", 0},
    {SQL_COLUMN_ALIAS, InfoKind::Text, "N", 0},
    {SQL_OUTER_JOINS, InfoKind::Text, "Y", 0},
    {SQL_ROW_UPDATES, InfoKind::Text, "N", 0},
    {SQL_DESCRIBE_PARAMETER, InfoKind::Text, "N", 0},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, InfoKind::Text, "N", 0},
    {SQL_INTEGRITY, InfoKind::Text, "N", 0},
    {SQL_COLLATION_SEQ, InfoKind::Text, "", 0},
    {SQL_XOPEN_CLI_YEAR, InfoKind::Text, "1995", 0},
    {SQL_DM_VER, InfoKind::Text, "", 0},
    {SQL_CURSOR_COMMIT_BEHAVIOR, InfoKind::Small, nullptr, SQL_CB_PRESERVE},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, InfoKind::Small, nullptr, SQL_CB_PRESERVE},
    {SQL_TXN_CAPABLE, InfoKind::Small, nullptr, SQL_TC_NONE},
    {SQL_CONCAT_NULL_BEHAVIOR, InfoKind::Small, nullptr, SQL_CB_NON_NULL},
    {SQL_CORRELATION_NAME, InfoKind::Small, nullptr, SQL_CN_ANY},
    {SQL_NON_NULLABLE_COLUMNS, InfoKind::Small, nullptr, SQL_NNC_NULL},
    {SQL_NULL_COLLATION, InfoKind::Small, nullptr, SQL_NC_LOW},
    {SQL_IDENTIFIER_CASE, InfoKind::Small, nullptr, SQL_IC_UPPER},
    {SQL_QUOTED_IDENTIFIER_CASE, InfoKind::Small, nullptr, SQL_IC_UPPER},
    {SQL_GROUP_BY, InfoKind::Small, nullptr, SQL_GB_GROUP_BY_CONTAINS_SELECT},
    {SQL_FILE_USAGE, InfoKind::Small, nullptr, SQL_FILE_TABLE},
    {SQL_CATALOG_LOCATION, InfoKind::Small, nullptr, 0},
    {SQL_MAX_CONCURRENT_ACTIVITIES, InfoKind::Small, nullptr, 0},
    {SQL_MAX_DRIVER_CONNECTIONS, InfoKind::Small, nullptr, 0},
    {SQL_MAX_COLUMN_NAME_LEN, InfoKind::Small, nullptr, 64},
    {SQL_MAX_TABLE_NAME_LEN, InfoKind::Small, nullptr, 78},
    {SQL_MAX_IDENTIFIER_LEN, InfoKind::Small, nullptr, 78},
    {SQL_MAX_CURSOR_NAME_LEN, InfoKind::Small, nullptr, 64},
    {SQL_MAX_SCHEMA_NAME_LEN, InfoKind::Small, nullptr, 0},
    {SQL_MAX_CATALOG_NAME_LEN, InfoKind::Small, nullptr, 0},
    {SQL_MAX_USER_NAME_LEN, InfoKind::Small, nullptr, 0},
    {SQL_MAX_PROCEDURE_NAME_LEN, InfoKind::Small, nullptr, 0},
    {SQL_MAX_COLUMNS_IN_SELECT, InfoKind::Small, nullptr, 0},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, InfoKind::Small, nullptr, 63},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, InfoKind::Small, nullptr, 63},
    {SQL_MAX_COLUMNS_IN_TABLE, InfoKind::Small, nullptr, 0},
    {SQL_MAX_COLUMNS_IN_INDEX, InfoKind::Small, nullptr, 0},
    {SQL_MAX_TABLES_IN_SELECT, InfoKind::Small, nullptr, 0},
    {SQL_ACTIVE_ENVIRONMENTS, InfoKind::Small, nullptr, 0},
    {SQL_ODBC_API_CONFORMANCE, InfoKind::Small, nullptr, SQL_OAC_LEVEL1},
    {SQL_ODBC_SQL_CONFORMANCE, InfoKind::Small, nullptr, SQL_OSC_MINIMUM},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, InfoKind::Small, nullptr, SQL_OSCC_COMPLIANT},
    {SQL_MAX_STATEMENT_LEN, InfoKind::Integer, nullptr, 32767},
    {SQL_MAX_ROW_SIZE, InfoKind::Integer, nullptr, 0},
    {SQL_MAX_CHAR_LITERAL_LEN, InfoKind::Integer, nullptr, 512},
    {SQL_MAX_BINARY_LITERAL_LEN, InfoKind::Integer, nullptr, 0},
    {SQL_MAX_INDEX_SIZE, InfoKind::Integer, nullptr, 0},
    {SQL_SCROLL_OPTIONS, InfoKind::Integer, nullptr, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC},
    {SQL_SCROLL_CONCURRENCY, InfoKind::Integer, nullptr, SQL_SCCO_READ_ONLY},
    {SQL_FETCH_DIRECTION, InfoKind::Integer, nullptr,
     SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
         SQL_FD_FETCH_RELATIVE},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, InfoKind::Integer, nullptr, SQL_CA1_NEXT},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, InfoKind::Integer, nullptr, SQL_CA2_READ_ONLY_CONCURRENCY},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, InfoKind::Integer, nullptr, kScrollFetches},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, InfoKind::Integer, nullptr, SQL_CA2_READ_ONLY_CONCURRENCY},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, InfoKind::Integer, nullptr, 0},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, InfoKind::Integer, nullptr, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, InfoKind::Integer, nullptr, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, InfoKind::Integer, nullptr, 0},
    {SQL_CURSOR_SENSITIVITY, InfoKind::Integer, nullptr, SQL_INSENSITIVE},
    {SQL_GETDATA_EXTENSIONS, InfoKind::Integer, nullptr, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND},
    {SQL_TXN_ISOLATION_OPTION, InfoKind::Integer, nullptr, 0},
    {SQL_DEFAULT_TXN_ISOLATION, InfoKind::Integer, nullptr, 0},
    {SQL_ASYNC_MODE, InfoKind::Integer, nullptr, SQL_AM_NONE},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, InfoKind::Integer, nullptr, 0},
    {SQL_BATCH_SUPPORT, InfoKind::Integer, nullptr, 0},
    {SQL_BATCH_ROW_COUNT, InfoKind::Integer, nullptr, 0},
    {SQL_PARAM_ARRAY_ROW_COUNTS, InfoKind::Integer, nullptr, SQL_PARC_NO_BATCH},
    {SQL_PARAM_ARRAY_SELECTS, InfoKind::Integer, nullptr, SQL_PAS_NO_SELECT},
    {SQL_ODBC_INTERFACE_CONFORMANCE, InfoKind::Integer, nullptr, SQL_OIC_CORE},
    {SQL_SQL_CONFORMANCE, InfoKind::Integer, nullptr, SQL_SC_SQL92_ENTRY},
    {SQL_OJ_CAPABILITIES, InfoKind::Integer, nullptr, SQL_OJ_LEFT | SQL_OJ_RIGHT},
    {SQL_UNION, InfoKind::Integer, nullptr, SQL_U_UNION | SQL_U_UNION_ALL},
    {SQL_SUBQUERIES, InfoKind::Integer, nullptr,
     SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED | SQL_SQ_CORRELATED_SUBQUERIES},
    {SQL_AGGREGATE_FUNCTIONS, InfoKind::Integer, nullptr,
     SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM | SQL_AF_DISTINCT},
    {SQL_DATETIME_LITERALS, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_NUMERIC_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_STRING_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_SYSTEM_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_TIMEDATE_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_TIMEDATE_ADD_INTERVALS, InfoKind::Integer, nullptr, 0},
    {SQL_TIMEDATE_DIFF_INTERVALS, InfoKind::Integer, nullptr, 0},
    {SQL_BOOKMARK_PERSISTENCE, InfoKind::Integer, nullptr, 0},
    {SQL_LOCK_TYPES, InfoKind::Integer, nullptr, 0},
    {SQL_POS_OPERATIONS, InfoKind::Integer, nullptr, 0},
    {SQL_POSITIONED_STATEMENTS, InfoKind::Integer, nullptr, 0},
    {SQL_STATIC_SENSITIVITY, InfoKind::Integer, nullptr, 0},
    {SQL_SCHEMA_USAGE, InfoKind::Integer, nullptr, 0},
    {SQL_CATALOG_USAGE, InfoKind::Integer, nullptr, 0},
    {SQL_ALTER_TABLE, InfoKind::Integer, nullptr, 0},
    {SQL_DDL_INDEX, InfoKind::Integer, nullptr, 0},
    {SQL_DROP_TABLE, InfoKind::Integer, nullptr, 0},
    {SQL_CREATE_TABLE, InfoKind::Integer, nullptr, 0},
    {SQL_CREATE_VIEW, InfoKind::Integer, nullptr, 0},
    {SQL_INSERT_STATEMENT, InfoKind::Integer, nullptr, 0},
    {SQL_INDEX_KEYWORDS, InfoKind::Integer, nullptr, SQL_IK_NONE},
    {SQL_INFO_SCHEMA_VIEWS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_PREDICATES, InfoKind::Integer, nullptr,
     SQL_SP_BETWEEN | SQL_SP_COMPARISON | SQL_SP_EXISTS | SQL_SP_IN | SQL_SP_ISNULL | SQL_SP_LIKE |
         SQL_SP_QUANTIFIED_COMPARISON},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_VALUE_EXPRESSIONS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_STRING_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_DATETIME_FUNCTIONS, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_GRANT, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_REVOKE, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, InfoKind::Integer, nullptr, 0},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, InfoKind::Integer, nullptr, 0},
    {SQL_STANDARD_CLI_CONFORMANCE, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_CHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_VARCHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_DECIMAL, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_DOUBLE, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_DATE, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_BIT, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_INTEGER, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_SMALLINT, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_BIGINT, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_NUMERIC, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_FLOAT, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_REAL, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_TIMESTAMP, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_TIME, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_LONGVARCHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_WCHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_WVARCHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_WLONGVARCHAR, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_BINARY, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_VARBINARY, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_LONGVARBINARY, InfoKind::Integer, nullptr, 0},
    {SQL_CONVERT_TINYINT, InfoKind::Integer, nullptr, 0},
};

}  // namespace

// Searches the table from the top and answers from the first row with the type. Text goes out
// through the text argument and numbers through value, so value is not touched for Text rows.
SQLRETURN GetInfo(Dbc *d, SQLUSMALLINT type, SQLPOINTER value, const TextOut &text, SQLSMALLINT *length) {
    for (const InfoRow &r : kInfo) {
        if (r.type != type) continue;
        switch (r.kind) {
        case InfoKind::Text: {
            std::string t = r.text;
            // The markers are replaced only if they are the whole text. After connecting with
            // DRIVER instead of a DSN, the data source name is empty.
            if (t == "@dsn") t = d->settings.dsn;
            else if (t == "@directory") t = d->settings.directory;
            SQLLEN n = 0;
            SQLRETURN rc = PutText(d, t, text, &n);
            // The caller's length has 16 bits, so a longer text reports 32767 instead of wrapping
            // round to a negative number.
            if (length) *length = static_cast<SQLSMALLINT>(std::min<SQLLEN>(n, 32767));
            return rc;
        }
        case InfoKind::Small: {
            // Narrowed before the copy: writing all 32 bits would run two bytes past a buffer
            // meant for an SQLUSMALLINT.
            auto v = static_cast<SQLUSMALLINT>(r.number);
            if (value) std::memcpy(value, &v, sizeof v);
            if (length) *length = sizeof v;
            return SQL_SUCCESS;
        }
        case InfoKind::Integer: {
            SQLUINTEGER v = r.number;
            if (value) std::memcpy(value, &v, sizeof v);
            if (length) *length = sizeof v;
            return SQL_SUCCESS;
        }
        }
    }
    // Reached only when no row has the type. The number is put into the message so that the table
    // can be extended.
    return d->Error("HY096", "Information type out of range: " + std::to_string(type));
}

// ---- SQLGetFunctions ----------------------------------------------------------------------

namespace {

// The single source for all three forms of answer in GetFunctions. An entry point that is added or
// removed must be changed here too, or applications are told the wrong thing.
constexpr SQLUSMALLINT kFunctions[] = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,     SQL_API_SQLSETENVATTR,      SQL_API_SQLGETENVATTR,
    SQL_API_SQLCONNECT,        SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLDISCONNECT,      SQL_API_SQLGETINFO,
    SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLSETCONNECTATTR, SQL_API_SQLGETCONNECTATTR,  SQL_API_SQLPREPARE,
    SQL_API_SQLEXECUTE,        SQL_API_SQLEXECDIRECT,     SQL_API_SQLNUMRESULTCOLS,   SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLBINDCOL,        SQL_API_SQLFETCH,           SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLGETDATA,        SQL_API_SQLBINDPARAMETER,  SQL_API_SQLNUMPARAMS,       SQL_API_SQLROWCOUNT,
    SQL_API_SQLMORERESULTS,    SQL_API_SQLCLOSECURSOR,    SQL_API_SQLFREESTMT,        SQL_API_SQLCANCEL,
    SQL_API_SQLNATIVESQL,      SQL_API_SQLSETSTMTATTR,    SQL_API_SQLGETSTMTATTR,     SQL_API_SQLTABLES,
    SQL_API_SQLCOLUMNS,        SQL_API_SQLGETTYPEINFO,    SQL_API_SQLGETDIAGREC,      SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLERROR,          SQL_API_SQLENDTRAN,        SQL_API_SQLSTATISTICS,      SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLFOREIGNKEYS,    SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLPROCEDURES,      SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLGETCURSORNAME, SQL_API_SQLSETCURSORNAME,
};

}  // namespace

SQLRETURN GetFunctions(Dbc *d, SQLUSMALLINT function, SQLUSMALLINT *supported) {
    if (!supported) return d->Error("HY009", "Invalid use of null pointer");
    // The caller's array is a bitmap of 16-bit words: the id divided by 16 picks the word and the
    // remainder picks the bit. SQLAllocHandle, id 1001, is word 62, bit 9, as 62 * 16 + 9 = 1001.
    if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
        std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
        for (SQLUSMALLINT f : kFunctions) supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 0xF));
        return SQL_SUCCESS;
    }
    // The older form has one element for each id and just 100 of them. Ids from 100 up, such as
    // 1001, must be left out, or they would write far past the caller's array.
    if (function == SQL_API_ALL_FUNCTIONS) {
        std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
        for (SQLUSMALLINT f : kFunctions)
            if (f < 100) supported[f] = SQL_TRUE;
        return SQL_SUCCESS;
    }
    *supported = SQL_FALSE;
    // For a single id the answer is one flag. An unknown id is no error; it is simply reported as
    // not supported.
    for (SQLUSMALLINT f : kFunctions)
        if (f == function) *supported = SQL_TRUE;
    return SQL_SUCCESS;
}

}  // namespace vxodbc
