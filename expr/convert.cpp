// Date and number conversions (see expr/convert.h).
//
// Day numbers. A year without 29 February is laid out by a month offset
// table: month m (from 1) begins 30 x (m - 1) + kMonthOffset[m - 1] days
// into the year, minus one from March on, and is 30 + kMonthOffset[m] -
// kMonthOffset[m - 1] days long (February 29 before the leap-year test).
// The one-day shift from March on is folded into the base of the day number
// (kBaseEarly for January, February and every month of a leap year,
// kBaseLate for March to December of other years); the way back undoes it by
// skipping day 59 of a year that is not a leap year.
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

// ---- calendar ----------------------------------------------------------------

namespace {

constexpr uint8_t kMonthOffset[13] = {0, 1, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};

constexpr int64_t kBaseEarly = 1721425;
constexpr int64_t kBaseLate = 1721424;

constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kDaysPerYear = 365;

// Division rounding towards minus infinity, for months and years before the
// first one.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

constexpr bool LeapYear(int64_t year) {
    const int64_t y = year - FloorDiv(year, 400) * 400;  // same rule, never negative
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int64_t DayNumberOf(int64_t year, int64_t month, int64_t day) {
    // Months outside 1..12 roll into the neighbouring years.
    int64_t k = month - 1;
    const int64_t carry = FloorDiv(k, 12);
    year += carry;
    k -= carry * 12;
    const int64_t y = year - 1;
    const bool early = k < 2 || LeapYear(year);
    return (early ? kBaseEarly : kBaseLate) + 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) +
           FloorDiv(y, 400) + 30 * k + kMonthOffset[k] + day;
}

constexpr int64_t kLastDayNumber = DayNumberOf(kLastYear, 12, 31);
static_assert(DayNumberOf(1, 1, 1) == static_cast<int64_t>(kDayNumberOfYear1));
static_assert(DayNumberOf(2000, 1, 1) == 2451545);

}  // namespace

bool IsLeapYear(unsigned year) { return LeapYear(year); }

unsigned MonthLength(unsigned year, unsigned month) {
    if (month < 1 || month > 12) return 0;
    unsigned length = 30 + kMonthOffset[month] - kMonthOffset[month - 1];
    if (month == 2 && !IsLeapYear(year)) --length;
    return length;
}

double DateToDayNumber(uint16_t year, uint16_t month, uint16_t day) {
    return static_cast<double>(DayNumberOf(year, month, day));
}

CalendarDate DayNumberToDate(double dayNumber) {
    // Days since 1 January of year 1, within the years 1 to 9999.
    int64_t r = 0;
    if (dayNumber >= static_cast<double>(kLastDayNumber)) {
        r = kLastDayNumber - static_cast<int64_t>(kDayNumberOfYear1);
    } else if (dayNumber > kDayNumberOfYear1) {
        r = static_cast<int64_t>(dayNumber - kDayNumberOfYear1);
    }

    const int64_t a = r / kDaysPer400Years;
    r %= kDaysPer400Years;
    int64_t b = r / kDaysPer100Years;
    if (b > 3) b = 3;  // the last day of a 400-year cycle
    r -= b * kDaysPer100Years;
    const int64_t c = r / kDaysPer4Years;
    r %= kDaysPer4Years;
    int64_t e = r / kDaysPerYear;
    if (e > 3) e = 3;  // the last day of a leap year
    int64_t q = r - e * kDaysPerYear;

    const auto year = static_cast<unsigned>(1 + 400 * a + 100 * b + 4 * c + e);
    if (!IsLeapYear(year) && q >= 59) ++q;  // the day after 28 February is 1 March

    int64_t k = q / 30;
    int64_t t = q % 30;
    if (kMonthOffset[k] > t) {
        --k;
        t += 30;
    }
    return {static_cast<uint16_t>(year), static_cast<uint16_t>(k + 1),
            static_cast<uint16_t>(t - kMonthOffset[k] + 1)};
}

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

// Scales v by `decimals` decimals: 0.0001 for each full group of four, then
// 0.1, 0.01 or 0.001 for the rest.
double ScaleDecimals(double v, unsigned decimals) {
    for (; decimals >= 4; decimals -= 4) v *= 0.0001;
    switch (decimals) {
    case 1: v *= 0.1; break;
    case 2: v *= 0.01; break;
    case 3: v *= 0.001; break;
    default: break;
    }
    return v;
}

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

int FieldTextToPacked(const char *text, unsigned precision, unsigned decimals, uint8_t *packed) {
    const DriverSettings &settings = Settings();
    const char decimalChar = settings.decimalChar;
    const char thousandsChar = settings.thousandsChar;

    uint8_t digits[kMaxFieldDigits];
    unsigned count = 0;          // digits collected
    unsigned textDecimals = 0;   // of them after the decimal separator
    bool negative = false;
    bool inDecimals = false;
    bool ended = false;          // a blank followed the digits

    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (thousandsChar && c == thousandsChar) continue;
        if (decimalChar && c == decimalChar) {
            inDecimals = true;
            continue;
        }
        if (static_cast<unsigned char>(c) > '9') return 1;
        if (c >= '0' && c <= '9') {
            if (ended || count == kMaxFieldDigits) return 1;
            digits[count++] = static_cast<uint8_t>(c - '0');
            if (inDecimals) ++textDecimals;
        } else if (c == ' ') {
            if (count) ended = true;
        } else if (c == '-' || c == '(') {
            if (count) return 1;
            negative = true;
        }
        // every other character below '0' is ignored
    }
    if (count == 0) return 1;

    // Fit the decimals to the field: drop the extra ones, pad with zeros.
    unsigned zeros = 0;
    if (textDecimals > decimals) {
        count -= textDecimals - decimals;
    } else {
        zeros = decimals - textDecimals;
    }
    if (static_cast<uint64_t>(count) + zeros > precision) return 1;

    // Nibbles: the padding nibble when precision is even, the digits
    // right-aligned, the sign.
    const size_t size = PackedSize(precision);
    std::memset(packed, 0, size);
    const unsigned first = precision % 2 == 0 ? 1 : 0;
    const unsigned lead = precision - count - zeros;
    auto putNibble = [&](unsigned index, uint8_t v) {
        uint8_t &byte = packed[index / 2];
        byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (v << 4))
                              : static_cast<uint8_t>((byte & 0xF0) | v);
    };
    for (unsigned i = 0; i < count; ++i) putNibble(first + lead + i, digits[i]);
    putNibble(first + precision, negative ? PACKED_NEGATIVE : PACKED_POSITIVE);
    return 0;
}

double PackedToNumber(const uint8_t *packed, unsigned precision, unsigned decimals) {
    const unsigned first = precision % 2 == 0 ? 1 : 0;
    auto nibble = [&](unsigned index) -> int {
        const uint8_t byte = packed[index / 2];
        return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    const bool negative = nibble(first + precision) == PACKED_NEGATIVE;

    // Zero decimals at the end are not scaled away but dropped, so that a
    // field text 1.10 gives the double of 1.1 whatever the field's width.
    unsigned total = precision;
    while (decimals > 0 && total > 0 && nibble(first + total - 1) == 0) {
        --total;
        --decimals;
    }

    double v = 0.0;
    bool haveGroup = false;
    int chunk = 0;  // the unfinished group of up to four digits
    unsigned chunkDigits = 0;
    for (unsigned i = 0; i < total; ++i) {
        const int g = nibble(first + i);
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
