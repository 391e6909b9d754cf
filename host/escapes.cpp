// ODBC escape clauses in statement texts (see escapes.h).
#include "host/escapes.h"

#include <cctype>

namespace vxhost {

namespace {

bool Digits(const std::string &t, size_t at, size_t n) {
    if (at + n > t.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[at + i]))) return false;
    return true;
}

// The escape at `open` (a '{'): its end and the driver's clause, or false.
bool DateEscape(const std::string &t, size_t open, size_t *end, std::string *clause) {
    size_t i = open + 1;
    while (i < t.size() && t[i] == ' ') ++i;
    size_t kind = i;
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) ++i;
    std::string word = t.substr(kind, i - kind);
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word != "d" && word != "ts") return false;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || t[i] != '\'') return false;
    size_t date = i + 1;
    if (!Digits(t, date, 4) || t[date + 4] != '-' || !Digits(t, date + 5, 2) || t[date + 7] != '-' ||
        !Digits(t, date + 8, 2))
        return false;
    size_t close = t.find('\'', date);
    if (close == std::string::npos) return false;
    if (word == "d" && close != date + 10) return false;
    i = close + 1;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || t[i] != '}') return false;
    *end = i + 1;
    *clause = "[d '" + t.substr(date, 10) + " 00:00:00.000000']";
    return true;
}

}  // namespace

std::string TranslateEscapes(const std::string &text) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '{') {
            size_t end;
            std::string clause;
            if (DateEscape(text, i, &end, &clause)) {
                out += clause;
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace vxhost
