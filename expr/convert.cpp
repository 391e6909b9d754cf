// Date and number conversions (see expr/convert.h).
//
//
// Day numbers are those of platform/calendar.h.
#include "expr/convert.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "common/trap.h"
#include "platform/host_hooks.h"
#include "platform/settings.h"
#include "platform/virid.h"
#include "resources/strings.h"

namespace vx {

// ---- date texts ----------------------------------------------------------------

namespace {

// A number of a date text grows no further than this: every larger value is
// wrong for month, day and year alike, and the sum stays non-zero.
constexpr uint32_t kDateNumberCap = 100000;
constexpr int kDateParts = 3;

bool IsDateBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

double ParseDateText(const char *text, int order, char separator) {
    uint32_t n[kDateParts] = {0, 0, 0};
    int s = 0;  // separators read
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (s == kDateParts) RaiseErrorText(MSG_BAD_DATE, text);
        if (c == separator) {
            ++s;
        } else if (IsDateBlank(c)) {
        } else if (c >= '0' && c <= '9') {
            uint32_t &v = n[s];
            v = v * 10 + static_cast<uint32_t>(c - '0');
            if (v > kDateNumberCap) v = kDateNumberCap;
        } else {
            RaiseErrorText(MSG_BAD_DATE, text);
        }
    }
    if (n[0] + n[1] + n[2] == 0) RaiseErrorText(MSG_BAD_DATE, text);

    uint32_t month = n[0], day = n[1], year = n[2];
    if (order == 1) {
        month = n[1];
        day = n[0];
    } else if (order == 2 && s >= 2) {
        year = n[0];
        month = n[1];
        day = n[2];
    }
    if (year < 100) year += 1900;
    if (s == 1) year = static_cast<uint32_t>(Today().year);  // the date part of TodayDate
    if (year > kLastYear) RaiseErrorText(MSG_BAD_DATE, text);
    if (month == 0 || month > 12) RaiseErrorText(MSG_BAD_MONTH, text);
    if (day == 0 || day > MonthLength(year, month)) RaiseErrorText(MSG_BAD_DAY, text);
    return DateToDayNumber(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                           static_cast<uint16_t>(day));
}

namespace {

char *PutTwoDigits(char *out, unsigned v) {
    *out++ = static_cast<char>('0' + v / 10 % 10);
    *out++ = static_cast<char>('0' + v % 10);
    return out;
}

}  // namespace

size_t FormatDate(double dayNumber, int order, char separator, char *output) {
    const CalendarDate date = DayNumberToDate(dayNumber);
    const bool longYear = order >= 10;
    char *out = output;
    auto putYear = [&] {
        if (longYear) out = PutTwoDigits(out, date.year / 100);
        out = PutTwoDigits(out, date.year % 100);
    };
    auto putSeparator = [&] {
        if (separator) *out++ = separator;
    };
    switch (order % 10) {
    case 1:
        out = PutTwoDigits(out, date.day);
        putSeparator();
        out = PutTwoDigits(out, date.month);
        putSeparator();
        putYear();
        break;
    case 2:
        putYear();
        putSeparator();
        out = PutTwoDigits(out, date.month);
        putSeparator();
        out = PutTwoDigits(out, date.day);
        break;
    default:
        out = PutTwoDigits(out, date.month);
        putSeparator();
        out = PutTwoDigits(out, date.day);
        putSeparator();
        putYear();
        break;
    }
    *out = '\0';
    return static_cast<size_t>(out - output);
}

DateAndTime TodayDate() {
    const CivilDate today = Today();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm *t = std::localtime(&now)) local = *t;
    return {static_cast<uint16_t>(today.day),     static_cast<uint16_t>(today.month),
            static_cast<uint16_t>(today.year),    static_cast<uint16_t>(local.tm_hour),
            static_cast<uint16_t>(local.tm_min), static_cast<uint16_t>(local.tm_sec)};
}

bool DateTimeTextToDayNumber(const char *dateTime, double *dayNumber) {
    auto number = [&](int from, int count, unsigned *v) {
        *v = 0;
        for (int i = from; i < from + count; ++i) {
            const char c = dateTime[i];
            if (c < '0' || c > '9') return false;
            *v = *v * 10 + static_cast<unsigned>(c - '0');
        }
        return true;
    };
    unsigned year, month, day;
    if (!number(0, 4, &year) || !dateTime[4] || !number(5, 2, &month) || !dateTime[7] ||
        !number(8, 2, &day))
        return false;
    *dayNumber = DateToDayNumber(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                                 static_cast<uint16_t>(day));
    return true;
}

bool FieldDateToDayNumber(const char *text, uint32_t length, const void *compiledTemplate,
                          double *dayNumber) {
    char output[kDateOutputLength];
    uint32_t capacity = kDateOutputLength;
    if (ReadDateByTemplate(output, &capacity, text, length, compiledTemplate) != 0) return false;
    return DateTimeTextToDayNumber(output, dayNumber);
}

// ---- numbers -------------------------------------------------------------------

namespace {

bool IsNumberBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

double TextToNumber(const char *text) {
    const char *p = text;
    while (IsNumberBlank(*p)) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    while (IsNumberBlank(*p)) ++p;

    double v = 0.0;
    bool inDecimals = false;
    unsigned decimals = 0;      // decimal digits taken into v
    unsigned pendingZeros = 0;  // zero decimals read but not yet taken
    for (;; ++p) {
        const char c = *p;
        if (c == '.') {
            if (inDecimals) break;
            inDecimals = true;
        } else if (c >= '0' && c <= '9') {
            const int g = c - '0';
            if (!inDecimals) {
                v = negative ? v * 10 - g : v * 10 + g;
                continue;
            }
            // Zero decimals count only when a digit follows them, so that
            // 1.70 is the double of 1.7, as a field text 1.70 is.
            if (g == 0) {
                ++pendingZeros;
                continue;
            }
            double next = v;
            for (unsigned i = 0; i < pendingZeros; ++i) next *= 10;
            next = negative ? next * 10 - g : next * 10 + g;
            // A decimal digit that would overflow the digits read so far is
            // dropped with the rest: scaling infinity back gives no number.
            if (std::isinf(next)) break;
            v = next;
            decimals += pendingZeros + 1;
            pendingZeros = 0;
        } else {
            break;
        }
    }
    return ScaleDecimals(v, decimals);
}

namespace {

// The digits of a numeric field text fitted to the field's decimals.
struct FieldDigits {
    uint8_t digits[kMaxFieldDigits];
    unsigned count = 0;  // digits kept
    unsigned zeros = 0;  // decimal zeros to pad with
    bool negative = false;
    bool oddGroups = false;  // a thousands separator not followed by three digits
};

// Reads a numeric field text by the rules of FieldTextToPacked; false when
// it is no valid number for the field.
bool ReadFieldDigits(const char *text, unsigned precision, unsigned decimals, FieldDigits &d) {
    const DriverSettings &settings = Settings();
    const char decimalChar = settings.decimalChar;
    const char thousandsChar = settings.thousandsChar;

    unsigned count = 0;          // digits collected
    unsigned textDecimals = 0;   // of them after the decimal separator
    bool inDecimals = false;
    bool ended = false;          // a blank followed the digits
    int group = -1;              // digits since the last thousands separator (-1: none yet)
    // With separators that are no digits, a digit is only ever a digit.
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool digitsFirst = !isDigit(thousandsChar) && !isDigit(decimalChar);

    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (digitsFirst && isDigit(c)) {
            if (group >= 0 && !inDecimals) ++group;
            if (ended || count == kMaxFieldDigits) return false;
            d.digits[count++] = static_cast<uint8_t>(c - '0');
            if (inDecimals) ++textDecimals;
            continue;
        }
        if (thousandsChar && c == thousandsChar) {
            if (group >= 0 && group != 3) d.oddGroups = true;
            group = 0;
            continue;
        }
        if (decimalChar && c == decimalChar) {
            if (group >= 0 && group != 3) d.oddGroups = true;
            group = -1;
            inDecimals = true;
            continue;
        }
        if (group >= 0 && c >= '0' && c <= '9' && !inDecimals) ++group;
        if (static_cast<unsigned char>(c) > '9') return false;
        if (c >= '0' && c <= '9') {
            if (ended || count == kMaxFieldDigits) return false;
            d.digits[count++] = static_cast<uint8_t>(c - '0');
            if (inDecimals) ++textDecimals;
        } else if (c == ' ') {
            if (count) ended = true;
        } else if (c == '-' || c == '(') {
            if (count) return false;
            d.negative = true;
        }
        // every other character below '0' is ignored
    }
    if (group >= 0 && group != 3) d.oddGroups = true;
    if (count == 0) return false;

    // Fit the decimals to the field: drop the extra ones, pad with zeros.
    if (textDecimals > decimals) {
        count -= textDecimals - decimals;
    } else {
        d.zeros = decimals - textDecimals;
    }
    if (static_cast<uint64_t>(count) + d.zeros > precision) return false;
    d.count = count;
    return true;
}

}  // namespace

int FieldTextToPacked(const char *text, unsigned precision, unsigned decimals, uint8_t *packed,
                      bool *oddGroups) {
    FieldDigits d;
    if (!ReadFieldDigits(text, precision, decimals, d)) return 1;
    if (oddGroups) *oddGroups = d.oddGroups;
    // Nibbles: the padding nibble when precision is even, the digits
    // right-aligned, the sign.
    const size_t size = PackedSize(precision);
    std::memset(packed, 0, size);
    const unsigned first = precision % 2 == 0 ? 1 : 0;
    const unsigned lead = precision - d.count - d.zeros;
    auto putNibble = [&](unsigned index, uint8_t v) {
        uint8_t &byte = packed[index / 2];
        byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (v << 4))
                              : static_cast<uint8_t>((byte & 0xF0) | v);
    };
    for (unsigned i = 0; i < d.count; ++i) putNibble(first + lead + i, d.digits[i]);
    putNibble(first + precision, d.negative ? PACKED_NEGATIVE : PACKED_POSITIVE);
    return 0;
}

// Up to this many digits every partial sum DigitsToNumber forms is an
// integer below 2^53, so a double holds each one exactly.
constexpr unsigned kExactDigits = 15;

// The double of `value`, the integer of a field's digits followed by
// `zeros` padding zeros in a field of `precision` (at most kExactDigits)
// digits, `decimals` of them decimals: what DigitsToNumber gives for them.
// The groups of DigitsToNumber then add up to the exact integer of the
// digits, which integer arithmetic builds directly: the same double, with
// the same zero decimals dropped before the scaling.
double ExactDigitsToNumber(uint64_t value, unsigned zeros, unsigned precision, unsigned decimals,
                           bool negative) {
    unsigned total = precision;
    while (decimals > 0 && total > 0) {
        if (zeros > 0) {
            --zeros;
        } else if (value % 10 == 0) {
            value /= 10;
        } else {
            break;
        }
        --total;
        --decimals;
    }
    for (; zeros > 0; --zeros) value *= 10;
    double v = static_cast<double>(value);
    // A negative zero comes out as 0, as the digit groups give it.
    if (negative && value != 0) v = -v;
    return ScaleDecimals(v, decimals);
}

// The usual number text, [-]digits[<decimal separator>digits], read in one
// pass for a field of at most kExactDigits digits: 0 or 1 as
// FieldTextToNumber returns, or -1 for a text of any other shape (which
// ReadFieldDigits then reads by all its rules).
int PlainTextToNumber(const char *text, unsigned precision, unsigned decimals, double *number) {
    const DriverSettings &settings = Settings();
    const char decimalChar = settings.decimalChar;
    const bool point = decimalChar && decimalChar != settings.thousandsChar;
    const char *p = text;
    const bool negative = *p == '-';
    if (negative && (settings.thousandsChar == '-' || decimalChar == '-')) return -1;
    if (negative) ++p;
    uint64_t value = 0;
    unsigned whole = 0, fraction = 0;
    bool inFraction = false;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (inFraction) {
                // Decimals beyond the field's are dropped.
                if (++fraction > decimals) continue;
            } else {
                ++whole;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        } else if (c == decimalChar && point && !inFraction) {
            inFraction = true;
        } else if (c == 0) {
            break;
        } else {
            return -1;
        }
        // A digit string this long is judged by the full rules.
        if (whole > kExactDigits) return -1;
    }
    if (whole + fraction == 0 || whole + fraction > kMaxFieldDigits) return -1;
    if (whole + decimals > precision) return 1;
    const unsigned zeros = fraction < decimals ? decimals - fraction : 0;
    *number = ExactDigitsToNumber(value, zeros, precision, decimals, negative);
    return 0;
}

int FieldTextToNumber(const char *text, unsigned precision, unsigned decimals, double *number) {
    if (precision <= kExactDigits) {
        const int rc = PlainTextToNumber(text, precision, decimals, number);
        if (rc >= 0) return rc;
    }
    FieldDigits d;
    if (!ReadFieldDigits(text, precision, decimals, d)) return 1;
    if (precision <= kExactDigits) {
        uint64_t value = 0;
        for (unsigned i = 0; i < d.count; ++i) value = value * 10 + d.digits[i];
        *number = ExactDigitsToNumber(value, d.zeros, precision, decimals, d.negative);
        return d.oddGroups ? kNumberOddGroups : 0;
    }
    // The digits of the packed form: leading zeros, the digits, the padding zeros.
    const unsigned lead = precision - d.count - d.zeros;
    auto digit = [&](unsigned i) -> int {
        return i >= lead && i < lead + d.count ? d.digits[i - lead] : 0;
    };
    *number = DigitsToNumber(digit, precision, decimals, d.negative);
    return d.oddGroups ? kNumberOddGroups : 0;
}

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

}  // namespace

void NumberToKey(uint8_t *bytes) {
    uint64_t bits;
    std::memcpy(&bits, bytes, sizeof bits);  // the double's bits
    if (bits == kSignBit) bits = 0;  // -0 equals 0: one key for both, so they group together
    bits = (bits & kSignBit) ? ~bits : bits | kSignBit;
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

void KeyToNumber(uint8_t *bytes) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | bytes[i];
    bits = (bits & kSignBit) ? bits & ~kSignBit : ~bits;
    std::memcpy(bytes, &bits, sizeof bits);
}

}  // namespace vx
