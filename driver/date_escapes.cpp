// The date-escape conversion of DBPREPARE and option 16433. See
// driver/date_escapes.h.
#include "driver/date_escapes.h"

#include "expr/lexer.h"

namespace vx {
namespace {

// A date escape clause holds a timestamp of exactly this many characters:
// YYYY-MM-DD HH:MM:SS.FFFFFF.
constexpr size_t kTimestampLength = 26;

bool IsQuoteChar(char c) { return c == '\'' || c == '"' || c == '`'; }

// The date literal of a timestamp: {MM/DD/YY} for a year 19YY, else {MM/DD/YYYY}.
std::string DateLiteral(const char *ts) {
    std::string out = "{";
    out.append(ts + 5, 2);
    out += '/';
    out.append(ts + 8, 2);
    out += '/';
    if (ts[0] == '1' && ts[1] == '9')
        out.append(ts + 2, 2);
    else
        out.append(ts, 4);
    out += '}';
    return out;
}

// The length of the clause that begins with the '[' at `at` (up to and
// including its ']'), or 0 when no complete clause begins there.
size_t ClauseLength(const char *at, const char **timestamp) {
    const char *p = at + 1;
    while (*p == ' ') ++p;
    if (*p != 'd') return 0;
    ++p;
    while (*p == ' ') ++p;
    if (*p != '\'') return 0;
    const char *ts = ++p;
    for (size_t i = 0; i < kTimestampLength; ++i)
        if (ts[i] == '\0') return 0;  // too short: left as written
    if (ts[kTimestampLength] != '\'' || ts[kTimestampLength + 1] != ']') return 0;
    *timestamp = ts;
    return static_cast<size_t>(ts + kTimestampLength + 2 - at);
}

}  // namespace

std::string ConvertDateEscapes(const char *text) {
    std::string out = text;
    size_t i = 0;
    char quote = 0;
    while (i < out.size()) {
        const char ch = out[i];
        if (quote) {
            if (ch == quote) quote = 0;
            ++i;
            continue;
        }
        if (IsQuoteChar(ch)) {
            quote = ch;
            ++i;
            continue;
        }
        // A comment is passed over whole: a quote in it opens nothing (one
        // left open runs to the end; the parser reports it). Two minus signs
        // right after a name may end a file name (X--), so only those after
        // a blank are taken for a comment here, and only where the lexer
        // takes "--" for one at all.
        if (ch == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            const size_t close = out.find("*/", i + 2);
            if (close == std::string::npos) break;
            i = close + 2;
            continue;
        }
        if (ch == '-' && LineCommentsOn() && (i == 0 || IsBlankChar(static_cast<unsigned char>(out[i - 1]))) &&
            i + 1 < out.size() && out[i + 1] == '-') {
            const char after = i + 2 < out.size() ? out[i + 2] : '\0';
            if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '\0') {
                const size_t end = out.find_first_of("\r\n", i);
                if (end == std::string::npos) break;
                i = end;
                continue;
            }
        }
        if (ch != '[') {
            ++i;
            continue;
        }
        const char *timestamp = nullptr;
        const size_t length = ClauseLength(out.c_str() + i, &timestamp);
        if (length == 0) {
            ++i;
            continue;
        }
        const std::string literal = DateLiteral(timestamp);
        out.replace(i, length, literal);
        i += literal.size();
    }
    return out;
}

}  // namespace vx
