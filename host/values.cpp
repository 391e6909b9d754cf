// Host-side forms of the driver's values (see values.h).
#include "host/values.h"

namespace vxhost {

// Traced for bytes 01 25 0D with width 4 and decimals 2: the digits are "01250", cut to "1250",
// split into "12" and "50", and the sign nibble D makes it "-12.50".
std::string PackedToText(const std::string &bytes, int32_t size) {
    unsigned width = static_cast<unsigned>(size & 0xFFFF);
    unsigned decimals = static_cast<unsigned>(size >> 16);
    std::string digits;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        digits += static_cast<char>('0' + (b >> 4));
        // The low half of the last byte is the sign, not a digit.
        if (i + 1 < bytes.size()) digits += static_cast<char>('0' + (b & 0x0F));
    }
    bool negative = !bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0x0F) == 0x0D;
    // Surplus digits are dropped on the left. Zeros are then added until one digit stands before
    // the point: "5" with two decimals becomes "005", then "0.05".
    if (digits.size() > width) digits.erase(0, digits.size() - width);
    while (digits.size() <= decimals) digits.insert(digits.begin(), '0');
    size_t intEnd = digits.size() - decimals;
    size_t first = 0;
    while (first + 1 < intEnd && digits[first] == '0') ++first;
    std::string text = digits.substr(first, intEnd - first);
    if (decimals) text += "." + digits.substr(intEnd);
    // A zero with a negative sign nibble is shown without the minus.
    bool zero = text.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + text : text;
}

}  // namespace vxhost
