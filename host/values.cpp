// Host-side forms of the driver's values (see values.h).
#include "host/values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vxhost {

std::string PackedToText(const std::string &bytes, int32_t size) {
    std::string text;
    AppendPackedText(text, bytes, size);
    return text;
}

// The packed bytes give 2n - 1 digit nibbles (the last nibble is the sign),
// of which the last `width` count; at least decimals + 1 digits are shown,
// zeros in front when there are fewer. The whole part loses its leading
// zeros but its last digit, and a value whose digits are all zero has no
// sign. The digits are read where they lie, nothing is copied first.
void AppendPackedText(std::string &out, std::string_view bytes, int32_t size) {
    const size_t width = static_cast<unsigned>(size & 0xFFFF);
    const size_t decimals = static_cast<unsigned>(size >> 16);
    const size_t nibbles = bytes.empty() ? 0 : 2 * bytes.size() - 1;
    const size_t first = nibbles > width ? nibbles - width : 0;  // the nibbles in front of the width
    const size_t present = nibbles - first;
    const size_t total = present > decimals ? present : decimals + 1;
    const size_t padding = total - present;
    auto digit = [&](size_t j) -> char {
        if (j < padding) return '0';
        const size_t k = first + j - padding;
        const auto b = static_cast<unsigned char>(bytes[k / 2]);
        return static_cast<char>('0' + (k % 2 == 0 ? b >> 4 : b & 0x0F));
    };
    const bool negative = !bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0x0F) == 0x0D;
    // The text is made in place at the end of `out` (a sign, the digits and
    // a point at most), then cut to what was written.
    const size_t start = out.size();
    out.resize(start + total + 2);
    char *const begin = out.data() + start;
    char *p = begin;
    if (negative) *p++ = '-';
    const size_t intEnd = total - decimals;
    size_t j = 0;
    while (j + 1 < intEnd && digit(j) == '0') ++j;
    bool zero = true;
    for (; j < total; ++j) {
        if (j == intEnd) *p++ = '.';
        const char d = digit(j);
        if (d != '0') zero = false;
        *p++ = d;
    }
    size_t written = static_cast<size_t>(p - begin);
    if (negative && zero) {
        std::memmove(begin, begin + 1, written - 1);
        --written;
    }
    out.resize(start + written);
}

void AppendNumberText(std::string &out, double v) {
    // Below 10^15 "%.15g" shows every digit of a whole number and no point;
    // such a number also fits an int64_t exactly.
    if (v > -1e15 && v < 1e15 && v == std::trunc(v)) {
        const auto whole = static_cast<int64_t>(v);
        uint64_t u = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (std::signbit(v)) *--p = '-';  // "-0" as printf writes negative zero
        out.append(p, static_cast<size_t>(end - p));
        return;
    }
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.15g", v);
    out.append(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace vxhost
