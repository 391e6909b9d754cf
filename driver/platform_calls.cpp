// The platform calls exported for hosts: global memory, the profile
// directory, the conventions of new connections, the abort poll and the
// progress hook.
#include "zorer01.h"

#include <cstddef>

#include "common/globalmem.h"
#include "driver/driver.h"
#include "driver/library.h"
#include "platform/codepage.h"
#include "platform/host_hooks.h"
#include "platform/profile.h"

extern "C" {

uint32_t VxGlobalAlloc(uint32_t size) { return vx::GlobalAlloc(size); }
void *VxGlobalLock(uint32_t handle) { return vx::GlobalLock(handle); }
void VxGlobalUnlock(uint32_t handle) { vx::GlobalUnlock(handle); }
void VxGlobalFree(uint32_t handle) { vx::GlobalFree(handle); }
void VxFreeText(char *text) { vx::GlobalBufferFree(text); }
// A new profile directory is a new Windows profile: its sLanguage decides
// the collation and its OEM code page the IBM PC conversions from now on.
void VxSetProfileDirectory(const char *dir) {
    vx::DriverLock lock;
    vx::SetProfileDirectory(dir);
    vx::ReadLanguageSetting();
    vx::SelectOemCodePage(0);
}
int16_t VxSetConventions(const char *name, int16_t overProfile) {
    vx::DriverLock lock;
    return vx::SetHostConventions(name, (overProfile & 1) != 0, (overProfile & 2) != 0, (overProfile & 4) != 0)
               ? 0
               : -100;
}
void VxSetAbortPoll(int (*poll)(void *), void *context) {
    vx::DriverLock lock;
    vx::SetAbortPoll(poll, context);
}
void VxSetAbortFlag(const volatile int *flag) {
    vx::DriverLock lock;
    vx::SetAbortFlag(flag);
}

// The platform's record is the exported one, field for field.
static_assert(sizeof(vx::ProgressReport) == sizeof(VxProgress));
static_assert(offsetof(vx::ProgressReport, rows) == offsetof(VxProgress, rows));
static_assert(offsetof(vx::ProgressReport, done) == offsetof(VxProgress, done));
static_assert(offsetof(vx::ProgressReport, total) == offsetof(VxProgress, total));
namespace {
void (*g_hostProgress)(const VxProgress *, void *) = nullptr;
void HostProgress(const vx::ProgressReport *report, void *context) {
    g_hostProgress(reinterpret_cast<const VxProgress *>(report), context);
}
}  // namespace

void VxSetProgress(void (*progress)(const VxProgress *, void *), void *context) {
    vx::DriverLock lock;
    g_hostProgress = progress;
    vx::SetProgressHook(progress ? HostProgress : nullptr, context);
}

}  // extern "C"
