// Text helpers of the host side: a Classic connection speaks Windows-1252,
// a Today connection UTF-8 (common/text_encoding.h); terminals speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vxhost {

// Whether the driver's texts (statements, names, values, messages) are
// UTF-8, as they are on a Today connection: the conversions below then pass
// UTF-8 through (Utf8ToAnsiChecked still says whether it was well-formed).
// Off (Windows-1252) unless the host turns it on.
void SetDriverTextsUtf8(bool on);
bool DriverTextsUtf8();

// Whether `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF).
bool WellFormedUtf8(std::string_view text);

// The driver's text as UTF-8.
std::string AnsiToUtf8(std::string_view text);
// The same appended to `out`, whose capacity a caller reuses from value to value.
void AppendAnsiAsUtf8(std::string &out, std::string_view text);
// A Windows-1252 text (whatever SetDriverTextsUtf8 says) as UTF-16 code
// units in native byte order, appended to `out`: the units Utf8 to UTF-16
// would make of AnsiToUtf8's text.
void AppendAnsiAsUtf16(std::string &out, std::string_view text);
// UTF-8 as the driver's text.
// Characters outside Windows-1252 become '?'.
std::string Utf8ToAnsi(std::string_view text);
// The same into *out; false when a character had no 1252 form (it became
// '?') or the text was not valid UTF-8.
bool Utf8ToAnsiChecked(std::string_view text, std::string *out);

}  // namespace vxhost
