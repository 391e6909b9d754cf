// Tests of the date and number conversions.
#include "expr/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/trap.h"
#include "platform/host_hooks.h"
#include "platform/settings.h"
#include "platform/virid.h"
#include "resources/strings.h"

namespace vx {
namespace {

// Pins today's date and restores the Intl characters after each test.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are copied whole because tests write through the reference that Settings()
        // returns, so changed separators would otherwise carry over into later tests.
        saved_ = Settings();
        // Dates typed without a year take it from today's date, so the cases that expect 2026
        // depend on this call.
        PinToday({2026, 6, 15});
    }
    void TearDown() override {
        Settings() = saved_;
        PinToday({0, 0, 0});
        // A raised error leaves its text in the error trap. Clearing it means the next test cannot
        // find a text left by this one.
        ClearPendingError();
    }

private:
    DriverSettings saved_;
};

// An independent civil-to-day computation: days since 1970-01-01 by the
// era method, shifted to the Julian day number of that date (2440588).
int64_t ReferenceDayNumber(int64_t y, int64_t m, int64_t d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    y -= m <= 2;
    // C++ division truncates toward zero. Taking off 399 first makes it round down for negative
    // years: y = -1 gives era -1 and year 399 of that era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months are numbered from March = 0, and (153 * m + 2) / 5 is the number of days before the
    // month: 0 for March, 31 for April, 306 for January. December 25 gives 275 + 24 = 299.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe is 135080, so 4 * 146097 + 135080 = 719468. Subtracting
    // that constant gives day 0, and the last term moves it to 2440588.
    return era * 146097 + doe - 719468 + 2440588;
}

bool SameDate(const CalendarDate &a, int y, int m, int d) { return a.year == y && a.month == m && a.day == d; }

// ---- day numbers ----------------------------------------------------------------

TEST(DayNumbers, KnownDates) {
    // The neighbouring pairs pin the century rule: 1900-02-28 and 1900-03-01 are one day apart,
    // while 2000-02-29 has its own number just before 2000-03-01.
    struct Case {
        uint16_t y, m, d;
        double n;
    } cases[] = {
        {1, 1, 1, 1721426},       {2000, 1, 1, 2451545},    {2000, 12, 31, 2451910},
        {1970, 1, 1, 2440588},    {1900, 2, 28, 2415079},   {1900, 3, 1, 2415080},
        {2000, 2, 29, 2451604},   {2000, 3, 1, 2451605},    {1582, 10, 15, 2299161},
        {9999, 12, 31, 5373484},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DateToDayNumber(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_TRUE(SameDate(DayNumberToDate(c.n), c.y, c.m, c.d)) << c.n;
    }
}

TEST(DayNumbers, LastDayOfCenturiesBothWays) {
    // December 31 of 400, 1600, 2000 and 2400 is the last day of a 400-year cycle. That day is
    // number 146096 counted from 0, which is exactly 4 * 36524, so a plain division into centuries
    // would place it in a fifth one. The years 100, 1900 and 2100 end ordinary centuries.
    for (uint16_t y : {400, 1600, 2000, 2400, 100, 1900, 2100}) {
        double n = DateToDayNumber(y, 12, 31);
        EXPECT_EQ(n, ReferenceDayNumber(y, 12, 31)) << y;
        EXPECT_TRUE(SameDate(DayNumberToDate(n), y, 12, 31)) << y;
        EXPECT_TRUE(SameDate(DayNumberToDate(n + 1), y + 1, 1, 1)) << y;
    }
}

// Every day of the years 1 to 9999, both ways, against the reference.
TEST(DayNumbers, EveryDayOfTheRangeRoundTrips) {
    // The running number goes up by one per calendar day, so the loop also proves that there are
    // no gaps or repeats between months and years. A double holds these whole numbers exactly.
    double n = DateToDayNumber(1, 1, 1);
    for (unsigned y = kFirstYear; y <= kLastYear; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            // The month length comes from the code under test as well: a wrong one would put n out
            // of step with the date at the start of the next month.
            for (unsigned d = 1; d <= MonthLength(y, m); ++d, ++n) {
                // ASSERT ends the test at the first wrong day. With more than 3.6 million days,
                // EXPECT could flood the output.
                ASSERT_EQ(DateToDayNumber(y, m, d), n) << y << "-" << m << "-" << d;
                ASSERT_EQ(n, ReferenceDayNumber(y, m, d)) << y << "-" << m << "-" << d;
                CalendarDate back = DayNumberToDate(n);
                ASSERT_TRUE(SameDate(back, y, m, d))
                    << n << " gave " << back.year << "-" << back.month << "-" << back.day;
            }
        }
    }
}

TEST(DayNumbers, FractionsAndValuesOutsideTheRange) {
    // The fraction is cut off, not rounded, so even .99 stays on the same day.
    EXPECT_TRUE(SameDate(DayNumberToDate(2451545.99), 2000, 1, 1));
    EXPECT_TRUE(SameDate(DayNumberToDate(2451545.0001), 2000, 1, 1));
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers below 1721426 are clamped to the first day, 1721425.5 included. NaN compares false
    // with every number, so it has to be covered separately from the ordinary values below the
    // range.
    for (double n : {0.0, -1.0, 1721425.0, 1721425.5, -1e300, -inf, std::nan("")})
        EXPECT_TRUE(SameDate(DayNumberToDate(n), 1, 1, 1)) << n;
    // The last valid number is 5373484, for 9999-12-31; 5373485 is the first one to be clamped.
    for (double n : {5373485.0, 1e12, 1e300, inf})
        EXPECT_TRUE(SameDate(DayNumberToDate(n), 9999, 12, 31)) << n;
}

TEST(DayNumbers, DaysAndMonthsBeyondTheirRangeCountOn) {
    EXPECT_EQ(DateToDayNumber(2000, 1, 32), DateToDayNumber(2000, 2, 1));
    EXPECT_EQ(DateToDayNumber(1999, 2, 29), DateToDayNumber(1999, 3, 1));
    // Month 13 is January of the next year, month 0 is December of the year before, and day 0 is
    // the day before the first of the month.
    EXPECT_EQ(DateToDayNumber(2000, 13, 1), DateToDayNumber(2001, 1, 1));
    EXPECT_EQ(DateToDayNumber(2000, 0, 1), DateToDayNumber(1999, 12, 1));
    EXPECT_EQ(DateToDayNumber(2000, 1, 0), DateToDayNumber(1999, 12, 31));
    // December 31 of the year 0 gives 1721425. This direction goes on below the first day, whereas
    // DayNumberToDate clamps there.
    EXPECT_EQ(DateToDayNumber(1, 0, 31), DateToDayNumber(1, 1, 1) - 1);
    // the extremes of the 16-bit arguments stay defined
    EXPECT_EQ(DateToDayNumber(65535, 65535, 65535), ReferenceDayNumber(65535 + 5461, 3, 1) + 65534);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    // The years cover each branch of the rule: not divisible by 4 (1, 2023), divisible by 4 only
    // (4, 1996, 9996), by 100 but not 400 (100, 1900, 2100), and by 400 (400, 2000).
    struct Case {
        unsigned year;
        bool leap;
    } years[] = {{1, false}, {4, true}, {100, false}, {400, true}, {1900, false},
                 {1996, true}, {2000, true}, {2023, false}, {2100, false}, {9996, true}};
    for (const Case &c : years) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned m = 1; m <= 12; ++m) {
        EXPECT_EQ(MonthLength(1993, m), lengths[m - 1]) << m;
        // The comparison adds 1 for February alone, as 2000 is a leap year and the table holds the
        // lengths of a common year.
        EXPECT_EQ(MonthLength(2000, m), lengths[m - 1] + (m == 2)) << m;
    }
    // A month outside 1 to 12 has the length 0 and raises nothing.
    EXPECT_EQ(MonthLength(2000, 0), 0u);
    EXPECT_EQ(MonthLength(2000, 13), 0u);
}

// ---- ParseDateText ----------------------------------------------------------------

struct DateCase {
    const char *text;
    // Order 0 reads month, day, year; 1 reads day, month, year; 2 reads year, month, day.
    int order;
    char separator;
    int y, m, d;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the case in
// a failure, instead of dumping the bytes of the struct.
void PrintTo(const DateCase &c, std::ostream *os) { *os << '"' << c.text << "\" order " << c.order; }

// WithParamInterface is mixed in because ConvertTest already derives from ::testing::Test;
// TestWithParam would bring in a second Test base. The fixture is needed for the pinned year.
class ParseDate : public ConvertTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(ParseDate, GivesTheDay) {
    const DateCase &c = GetParam();
    // The expected day comes from the independent reference, so a mistake in DateToDayNumber
    // cannot cancel itself out here.
    EXPECT_EQ(ParseDateText(c.text, c.order, c.separator), ReferenceDayNumber(c.y, c.m, c.d));
}

// Years below 100 are counted from 1900, by value and not by number of digits: "0" is 1900, "1" is
// 1901 and "0093" is 1993, but "100" stays the year 100. With only one separator the year is
// missing, and order 2 then reads month and day.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDate, ::testing::Values(
    DateCase{"12/25/93", 0, '/', 1993, 12, 25},
    DateCase{"25.12.1993", 1, '.', 1993, 12, 25},
    DateCase{"93/12/25", 2, '/', 1993, 12, 25},
    DateCase{"1993/12/25", 2, '/', 1993, 12, 25},
    DateCase{"12/25", 0, '/', 2026, 12, 25},  // the pinned year
    DateCase{"25/12", 1, '/', 2026, 12, 25},
    DateCase{"12/25", 2, '/', 2026, 12, 25},  // no rotation with one separator
    DateCase{" 1 / 2 / 3 ", 0, '/', 1903, 1, 2},
    DateCase{"\t12/25/93\r\n", 0, '/', 1993, 12, 25},
    DateCase{"1 2/2 5/9 3", 0, '/', 1993, 12, 25},  // blanks are ignored inside numbers too
    DateCase{"12-25-93", 0, '-', 1993, 12, 25},
    DateCase{"12 25 93", 0, ' ', 1993, 12, 25},
    DateCase{"0012/0025/0093", 0, '/', 1993, 12, 25},
    DateCase{"1/1/0", 0, '/', 1900, 1, 1},
    DateCase{"1/1/99", 0, '/', 1999, 1, 1},
    DateCase{"1/1/100", 0, '/', 100, 1, 1},
    DateCase{"1/1/1", 0, '/', 1901, 1, 1},
    DateCase{"12/31/9999", 0, '/', 9999, 12, 31},
    DateCase{"2/29/2000", 0, '/', 2000, 2, 29},
    DateCase{"2/29/1996", 0, '/', 1996, 2, 29},
    DateCase{"2/29/400", 0, '/', 400, 2, 29},
    DateCase{"1/2/3/", 0, '/', 1903, 1, 2},   // a third separator ends the reading
    DateCase{"12/25/93", 5, '/', 1993, 12, 25},  // other orders read month first
    DateCase{"12/25/93", 11, '/', 1993, 12, 25}));

struct DateErrorCase {
    const char *text;
    int order;
    char separator;
    uint16_t id;
};

void PrintTo(const DateErrorCase &c, std::ostream *os) { *os << '"' << c.text << "\" order " << c.order; }

class ParseDateError : public ConvertTest, public ::testing::WithParamInterface<DateErrorCase> {};

TEST_P(ParseDateError, RaisesWithTheWholeText) {
    const DateErrorCase &c = GetParam();
    // The exception is caught by hand, as the test needs both its id and the text left in the
    // error trap.
    try {
        ParseDateText(c.text, c.order, c.separator);
        ADD_FAILURE() << "nothing raised";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), c.id);
        // The trap must hold the text exactly as it was typed, with its blanks and stray
        // characters, and not just the part that was refused.
        ASSERT_NE(TheErrorTrap().pendingText, nullptr);
        EXPECT_STREQ(TheErrorTrap().pendingText, c.text);
    }
}

// The month is judged before the day: "12/25/1993" in order 2 has month 25 and day 1993 and
// reports the month. A text whose three numbers are all zero is a bad date, although a zero month
// beside other numbers is a bad month. 65537 and 4294967297 would turn into 1 if cut to 16 or 32
// bits, and must still be refused. After a third separator nothing may follow, not even a blank.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDateError, ::testing::Values(
    DateErrorCase{"13/01/93", 0, '/', MSG_BAD_MONTH},
    DateErrorCase{"0/5/93", 0, '/', MSG_BAD_MONTH},
    DateErrorCase{"25/12/93", 0, '/', MSG_BAD_MONTH},
    DateErrorCase{"12/25/93", 1, '/', MSG_BAD_MONTH},
    DateErrorCase{"12/25/1993", 2, '/', MSG_BAD_MONTH},
    DateErrorCase{"99999999999/1/1", 0, '/', MSG_BAD_MONTH},  // no wrap-around to a valid month
    DateErrorCase{"4294967297/1/1", 0, '/', MSG_BAD_MONTH},
    DateErrorCase{"02/30/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"02/29/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"02/29/1900", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"04/31/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"12/0/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"12/32/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"1/65537/93", 0, '/', MSG_BAD_DAY},
    DateErrorCase{"12", 0, '/', MSG_BAD_DAY},  // no separator: day 0
    DateErrorCase{"12-25-93", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"0/0/0", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"   ", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"//", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"1/2/3/4", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"1/2/3/ ", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"1/2/3//", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"a/b/c", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"12/25/93x", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"-1/2/93", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"12/25/93\xa0", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"12/25/93", 0, '\0', MSG_BAD_DATE},
    DateErrorCase{"1/1/10000", 0, '/', MSG_BAD_DATE},
    DateErrorCase{"1/1/99999999999", 0, '/', MSG_BAD_DATE}));

TEST_F(ConvertTest, MissingYearIsTodaysYear) {
    // The same text is good or bad depending on the year it borrows: 2024 has a February 29, while
    // 2023 makes the day invalid.
    PinToday({2024, 1, 1});
    EXPECT_EQ(ParseDateText("2/29", 0, '/'), DateToDayNumber(2024, 2, 29));
    PinToday({2023, 1, 1});
    try {
        ParseDateText("2/29", 0, '/');
        ADD_FAILURE() << "nothing raised";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_BAD_DAY);
    }
}

// ---- FormatDate -----------------------------------------------------------------------

struct FormatCase {
    int y, m, d;
    // Orders 0 to 2 place the parts as in ParseDateText and write two digits of the year; 10 to 12
    // use the same places with four digits. In the cases below 22 writes like 12, and 3 and -1
    // write like 0.
    int order;
    // A zero character writes the parts with nothing between them, as in "030593".
    char separator;
    const char *text;
};

// The plain parameter fixture is enough, since the expected texts depend on the arguments alone
// and on neither today's date nor the settings.
class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, WritesTheText) {
    const FormatCase &c = GetParam();
    // The buffer is longer than the documented size and filled with a marker, so that a write past
    // kDateTextSize shows up below and stays within the array.
    char out[kDateTextSize + 4];
    std::memset(out, 'X', sizeof out);
    size_t n = FormatDate(ReferenceDayNumber(c.y, c.m, c.d), c.order, c.separator, out);
    EXPECT_STREQ(out, c.text) << c.order;
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, std::strlen(c.text));
    EXPECT_EQ(out[kDateTextSize], 'X');
}

// A two-digit year is the remainder by 100, so 2000 is written "00". A four-digit year is padded
// with zeros, so 400 becomes "0400".
INSTANTIATE_TEST_SUITE_P(Cases, Format, ::testing::Values(
    FormatCase{1993, 3, 5, 0, '/', "03/05/93"},
    FormatCase{1993, 3, 5, 1, '/', "05/03/93"},
    FormatCase{1993, 3, 5, 2, '/', "93/03/05"},
    FormatCase{1993, 3, 5, 12, '/', "1993/03/05"},
    FormatCase{1993, 3, 5, 10, '/', "03/05/1993"},
    FormatCase{1993, 3, 5, 11, '-', "05-03-1993"},
    FormatCase{1993, 2, 2, 12, '.', "1993.02.02"},
    FormatCase{1993, 3, 5, 3, '/', "03/05/93"},
    FormatCase{1993, 3, 5, 22, '/', "1993/03/05"},
    FormatCase{1993, 3, 5, -1, '/', "03/05/93"},
    FormatCase{2000, 12, 31, 0, '/', "12/31/00"},
    FormatCase{400, 1, 9, 12, '/', "0400/01/09"},
    FormatCase{1, 1, 1, 10, '/', "01/01/0001"},
    FormatCase{9999, 12, 31, 10, '/', "12/31/9999"},
    FormatCase{1993, 3, 5, 0, '\0', "030593"},
    FormatCase{1993, 3, 5, 12, '\0', "19930305"}));

TEST_F(ConvertTest, FormatThenParseGivesTheSameDay) {
    char out[kDateTextSize];
    for (double n : {DateToDayNumber(1993, 3, 5), DateToDayNumber(2000, 2, 29), DateToDayNumber(1950, 12, 31)}) {
        // Only the four-digit orders survive the way back: 2000-02-29 written as "02/29/00" would
        // be read as 1900, which has no such day.
        for (int order : {10, 11, 12}) {
            FormatDate(n, order, '/', out);
            // The parser knows the orders as 0 to 2 and reads others month first, so the 10 that
            // asks for the long year has to come off.
            EXPECT_EQ(ParseDateText(out, order - 10, '/'), n) << out;
        }
    }
}

TEST_F(ConvertTest, TodayIsThePinnedDate) {
    PinToday({1999, 12, 31});
    DateAndTime now = TodayDate();
    EXPECT_EQ(now.year, 1999);
    EXPECT_EQ(now.month, 12);
    EXPECT_EQ(now.day, 31);
    // Only the date is pinned. The time of day is whatever the clock says, so just its range can
    // be checked; 62 leaves room for leap seconds.
    EXPECT_LT(now.hour, 24);
    EXPECT_LT(now.minute, 60);
    EXPECT_LT(now.second, 62);
}

TEST(DateTimeText, ReadsYearMonthAndDay) {
    double n = 0;
    // The time part is accepted and has no effect on the day number, which is the same as for the
    // bare date.
    EXPECT_TRUE(DateTimeTextToDayNumber("1993-12-25 00:00:00.000000", &n));
    EXPECT_EQ(n, DateToDayNumber(1993, 12, 25));
    EXPECT_TRUE(DateTimeTextToDayNumber("0001-01-01", &n));
    EXPECT_EQ(n, kDayNumberOfYear1);
    // Month and day need two digits each, and a letter in place of a digit is refused: "1993-12-2"
    // and "1993-12-2x" both fail.
    for (const char *bad : {"", "1993", "1993-", "1993-1", "1993-12-2", "199x-12-25", "1993-12-2x"})
        EXPECT_FALSE(DateTimeTextToDayNumber(bad, &n)) << bad;
}

TEST(FieldDate, ReadsThroughTheCompiledTemplate) {
    struct Case {
        const char *templ;
        const char *text;
        bool valid;
        int y, m, d;
    } cases[] = {
        {"MM/DD/YY", "12/25/93", true, 1993, 12, 25},
        {"YYYY-MM-DD", "2000-02-29", true, 2000, 2, 29},
        {"DD.MM.YYYY", "01.01.0001", true, 1, 1, 1},
        {"YYYYMMDD", "99991231", true, 9999, 12, 31},
        {"MM/DD/YY", "02/30/93", false, 0, 0, 0},
        {"MM/DD/YY", "12-25-93", false, 0, 0, 0},
        {"MM/DD/YY", "", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A byte array has no alignment of its own to rely on, so alignas(8) gives the compiled
        // template an aligned place.
        alignas(8) unsigned char compiled[kCompiledTemplateBytes];
        // Zero means success. The test stops otherwise, because the next call reads the compiled
        // template.
        ASSERT_EQ(CompileDateTemplate(compiled, c.templ), 0) << c.templ;
        double n = -1;
        EXPECT_EQ(FieldDateToDayNumber(c.text, static_cast<uint32_t>(std::strlen(c.text)), compiled, &n),
                  c.valid)
            << c.text;
        // For a refused text only the return value is checked; what n then holds is left open.
        if (c.valid) {
            EXPECT_EQ(n, ReferenceDayNumber(c.y, c.m, c.d)) << c.text;
        }
    }
}

// ---- TextToNumber --------------------------------------------------------------------

TEST(TextToNumber, ReadsTheLeadingNumber) {
    // Blanks, one sign, more blanks, then digits with one decimal point are read, and the first
    // character that does not fit ends the number. A second sign therefore gives 0, and "1.2.3"
    // stops at 1.2. The expected values are written as products because the function scales by
    // multiplying.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"  -12.5x", -125 * 0.1}, {".5", 5 * 0.1}, {"1.2.3", 12 * 0.1}, {"", 0},
        {"+7", 7}, {"- 3", -3}, {" \t+ 4", 4}, {"--3", 0}, {"+-3", 0}, {"1e5", 1},
        {"12.", 12}, {"abc", 0}, {"  +  .25", 25 * 0.01}, {"007", 7}, {"1,5", 1},
        {"4294967296", 4294967296.0}, {"-0.5", -5 * 0.1}, {".", 0}, {"-", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << c.text;
}

TEST(TextToNumber, ScalesByMultiplying) {
    // the results are the products, which are not always the nearest double
    // to the decimal text
    EXPECT_EQ(TextToNumber("1.1"), 11 * 0.1);
    // 3 * 0.1 is 0.30000000000000004, not the double nearest to 0.3, so a literal 0.3 would fail
    // here.
    EXPECT_EQ(TextToNumber("0.3"), 3 * 0.1);
    EXPECT_EQ(TextToNumber("1.23"), 123 * 0.01);
    EXPECT_EQ(TextToNumber("1.234"), 1234 * 0.001);
    EXPECT_EQ(TextToNumber("0.0003"), 3 * 0.0001);  // 3 / 10000.0 is another double
    // Five decimals are scaled by 0.0001 for the first four and then by 0.1. Each product is
    // rounded, so the steps and their order are part of the result.
    EXPECT_EQ(TextToNumber("0.00001"), 1 * 0.0001 * 0.1);
    // Nine decimals take 0.0001 twice and 0.1 once. The 15 digits are below 2^53, so the whole
    // number is exact before the scaling.
    EXPECT_EQ(TextToNumber("-123456.123456789"), -123456123456789.0 * 0.0001 * 0.0001 * 0.1);
}

TEST(TextToNumber, ZeroDecimalsAtTheEndDoNotChangeTheDouble) {
    struct Case {
        const char *text, *plain;
    } cases[] = {
        {"1.70", "1.7"}, {"1.100", "1.1"}, {"0.30", "0.3"}, {"10.0", "10"}, {"5.000000000", "5"},
        {"-2.40", "-2.4"}, {"1.10000000", "1.1"}, {"0.0030", ".003"}, {"1.70x", "1.7"}, {"0.000", "0"},
        {"1.07", "1.07"},
    };
    // "1.70" must count as 17 * 0.1 and not as 170 * 0.01, because the two products may round to
    // different doubles.
    for (const Case &c : cases) EXPECT_EQ(TextToNumber(c.text), TextToNumber(c.plain)) << c.text;
    // with a digit after them, zeros are decimals like any other
    EXPECT_EQ(TextToNumber("1.07"), 107 * 0.01);
    // The zeros before the 3 count as decimals, so this is scaled by four places.
    EXPECT_EQ(TextToNumber("1.0003"), 10003 * 0.0001);
}

TEST(TextToNumber, HugeTextsDoNotFail) {
    // 1e400 is beyond the largest double, about 1.8e308, and overflows to infinity instead of
    // failing.
    EXPECT_EQ(TextToNumber(("1" + std::string(400, '0')).c_str()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(TextToNumber(("-1" + std::string(400, '0')).c_str()), -std::numeric_limits<double>::infinity());
    double tiny = TextToNumber(("0." + std::string(399, '0') + "1").c_str());
    // The true value, 1e-400, is below the smallest double. Zero or a tiny remainder are both
    // accepted.
    EXPECT_GE(tiny, 0.0);
    EXPECT_LT(tiny, 1e-300);
    EXPECT_NEAR(TextToNumber(("1." + std::string(500, '0')).c_str()), 1.0, 1e-12);
}

// ---- numeric field texts ----------------------------------------------------------------

std::string Hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The packed decimal as hex nibbles, or "invalid".
std::string Packed(const char *text, unsigned p, unsigned d) {
    // Two marker bytes follow the packed area; the first is checked after a successful conversion
    // to catch a write beyond the end.
    std::vector<uint8_t> out(PackedSize(p) + 2, 0xEE);
    if (FieldTextToPacked(text, p, d, out.data()) != 0) return "invalid";
    EXPECT_EQ(out[PackedSize(p)], 0xEE) << "wrote past the packed area for " << text;
    return Hex(out.data(), PackedSize(p));
}

struct PackCase {
    // Strings are held by value because some cases build theirs at run time, and a pointer into
    // such a temporary would dangle.
    std::string text;
    unsigned p, d;
    // Holds the expected hex nibbles or the word "invalid". PackedAgreesWithText reuses the field
    // for a plain number text.
    std::string packed;
};

void PrintTo(const PackCase &c, std::ostream *os) { *os << '"' << c.text << "\" p " << c.p << " d " << c.d; }

class Pack : public ConvertTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(Pack, GivesThePackedDecimal) {
    const PackCase &c = GetParam();
    EXPECT_EQ(Packed(c.text.c_str(), c.p, c.d), c.packed);
}

// The last nibble is the sign, C for plus and D for minus, and "-0" keeps its D. Extra decimals
// are cut off, not rounded: "1.239" gives 1.23. Missing decimals are filled up and count against
// the precision, so "1234567" with two decimals needs 9 digits and does not fit in 7. Unlike
// TextToNumber, a second decimal point is skipped: "1.2.3" is 1.23.
INSTANTIATE_TEST_SUITE_P(DefaultSeparators, Pack, ::testing::Values(
    PackCase{"1,234.5", 7, 2, "0123450C"},
    PackCase{"(12)", 7, 2, "0001200D"},
    PackCase{"12 34", 7, 2, "invalid"},
    PackCase{"12A", 7, 2, "invalid"},
    PackCase{"", 7, 2, "invalid"},
    PackCase{"123456.78", 7, 2, "invalid"},
    PackCase{"1.239", 7, 2, "0000123C"},
    PackCase{"12345.67", 7, 2, "1234567C"},
    PackCase{"-5", 7, 2, "0000500D"},
    PackCase{"- 12", 7, 2, "0001200D"},
    PackCase{"-(12)", 7, 2, "0001200D"},
    PackCase{"+12", 7, 2, "0001200C"},
    PackCase{"$1,000", 7, 0, "0001000C"},
    PackCase{"  12  ", 7, 0, "0000012C"},
    PackCase{"12-", 7, 2, "invalid"},
    PackCase{"12(", 7, 2, "invalid"},
    PackCase{"1-2", 7, 2, "invalid"},
    PackCase{"12 .5", 7, 2, "invalid"},
    PackCase{"12 ,", 7, 2, "0001200C"},
    PackCase{"12..5", 7, 2, "0001250C"},
    PackCase{"1.2.3", 7, 2, "0000123C"},
    PackCase{"0", 7, 2, "0000000C"},
    PackCase{"-0", 7, 2, "0000000D"},
    PackCase{".", 7, 2, "invalid"},
    PackCase{"-", 7, 2, "invalid"},
    PackCase{"()", 7, 2, "invalid"},
    PackCase{"12:", 7, 2, "invalid"},
    PackCase{"\xa3" "12", 7, 2, "invalid"},
    // even precision: the first nibble is padding
    PackCase{"123", 6, 0, "0000123C"},
    PackCase{"123456", 6, 0, "0123456C"},
    PackCase{"1234567", 6, 0, "invalid"},
    PackCase{"9", 1, 0, "9C"},
    PackCase{"10", 1, 0, "invalid"},
    PackCase{"-1", 2, 0, "001D"},
    PackCase{"1", 2, 2, "invalid"},
    PackCase{"0.5", 3, 1, "005C"},
    PackCase{".5", 1, 1, "5C"},
    PackCase{"0.5", 1, 1, "invalid"},  // the leading zero is a digit too
    PackCase{"1234567", 7, 2, "invalid"},  // the decimals make 9 digits
    PackCase{"1", 0, 0, "invalid"}));

// A refused case needs no expected nibbles; the default is replaced by the word that Packed
// returns for a failure.
PackCase LongCase(std::string text, unsigned p, unsigned d, bool valid, std::string packed = "") {
    return {std::move(text), p, d, valid ? packed : "invalid"};
}

INSTANTIATE_TEST_SUITE_P(Limits, Pack, ::testing::Values(
    LongCase(std::string(254, '9'), 254, 0, true, "0" + std::string(254, '9') + "C"),
    LongCase(std::string(255, '9'), 254, 0, false),
    LongCase(std::string(256, '9'), 255, 0, false),
    // 256 digits are collected; a 257th is refused even when the extra
    // decimals would have been dropped
    LongCase("1." + std::string(255, '0'), 3, 2, true, "100C"),
    LongCase("1." + std::string(256, '0'), 3, 2, false)));

TEST_F(ConvertTest, PackUsesTheIntlSeparators) {
    Settings().decimalChar = ',';
    Settings().thousandsChar = '.';
    EXPECT_EQ(Packed("1.234,5", 7, 2), "0123450C");
    EXPECT_EQ(Packed("1,239", 7, 2), "0000123C");
    // With a blank as the thousands separator, blanks between digits are allowed, whereas "12 34"
    // is invalid under the default settings.
    Settings().thousandsChar = ' ';
    EXPECT_EQ(Packed("1 234,5", 7, 2), "0123450C");
    Settings().thousandsChar = '\xa0';  // a no-break space is a separator, not a letter
    EXPECT_EQ(Packed("1\xa0" "234,5", 7, 2), "0123450C");
    Settings().thousandsChar = '\0';
    EXPECT_EQ(Packed("1.234,5", 7, 2), "0123450C");  // '.' is then just ignored
    // Without a decimal character the comma is skipped and no decimals are read, so "12,5" packs
    // as 125.00.
    Settings().decimalChar = '\0';
    EXPECT_EQ(Packed("12,5", 7, 2), "0012500C");
}

// ---- packed decimal to double ----------------------------------------------------------

TEST(PackedToNumber, ReadsPackedBytes) {
    // The digits 0123450 with two decimals and the sign C are 1234.50.
    const uint8_t a[] = {0x01, 0x23, 0x45, 0x0C};
    EXPECT_EQ(PackedToNumber(a, 7, 2), TextToNumber("1234.5"));
    const uint8_t b[] = {0x00, 0x01, 0x20, 0x0D};
    EXPECT_EQ(PackedToNumber(b, 7, 2), -12.0);
    const uint8_t c[] = {0x00, 0x00, 0x12, 0x3C};
    EXPECT_EQ(PackedToNumber(c, 6, 0), 123.0);
    // At precision 0 the single byte has only a sign nibble to use. The result is 0 whatever the
    // number of decimals.
    const uint8_t zero[] = {0x0D};
    EXPECT_EQ(PackedToNumber(zero, 0, 0), 0.0);
    EXPECT_EQ(PackedToNumber(zero, 0, 3), 0.0);
}

// A field text converted through the packed form gives the double that
// TextToNumber gives for the same number written plainly.
class PackedAgreesWithText : public ConvertTest,
                             public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackedAgreesWithText, SameDouble) {
    const PackCase &c = GetParam();  // `packed` holds the plain text here
    std::vector<uint8_t> packed(PackedSize(c.p));
    ASSERT_EQ(FieldTextToPacked(c.text.c_str(), c.p, c.d, packed.data()), 0);
    // The comparison is exact. "1.10" is packed with the digits 110 and two decimals, yet must
    // give 11 * 0.1 as the text "1.1" does, so the unpacking has to drop the zero as well.
    EXPECT_EQ(PackedToNumber(packed.data(), c.p, c.d), TextToNumber(c.packed.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackedAgreesWithText, ::testing::Values(
    PackCase{"1.10", 7, 2, "1.1"},
    // 30 x 0.01 and 3 x 0.1 are different doubles: the zero decimal must go
    PackCase{"0.30", 7, 2, ".3"},
    PackCase{"1.70", 7, 2, "1.7"},
    PackCase{"-0.60", 7, 2, "-.6"},
    PackCase{"0.3000", 7, 4, ".3"},
    // the zeros fall in a whole group of four digits when the width is a
    // multiple of four: they go all the same
    PackCase{"1.70", 4, 2, "1.7"},
    PackCase{"123.70", 8, 2, "123.7"},
    PackCase{"1.70", 8, 4, "1.7"},
    PackCase{"1.100", 5, 3, "1.1"},
    PackCase{"10.00", 4, 2, "10"},
    PackCase{"0.00", 4, 2, "0"},
    PackCase{"1.70", 7, 2, "1.70"},  // a constant with the zero is the same double
    PackCase{"1.1", 7, 2, "1.1"},
    PackCase{"-12", 7, 2, "-12"},
    PackCase{"0.07", 7, 2, ".07"},
    PackCase{"1234.5", 7, 2, "1234.5"},
    PackCase{"1234.56", 7, 2, "1234.56"},
    PackCase{"-9876.54", 8, 2, "-9876.54"},
    PackCase{"1.000", 5, 3, "1"},
    PackCase{"0.1000", 5, 4, ".1"},
    PackCase{"123", 3, 0, "123"},
    PackCase{"1.23", 3, 2, "1.23"},
    PackCase{"12.30", 4, 2, "12.3"},
    PackCase{"1234", 4, 0, "1234"},
    PackCase{"12345678", 8, 0, "12345678"},
    PackCase{"123456789.0123", 13, 4, "123456789.0123"},
    PackCase{"-123456789012.345", 15, 3, "-123456789012.345"},
    PackCase{"1000000", 9, 2, "1000000"},
    PackCase{"0.00001", 10, 5, ".00001"},
    PackCase{"99999999999999999", 17, 0, "99999999999999999"},
    PackCase{"0", 9, 2, "0"},
    PackCase{"5", 1, 0, "5"}));

// Every value with two decimals below 100, written with both decimals, in
// fields of the widths 5 to 9 (the digit groups end at every place): the
// field's double is the constant's, written with or without the zeros.
TEST_F(ConvertTest, FieldValuesEqualTheirConstantsInEveryWidth) {
    for (unsigned width = 5; width <= 9; ++width) {
        std::vector<uint8_t> packed(PackedSize(width));
        for (int cents = 0; cents < 10000; ++cents) {
            char text[16];
            std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
            ASSERT_EQ(FieldTextToPacked(text, width, 2, packed.data()), 0) << text;
            const double field = PackedToNumber(packed.data(), width, 2);
            ASSERT_EQ(field, TextToNumber(text)) << text << " width " << width;
            // The loop stops at the decimal point at the latest, so zeros of the whole part stay:
            // "10.00" becomes "10." and not "1".
            std::string plain = text;
            while (plain.back() == '0') plain.pop_back();
            ASSERT_EQ(field, TextToNumber(plain.c_str())) << text << " width " << width;
        }
    }
}

// The direct conversion of a field text gives the double of the packed
// route bit for bit, and fails where it fails, over texts of every shape in
// fields of every width and number of decimals (the groups of four digits
// then start at every place), under every kind of separator setting.
TEST_F(ConvertTest, FieldTextToNumberIsThePackedRoute) {
    std::vector<std::string> texts = {
        "0", "-0", "1.70", "1.7", "0.005", "12345678.9", "-98765.4321", "(12)", "1,234.5",
        "  42  ", "4 2", "+7", "$3.50", "12-", "1e5", "", "-", ".", "999999999999999999",
        "0000000000000000000123.456", "3.14159265358979", "-0.0001", "100.000", "7.",
        "999999999999999", "-123456789012345", "100000000000000", "9999999999999.99", "-0.00",
        "10.10", "4445.56", "-2500", "1.2.3", "--5", "-.5", "5-", "0.", "00012", "12345678901234567",
        "1,5", "1.234,5", "-1.234,50",
    };
    // 256 digits are read; a 257th makes the text no number.
    texts.push_back("1." + std::string(255, '0'));
    texts.push_back("1." + std::string(256, '0'));
    const DriverSettings saved = Settings();
    const struct {
        char decimal, thousands;
    } separators[] = {{'.', ','}, {',', '.'}, {'.', '\0'}, {'\0', ','}, {'.', '.'}, {'-', ','}};
    for (const auto &sep : separators) {
        Settings().decimalChar = sep.decimal;
        Settings().thousandsChar = sep.thousands;
        for (const std::string &t : texts) {
            const char *text = t.c_str();
            for (unsigned width = 1; width <= 20; ++width) {
                for (unsigned decimals = 0; decimals <= 6 && decimals <= width; ++decimals) {
                    SCOPED_TRACE(std::string("\"") + text + "\" " + std::to_string(width) + "," +
                                 std::to_string(decimals) + " separators '" + sep.decimal + "' '" +
                                 sep.thousands + "'");
                    std::vector<uint8_t> packed(PackedSize(width));
                    bool oddGroups = false;
                    const int packedRc = FieldTextToPacked(text, width, decimals, packed.data(), &oddGroups);
                    double direct = -1234.5;
                    const int directRc = FieldTextToNumber(text, width, decimals, &direct);
                    ASSERT_EQ(directRc, packedRc == 0 && oddGroups ? kNumberOddGroups : packedRc);
                    if (packedRc != 0) continue;
                    const double viaPacked = PackedToNumber(packed.data(), width, decimals);
                    uint64_t a, b;
                    std::memcpy(&a, &direct, sizeof a);
                    std::memcpy(&b, &viaPacked, sizeof b);
                    ASSERT_EQ(a, b);
                }
            }
        }
    }
    Settings() = saved;
}

// A thousands separator that no group of three digits follows is read as
// the settings say (skipped), and said so.
TEST_F(ConvertTest, ThousandsSeparatorsOutOfTheirGroups) {
    const DriverSettings saved = Settings();
    Settings().decimalChar = '.';
    Settings().thousandsChar = ',';
    const struct {
        const char *text;
        int rc;
        double number;
    } cases[] = {
        {"1,50", kNumberOddGroups, 150},       {"1,500", 0, 1500},
        {"12,345,678", 0, 12345678},           {"12,34,567", kNumberOddGroups, 1234567},
        {"1,500.25", 0, 1500.25},              {"1,5.25", kNumberOddGroups, 15.25},
        {"1,5000", kNumberOddGroups, 15000},   {",500", 0, 500},
        {"-2,000", 0, -2000},                  {"150", 0, 150},
    };
    for (const auto &c : cases) {
        double number = 0;
        EXPECT_EQ(FieldTextToNumber(c.text, 12, 2, &number), c.rc) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        std::vector<uint8_t> packed(PackedSize(12));
        bool oddGroups = false;
        EXPECT_EQ(FieldTextToPacked(c.text, 12, 2, packed.data(), &oddGroups), 0) << c.text;
        EXPECT_EQ(oddGroups, c.rc == kNumberOddGroups) << c.text;
    }
    Settings() = saved;
}

// ---- sort keys ---------------------------------------------------------------------------

std::vector<uint8_t> Key(double v) {
    // NumberToKey works in place: the buffer goes in with the bytes of the double and comes out as
    // the key.
    std::vector<uint8_t> k(kNumberKeySize);
    std::memcpy(k.data(), &v, sizeof v);
    NumberToKey(k.data());
    return k;
}

TEST(NumberKeys, OrderLikeTheNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    // The list rises strictly and runs through both infinities and the smallest denormals on
    // either side of zero. Comparing neighbours is enough, since the order of memcmp is
    // transitive.
    const double ordered[] = {-inf, -1e300, -3, -2, -1, -0.5, -1e-300, -4.9e-324, 0.0,
                              4.9e-324, 1e-300, 0.5, 1, 3, 2451545, 1e300, inf};
    for (size_t i = 0; i + 1 < sizeof ordered / sizeof ordered[0]; ++i) {
        std::vector<uint8_t> a = Key(ordered[i]), b = Key(ordered[i + 1]);
        EXPECT_LT(std::memcmp(a.data(), b.data(), kNumberKeySize), 0)
            << ordered[i] << " < " << ordered[i + 1];
    }
}

TEST(NumberKeys, KeyToNumberRestoresTheBits) {
    // Negative zero is left out because it shares the key of zero and cannot come back with its
    // sign. 1e-310 is a denormal.
    for (double v : {-2.0, -1.0, 0.0, 0.5, 3.0, 1e-310, -1e308, 2451910.0}) {
        std::vector<uint8_t> k = Key(v);
        KeyToNumber(k.data());
        double back;
        std::memcpy(&back, k.data(), sizeof back);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
    }
}

TEST(NumberKeys, NegativeZeroHasTheKeyOfZero) {
    // The bits of -0.0, if simply inverted, would give 7FFFFFFFFFFFFFFF, one below the key of 0.0,
    // and two equal numbers would get different keys.
    EXPECT_EQ(Key(-0.0), Key(0.0));
    std::vector<uint8_t> k = Key(-0.0);
    KeyToNumber(k.data());
    double back;
    std::memcpy(&back, k.data(), sizeof back);
    EXPECT_EQ(back, 0.0);
    EXPECT_FALSE(std::signbit(back));
}

TEST(NumberKeys, LayoutIsSignFlippedBigEndian) {
    EXPECT_EQ(Hex(Key(0.0).data(), 8), "8000000000000000");
    // 1.0 is 3FF0000000000000, and flipping the sign bit puts it above the negative numbers.
    EXPECT_EQ(Hex(Key(1.0).data(), 8), "BFF0000000000000");
    // -1.0 is BFF0000000000000 with all its bits inverted. For negative numbers this turns the
    // order of the magnitudes round, so that -2 sorts before -1.
    EXPECT_EQ(Hex(Key(-1.0).data(), 8), "400FFFFFFFFFFFFF");
}

}  // namespace
}  // namespace vx
