// What the entry points share: the driver-wide lock, the registry of live
// connections and statements, and the trap at each entry point's boundary.
//
// Every exported entry point takes DriverLock first, so calls from several
// host threads run one at a time, each to completion. The lock is recursive
// because entry points call each other (DBCLOSE ends statements as DBENDSTMT
// does). Pointers that hosts hand back are checked against the registry, so
// a null, stale or foreign pointer gives -6 instead of undefined behaviour.
#pragma once

#include <mutex>

#include "storage/statement.h"
#include "zorer01.h"  // the exports, declared visible

namespace vx {

class DriverLock {
public:
    DriverLock();
    ~DriverLock();
    DriverLock(const DriverLock &) = delete;
    DriverLock &operator=(const DriverLock &) = delete;
};

void RegisterConnection(Connection *c);
void UnregisterConnection(Connection *c);
bool IsLiveConnection(const Connection *c);
void RegisterStatement(Statement *s);
void UnregisterStatement(Statement *s);
bool IsLiveStatement(const Statement *s);

// Ends a statement as DBENDSTMT does (removes it from its connection's
// array first); the pointer is invalid afterwards.
void EndStatement(Statement *s);

// Runs `body` under the trap of an entry point: a raised error (or a memory
// failure) is recorded on `owner` and the result is 3. Anything else that
// escapes is recorded as an I/O error so that no exception leaves the driver.
template <class Owner, class Body>
int16_t WithTrap(Owner *owner, Body &&body);

}  // namespace vx

#include "driver/driver_inl.h"
