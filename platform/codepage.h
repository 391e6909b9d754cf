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

}  // namespace vx
