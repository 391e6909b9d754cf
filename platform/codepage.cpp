// Code pages: the 1252 <-> OEM tables and 1252 <-> UTF-8.
//
// Every page is first described as 256 Unicode code points, one per byte,
// obtained from glibc iconv one byte at a time (no transliteration, no
// locale: the driver never calls setlocale). The two 256-byte conversion
// tables of a page pair then map each byte to the byte of the other page
// with the same code point; a character the other page lacks goes through
// our best-fit table (an accented letter to its base letter, typographic
// quotes and dashes to their plain forms, box drawing to + - |), and what
// is left becomes the fixed substitute. The tables of each OEM page are
// built once, on first use, and never change afterwards, so readers need no
// lock; selecting a page only swaps a pointer.
#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/profile.h"

namespace vx {
namespace {

constexpr int kDefaultOemPage = 850;
constexpr unsigned char kSubstitute = '?';
constexpr char32_t kNoChar = 0xFFFFFFFF;

using PageChars = std::array<char32_t, 256>;

// The code point of every byte of `page` (an iconv name), kNoChar where the
// page defines none. Without iconv support for the page, the bytes below
// 0x80 are taken as ASCII and the rest as undefined.
PageChars DecodePage(const char *page) {
    PageChars chars;
    chars.fill(kNoChar);
    iconv_t cd = iconv_open("UCS-4LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (int b = 0; b < 0x80; ++b) chars[b] = static_cast<char32_t>(b);
        return chars;
    }
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char *inp = &in;
        char *outp = reinterpret_cast<char *>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
            outLeft == 0) {
            chars[b] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                             static_cast<uint32_t>(out[3]) << 24);
        }
    }
    iconv_close(cd);
    return chars;
}

// Windows-1252 leaves five bytes undefined; Windows itself passes them
// through as the C1 control characters of the same value, and so do we, so
// that they survive a trip through UTF-8.
PageChars DecodeAnsi() {
    PageChars chars = DecodePage("CP1252");
    for (int b = 0x80; b < 0xA0; ++b)
        if (chars[b] == kNoChar) chars[b] = static_cast<char32_t>(b);
    return chars;
}

// Best fit for characters the target page lacks: the nearest character of
// similar meaning. The target is tried; when it is missing too, the
// substitute is used. Blocks and shades have no fit.
struct BestFit {
    char32_t from;
    char32_t to;
};
constexpr BestFit kBestFit[] = {
    // Latin letters with marks -> base letter.
    {0xC0, 'A'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xC4, 'A'}, {0xC5, 'A'}, {0xC6, 'A'},
    {0xC7, 'C'}, {0xC8, 'E'}, {0xC9, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'I'}, {0xCD, 'I'},
    {0xCE, 'I'}, {0xCF, 'I'}, {0xD0, 'D'}, {0xD1, 'N'}, {0xD2, 'O'}, {0xD3, 'O'}, {0xD4, 'O'},
    {0xD5, 'O'}, {0xD6, 'O'}, {0xD8, 'O'}, {0xD9, 'U'}, {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'},
    {0xDD, 'Y'}, {0xDE, 'P'}, {0xE0, 'a'}, {0xE1, 'a'}, {0xE2, 'a'}, {0xE3, 'a'}, {0xE4, 'a'},
    {0xE5, 'a'}, {0xE6, 'a'}, {0xE7, 'c'}, {0xE8, 'e'}, {0xE9, 'e'}, {0xEA, 'e'}, {0xEB, 'e'},
    {0xEC, 'i'}, {0xED, 'i'}, {0xEE, 'i'}, {0xEF, 'i'}, {0xF0, 'd'}, {0xF1, 'n'}, {0xF2, 'o'},
    {0xF3, 'o'}, {0xF4, 'o'}, {0xF5, 'o'}, {0xF6, 'o'}, {0xF8, 'o'}, {0xF9, 'u'}, {0xFA, 'u'},
    {0xFB, 'u'}, {0xFC, 'u'}, {0xFD, 'y'}, {0xFE, 'p'}, {0xFF, 'y'}, {0x160, 'S'}, {0x161, 's'},
    {0x17D, 'Z'}, {0x17E, 'z'}, {0x152, 'O'}, {0x153, 'o'}, {0x178, 'Y'}, {0x131, 'i'},
    {0x192, 'f'},
    // Signs and punctuation.
    {0xA6, '|'}, {0xA8, '"'}, {0xA9, 'c'}, {0xAE, 'r'}, {0xAF, '-'}, {0xB4, '\''}, {0xB8, ','},
    {0xB9, '1'}, {0xB3, '3'}, {0xAD, '-'}, {0xB7, 0x2219}, {0x2219, 0xB7}, {0x2018, '\''},
    {0x2019, '\''}, {0x201A, ','}, {0x201C, '"'}, {0x201D, '"'}, {0x201E, '"'}, {0x2013, '-'},
    {0x2014, '-'}, {0x2026, '.'}, {0x2039, '<'}, {0x203A, '>'}, {0x02C6, '^'}, {0x02DC, '~'},
    {0x2022, 0xB7}, {0x2020, '+'}, {0x2021, '+'}, {0x20A7, 'P'}, {0xDF, 0x3B2}, {0x3B2, 0xDF},
    {0x3BC, 0xB5}, {0xB5, 0x3BC}, {0x2264, '<'},
    {0x2265, '>'}, {0x2248, '~'}, {0x2261, '='}, {0x221A, 'v'}, {0x207F, 'n'}, {0x25A0, 0xB7},
    // The Greek letters of 437 -> the Latin letters they look like.
    {0x3B1, 'a'}, {0x393, 'G'}, {0x3C0, 'p'}, {0x3A3, 'S'}, {0x3C3, 's'}, {0x3C4, 't'},
    {0x3A6, 'F'}, {0x398, 'T'}, {0x3A9, 'O'}, {0x3B4, 'd'}, {0x3C6, 'f'}, {0x3B5, 'e'},
    {0x221E, '8'}, {0x2229, 'n'},
    // Box drawing and blocks.
    {0x2500, '-'}, {0x2550, '='}, {0x2502, '|'}, {0x2551, '|'},
};

bool IsBoxCorner(char32_t c) { return c >= 0x2500 && c <= 0x257F; }

// The byte of `chars` that stands for code point c, or -1.
int FindByte(const PageChars &chars, char32_t c) {
    if (c == kNoChar) return -1;
    for (int b = 0; b < 256; ++b)
        if (chars[b] == c) return b;
    return -1;
}

// The byte of 0x80-0x9F that stands for code point c in 1252, or -1.
int FindUpperControl(const PageChars &chars, char32_t c) {
    for (int b = 0x80; b < 0xA0; ++b)
        if (chars[b] == c) return b;
    return -1;
}

int FindBestFit(const PageChars &chars, char32_t c) {
    for (const BestFit &fit : kBestFit) {
        if (fit.from != c) continue;
        int b = FindByte(chars, fit.to);
        if (b >= 0) return b;
    }
    if (IsBoxCorner(c)) return '+';
    return -1;
}

using Table = std::array<unsigned char, 256>;

Table BuildTable(const PageChars &from, const PageChars &to) {
    Table table;
    for (int b = 0; b < 256; ++b) {
        int t = FindByte(to, from[b]);
        if (t < 0) t = FindBestFit(to, from[b]);
        table[b] = t < 0 ? kSubstitute : static_cast<unsigned char>(t);
    }
    return table;
}

const PageChars &AnsiChars() {
    static const PageChars chars = DecodeAnsi();
    return chars;
}

struct OemTables {
    int codePage;
    Table oemToAnsi;
    Table ansiToOem;
};

OemTables BuildOemTables(int codePage, const char *iconvName) {
    PageChars oem = DecodePage(iconvName);
    return OemTables{codePage, BuildTable(oem, AnsiChars()), BuildTable(AnsiChars(), oem)};
}

const OemTables &Tables850() {
    static const OemTables tables = BuildOemTables(850, "CP850");
    return tables;
}

const OemTables &Tables437() {
    static const OemTables tables = BuildOemTables(437, "CP437");
    return tables;
}

const OemTables &TablesFor(int codePage) { return codePage == 437 ? Tables437() : Tables850(); }

int ProfileOemPage() { return GetProfileInt("Intl", "OemCodePage", kDefaultOemPage); }

std::atomic<const OemTables *> gCurrent{nullptr};
std::once_flag gFirstSelection;

const OemTables &Current() {
    std::call_once(gFirstSelection, [] {
        const OemTables *expected = nullptr;
        gCurrent.compare_exchange_strong(expected, &TablesFor(ProfileOemPage()));
    });
    return *gCurrent.load(std::memory_order_acquire);
}

void Convert(const Table &table, const char *src, char *dst, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
}

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at text[i], advancing i; kNoChar for a
// malformed sequence (i then moves past one byte only).
char32_t DecodeUtf8(std::string_view text, size_t &i) {
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kNoChar;
    }
    if (i + extra > text.size()) return kNoChar;
    for (int k = 0; k < extra; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return kNoChar;
        c = c << 6 | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNoChar;
    i += extra;
    return c;
}

}  // namespace

void OemToAnsi(const char *src, char *dst, size_t n) { Convert(Current().oemToAnsi, src, dst, n); }

void AnsiToOem(const char *src, char *dst, size_t n) { Convert(Current().ansiToOem, src, dst, n); }

unsigned char OemToAnsiChar(unsigned char c) { return Current().oemToAnsi[c]; }

unsigned char AnsiToOemChar(unsigned char c) { return Current().ansiToOem[c]; }

void SelectOemCodePage(int codePage) {
    Current();  // let the first selection happen first, so it cannot undo this one
    if (codePage == 0) codePage = ProfileOemPage();
    gCurrent.store(&TablesFor(codePage), std::memory_order_release);
}

int OemCodePage() { return Current().codePage; }

char16_t AnsiToUnicode(unsigned char c) {
    char32_t u = AnsiChars()[c];
    return u == kNoChar ? static_cast<char16_t>(kSubstitute) : static_cast<char16_t>(u);
}

std::string AnsiToUtf8(std::string_view text) {
    const PageChars &chars = AnsiChars();
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        char32_t c = chars[static_cast<unsigned char>(ch)];
        AppendUtf8(out, c == kNoChar ? kSubstitute : c);
    }
    return out;
}

size_t AnsiCharToUtf8(unsigned char c, char out[3]) {
    std::string s;
    const char32_t u = AnsiChars()[c];
    AppendUtf8(s, u == kNoChar ? kSubstitute : u);
    std::memcpy(out, s.data(), s.size());
    return s.size();
}

std::string Utf8Repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        const char32_t c = DecodeUtf8(text, i);
        if (c != kNoChar) {
            out.append(text.data() + at, i - at);
        } else {
            const char32_t u = AnsiChars()[static_cast<unsigned char>(text[at])];
            AppendUtf8(out, u == kNoChar ? kSubstitute : u);
        }
    }
    return out;
}

size_t Utf8WholeLength(const char *text, size_t n) {
    // The last lead byte among the final four bytes decides.
    for (size_t back = 0; back < n && back < 4; ++back) {
        const auto c = static_cast<unsigned char>(text[n - 1 - back]);
        if ((c & 0xC0) == 0x80) continue;
        return Utf8SequenceLength(c) > back + 1 ? n - 1 - back : n;
    }
    return n;
}

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

unsigned char Utf8CharToAnsi(const unsigned char *p, size_t n, size_t &length, bool &lacking) {
    lacking = false;
    size_t i = 0;
    const char32_t c = DecodeUtf8(std::string_view(reinterpret_cast<const char *>(p), n), i);
    length = i;
    if (c == kNoChar) return p[0];  // i is 1: the byte stands for itself
    const bool latin1 = c < 0x80 || (c >= 0xA0 && c <= 0xFF);
    const int b = latin1 ? static_cast<int>(c) : FindUpperControl(AnsiChars(), c);
    if (b >= 0) return static_cast<unsigned char>(b);
    lacking = true;
    return kSubstitute;
}

size_t Utf8TextToAnsi(const char *src, size_t n, char *dst, bool *lacking) {
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {  // the common case
            dst[out++] = src[i++];
            continue;
        }
        size_t used = 0;
        bool missing = false;
        dst[out++] = static_cast<char>(Utf8CharToAnsi(p + i, n - i, used, missing));
        if (missing && lacking) *lacking = true;
        i += used;
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    const PageChars &chars = AnsiChars();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = DecodeUtf8(text, i);
        // 1252 is Latin-1 outside 0x80-0x9F; only those 32 bytes need a search.
        bool latin1 = c < 0x80 || (c >= 0xA0 && c <= 0xFF);
        int b = latin1 ? static_cast<int>(c) : FindUpperControl(chars, c);
        out += static_cast<char>(b < 0 ? kSubstitute : b);
    }
    return out;
}

}  // namespace vx
