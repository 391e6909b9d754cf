// Packed decimals: the host's form of numeric field values.
//
// A packed decimal of precision p holds p digit nibbles and a sign nibble
// (PACKED_POSITIVE or PACKED_NEGATIVE), high nibble first, in PackedSize(p)
// bytes, the first nibble 0 when p is even; the digits are right-aligned
// with leading zeros and the number of decimals is implied by the field.
//
// Numbers are built digit by digit and scaled by multiplying with 0.0001,
// 0.1, 0.01 or 0.001 (never by dividing), so that a packed value, a numeric
// field text and a constant with the same digits give the same double.
// DBGETDATA delivers this form, and DBSETPARAM reads it back through the
// utility library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

inline constexpr uint8_t PACKED_POSITIVE = 0xC;
inline constexpr uint8_t PACKED_NEGATIVE = 0xD;

// Bytes of a packed decimal of precision p.
constexpr size_t PackedSize(unsigned precision) { return precision / 2 + 1; }

// Scales v by `decimals` decimals: 0.0001 for each full group of four, then
// 0.1, 0.01 or 0.001 for the rest.
double ScaleDecimals(double v, unsigned decimals);

// The double of `precision` digits (digit(i) for i from 0, the most
// significant first, leading zeros included) with `decimals` of them after
// the point: zero decimals at the end are dropped rather than scaled away,
// the digits are gathered in groups of four counted from the first digit,
// and the result is scaled by ScaleDecimals. The one way both a packed
// decimal and a numeric field text become a double.
template <class Digit>
double DigitsToNumber(Digit digit, unsigned precision, unsigned decimals, bool negative) {
    unsigned total = precision;
    while (decimals > 0 && total > 0 && digit(total - 1) == 0) {
        --total;
        --decimals;
    }
    double v = 0.0;
    bool haveGroup = false;
    int chunk = 0;  // the unfinished group of up to four digits
    unsigned chunkDigits = 0;
    for (unsigned i = 0; i < total; ++i) {
        const int g = digit(i);
        chunk = negative ? chunk * 10 - g : chunk * 10 + g;
        if (++chunkDigits == 4) {
            v = haveGroup ? v * 10000 + chunk : chunk;
            haveGroup = true;
            chunk = 0;
            chunkDigits = 0;
        }
    }
    if (!haveGroup) {
        v = chunk;
    } else if (chunkDigits > 0) {
        static constexpr double kShift[4] = {1, 10, 100, 1000};
        v = v * kShift[chunkDigits] + chunk;
    }
    return ScaleDecimals(v, decimals);
}

// True when the bytes are a well-formed packed decimal of that precision:
// digit nibbles 0 to 9, the pad nibble 0, a sign nibble C or D.
bool IsValidPacked(const uint8_t *packed, unsigned precision);

// The double of a packed decimal of precision `precision` with `decimals`
// implied decimals, built the way number texts are built from the same
// digits; zero decimals at the end take no part (1.10 gives the double of
// 1.1 whatever the width). The bytes are trusted: check foreign ones with
// IsValidPacked first.
double PackedToNumber(const uint8_t *packed, unsigned precision, unsigned decimals);

}  // namespace vx
