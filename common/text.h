// Byte and text routines shared by every folder, the Windows-1252 case
// mapping, and the small setting helpers.
//
// Texts are zero-terminated Windows-1252 strings. Nothing here allocates or
// raises.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Size of the buffer LoadMessage fills (at most kMessageBufferSize - 1 characters).
inline constexpr size_t kMessageBufferSize = 512;

void CopyBytes(void *dst, const void *src, size_t n);
// Compares n bytes as unsigned values: -1, 0 or 1.
int CompareBytes(const void *a, const void *b, size_t n);
size_t TextLength(const char *s);
// Copies src to dst; returns the position of the new terminating zero.
char *CopyText(char *dst, const char *src);
// Appends src to dst; returns the position of the new terminating zero.
char *AppendText(char *dst, const char *src);
// First occurrence of c in s, the terminating zero included; null when absent.
const char *FindChar(const char *s, char c);
// Compares two texts byte by byte (unsigned) up to the terminating zero: -1, 0 or 1.
int CompareTexts(const char *a, const char *b);
// Copies at most n - 1 characters and always terminates (n >= 1).
char *CopyTextMax(char *dst, const char *src, size_t n);
// First occurrence of c outside sections quoted with ', " or `; null when absent.
const char *FindCharUnquoted(const char *s, char c);
// Writes v as decimal digits without leading zeros and a terminating zero;
// returns the number of digits.
int WriteUnsigned(char *dst, uint32_t v);

// Windows-1252 case mapping (a-z and the accented letters).
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
// Upper-cases a text in place; returns it.
char *AnsiUpper(char *s);

// Compares two texts character by character after upper-casing each
// character: 1, -1 or 0.
int CompareNoCase(const char *a, const char *b);
// Upper-cases the text in place; true when it begins with 1, T or ON.
bool OptionIsTrue(char *text);

// Loads string-table entry `id` into `buffer` (kMessageBufferSize bytes; at
// most 511 characters and a terminating zero) and returns its length; an
// unknown id gives the empty text.
size_t LoadMessage(char *buffer, uint16_t id);
// The same with a caller-chosen buffer size (>= 1): at most size - 1 characters.
size_t LoadMessage(char *buffer, uint16_t id, size_t size);

}  // namespace vx
