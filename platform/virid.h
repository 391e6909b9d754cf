// The utility library's date templates and host values (ordinals 4, 13, 14,
// 10, 110 and 111).
//
// Date templates. A template is a text of the letters M, D and Y (either
// case) in the groups MM, DD, YY and YYYY, or M and D alone, and any other
// characters but letters and digits, which stand for themselves ("MM/DD/YY",
// "YYYY-MM-DD", "D.M.YYYY", "YYYYMMDD"). Each of month, day and year appears
// exactly once.
//
// Digits: YY reads exactly two, YYYY exactly four; M and D read one or two,
// and so do MM and DD between separators or the ends of the template (by
// "MM/DD/YY" the date "3/5/92" reads); MM and DD that touch another group
// need both digits ("YYYYMMDD"). A one-letter group must not be directly
// followed by another group (in "MDYY" nothing tells where the month ends).
// Blanks (space, TAB) before and after the template are dropped, as reading
// drops them around a date.
//
// Invalid: any other letter or group ("MMM", "YYY", "Q"), a repeated or
// missing group, a one-letter group touching the next group, a digit (in
// "MM/DD/20YY" the date "01/02/2093" would read as 1993), an empty or blank
// template, or one too long for the compiled area.
//
// CompileDateTemplate turns a template text into a compiled form of at most
// kCompiledTemplateBytes bytes; ReadDateByTemplate reads a date text with it.
// An invalid template gives a non-zero error code that carries everything
// DateTemplateErrorText needs to name the offending part, so the code alone
// can be kept and turned into a text later. Compiled forms hold no pointers:
// they may be copied or moved byte for byte.
//
// Host values. HostValueToDouble converts the host's numeric form (the packed
// decimal DBGETDATA delivers for numeric fields) and its date form (the
// 26-character timestamp DBGETDATA delivers for dates) to the driver's
// double: a number, or a day number (the Julian day number of the proleptic
// Gregorian calendar, 1 January 2000 = 2451545).
//
// None of these raise: failures are results. The trailing integer arguments
// of ordinals 4, 110 and 111 are constants the callers pass (8, 0, 9, 111,
// 0, 9); they are accepted and ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorer01.h"

namespace vx {

// Room the caller gives the compiled form of a template.
inline constexpr size_t kCompiledTemplateBytes = 278;
// Size of the buffer DateTemplateErrorText writes into.
inline constexpr size_t kTemplateErrorTextSize = 124;
// Length of the output of ReadDateByTemplate, and of the host's date form.
inline constexpr uint32_t kDateOutputLength = 26;

// ---- ordinal 4: compile a template -----------------------------------------

// Compiles the zero-terminated template text into `compiled`, which has room
// for kCompiledTemplateBytes bytes. Returns 0, or a non-zero error code for an
// invalid template (the area then holds a form that reads no date). A null
// text is an empty template; a null destination gives an error code.
int32_t CompileDateTemplate(void *compiled, const char *templateText, int c8 = 8, int c0 = 0,
                            int c9 = 9, int c111 = 111, int c0b = 0, int c9b = 9);

// ---- ordinal 13: error text ------------------------------------------------

// Writes the text of an error code of CompileDateTemplate into `buffer`
// (at most size - 1 characters, zero-terminated, CP1252), naming the
// offending part of the template, for example "grupo desconocido: MMM".
// An unknown code gives a general text. Returns the length written.
size_t DateTemplateErrorText(const int32_t *code, char *buffer,
                             size_t size = kTemplateErrorTextSize);

// ---- ordinal 14: read a date text ------------------------------------------

// Reads `length` characters of `text` by a compiled template. Blanks (space
// and TAB) before and after the date are ignored; everything else must match:
// the separators exactly, each group's digit count, a month from 1 to 12, a
// day that exists in that month and year, a year from 1 (a two-digit year YY
// is 1900 + YY). On success writes kDateOutputLength characters
// "YYYY-MM-DD 00:00:00.000000" (no terminating zero: year in characters 0-3,
// month 5-6, day 8-9), sets *capacity to kDateOutputLength and returns 0.
// Returns non-zero, writing nothing, when the text is not a date, when
// *capacity is below kDateOutputLength, or when `compiled` holds no valid
// compiled template.
int32_t ReadDateByTemplate(char *output, uint32_t *capacity, const char *text, uint32_t length,
                           const void *compiled);

// ---- ordinals 110 and 111: template display forms --------------------------

// The user form of a template is the driver form: both copy the
// zero-terminated source text, terminator included, to the destination,
// which must have room for it; source and destination may be the same or
// overlap. A null source gives an empty text.
void TemplateToDriverForm(char *dst, const char *src, int c8 = 8, int c0 = 0, int c9 = 9);  // 110
void TemplateToUserForm(char *dst, const char *src, int c8 = 8, int c0 = 0, int c9 = 9);    // 111

// ---- ordinal 10: host value -> double --------------------------------------

// Largest precision of a packed decimal (the widest numeric field).
inline constexpr uint32_t kMaxPackedPrecision = 254;

// The kinds of host value are the interface's host type codes HOST_PACKED
// (packed decimal) and HOST_TIMESTAMP (timestamp text), from zorer01.h.

// Results of HostValueToDouble.
inline constexpr int32_t HV_OK = 0;
inline constexpr int32_t HV_BAD_KIND = 1;    // kind is neither HOST_PACKED nor HOST_TIMESTAMP
inline constexpr int32_t HV_BAD_SIZE = 2;    // numeric: width 0 or too wide, decimals above width
inline constexpr int32_t HV_BAD_LENGTH = 3;  // the data length does not fit the form
inline constexpr int32_t HV_BAD_DATA = 4;    // bad digit, sign, separator or impossible date

// Converts host data of `length` bytes to an 8-byte double at `dst`.
//
// HOST_PACKED: a packed decimal of precision p = size & 0xFFFF (1 to
// kMaxPackedPrecision) with d = size >> 16 implied decimals (at most p),
// exactly as DBDESCRIBECOL reports a numeric column's size: p digit nibbles
// and a sign nibble (0xC positive, 0xD negative), high nibble first, in
// p / 2 + 1 bytes, the first nibble 0 when p is even. The double is built
// the way numeric field texts are, so a value read from a field and handed
// back compares equal.
//
// HOST_TIMESTAMP: "YYYY-MM-DD", optionally followed by the rest of
// " HH:MM:SS.ffffff" or a prefix of it (10 to 26 characters; the time of
// day is checked and dropped); gives the day number. `size` is not read.
//
// Returns HV_OK, or another HV_ code leaving *dst unchanged. Null `dst` or
// null `data` give HV_BAD_LENGTH.
int32_t HostValueToDouble(void *dst, const void *data, uint32_t length, int kind, uint32_t size);

}  // namespace vx
