// The driver-wide lock and the registry of live connections and statements.
#include <cassert>
#include <unordered_set>

#include "driver/driver.h"

namespace vx {
namespace {

// Created on first use. Being recursive, it lets a thread that already holds the lock enter
// another entry point without blocking itself.
std::recursive_mutex &TheMutex() {
    static std::recursive_mutex m;
    return m;
}

struct Registry {
    std::unordered_set<const Connection *> connections;
    std::unordered_set<const Statement *> statements;
    // The statement found live last: a host reads the columns of a row one
    // call after another on the statement it fetched, which is then checked
    // once per fetch, not once per value. Forgotten when it ends.
    const Statement *lastLive = nullptr;
};

Registry &TheRegistry() {
    static Registry *r = new Registry;  // outlives every static destructor
    return *r;
}

}  // namespace

DriverLock::DriverLock() { TheMutex().lock(); }
DriverLock::~DriverLock() { TheMutex().unlock(); }

// A record is registered once, when it is made.
void RegisterConnection(Connection *c) {
    [[maybe_unused]] const bool fresh = TheRegistry().connections.insert(c).second;
    assert(fresh);
}
void UnregisterConnection(Connection *c) { TheRegistry().connections.erase(c); }
bool IsLiveConnection(const Connection *c) { return c && TheRegistry().connections.count(c); }
void RegisterStatement(Statement *s) {
    [[maybe_unused]] const bool fresh = TheRegistry().statements.insert(s).second;
    assert(fresh);
}
void UnregisterStatement(Statement *s) {
    Registry &r = TheRegistry();
    r.statements.erase(s);
    if (r.lastLive == s) r.lastLive = nullptr;
}

bool IsLiveStatement(const Statement *s) {
    if (!s) return false;
    Registry &r = TheRegistry();
    if (s == r.lastLive) return true;
    if (!r.statements.count(s)) return false;
    r.lastLive = s;
    return true;
}

}  // namespace vx
