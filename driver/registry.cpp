// The driver-wide lock and the registry of live connections and statements.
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
};

Registry &TheRegistry() {
    static Registry *r = new Registry;  // outlives every static destructor
    return *r;
}

}  // namespace

DriverLock::DriverLock() { TheMutex().lock(); }
DriverLock::~DriverLock() { TheMutex().unlock(); }

// None of these functions locks; callers hold a DriverLock around them.
void RegisterConnection(Connection *c) { TheRegistry().connections.insert(c); }
void UnregisterConnection(Connection *c) { TheRegistry().connections.erase(c); }
bool IsLiveConnection(const Connection *c) { return c && TheRegistry().connections.count(c); }
void RegisterStatement(Statement *s) { TheRegistry().statements.insert(s); }
void UnregisterStatement(Statement *s) { TheRegistry().statements.erase(s); }
// The address is looked up without being dereferenced, so a pointer to an ended statement can be
// tested. Null is not live.
bool IsLiveStatement(const Statement *s) { return s && TheRegistry().statements.count(s); }

}  // namespace vx
