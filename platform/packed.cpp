// Packed decimals (see platform/packed.h).
#include "platform/packed.h"

namespace vx {

// Scales v by `decimals` decimals: 0.0001 for each full group of four, then
// 0.1, 0.01 or 0.001 for the rest.
double ScaleDecimals(double v, unsigned decimals) {
    // Six decimals run this loop once and leave 2, so v is multiplied by 0.0001 and then by 0.01.
    for (; decimals >= 4; decimals -= 4) v *= 0.0001;
    switch (decimals) {
    case 1: v *= 0.1; break;
    case 2: v *= 0.01; break;
    case 3: v *= 0.001; break;
    default: break;
    }
    return v;
}

// An even precision starts with a pad nibble, so the sign falls in the low nibble of the last byte
// either way: precision 4 uses nibble 0 as pad, 1 to 4 as digits and 5 as sign.
bool IsValidPacked(const uint8_t *packed, unsigned precision) {
    const unsigned first = precision % 2 == 0 ? 1 : 0;
    auto nibble = [&](unsigned index) -> unsigned {
        const uint8_t byte = packed[index / 2];
        return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    if (first && nibble(0) != 0) return false;
    for (unsigned i = 0; i < precision; ++i)
        if (nibble(first + i) > 9) return false;
    const unsigned sign = nibble(first + precision);
    return sign == PACKED_POSITIVE || sign == PACKED_NEGATIVE;
}

// The bytes 01 23 4C with precision 4 and 2 decimals give the digits 1234, then 12.34. Only
// PACKED_NEGATIVE makes the result negative.
double PackedToNumber(const uint8_t *packed, unsigned precision, unsigned decimals) {
    const unsigned first = precision % 2 == 0 ? 1 : 0;
    auto nibble = [&](unsigned index) -> int {
        const uint8_t byte = packed[index / 2];
        return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    const bool negative = nibble(first + precision) == PACKED_NEGATIVE;
    return DigitsToNumber([&](unsigned i) { return nibble(first + i); }, precision, decimals, negative);
}

}  // namespace vx
