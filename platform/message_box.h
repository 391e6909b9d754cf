// The message box of the dialog layer.
//
// ShowMessageBox shows a text with a caption, an OK button and the
// exclamation icon, owned by a window (null for none), and returns when the
// user closes it. The headless backend shows nothing and records what it
// would have shown, which tests read back.
#pragma once

#include <string>
#include <vector>

struct VxWindow;

namespace vx {

void ShowMessageBox(VxWindow *owner, const char *text, const char *caption);

struct ShownMessage {
    std::string text;     // 1252
    std::string caption;  // 1252
};
// What the headless backend recorded, oldest first; Clear empties the record.
const std::vector<ShownMessage> &ShownMessages();
void ClearShownMessages();

}  // namespace vx
