// Text helpers of the host side: the driver speaks Windows-1252, terminals UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vxhost {

std::string AnsiToUtf8(std::string_view text);
// The same appended to `out`, whose capacity a caller reuses from value to value.
void AppendAnsiAsUtf8(std::string &out, std::string_view text);
// The same text as UTF-16 code units in native byte order, appended to
// `out`: the units Utf8 to UTF-16 would make of AnsiToUtf8's text.
void AppendAnsiAsUtf16(std::string &out, std::string_view text);
// Characters outside Windows-1252 become '?'.
std::string Utf8ToAnsi(std::string_view text);
// The same into *out; false when a character had no 1252 form (it became
// '?') or the text was not valid UTF-8.
bool Utf8ToAnsiChecked(std::string_view text, std::string *out);

}  // namespace vxhost
