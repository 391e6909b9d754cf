// The string table, converted from its UTF-8 source to Windows-1252 once.
#include "resources/strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx {
namespace {

// Expands strings.def into a constant array and serves texts from a converted, sorted copy built
// at the first lookup. StringText searches that copy by halving, while IsRaisedMessage scans the
// constant array and so needs no conversion.
struct Entry {
    uint16_t id;
    bool raised;
    const char *utf8;
};

constexpr Entry kEntries[] = {
#define VX_STRING(id, symbol, raised, text) {id, raised != 0, text},
#include "resources/strings.def"
#undef VX_STRING
};

// UTF-8 to Windows-1252 for the characters the table uses (Latin-1 and the
// few 0x80..0x9F extras); anything else becomes '?'.
std::string ToWindows1252(const char *s) {
    static const uint16_t kHigh[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t cp;
        if (*p < 0x80) {
            cp = *p++;
        } else if ((*p & 0xE0) == 0xC0 && p[1]) {
            // 0xC3 0xA1 gives (3 << 6) | 0x21 = 0xE1, kept as is below. Testing p[1] first stops a
            // cut-off sequence from stepping over the terminator.
            cp = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if ((*p & 0xF0) == 0xE0 && p[1] && p[2]) {
            cp = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            // Only one byte is consumed, so a four-byte character becomes four question marks.
            cp = '?';
            ++p;
        }
        char c = '?';
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            c = static_cast<char>(cp);
        } else {
            // The index is the offset from 0x80: 0x2019 sits at 18 and becomes 0x92.
            for (int i = 0; i < 32; ++i)
                if (kHigh[i] == cp && cp != 0) c = static_cast<char>(0x80 + i);
        }
        out.push_back(c);
    }
    return out;
}

struct Table {
    std::vector<std::pair<uint16_t, std::string>> texts;  // sorted by id
    Table() {
        for (const Entry &e : kEntries) texts.emplace_back(e.id, ToWindows1252(e.utf8));
        // The lower_bound in StringText relies on this order.
        std::sort(texts.begin(), texts.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
    }
};

const Table &TheTable() {
    // Built once and never changed afterwards, so the pointers StringText hands out stay valid.
    static const Table table;
    return table;
}

}  // namespace

const char *StringText(uint16_t id) {
    const auto &t = TheTable().texts;
    auto it = std::lower_bound(t.begin(), t.end(), id,
                               [](const auto &e, uint16_t v) { return e.first < v; });
    return it != t.end() && it->first == id ? it->second.c_str() : nullptr;
}

const char *StringTextUtf8(uint16_t id) {
    for (const Entry &e : kEntries)
        if (e.id == id) return e.utf8;
    return nullptr;
}

bool IsRaisedMessage(uint16_t id) {
    for (const Entry &e : kEntries)
        if (e.id == id) return e.raised;
    return false;
}

}  // namespace vx
