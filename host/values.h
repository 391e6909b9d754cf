// Host-side forms of the driver's values.
#pragma once

#include <cstdint>
#include <string>

namespace vxhost {

// The text of a packed decimal as DBGETDATA delivers numeric fields, with
// the width and decimals of DBDESCRIBECOL's size A (width + 65536 *
// decimals): "-12.50", "0.00", "7".
std::string PackedToText(const std::string &bytes, int32_t size);

}  // namespace vxhost
