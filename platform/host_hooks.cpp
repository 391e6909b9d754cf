// The abort poll, the progress hook and the clock.
#include "platform/host_hooks.h"

#include <ctime>
#include <mutex>

namespace vx {
namespace {

std::mutex &HookMutex() {
    static std::mutex m;
    return m;
}
void *g_pollContext = nullptr;
CivilDate g_pinned{0, 0, 0};

}  // namespace

namespace detail {
AbortPoll g_poll = nullptr;
const volatile int *g_abortFlag = nullptr;
uint32_t g_pollTicks = 0;

int AskPoll() { return g_poll(g_pollContext) == 1 ? 1 : 0; }
}  // namespace detail

// The poll and the flag are set and asked only under the driver-wide lock
// (VxSetAbortPoll, VxSetAbortFlag and every entry point take it), so the
// record loops that ask them for every record pay no lock of their own.
void SetAbortPoll(AbortPoll poll, void *context) {
    detail::g_poll = poll;
    g_pollContext = context;
    detail::g_abortFlag = nullptr;
    detail::g_pollTicks = 0;
}

void SetAbortFlag(const volatile int *flag) {
    detail::g_abortFlag = flag;
    detail::g_pollTicks = 0;
}

namespace detail {
ProgressHook g_progressHook = nullptr;
uint32_t g_progressTicks = 0;
}  // namespace detail

namespace {
void *g_progressContext = nullptr;
}  // namespace

// Set and asked under the driver-wide lock, as the poll is.
void SetProgressHook(ProgressHook hook, void *context) {
    detail::g_progressHook = hook;
    g_progressContext = context;
    detail::g_progressTicks = 0;
}

void ReportProgress(const ProgressReport &report) {
    if (detail::g_progressHook) detail::g_progressHook(&report, g_progressContext);
}

CivilDate Today() {
    {
        std::lock_guard lock(HookMutex());
        if (g_pinned.year) return g_pinned;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void PinToday(CivilDate date) {
    std::lock_guard lock(HookMutex());
    g_pinned = date;
}

}  // namespace vx
