// Result values and rows as vxsql prints them.
#include "tools/vxsql_output.h"

#include <algorithm>
#include <cstring>

#include "host/text.h"
#include "host/values.h"

namespace vxsql {
namespace {

std::string DoubleToText(const std::string &bytes) {
    if (bytes.size() != sizeof(double)) return std::string();
    double v;
    std::memcpy(&v, bytes.data(), sizeof v);
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

constexpr const char *kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string ShowValue(const Column &c, const std::string &bytes) {
    switch (c.type) {
    case kTypePacked: return vxhost::PackedToText(bytes, c.size);
    case kTypeDouble: return DoubleToText(bytes);
    case kTypeDate: return bytes.substr(0, 10);
    case kTypeLogical: {
        int16_t v = 0;
        if (bytes.size() >= 2) std::memcpy(&v, bytes.data(), 2);
        return v ? "T" : "F";
    }
    default: return vxhost::AnsiToUtf8(bytes);
    }
}

size_t DisplayWidth(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string CutToWidth(const std::string &s, size_t width) {
    if (DisplayWidth(s) <= width) return s;
    if (width == 0) return "";
    std::string out;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) {
            if (n == width - 1) break;
            ++n;
        }
        out += s[i];
    }
    return out + kEllipsis;
}

std::vector<size_t> FitWidths(std::vector<size_t> widths, size_t separator, size_t total) {
    if (total == 0 || widths.empty()) return widths;
    constexpr size_t kNarrowest = 3;
    auto sum = [&] {
        size_t n = separator * (widths.size() - 1);
        for (size_t w : widths) n += w;
        return n;
    };
    size_t used = sum();
    while (used > total) {
        auto widest = std::max_element(widths.begin(), widths.end());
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
    std::string out = "\"";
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
    return out + "\"";
}

std::string JsonValue(const Column &c, const std::string &text, bool null, bool terminal) {
    if (null) return "null";
    switch (c.type) {
    case kTypePacked:
    case kTypeDouble: return text;
    case kTypeLogical: return text == "T" ? "true" : "false";
    default: return JsonString(text, terminal);
    }
}

std::string CsvField(const std::string &s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace vxsql
