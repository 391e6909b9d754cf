// ODBC escape clauses in statement texts, as the ODBC driver and vxsql
// (under the Today conventions) give them to the driver.
//
// A date escape {d 'YYYY-MM-DD'} (and a timestamp escape {ts 'YYYY-MM-DD
// HH:MM:SS...'}, whose time part the driver's dates do not hold) outside
// quoted text becomes the driver's own date escape clause
// [d 'YYYY-MM-DD 00:00:00.000000'], which the driver turns into its date
// literal when it prepares the text. Quoted text is text between two equal
// quote characters (apostrophe, double quote, back quote). Everything else
// is left as it is: the driver's own literals ({03/15/92}) do not begin
// with a letter.
#pragma once

#include <string>

namespace vxhost {

std::string TranslateEscapes(const std::string &text);

}  // namespace vxhost
