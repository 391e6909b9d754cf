// How the driver holds text: Windows-1252 under Classic, UTF-8 under Today.
//
// Every text inside the driver is in one encoding, the connection's:
//
//  - Classic (the default): Windows-1252, byte for byte as it always was.
//    IBM PC tables are converted to 1252 block by block, UTF-8 tables are
//    decoded to 1252 character by character (a character 1252 lacks becomes
//    '?' and marks its value as cut), and statements, names, values and
//    messages cross the interface in 1252.
//
//  - Today: UTF-8 for the whole connection. A UTF-8 table keeps its bytes
//    (a byte that begins no well-formed sequence is read as the 1252
//    character it most likely is, so that every value is well-formed
//    UTF-8); ANSI and IBM PC tables are decoded to UTF-8 as they are read
//    (IBM PC through 1252, as under Classic). Statements, names, values and
//    messages cross the interface in UTF-8. Values of every table are then
//    in one encoding, so that a join of an ANSI table with a UTF-8 one
//    compares by character, and UTF-8 byte order is code-point order.
//
// The entry points turn UTF-8 texts on for the time they work for a Today
// connection (driver/driver.h, ConventionsScope); driver calls run one at a
// time, so the setting is driver-wide, and a scope puts back what it found.
#pragma once

#include <cstddef>

namespace vx {

namespace detail {
extern bool utf8Texts;  // see Utf8Texts; set only through Utf8TextsScope
}  // namespace detail

// Whether the driver's texts are UTF-8 at this moment (a Today connection's
// entry point is at work); otherwise they are Windows-1252. Inline: the
// evaluator and the reader ask it for every value.
inline bool Utf8Texts() { return detail::utf8Texts; }

class Utf8TextsScope {
public:
    explicit Utf8TextsScope(bool on);
    ~Utf8TextsScope();
    Utf8TextsScope(const Utf8TextsScope &) = delete;
    Utf8TextsScope &operator=(const Utf8TextsScope &) = delete;

private:
    bool saved_;
    bool set_;  // what this scope set: scopes end in the reverse order of their start
};

// Widths and the text functions count characters. The bytes that the first
// `chars` characters of the `n` bytes at `text` take (all `n` when there are
// fewer), and the characters of those bytes: a byte is a character under
// Windows-1252 texts; under UTF-8 texts continuation bytes count for none.
// (Utf8PrefixBytes is the walk under UTF-8 texts, out of line.)
size_t Utf8PrefixBytes(const char *text, size_t n, size_t chars);
inline size_t TextPrefixBytes(const char *text, size_t n, size_t chars) {
    if (!detail::utf8Texts) return chars < n ? chars : n;
    // No more bytes than characters allowed: every character fits.
    if (n <= chars) return n;
    return Utf8PrefixBytes(text, n, chars);
}
size_t TextCharCount(const char *text, size_t n);

// The bytes that `chars` characters may take where a value is held whole
// (a sort key, a group, an accumulator): as many under Windows-1252 texts,
// up to four a character under UTF-8 texts.
inline size_t TextBytesFor(size_t chars) { return Utf8Texts() ? chars * 4 : chars; }

}  // namespace vx
