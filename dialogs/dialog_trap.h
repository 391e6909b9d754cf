// The trap of the dialog procedures: a raise inside a command is shown to
// the user in a warning box (caption 20101) and the dialog stays open.
//
// Procedures are called from a backend, across the toolkit: nothing may be
// thrown out of them. A memory failure of the C++ runtime is shown as 1503.
#pragma once

#include <new>

#include "common/trap.h"
#include "platform/message_box.h"
#include "resources/strings.h"

namespace vx {

// Shows message `id` (no argument text) in a warning box.
inline void Warn(VxWindow *dialog, uint16_t id) {
    ClearPendingError();
    TheErrorTrap().pendingId = id;
    ShowWarning(dialog, STR_WARNING);
}

// Runs `body`; a raise is shown with ShowWarning, a failed allocation as
// 1503, anything else as 1208. Returns whether the body ran through.
template <class Body>
bool UnderTrap(VxWindow *dialog, Body &&body) {
    try {
        body();
        return true;
    } catch (const DriverError &) {
        ShowWarning(dialog, STR_WARNING);
    } catch (const std::bad_alloc &) {
        Warn(dialog, MSG_NO_MEMORY);
    } catch (...) {
        Warn(dialog, MSG_NO_DIALOGS);
    }
    return false;
}

}  // namespace vx
