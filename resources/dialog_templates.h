// The dialog templates of the setup dialogs, as data.
//
// A template gives a dialog's size and its controls in dialog units (a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical one an eighth of its height), with each control's id, kind and
// text. The dialog manager (platform/dialog_manager.h) builds a dialog from
// a template; the window backend lays it out in pixels from the same numbers.
// Texts are UTF-8 as written in the source; '&' marks the mnemonic letter,
// "&&" an ampersand. The order of the items is the tab and mnemonic order.
#pragma once

#include <cstdint>

namespace vx {

enum class ItemKind : uint8_t {
    Static,         // a label; a mnemonic on it moves the focus to the next item
    GroupBox,       // a frame with a caption
    RadioButton,    // one choice of a group
    CheckBox,       // an on/off choice
    Edit,           // a one-line text field
    PushButton,     // a button
    DefaultButton,  // the button Enter presses
    ComboBox,       // a drop-down list with an edit field
};

// Style bits of an item.
inline constexpr uint8_t ITEM_GROUP = 0x01;    // first item of a group of radio buttons
inline constexpr uint8_t ITEM_HSCROLL = 0x02;  // edit field that scrolls horizontally
inline constexpr uint8_t ITEM_SORTED = 0x04;   // combo box whose list is kept sorted

struct DialogItemTemplate {
    int16_t id;  // -1 for items the procedure never addresses
    ItemKind kind;
    uint8_t style;  // ITEM_...
    int16_t x, y, cx, cy;
    const char *text;  // UTF-8; "" for none
};

struct DialogTemplate {
    uint16_t resourceId;
    int16_t cx, cy;  // dialog units; the dialog has no title bar
    const DialogItemTemplate *items;
    uint16_t itemCount;
};

// The dialog resources of the driver.
inline constexpr uint16_t DLG_OPEN_OPTIONS = 1;
inline constexpr uint16_t DLG_SAVE_OPTIONS = 3;
inline constexpr uint16_t DLG_PARSE_LINE = 5;
inline constexpr uint16_t DLG_DEFINE_FIELD = 6;

// The template of resource `id`, or null when there is none.
const DialogTemplate *FindDialogTemplate(uint16_t id);

}  // namespace vx
