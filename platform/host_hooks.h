// Hooks of the host's environment: the abort poll, the progress hook and
// the clock.
//
// EscapePressed asks the poll the host registered (VxSetAbortPoll); none
// registered means "no key". A host may also name a flag of its own
// (VxSetAbortFlag): then the poll is asked only while the flag is nonzero and
// at every 256th record, so that a scan pays a load and a test per record.
// The progress hook (VxSetProgress) hears how far
// a scan, a sort or the sizing of a table has come: the loops that ask the
// poll ask ProgressDue beside it, which is one test of a pointer while no
// hook is set and true every 256th time while one is, and only then work
// out their figures for ReportProgress. The clock gives today's date; tests
// pin it.
#pragma once

#include <cstdint>

namespace vx {

// Both run under the driver-wide lock, which serialises them.
using AbortPoll = int (*)(void *context);
// Registers the poll; any flag named before is forgotten (the poll is then
// asked at every record).
void SetAbortPoll(AbortPoll poll, void *context);
// Names the host's flag (null: none): while the flag is 0 the poll is
// asked only at every 256th record.
void SetAbortFlag(const volatile int *flag);

namespace detail {
extern AbortPoll g_poll;
extern const volatile int *g_abortFlag;
extern uint32_t g_pollTicks;
int AskPoll();
}  // namespace detail

// 1 when the user pressed Escape since the last poll, else 0.
inline int EscapePressed() {
    if (!detail::g_poll) return 0;
    if (detail::g_abortFlag && *detail::g_abortFlag == 0 && (++detail::g_pollTicks & 255u) != 0) return 0;
    return detail::AskPoll();
}

// The progress record handed to the host (the layout of VxProgress).
struct ProgressReport {
    uint16_t phase;  // PROGRESS_...
    uint16_t unused;
    uint32_t rows;   // rows found (scan) or gathered (sort) so far
    uint64_t done;   // bytes read (scan, sizing) or rows gathered (sort)
    uint64_t total;  // the table's size in bytes (scan, sizing), else 0
};
inline constexpr uint16_t PROGRESS_SCAN = 1;
inline constexpr uint16_t PROGRESS_SORT = 2;
inline constexpr uint16_t PROGRESS_SIZING = 3;

using ProgressHook = void (*)(const ProgressReport *report, void *context);
void SetProgressHook(ProgressHook hook, void *context);

namespace detail {
extern ProgressHook g_progressHook;
extern uint32_t g_progressTicks;
}  // namespace detail

// True when a report is due: a hook is set and this is the 256th call
// since the last report.
inline bool ProgressDue() {
    return detail::g_progressHook && (++detail::g_progressTicks & 255u) == 0;
}
// Hands `report` to the hook (nothing when none is set).
void ReportProgress(const ProgressReport &report);

struct CivilDate {
    int year, month, day;
};
// Today's local date, or the pinned one.
CivilDate Today();
// Pins today's date (for tests); a year of 0 unpins it.
void PinToday(CivilDate date);

}  // namespace vx
