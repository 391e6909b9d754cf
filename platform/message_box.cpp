// The headless message box: records each message instead of showing it.
//
// A window backend, when one is loaded, shows its own boxes; this record is
// what the driver keeps either way, so tests can read back what the user
// would have seen. Texts are copied; null texts are recorded as empty.
#include "platform/message_box.h"

#include <mutex>

namespace vx {
namespace {

std::mutex gShownMutex;

std::vector<ShownMessage> &Shown() {
    static std::vector<ShownMessage> shown;
    return shown;
}

}  // namespace

void ShowMessageBox(VxWindow * /*owner*/, const char *text, const char *caption) {
    std::lock_guard<std::mutex> lock(gShownMutex);
    Shown().push_back(ShownMessage{text ? text : "", caption ? caption : ""});
}

const std::vector<ShownMessage> &ShownMessages() { return Shown(); }

void ClearShownMessages() {
    std::lock_guard<std::mutex> lock(gShownMutex);
    Shown().clear();
}

}  // namespace vx
