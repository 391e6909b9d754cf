// Result values and rows as vxsql prints them.
#include "tools/vxsql_output.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/text.h"
#include "host/values.h"

namespace vxsql {
namespace {

constexpr const char *kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string ShowValue(const Column &c, const std::string &bytes) {
    std::string text;
    AppendValue(text, c, bytes);
    return text;
}

void AppendValue(std::string &out, const Column &c, std::string_view bytes) {
    switch (c.type) {
    case HOST_PACKED: vxhost::AppendPackedText(out, bytes, c.size); break;
    case HOST_DOUBLE:
        if (bytes.size() == sizeof(double)) {
            double v;
            std::memcpy(&v, bytes.data(), sizeof v);
            vxhost::AppendNumberText(out, v);
        }
        break;
    case HOST_DATE_A: out.append(bytes.substr(0, 10)); break;
    case HOST_LOGICAL_A: {
        int16_t v = 0;
        if (bytes.size() >= 2) std::memcpy(&v, bytes.data(), 2);
        out += v ? 'T' : 'F';
        break;
    }
    default: vxhost::AppendAnsiAsUtf8(out, bytes); break;
    }
}

namespace {

// The code point of the UTF-8 sequence at s[i], moving i past it; a byte
// that begins no sequence counts as one column of its own.
uint32_t NextCodePoint(const std::string &s, size_t &i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0xC0) return c;
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> more);
    for (int k = 0; k < more && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// Columns a terminal gives a character: two for the wide East Asian
// scripts and emoji, none for combining marks and joiners, else one.
size_t Columns(uint32_t cp) {
    if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F)) return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
        (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

}  // namespace

size_t DisplayWidth(const std::string &s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) n += Columns(NextCodePoint(s, i));
    return n;
}

std::string CutToWidth(const std::string &s, size_t width) {
    if (DisplayWidth(s) <= width) return s;
    if (width == 0) return "";
    // Whole characters while they and the ellipsis fit.
    size_t n = 0, i = 0;
    while (i < s.size()) {
        size_t next = i;
        const size_t w = Columns(NextCodePoint(s, next));
        if (n + w > width - 1) break;
        n += w;
        i = next;
    }
    return s.substr(0, i) + kEllipsis;
}

std::vector<size_t> FitWidths(std::vector<size_t> widths, size_t separator, size_t total) {
    if (total == 0 || widths.empty()) return widths;
    constexpr size_t kNarrowest = 3;
    auto sum = [&] {
        // The early return for empty widths matters here, since size() - 1 would wrap around.
        size_t n = separator * (widths.size() - 1);
        for (size_t w : widths) n += w;
        return n;
    };
    size_t used = sum();
    while (used > total) {
        // One character goes per round, from the first of the widest: {10, 4} with separator 3 and
        // total 14 starts at 17 and ends as {7, 4}.
        auto widest = std::max_element(widths.begin(), widths.end());
        // When the widest is down to 3, nothing more can shrink and the line may stay longer than
        // `total`.
        if (*widest <= kNarrowest) break;
        --*widest;
        --used;
    }
    return widths;
}

void PrintTable(std::FILE *to, const std::vector<Column> &columns,
                const std::vector<std::vector<std::string>> &rows, const TableLook &look) {
    std::vector<size_t> widths;
    for (const Column &c : columns) widths.push_back(look.headers ? DisplayWidth(c.name) : 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    widths = FitWidths(widths, 3, look.terminalWidth);
    auto line = [&](const std::vector<std::string> &texts, bool header) {
        std::string out;
        for (size_t i = 0; i < texts.size() && i < widths.size(); ++i) {
            if (i) out += " | ";
            const std::string text = CutToWidth(texts[i], widths[i]);
            // CutToWidth returns at most widths[i] characters, so this subtraction cannot go below
            // zero.
            const std::string pad(widths[i] - DisplayWidth(text), ' ');
            out += !header && columns[i].rightAligned ? pad + text : text + pad;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::fprintf(to, "%s\n", out.c_str());
    };
    if (look.headers) {
        std::vector<std::string> names;
        for (const Column &c : columns) names.push_back(c.name);
        line(names, true);
        std::string rule;
        for (size_t i = 0; i < widths.size(); ++i) {
            if (i) rule += "-+-";
            rule += std::string(widths[i], '-');
        }
        std::fprintf(to, "%s\n", rule.c_str());
    }
    for (const auto &row : rows) line(row, false);
}

std::string LineRecord(const std::vector<Column> &columns, const std::vector<std::string> &values, bool first) {
    size_t nameWidth = 0;
    // Taken over all columns, so the padding below cannot wrap; names are right-aligned and the
    // equals signs line up.
    for (const Column &c : columns) nameWidth = std::max(nameWidth, DisplayWidth(c.name));
    std::string out = first ? "" : "\n";
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i)
        out += std::string(nameWidth - DisplayWidth(columns[i].name), ' ') + columns[i].name + " = " + values[i] + "\n";
    return out;
}

std::string VisibleControls(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string JsonString(const std::string &s, bool terminal) {
    std::string out;
    AppendJsonString(out, s, terminal);
    return out;
}

void AppendJsonString(std::string &out, std::string_view s, bool terminal) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || (terminal && c == 0x7F)) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

std::string JsonValue(const Column &c, const std::string &text, bool null, bool terminal) {
    std::string out;
    AppendJsonValue(out, c, text, null, terminal);
    return out;
}

void AppendJsonValue(std::string &out, const Column &c, std::string_view text, bool null, bool terminal) {
    if (null) {
        out += "null";
        return;
    }
    switch (c.type) {
    case HOST_PACKED:
    case HOST_DOUBLE: out += text; break;
    case HOST_LOGICAL_A: out += text == "T" ? "true" : "false"; break;
    default: AppendJsonString(out, text, terminal); break;
    }
}

std::string CsvField(const std::string &s) {
    std::string out;
    AppendCsvField(out, s);
    return out;
}

void AppendCsvField(std::string &out, std::string_view s) {
    // The bytes that make a field quoted: a comma, a quote and line ends.
    static constexpr auto kQuoted = [] {
        std::array<bool, 256> t{};
        t[','] = t['"'] = t['\r'] = t['\n'] = true;
        return t;
    }();
    bool quoted = false;
    for (char c : s)
        if (kQuoted[static_cast<unsigned char>(c)]) {
            quoted = true;
            break;
        }
    if (!quoted) {
        out.append(s.data(), s.size());
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace vxsql
