// The tokenizer and the decimal-text conversions (see expr/lexer.h).
//
// One pass over the text, one character at a time. A token is assembled in
// the caller's buffer by a small writer that applies the length limit; the
// cursor is written back only when the token is complete, so a raise leaves
// the caller's cursor untouched.
//
// The token grammar, by first character (after blanks and comments):
//
//   mode FILE_NAME, not ( ) , /   file name: every byte above 0x20 but , / ( ) ;
//   digit                         number:  digits [ '.' digits ]
//   '.' digit                     number:  '.' digits
//   letter _ (# in 2, 6; . in 3)  name:    name characters (+ extras, see below)
//   ' " `                         quoted:  up to the matching quote, '' -> '
//   {                             brace:   up to and including the first }
//   || <> <= >= != !< !> ** *= =* two-character operator
//   ( + )                         the outer-join marker
//   ?                             parameter: '?' [ letter name-characters ]
//   anything else                 that one character
#include "expr/lexer.h"

#include "common/text_encoding.h"

#include <array>
#include <cstring>

#include "common/text.h"
#include "common/trap.h"
#include "resources/strings.h"

namespace vx {

// ---- the class table -------------------------------------------------------------

namespace {

constexpr uint8_t CC_BLANK = 0x01;
constexpr uint8_t CC_DIGIT = 0x02;
constexpr uint8_t CC_LETTER = 0x04;
constexpr uint8_t CC_NAME = 0x08;  // letter, digit or '_'

constexpr std::array<uint8_t, 256> MakeClassTable() {
    std::array<uint8_t, 256> t{};
    for (int c = 0x09; c <= 0x0D; ++c) t[c] = CC_BLANK;
    t[' '] = CC_BLANK;
    for (int c = '0'; c <= '9'; ++c) t[c] = CC_DIGIT | CC_NAME;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = CC_LETTER | CC_NAME;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = CC_LETTER | CC_NAME;
    for (int c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7) t[c] = CC_LETTER | CC_NAME;
    t['_'] = CC_NAME;
    return t;
}

constexpr std::array<uint8_t, 256> kCharClass = MakeClassTable();

inline uint8_t ClassOf(char c) { return kCharClass[static_cast<unsigned char>(c)]; }
inline bool Blank(char c) { return ClassOf(c) & CC_BLANK; }
inline bool Digit(char c) { return ClassOf(c) & CC_DIGIT; }
inline bool Letter(char c) { return IsLetterChar(static_cast<unsigned char>(c)); }
inline bool NameChar(char c) { return IsNameChar(static_cast<unsigned char>(c)); }

// The operators that are read as one two-character token.
constexpr const char kPairOperators[][3] = {"||", "<>", "<=", ">=", "!=", "!<", "!>", "**", "*=", "=*"};

bool IsPairOperator(char a, char b) {
    for (const char *op : kPairOperators)
        if (op[0] == a && op[1] == b) return true;
    return false;
}

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// Assembles one token in the caller's buffer.
class TokenWriter {
public:
    TokenWriter(char *buffer, bool limited, bool truncate)
        : buffer_(buffer), limited_(limited), truncate_(truncate) {
        buffer_[0] = '\0';
    }

    // Appends c. At the limit the latest character replaces the last stored
    // one (TOKEN_TRUNCATE) or the token so far is raised as too long.
    void Put(char c) {
        if (limited_ && length_ == kTokenMaxLength) {
            if (!truncate_) {
                buffer_[length_] = '\0';
                RaiseErrorText(MSG_TOKEN_TOO_LONG, buffer_);
            }
            buffer_[length_ - 1] = c;
            return;
        }
        buffer_[length_++] = c;
    }

    void Finish(bool upper) {
        buffer_[length_] = '\0';
        if (upper) AnsiUpper(buffer_);
    }

    // Terminates the text read so far and raises `id` with it.
    [[noreturn]] void Fail(uint16_t id) {
        buffer_[length_] = '\0';
        RaiseErrorText(id, buffer_);
    }

private:
    char *buffer_;
    bool limited_;
    bool truncate_;
    size_t length_ = 0;
};

// ---- continuation rules -------------------------------------------------------------

// Each rule is entered with the first character already stored and `p` on
// the character after it; it returns the position after the token.

// F: a file name runs to a blank, a control character, , / ( ) or ;.
const char *ContinueFileName(TokenWriter &w, const char *p) {
    for (;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == ',' || c == '/' || c == '(' || c == ')' || c == ';') return p;
        w.Put(*p);
    }
}

// N: digits, one period, digits. `afterPeriod` when the token began with
// the period. In operand mode the period of "1." is given back when a
// letter follows it, so that 1.A reads as 1 then .A.
const char *ContinueNumber(TokenWriter &w, const char *p, bool afterPeriod, bool operand) {
    for (;; ++p) {
        if (Digit(*p)) {
            w.Put(*p);
        } else if (*p == '.' && !afterPeriod) {
            if (operand && Letter(p[1])) return p;  // given back: the cursor stays on it
            w.Put(*p);
            afterPeriod = true;
        } else {
            return p;
        }
    }
}

// W: name characters; with the statement extras also # and $, and a
// backslash followed by - + * / (both kept).
const char *ContinueName(TokenWriter &w, const char *p, bool extras) {
    for (;;) {
        if (NameChar(*p) || (extras && (*p == '#' || *p == '$'))) {
            w.Put(*p++);
        } else if (extras && *p == '\\' &&
                   (p[1] == '-' || p[1] == '+' || p[1] == '*' || p[1] == '/')) {
            w.Put(p[0]);
            w.Put(p[1]);
            p += 2;
        } else {
            return p;
        }
    }
}

// D, for a name that begins with a period: name characters and periods, the
// token ending right after any period but the first character.
const char *ContinuePeriodName(TokenWriter &w, const char *p) {
    for (;; ++p) {
        if (NameChar(*p)) {
            w.Put(*p);
        } else if (*p == '.') {
            w.Put(*p);
            return p + 1;
        } else {
            return p;
        }
    }
}

// Q: up to the matching quote; a doubled quote stands for one. The end of
// the text before the closing quote leaves the text open.
const char *ContinueQuoted(TokenWriter &w, const char *p, char quote) {
    for (;;) {
        char c = *p;
        if (c == '\0') w.Fail(MSG_QUOTE_MISMATCH);
        w.Put(c);
        ++p;
        if (c == quote) {
            if (*p != quote) return p;
            ++p;  // the second of a doubled quote is dropped
        }
    }
}

// B: up to and including the first '}'.
const char *ContinueBrace(TokenWriter &w, const char *p) {
    for (;;) {
        char c = *p;
        if (c == '\0') w.Fail(MSG_QUOTE_MISMATCH);
        w.Put(c);
        ++p;
        if (c == '}') return p;
    }
}

bool g_lineComments = false;

// Whether a "--" at `p` starts a comment: line comments are on, and the
// character after the two minus signs is a space, a TAB, a line end or the
// end of the text.
bool StartsLineComment(const char *p) {
    if (!g_lineComments || p[0] != '-' || p[1] != '-') return false;
    const char after = p[2];
    return after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '\0';
}

}  // namespace

// ---- space between tokens -----------------------------------------------------

const char *SkipSpace(const char *p) {
    for (;;) {
        while (Blank(*p)) ++p;
        if (p[0] == '/' && p[1] == '*') {
            const char *close = std::strstr(p + 2, "*/");
            if (!close) RaiseError(MSG_COMMENT_NOT_CLOSED);
            p = close + 2;
        } else if (StartsLineComment(p)) {
            p += 2;
            while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
        } else {
            return p;
        }
    }
}

LineComments::LineComments(bool on) : saved_(g_lineComments) { g_lineComments = on; }
LineComments::~LineComments() { g_lineComments = saved_; }
bool LineCommentsOn() { return g_lineComments; }

// ---- ReadToken -------------------------------------------------------------------

void ReadToken(char *buffer, const char *&cursor, uint16_t modeWord) {
    const uint16_t mode = modeWord & TOKEN_MODE_MASK;
    TokenWriter w(buffer, mode != TOKEN_LITERAL, (modeWord & TOKEN_TRUNCATE) != 0);
    const bool statementExtras = mode == TOKEN_STATEMENT || mode == TOKEN_LITERAL;

    const char *p = SkipSpace(cursor);
    if (*p == '\0') {
        w.Finish(false);
        cursor = p;
        return;
    }

    const char first = *p;
    const char next = p[1];
    bool upper = false;
    w.Put(first);
    ++p;

    if (mode == TOKEN_FILE_NAME && first != '(' && first != ')' && first != ',' && first != '/') {
        p = ContinueFileName(w, p);
        upper = true;
    } else if (Digit(first)) {
        p = ContinueNumber(w, p, false, mode == TOKEN_OPERAND);
    } else if (first == '.' && Digit(next)) {
        p = ContinueNumber(w, p, true, mode == TOKEN_OPERAND);
    } else if (Letter(first) || first == '_' || (first == '#' && statementExtras) ||
               (first == '.' && mode == TOKEN_OPERAND)) {
        if (mode == TOKEN_OPERAND)
            p = first == '.' ? ContinuePeriodName(w, p) : ContinueName(w, p, false);
        else
            p = ContinueName(w, p, statementExtras);
        upper = true;
    } else if (IsQuote(first)) {
        p = ContinueQuoted(w, p, first);
    } else if (first == '{') {
        p = ContinueBrace(w, p);
    } else if (IsPairOperator(first, next)) {
        w.Put(next);
        ++p;
    } else if (first == '(' && next == '+' && p[1] == ')') {
        w.Put('+');
        w.Put(')');
        p += 2;
    } else if (first == '?') {
        if (Letter(next)) p = ContinueName(w, p, false);
    } else {
        upper = true;
    }

    w.Finish(upper);
    cursor = p;
}

// ---- character classes ---------------------------------------------------------

bool IsBlankChar(unsigned char c) { return kCharClass[c] & CC_BLANK; }
bool IsDigitChar(unsigned char c) { return kCharClass[c] & CC_DIGIT; }
// Under UTF-8 texts every byte above ASCII belongs to a letter (of a name
// in any script), so that a name never ends inside a character.
bool IsLetterChar(unsigned char c) { return (kCharClass[c] & CC_LETTER) || (c >= 0x80 && Utf8Texts()); }
bool IsNameChar(unsigned char c) { return (kCharClass[c] & CC_NAME) || (c >= 0x80 && Utf8Texts()); }

// ---- decimal text -------------------------------------------------------------

uint32_t ScanUnsigned(const char *text) {
    const char *p = text;
    while (Blank(*p) || *p == '+') ++p;
    const char *number = p;
    uint32_t value = 0;
    for (; Digit(*p); ++p) {
        uint32_t digit = static_cast<uint32_t>(*p - '0');
        if (value > (UINT32_MAX - digit) / 10) RaiseErrorText(MSG_NUMBER_TOO_LARGE, number);
        value = value * 10 + digit;
    }
    while (Blank(*p)) ++p;
    if (*p != '\0') RaiseErrorText(MSG_NUMBER_BAD_CHAR, number);
    return value;
}

uint16_t ScanWidth(const char *text) {
    uint32_t value = ScanUnsigned(text);
    if (value > UINT16_MAX) RaiseErrorText(MSG_NUMBER_TOO_LARGE, text);
    return static_cast<uint16_t>(value);
}

}  // namespace vx
