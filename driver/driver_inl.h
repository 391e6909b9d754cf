// Template part of driver.h.
#pragma once

#include <new>

#include "common/trap.h"
#include "driver/errors.h"
#include "files/confinement.h"
#include "resources/strings.h"

namespace vx {

inline const char *ConfinementOf(const Connection *c) { return c->confinement; }
inline const char *ConfinementOf(const Statement *s) {
    return s->connection ? s->connection->confinement : nullptr;
}

template <class Owner, class Body>
int16_t WithTrap(Owner *owner, Body &&body) {
    ConfinementScope confined(ConfinementOf(owner));
    try {
        return body();
    } catch (const DriverError &) {
        RecordPendingError(owner);
    } catch (const std::bad_alloc &) {
        ClearPendingError();
        AddErrorRecord(owner, kRecordedErrorClass, MSG_NO_MEMORY, nullptr);
    } catch (...) {
        ClearPendingError();
        AddErrorRecord(owner, kRecordedErrorClass, MSG_IO_ERROR, nullptr);
    }
    return RC_ERROR_RECORDED;
}

}  // namespace vx
