// The tokenizer of every SQL text the driver reads, and the two conversions
// of decimal text to unsigned integers.
//
// ReadToken works directly on a zero-terminated Windows-1252 text through a
// cursor the caller owns. Each call skips blanks and comments (SkipSpace),
// copies one token into the
// caller's buffer as a zero-terminated text and leaves the cursor on the
// first character after the token (trailing blanks are not consumed; at the
// end of the text the cursor stays on the terminating zero and the token is
// the empty text). There is no token kind: the first character tells it
//
//     ' " `   quoted text (enclosing quotes kept, doubled quotes collapsed)
//     0-9 .   number (".5"), or a lone "." / a period name in TOKEN_OPERAND
//     ?       parameter marker ("?" or "?name", case kept)
//     {       brace group, up to and including the first '}' (case kept)
//     letter  name or keyword, upper-cased with the Windows-1252 rules
//
// and operators are the two-character forms || <> <= >= != !< !> ** *= =*,
// the outer-join marker "(+)", or any other single character. To look ahead,
// save the cursor, read, and put it back.
//
// Failures raise (common/trap.h), never return: MSG_TOKEN_TOO_LONG for a
// token of more than kTokenMaxLength characters (unless TOKEN_TRUNCATE),
// MSG_QUOTE_MISMATCH for a quoted text or brace group left open at the end of
// the text. The buffer always holds a terminated text afterwards, also when
// the call raises (then it is the part read so far, which is also the
// message argument), and a raise leaves the caller's cursor where it was.
// Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// ---- modes -------------------------------------------------------------------

// The low 12 bits of the mode word select the mode; bit 15 is TOKEN_TRUNCATE.
inline constexpr uint16_t TOKEN_EXPRESSION = 0;  // ordinary tokens inside expressions
inline constexpr uint16_t TOKEN_FILE_NAME = 1;   // the file name of a FROM item
inline constexpr uint16_t TOKEN_STATEMENT = 2;   // keywords, clauses, option lists, select items
inline constexpr uint16_t TOKEN_OPERAND = 3;     // operands inside expressions (qualified names)
inline constexpr uint16_t TOKEN_LITERAL = 6;     // the quoted value of a PARSE option: no length limit
inline constexpr uint16_t TOKEN_MODE_MASK = 0x0FFF;
// An over-long token keeps its first 78 characters and its last one instead
// of raising MSG_TOKEN_TOO_LONG.
inline constexpr uint16_t TOKEN_TRUNCATE = 0x8000;

// The caller's token buffer: at most kTokenMaxLength characters and the
// terminator. TOKEN_LITERAL reads are not limited: their buffer must hold the
// rest of the text and its terminator.
inline constexpr size_t kTokenBufferSize = 80;
inline constexpr size_t kTokenMaxLength = kTokenBufferSize - 1;

// ---- reading tokens ----------------------------------------------------------

// Reads one token of `*cursor` into `buffer` (see above) and advances the
// cursor past it.
void ReadToken(char *buffer, const char *&cursor, uint16_t mode);
// The same for a cursor into a writable text.
inline void ReadToken(char *buffer, char *&cursor, uint16_t mode) {
    const char *c = cursor;
    ReadToken(buffer, c, mode);
    cursor = const_cast<char *>(c);
}

// ---- space between tokens -----------------------------------------------------

// The position of the first character at or after `p` that is neither a
// blank nor part of a comment. Comments count as blanks between tokens:
//
//     /* ... */       up to the first */ (no nesting)
//     -- ...          to the end of the line, only while line comments are
//                     on (LineComments) and only when the two minus signs
//                     are followed by a space, a TAB, a line end or the end
//                     of the text, so that --5 stays two minus signs and a
//                     minus sign (and DATA--1.TXT a file name)
//
// Inside a token nothing is a comment: quoted texts, brace groups and file
// names keep every character. A /* without its */ raises
// MSG_COMMENT_NOT_CLOSED.
const char *SkipSpace(const char *p);
inline char *SkipSpace(char *p) { return const_cast<char *>(SkipSpace(static_cast<const char *>(p))); }

// Whether "--" before a blank starts a comment: yes for a connection of the
// Today conventions, which the entry points turn on for the time they work
// for it; otherwise (Classic, and the default) "--" is always two minus
// signs. Driver calls run one at a time, so the setting is driver-wide; a
// scope puts back what it found.
class LineComments {
public:
    explicit LineComments(bool on);
    ~LineComments();
    LineComments(const LineComments &) = delete;
    LineComments &operator=(const LineComments &) = delete;

private:
    bool saved_;
};
bool LineCommentsOn();

// ---- character classes ---------------------------------------------------------

// The fixed classes the tokenizer uses (not locale-dependent):
// blank: 0x09-0x0D and space; digit: 0-9; letter: A-Z, a-z and the accented
// Latin letters 0xC0-0xFF without 0xD7 and 0xF7 (under UTF-8 texts every
// byte above ASCII); name character: letter, digit or '_'. Every other byte
// belongs to no class.
bool IsBlankChar(unsigned char c);
bool IsDigitChar(unsigned char c);
bool IsLetterChar(unsigned char c);
bool IsNameChar(unsigned char c);

// ---- decimal text -------------------------------------------------------------

// The whole text as an unsigned decimal number: leading blanks and '+' signs
// (any number, in any order), digits, trailing blanks. A text without digits
// is 0 when nothing else is in it. Raises MSG_NUMBER_TOO_LARGE above
// 4294967295 and MSG_NUMBER_BAD_CHAR for any other character, both with the
// text from the first character after the skipped blanks and signs.
uint32_t ScanUnsigned(const char *text);
// ScanUnsigned, then MSG_NUMBER_TOO_LARGE with the text above 65535.
uint16_t ScanWidth(const char *text);

}  // namespace vx
