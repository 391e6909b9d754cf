// The platform calls exported for hosts: global memory, the profile
// directory and the abort poll.
#include "zorer01.h"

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
void VxSetAbortPoll(int (*poll)(void *), void *context) {
    vx::DriverLock lock;
    vx::SetAbortPoll(poll, context);
}

}  // extern "C"
