// Hooks of the host's environment: the abort poll and the clock.
//
// EscapePressed asks the poll the host registered (VxSetAbortPoll); none
// registered means "no key". The clock gives today's date; tests pin it.
#pragma once

#include <cstdint>

namespace vx {

// Both run under the driver-wide lock, which serialises them.
using AbortPoll = int (*)(void *context);
void SetAbortPoll(AbortPoll poll, void *context);
// 1 when the user pressed Escape since the last poll, else 0.
int EscapePressed();

struct CivilDate {
    int year, month, day;
};
// Today's local date, or the pinned one.
CivilDate Today();
// Pins today's date (for tests); a year of 0 unpins it.
void PinToday(CivilDate date);

}  // namespace vx
