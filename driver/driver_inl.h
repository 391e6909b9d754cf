// Template part of driver.h.
#pragma once

#include <new>

#include "common/trap.h"
#include "driver/errors.h"
#include "resources/strings.h"

namespace vx {

template <class Owner, class Body>
int16_t WithTrap(Owner *owner, Body &&body) {
    try {
        // Whatever code `body` returns is handed on unchanged; only an exception leads to the 3
        // below.
        return body();
    } catch (const DriverError &) {
        RecordPendingError(owner);
    } catch (const std::bad_alloc &) {
        // This failure was not raised through the trap, so what the trap holds is dropped and the
        // message id is given directly.
        ClearPendingError();
        AddErrorRecord(owner, kRecordedErrorClass, MSG_NO_MEMORY, nullptr);
    } catch (...) {
        ClearPendingError();
        AddErrorRecord(owner, kRecordedErrorClass, MSG_IO_ERROR, nullptr);
    }
    return RC_ERROR_RECORDED;
}

}  // namespace vx
