// Text helpers of the host side: the driver speaks Windows-1252, terminals UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vxhost {

std::string AnsiToUtf8(std::string_view text);
// Characters outside Windows-1252 become '?'.
std::string Utf8ToAnsi(std::string_view text);

}  // namespace vxhost
