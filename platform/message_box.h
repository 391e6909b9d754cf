// The message box of the dialog layer, and the warning box of the dialogs.
//
// ShowMessageBox shows a text with a caption, an OK button and the
// exclamation icon, owned by a window (null for none), and returns when the
// user closes it. Every message is recorded, which tests read back; it is
// shown by the dialog backend when one is loaded (platform/dialog_manager.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VxWindow;

namespace vx {

void ShowMessageBox(VxWindow *owner, const char *text, const char *caption);

// Shows the pending error of the trap (message text and argument, at most
// 511 characters) in a message box with the caption string `captionId`,
// then clears it.
void ShowWarning(VxWindow *window, uint16_t captionId);

struct ShownMessage {
    std::string text;     // 1252
    std::string caption;  // 1252
};
// What the headless backend recorded, oldest first; Clear empties the record.
const std::vector<ShownMessage> &ShownMessages();
void ClearShownMessages();

}  // namespace vx
