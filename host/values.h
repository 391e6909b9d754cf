// Host-side forms of the driver's values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vxhost {

// The text of a packed decimal as DBGETDATA delivers numeric fields, with
// the width and decimals of DBDESCRIBECOL's size A (width + 65536 *
// decimals): "-12.50", "0.00", "7".
std::string PackedToText(const std::string &bytes, int32_t size);
// The same appended to `out`.
void AppendPackedText(std::string &out, std::string_view bytes, int32_t size);

// Appends a computed number as printf's "%.15g" writes it ("-0", "1e+15",
// "0.333333333333333"); whole numbers below 10^15 in magnitude, counts and
// sums among them, are written digit by digit, the same text without printf.
void AppendNumberText(std::string &out, double v);

}  // namespace vxhost
