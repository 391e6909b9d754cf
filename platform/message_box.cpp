// The message box: recorded always, shown by the dialog backend when one is
// loaded.
//
// The record is what the driver keeps either way, so tests can read back
// what the user would have seen. Texts are copied; null texts are recorded
// as empty.
#include "platform/message_box.h"

#include <mutex>

#include "common/text.h"
#include "common/trap.h"
#include "platform/codepage.h"
#include "platform/dialog_manager.h"

namespace vx {
namespace {

std::mutex gShownMutex;

std::vector<ShownMessage> &Shown() {
    static std::vector<ShownMessage> shown;
    return shown;
}

}  // namespace

void ShowMessageBox(VxWindow *owner, const char *text, const char *caption) {
    {
        std::lock_guard<std::mutex> lock(gShownMutex);
        Shown().push_back(ShownMessage{text ? text : "", caption ? caption : ""});
    }
    if (DialogBackend *backend = LoadedDialogBackend())
        backend->ShowMessage(owner, AnsiToUtf8(text ? text : ""), AnsiToUtf8(caption ? caption : ""));
}

void ShowWarning(VxWindow *window, uint16_t captionId) {
    const ErrorTrap &t = TheErrorTrap();
    char text[kMessageBufferSize];
    size_t n = LoadMessage(text, t.pendingId);
    if (t.pendingText) CopyTextMax(text + n, t.pendingText, kMessageBufferSize - n);
    char caption[80];
    LoadMessage(caption, captionId, sizeof caption);
    ShowMessageBox(window, text, caption);
    ClearPendingError();
}

const std::vector<ShownMessage> &ShownMessages() { return Shown(); }

void ClearShownMessages() {
    std::lock_guard<std::mutex> lock(gShownMutex);
    Shown().clear();
}

}  // namespace vx
