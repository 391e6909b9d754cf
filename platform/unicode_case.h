// Case mapping of UTF-8 text over the whole of Unicode (through ICU), for
// the text functions under UTF-8 texts (common/text_encoding.h).
#pragma once

#include <string>
#include <string_view>

namespace vx {

// `text` upper-cased (or lower-cased) by Unicode's full, language-neutral
// mapping (so that "ß" becomes "SS"); a text ICU cannot read comes back
// unchanged.
std::string Utf8CaseMapped(std::string_view text, bool upper);

}  // namespace vx
