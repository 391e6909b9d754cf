// Code pages: Windows-1252 (the driver's own) and the IBM PC (OEM) page.
//
// The OEM page is 850 unless WIN.INI says otherwise ([Intl] key OemCodePage=437);
// it is read once, when the tables are first needed, and can be re-selected
// for tests. Both directions are 256-byte tables built once through glibc
// iconv (byte by byte through Unicode, without transliteration), with a small
// best-fit table of our own and a fixed substitute for what has no
// counterpart. Conversions work in place when src == dst.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

void OemToAnsi(const char *src, char *dst, size_t n);  // OEM bytes -> 1252
void AnsiToOem(const char *src, char *dst, size_t n);  // 1252 -> OEM bytes
unsigned char OemToAnsiChar(unsigned char c);
unsigned char AnsiToOemChar(unsigned char c);

// Selects the OEM page: 437, or 850 for any other value; 0 reads the choice
// from WIN.INI again. The tables of each page are built once and kept, so
// switching is cheap and safe while other threads convert.
void SelectOemCodePage(int codePage);
int OemCodePage();

// The Unicode character of a 1252 byte (the five bytes 1252 leaves
// undefined stand for the C1 controls of the same value).
char16_t AnsiToUnicode(unsigned char c);

// 1252 text <-> UTF-8, for the terminal and for UTF-8 sources.
std::string AnsiToUtf8(std::string_view text);
// Characters 1252 lacks become '?', and so does each byte of a malformed
// UTF-8 sequence.
std::string Utf8ToAnsi(std::string_view text);

// ---- UTF-8 text files -------------------------------------------------------------
//
// Text of a UTF-8 table is read as 1252 text: each character becomes its
// 1252 byte, a character 1252 lacks becomes '?', and a byte that begins no
// well-formed sequence (a cut or overlong sequence, a surrogate, a stray
// continuation byte: most likely 1252 text itself) stands for itself, so
// nothing is lost. The result is never longer than the input.

// The bytes the UTF-8 sequence that `lead` begins would take: 2 to 4, or 1
// for an ASCII byte or a byte that begins no sequence.
size_t Utf8SequenceLength(unsigned char lead);

// One character of the UTF-8 text at `p` (`n` >= 1 bytes there) as 1252:
// `length` receives the bytes it took (1 for a byte standing for itself),
// `lacking` whether it became '?' because 1252 has no such character.
unsigned char Utf8CharToAnsi(const unsigned char *p, size_t n, size_t &length, bool &lacking);

// `n` bytes of UTF-8 text at `src` as 1252 at `dst` (which may be `src`):
// returns the length written. `lacking`, when given, is set when a
// character became '?'.
size_t Utf8TextToAnsi(const char *src, size_t n, char *dst, bool *lacking = nullptr);

// ---- UTF-8 as the driver's own text (common/text_encoding.h) ---------------------

// The 1252 character `c` in UTF-8 at `out`: returns its length (1 to 3).
size_t AnsiCharToUtf8(unsigned char c, char out[3]);

// UTF-8 text with every byte that begins no well-formed sequence read as the
// 1252 character it most likely is: well-formed UTF-8 comes back unchanged.
std::string Utf8Repaired(std::string_view text);

// The length of the longest prefix of the `n` bytes at `text` that ends on
// a character boundary: a character cut at the end (a value cut at its
// buffer) is left out whole.
size_t Utf8WholeLength(const char *text, size_t n);

// The UTF-8 byte-order mark that may open a file.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr size_t kUtf8ByteOrderMarkLength = 3;

}  // namespace vx
