// Windows-1252 <-> UTF-8 for the host side.
#include "host/text.h"

#include <cstdint>
#include <cstring>

namespace vxhost {
namespace {

// Code points of 0x80..0x9F in Windows-1252 (0 where the page has none).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to 0xFFFF; AnsiToUtf8 passes nothing above
// 0xFFFD. For 0x20AC the parts are 2, 0x02 and 0x2C, giving E2 82 AC.
void PutUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of a Windows-1252 byte; U+FFFD for the five it leaves undefined.
uint32_t AnsiCodePoint(unsigned char c) {
    if (c < 0x80 || c >= 0xA0) return c;
    return kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
}

bool g_driverTextsUtf8 = false;

}  // namespace

// Whether `text` is well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool WellFormedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        const unsigned char d = n > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
            return false;
        i += n;
    }
    return true;
}

void SetDriverTextsUtf8(bool on) { g_driverTextsUtf8 = on; }
bool DriverTextsUtf8() { return g_driverTextsUtf8; }

std::string AnsiToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendAnsiAsUtf8(out, text);
    return out;
}

void AppendAnsiAsUtf16(std::string &out, std::string_view text) {
    const size_t start = out.size();
    out.resize(start + 2 * text.size());
    char *p = out.data() + start;
    for (unsigned char c : text) {
        const auto unit = static_cast<char16_t>(AnsiCodePoint(c));  // every one is in the BMP
        std::memcpy(p, &unit, sizeof unit);
        p += sizeof unit;
    }
}

void AppendAnsiAsUtf8(std::string &out, std::string_view text) {
    if (g_driverTextsUtf8) {
        out.append(text);
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        // A run of ASCII is the same in both: copied at once.
        size_t run = i;
        while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size()) break;
        PutUtf8(out, AnsiCodePoint(static_cast<unsigned char>(text[run])));
        i = run + 1;
    }
}

std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    Utf8ToAnsiChecked(text, &out);
    return out;
}

bool Utf8ToAnsiChecked(std::string_view text, std::string *result) {
    std::string &out = *result;
    out.clear();
    if (g_driverTextsUtf8) {
        out.assign(text);
        return WellFormedUtf8(text);
    }
    bool exact = true;
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { out.push_back('?'); ++i; exact = false; continue; }
        if (i + n > text.size()) { out.push_back('?'); exact = false; break; }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        i += ok ? n : 1;
        if (!ok) { out.push_back('?'); exact = false; continue; }
        char b = '?';
        bool found = false;
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            b = static_cast<char>(cp);
            found = true;
        } else {
            for (int k = 0; k < 32; ++k)
                if (kHigh[k] && kHigh[k] == cp) {
                    b = static_cast<char>(0x80 + k);
                    found = true;
                }
        }
        if (!found) exact = false;
        out.push_back(b);
    }
    return exact;
}

}  // namespace vxhost
