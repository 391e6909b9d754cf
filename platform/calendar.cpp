// The calendar of day numbers (see platform/calendar.h).
//
// Day numbers. A year without 29 February is laid out by a month offset
// table: month m (from 1) begins 30 x (m - 1) + kMonthOffset[m - 1] days
// into the year, minus one from March on, and is 30 + kMonthOffset[m] -
// kMonthOffset[m - 1] days long (February 29 before the leap-year test).
// The one-day shift from March on is folded into the base of the day number
// (kBaseEarly for January, February and every month of a leap year,
// kBaseLate for March to December of other years); the way back undoes it by
// skipping day 59 of a year that is not a leap year.
#include "platform/calendar.h"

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

}  // namespace vx
