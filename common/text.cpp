// Byte and text routines, the Windows-1252 case mapping and setting helpers.
#include "common/text.h"

#include <cassert>
#include <cstring>

#include "common/text_encoding.h"
#include "resources/strings.h"

namespace vx {

// Leaf routines on bytes and zero-terminated strings that write into storage the caller owns and
// share no state. CopyTextMax is the bounded string copy and LoadMessage relies on it; CopyText
// and AppendText trust the destination to be large enough. AnsiUpperChar is the base of AnsiUpper
// and CompareNoCase, and through AnsiUpper of OptionIsTrue.
void CopyBytes(void *dst, const void *src, size_t n) {
    if (n) std::memmove(dst, src, n);
}

int CompareBytes(const void *a, const void *b, size_t n) {
    int r = n ? std::memcmp(a, b, n) : 0;
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

size_t TextLength(const char *s) { return std::strlen(s); }

char *CopyText(char *dst, const char *src) {
    size_t n = std::strlen(src);
    // The count includes the terminating zero, and memmove lets the two texts overlap.
    std::memmove(dst, src, n + 1);
    return dst + n;
}

char *AppendText(char *dst, const char *src) { return CopyText(dst + std::strlen(dst), src); }

const char *FindChar(const char *s, char c) { return std::strchr(s, c); }

int CompareTexts(const char *a, const char *b) {
    int r = std::strcmp(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

char *CopyTextMax(char *dst, const char *src, size_t n) {
    // Room for the terminating zero at least.
    assert(n >= 1);
    size_t i = 0;
    for (; i + 1 < n && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

const char *FindCharUnquoted(const char *s, char c) {
    char quote = 0;
    for (; *s; ++s) {
        if (quote) {
            if (*s == quote) quote = 0;
        } else if (*s == c) {
            // Tested before the quote characters, so a search for a quote finds the opening one.
            return s;
        } else if (*s == '\'' || *s == '"' || *s == '`') {
            quote = *s;
        }
    }
    // A search for zero yields the end of the text, even inside an unclosed quote.
    return c == 0 ? s : nullptr;
}

int WriteUnsigned(char *dst, uint32_t v) {
    // Ten digits hold the largest value, 4294967295; dst needs eleven bytes.
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i) dst[i] = tmp[n - 1 - i];
    dst[n] = 0;
    return n;
}

// Under UTF-8 texts (common/text_encoding.h) a byte above ASCII is part of
// a longer character and is left as it is; the text functions map the whole
// of Unicode themselves (expr/functions.cpp).
unsigned char AnsiUpperChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0x80 && Utf8Texts()) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
    }
}

unsigned char AnsiLowerChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x80 && Utf8Texts()) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

char *AnsiUpper(char *s) {
    for (char *p = s; *p; ++p) *p = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(*p)));
    return s;
}

int CompareNoCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = AnsiUpperChar(static_cast<unsigned char>(*a));
        unsigned char y = AnsiUpperChar(static_cast<unsigned char>(*b));
        // Order follows the upper-case codes, so '_' (0x5F) sorts after every plain letter.
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

bool OptionIsTrue(char *text) {
    AnsiUpper(text);
    return text[0] == '1' || text[0] == 'T' || (text[0] == 'O' && text[1] == 'N');
}

size_t LoadMessage(char *buffer, uint16_t id, size_t size) {
    const char *text = Utf8Texts() ? StringTextUtf8(id) : StringText(id);
    CopyTextMax(buffer, text ? text : "", size);
    return std::strlen(buffer);
}

size_t LoadMessage(char *buffer, uint16_t id) { return LoadMessage(buffer, id, kMessageBufferSize); }

}  // namespace vx
