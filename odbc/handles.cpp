// The handle registry, diagnostic records and the SQLSTATEs of driver messages.
#include "odbc/handles.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vxodbc {

namespace {

std::mutex registryLock;
std::unordered_map<const void *, Handle *> &Registry() {
    static auto *live = new std::unordered_map<const void *, Handle *>();
    return *live;
}

// Counts the handles freed. Each thread remembers the handle it found last
// and the count then: while no handle has been freed since, the same handle
// is still live, and a client reading a row cell by cell finds its
// statement without the lock.
std::atomic<uint64_t> handlesFreed{0};
struct LastFound {
    SQLHANDLE handle = nullptr;
    Handle *found = nullptr;
    uint64_t freed = 0;
};
thread_local LastFound lastFound;

}  // namespace

SQLRETURN Handle::Error(const char *state, const std::string &text, int32_t native) {
    diags.push_back({state, native, std::string(kMessagePrefix) + text});
    return SQL_ERROR;
}

void Handle::Warn(const char *state, const std::string &text, int32_t native) {
    diags.push_back({state, native, std::string(kMessagePrefix) + text});
}

void Register(Handle *h) {
    std::lock_guard<std::mutex> lock(registryLock);
    Registry()[h] = h;
}

void Unregister(Handle *h) {
    std::lock_guard<std::mutex> lock(registryLock);
    Registry().erase(h);
    handlesFreed.fetch_add(1, std::memory_order_release);
}

Handle *Find(SQLHANDLE h, Kind kind) {
    if (!h) return nullptr;
    if (h == lastFound.handle && handlesFreed.load(std::memory_order_acquire) == lastFound.freed)
        return lastFound.found->kind == kind ? lastFound.found : nullptr;
    std::lock_guard<std::mutex> lock(registryLock);
    auto it = Registry().find(h);
    if (it == Registry().end()) return nullptr;
    lastFound = {h, it->second, handlesFreed.load(std::memory_order_relaxed)};
    if (it->second->kind != kind) return nullptr;
    return it->second;
}

Handle *FindByType(SQLSMALLINT type, SQLHANDLE h) {
    switch (type) {
    case SQL_HANDLE_ENV: return Find(h, Kind::Env);
    case SQL_HANDLE_DBC: return Find(h, Kind::Dbc);
    case SQL_HANDLE_STMT: return Find(h, Kind::Stmt);
    case SQL_HANDLE_DESC: return Find(h, Kind::Desc);
    default: return nullptr;
    }
}

Stmt::Stmt(Dbc *d) : Handle(Kind::Stmt), dbc(d) {
    appRow = std::make_unique<Desc>(this, SQL_ATTR_APP_ROW_DESC);
    appParam = std::make_unique<Desc>(this, SQL_ATTR_APP_PARAM_DESC);
    impRow = std::make_unique<Desc>(this, SQL_ATTR_IMP_ROW_DESC);
    impParam = std::make_unique<Desc>(this, SQL_ATTR_IMP_PARAM_DESC);
    for (Desc *desc : {appRow.get(), appParam.get(), impRow.get(), impParam.get()}) Register(desc);
}

Stmt::~Stmt() {
    for (Desc *desc : {appRow.get(), appParam.get(), impRow.get(), impParam.get()}) Unregister(desc);
}

// ---- driver messages -------------------------------------------------------------

namespace {

// Message number ranges and single numbers, and their SQLSTATE. The first
// row that holds the number wins.
struct StateRow {
    int32_t first, last;
    const char *state;
};

constexpr StateRow kStates[] = {
    {1205, 1205, "HY008"},    // aborted
    {1503, 1503, "HY001"},    // no memory
    {30043, 30043, "HY001"},
    {30048, 30048, "HY001"},
    {3907, 3907, "HY001"},    // no memory to sort
    {1500, 1500, "HY001"},
    {30040, 30040, "42S02"},  // cannot open the file: a missing table
    {1509, 1510, "42S02"},    // file or path not found
    {30047, 30047, "42S02"},  // a reserved device name
    {3903, 3903, "42S22"},    // field not found
    {3923, 3923, "42S22"},
    {3904, 3904, "42000"},    // ambiguous field
    {3924, 3924, "07006"},    // incompatible types
    {3926, 3926, "07006"},
    {3933, 3933, "07006"},
    {3940, 3942, "22007"},    // bad date, month, day
    {3944, 3944, "22003"},    // floating-point exception
    {3945, 3945, "22001"},    // string result too long
    {3921, 3921, "22011"},    // string function out of range
    {3996, 3996, "21000"},    // subquery gives more than one row
    {3980, 3980, "21S01"},    // union members do not line up
    {3995, 3995, "21S01"},
    {4000, 4000, "07002"},    // parameters without values
    {1203, 1203, "HY024"},    // bad parameter
    {1207, 1207, "HY024"},
    {1508, 1508, "42000"},    // access denied
    {1200, 1202, "42000"},
    {1204, 1204, "01004"},
    {1220, 1230, "42000"},    // SQL and type-part syntax
    {2700, 2703, "42000"},    // tokens and numbers
    {3800, 3881, "42000"},    // statement kinds
    {3900, 3937, "42000"},    // query syntax and semantics
    {3970, 3990, "42000"},    // grouping and ordering rules
    {3973, 3973, "42000"},
    {4001, 4001, "42000"},
};

}  // namespace

const char *StateOfMessage(int32_t id) {
    for (const StateRow &r : kStates)
        if (id >= r.first && id <= r.last) return r.state;
    return "HY000";
}

int TakeDriverErrors(Dbc *dbc, Statement *s, Handle *h) {
    if (!dbc->connected()) return 0;
    int n = 0;
    for (const vxhost::DriverMessage &m : dbc->session->Errors(s)) {
        h->Error(StateOfMessage(m.code), FromDriverText(m.text, dbc->utf8Texts), m.code);
        ++n;
    }
    return n;
}

}  // namespace vxodbc
