// What the entry points share: the driver-wide lock, the registry of live
// connections and statements, and the trap at each entry point's boundary.
//
// Every exported entry point takes DriverLock first, so calls from several
// host threads run one at a time, each to completion. The lock is recursive
// because entry points call each other (DBCLOSE ends statements as DBENDSTMT
// does). Pointers that hosts hand back are checked against the registry, so
// a null, stale or foreign pointer gives RC_BAD_POINTER (-6) instead of
// undefined behaviour.
#pragma once

#include <mutex>

#include "common/text_encoding.h"
#include "expr/lexer.h"
#include "storage/statement.h"
#include "zorer01.h"  // the exports, declared visible

namespace vx {

// The return codes of the entry points (RC_...) are declared in zorer01.h.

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

// The conventions the calling thread's next DBCONNECTs take (VxSetConventions):
// `name` "Classic" or "Today" (any case) as the default of a profile without
// a Conventions key, or over the key when `overProfile`; null returns to
// the key, else Classic. With `ansiTexts` a Today connection's texts stay
// Windows-1252 (common/text_encoding.h); with `utf8Tables` its tables are
// UTF-8 text unless a table reference says otherwise. False (nothing
// changed) for another name.
bool SetHostConventions(const char *name, bool overProfile, bool ansiTexts, bool utf8Tables);

// Line comments ("--") and the text encoding (common/text_encoding.h) as
// the connection's conventions read them, for the time of one entry point's
// work for it.
class ConventionsScope {
public:
    explicit ConventionsScope(const Connection &c)
        : comments_(c.conventions == Conventions::Today), texts_(c.utf8Texts) {}

private:
    LineComments comments_;
    Utf8TextsScope texts_;
};

// Ends a statement as DBENDSTMT does (removes it from its connection's
// array first); the pointer is invalid afterwards.
void EndStatement(Statement *s);

// Runs `body` under the trap of an entry point, with the file names of
// `owner`'s connection confined as the connection is (files/confinement.h):
// a raised error (or a memory failure) is recorded on `owner` and the
// result is 3. Anything else that escapes is recorded as an I/O error so
// that no exception leaves the driver.
template <class Owner, class Body>
int16_t WithTrap(Owner *owner, Body &&body);

}  // namespace vx

#include "driver/driver_inl.h"
