// The string table: message ids, their symbolic names and their texts.
//
// Every entry of strings.def becomes one enumerator (MSG_... for messages,
// STR_... for resource strings that are not messages). StringText gives the
// entry's text in Windows-1252, the code page the driver works in; texts are
// converted from the UTF-8 source once, on first use, and live for the life
// of the process.
#pragma once

#include <cstdint>

namespace vx {

enum MessageId : uint16_t {
#define VX_STRING(id, symbol, raised, text) symbol = id,
#include "resources/strings.def"
#undef VX_STRING
};

// The Windows-1252 text of entry `id`, or nullptr when the table has no such entry.
const char *StringText(uint16_t id);
// The same text in UTF-8, as the string table's source holds it.
const char *StringTextUtf8(uint16_t id);

// True when the driver raises message `id` (false for resource strings and
// for messages kept in the table but never raised).
bool IsRaisedMessage(uint16_t id);

}  // namespace vx
