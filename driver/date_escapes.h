// Date escape clauses: the timestamp form [d 'YYYY-MM-DD HH:MM:SS.FFFFFF']
// that hosts write, turned into the driver's date literal before a
// statement is parsed (DBPREPARE) or on request (option 16433).
#pragma once

#include <string>

namespace vx {

// Rewrites every date escape clause [d 'YYYY-MM-DD HH:MM:SS.FFFFFF'] outside
// quoted text into the driver's date literal {MM/DD/YY} (or {MM/DD/YYYY}
// for a year outside 19xx). A bracket that starts no complete clause stays.
// The result is never longer than the text.
std::string ConvertDateEscapes(const char *text);

}  // namespace vx
