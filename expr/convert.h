// Conversions between dates, numbers and their texts.
//
// Dates are day numbers held in doubles (platform/calendar.h).
//
// Date texts use an order code: 0 month/day/year, 1 day/month/year, 2
// year/month/day. For formatting the code modulo 10 selects the order (any
// other value is month/day/year) and a code of 10 or more writes four year
// digits.
//
// Numbers are built digit by digit and scaled by multiplying with 0.0001,
// 0.1, 0.01 or 0.001 (never by dividing): 11 x 0.1 is the double the driver
// calls 1.1, whether it came from a constant, VAL or a numeric field. Zero
// decimals at the end take no part: 1.10 and 1.1 are the same double, in a
// constant and in a field of any width.
//
// Numeric field texts pass through a packed decimal of precision p: p digit
// nibbles and a sign nibble (PACKED_POSITIVE or PACKED_NEGATIVE), high
// nibble first, in PackedSize(p) bytes, the first nibble 0 when p is even;
// the digits are right-aligned with leading zeros and the number of
// decimals is implied by the field.
//
// Only ParseDateText raises (MSG_BAD_DATE, MSG_BAD_MONTH, MSG_BAD_DAY with
// the whole text); the field conversions report failure by their result.
// Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/calendar.h"
#include "platform/packed.h"

namespace vx {

// ---- date texts ----------------------------------------------------------------

// Room FormatDate needs: 10 characters and the terminator.
inline constexpr size_t kDateTextSize = 11;

// Reads a date text of up to three numbers between separator characters,
// in the order `order` (0, 1 or 2; 2 only with at least two separators).
// Blanks are ignored anywhere; a year below 100 is in the 1900s; with only
// month and day given the year is the current one. Raises MSG_BAD_DATE for
// any other character, text after the third separator, all three numbers 0
// or a year above kLastYear; MSG_BAD_MONTH for a month of 0 or above 12;
// MSG_BAD_DAY for a day of 0 or beyond its month. The argument is always the
// whole text.
double ParseDateText(const char *text, int order, char separator);

// Writes the date as two-digit month and day and a two- or four-digit year
// in the order of `order`, separated by `separator` (nothing between them
// when it is 0), and terminates it. `output` has room for kDateTextSize
// characters. Returns the length written.
size_t FormatDate(double dayNumber, int order, char separator, char *output);

// The system's date and time (pinned in tests through PinToday).
struct DateAndTime {
    uint16_t day, month, year;  // year with four digits
    uint16_t hour, minute, second;
};
DateAndTime TodayDate();

// The day number of the date that the utility library's template reader
// made of a field text: `dateTime` holds at least 10 characters
// "YYYY-MM-DD...". False when those are not digits where digits belong.
bool DateTimeTextToDayNumber(const char *dateTime, double *dayNumber);
// The date text of a D field: reads `length` characters of `text` with the
// compiled template `compiledTemplate` (platform/virid.h). False when the
// text is no date of that template: the value is then NULL.
bool FieldDateToDayNumber(const char *text, uint32_t length, const void *compiledTemplate,
                          double *dayNumber);

// ---- numbers -------------------------------------------------------------------

// The number at the start of a text, as VAL and numeric constants read it:
// blanks, an optional sign, blanks, digits with at most one period (always
// the period, whatever the Windows settings); reading stops at the first
// other character. No digits give 0. A decimal digit that would make the
// number overflow ends it.
double TextToNumber(const char *text);

// At most this many digits are taken from a field text.
inline constexpr unsigned kMaxFieldDigits = 256;

// Converts the text of a numeric field of width `precision` with `decimals`
// decimals into a packed decimal of that precision at `packed`
// (PackedSize(precision) bytes). The decimal and thousands separators are
// those of the Intl settings (platform/settings.h). A leading '-' or '('
// makes the number negative; '+', ')', '$' and other characters below '0'
// are ignored; the thousands separator is skipped; a blank after the digits
// ends the number. Extra decimals are dropped without rounding, missing ones
// are zeros. Returns 0, or 1 (the packed area then undefined) when the text
// is no valid number for the field: no digit, a letter or other character
// above '9', a sign or a digit after the number, more than kMaxFieldDigits
// digits, or more than `precision` digits with the decimals filled in.
// *oddGroups, when given (false), becomes true on success when a thousands
// separator was followed by other than three digits before the next
// separator or the end of the whole part (1,50 read as 150).
int FieldTextToPacked(const char *text, unsigned precision, unsigned decimals, uint8_t *packed,
                      bool *oddGroups = nullptr);

// The double of such a text straight away: the same double, bit for bit,
// as PackedToNumber of FieldTextToPacked's result, without the packed form.
// Returns 0, or 1 (nothing stored) where FieldTextToPacked gives 1, or
// kNumberOddGroups where it gives 0 and sets *oddGroups (the number is
// stored).
inline constexpr int kNumberOddGroups = 2;
int FieldTextToNumber(const char *text, unsigned precision, unsigned decimals, double *number);

// Rewrites the 8 bytes of a double (in memory order) in place as its sort
// key, whose unsigned byte-wise comparison orders the numbers; KeyToNumber
// undoes it. Negative zero gets the key of zero (and comes back as zero).
inline constexpr size_t kNumberKeySize = 8;
void NumberToKey(uint8_t *bytes);
void KeyToNumber(uint8_t *bytes);

}  // namespace vx
