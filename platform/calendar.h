// The calendar of day numbers.
//
// Dates are day numbers held in doubles: the Julian day number of the
// proleptic Gregorian calendar (1 January of year 1 is 1721426, 1 January
// 2000 is 2451545), so adding a number adds days and the difference of two
// dates is a number of days. Conversions are exact for the years 1 to 9999.
// Both the utility library (host timestamps) and the expression engine (date
// texts, date arithmetic) count days with these routines.
#pragma once

#include <cstdint>

namespace vx {

// ---- calendar ----------------------------------------------------------------

inline constexpr double kDayNumberOfYear1 = 1721426;  // 1 January of year 1
inline constexpr uint16_t kFirstYear = 1;
inline constexpr uint16_t kLastYear = 9999;

struct CalendarDate {
    uint16_t year;
    uint16_t month;  // 1 to 12
    uint16_t day;    // 1 to 31
};

// Divisible by 4 and not by 100, or divisible by 400.
bool IsLeapYear(unsigned year);
// Days of month 1 to 12 of `year` (0 for another month).
unsigned MonthLength(unsigned year, unsigned month);

// The day number of a date. Dates are not validated: a day beyond its month
// counts on into the following days, and a month beyond 12 (or 0) into the
// following (or previous) years.
double DateToDayNumber(uint16_t year, uint16_t month, uint16_t day);
// The exact inverse for the day numbers of the years 1 to 9999; a fraction
// of a day is dropped. Day numbers before 1 January of year 1 (and NaN) give
// that day, day numbers after 31 December 9999 give that day.
CalendarDate DayNumberToDate(double dayNumber);

}  // namespace vx
