// Parse strings: validation, the column guesser and the field cutter.
#include "sql/parse_string.h"

#include <cstring>
#include <vector>

#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "resources/strings.h"
#include "storage/table_def.h"

namespace vx {

// ---- validation --------------------------------------------------------------

bool ValidateParseString(char *parse) {
    bool open = false;
    bool removed = false;
    uint32_t fields = 0;
    char *out = parse;
    for (const char *p = parse; *p; ++p) {
        if (*p == '[') {
            if (open) RaiseError(MSG_BRACKETS_UNMATCHED);
            if (p[1] == ']') {
                removed = true;
                ++p;  // drop both characters
                continue;
            }
            open = true;
            ++fields;
        } else if (*p == ']') {
            if (!open) RaiseError(MSG_BRACKETS_UNMATCHED);
            open = false;
        }
        *out++ = *p;
    }
    *out = 0;
    if (open) RaiseError(MSG_BRACKETS_UNMATCHED);
    if (fields == 0) RaiseError(MSG_BAD_PARSE_STRING);
    return removed;
}

// ---- guesser -------------------------------------------------------------------
//
// Words end at two consecutive spaces; a word beginning with a digit is
// numeric and also ends right before an ASCII letter. Each new word after the
// first gets a field boundary "][":
//   text -> text      directly before the new word (the gap stays with the first)
//   numeric -> any    at the mark: where the gap after the number began
//   text -> numeric   three columns before the number, so that it has room on
//                     its left; at the mark when the gap is shorter than three
// The mark is the first space of the latest run of spaces, or the letter that
// ended a numeric word.

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Positions (indices into the text) before which a boundary "][" goes, in
// increasing order.
std::vector<size_t> FindBoundaries(const char *text, size_t length) {
    enum Kind { NONE, TEXT, NUMERIC };
    std::vector<size_t> boundaries;
    if (length == 0) return boundaries;
    Kind current = IsDigit(text[0]) ? NUMERIC : TEXT;
    Kind previous = TEXT;
    unsigned blanks = 0;
    size_t mark = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (current == NUMERIC && IsAsciiLetter(c)) {
            previous = NUMERIC;
            current = NONE;
            // After a digit this is where the number ends; after anything
            // else (a number ending in a period, say) the boundary goes
            // there as well, so the letter starts the next field.
            mark = i;
        }
        if (c != ' ') {
            if (current == NONE) {
                Kind next = IsDigit(c) ? NUMERIC : TEXT;
                size_t at;
                if (previous == NUMERIC)
                    at = mark;
                else if (next == TEXT)
                    at = i;
                else
                    at = blanks >= 3 ? i - 3 : mark;
                boundaries.push_back(at);
                current = next;
            }
            blanks = 0;
            continue;
        }
        if (blanks == 0) mark = i;
        ++blanks;
        if (blanks == 2 && current != NONE) {
            previous = current;
            current = NONE;
        }
    }
    return boundaries;
}

}  // namespace

char *GuessParseString(char *text, Pool *pool) {
    size_t length = std::strlen(text);
    std::vector<size_t> boundaries = FindBoundaries(text, length);
    size_t fields = boundaries.size() + 1;
    size_t size = length + 2 * fields + 1;
    if (size > UINT32_MAX) return nullptr;
    void *block = text;
    if (!PoolResize(pool, &block, static_cast<uint32_t>(size))) return nullptr;
    char *out = static_cast<char *>(block);
    // Fill from the end so the text moves right in place.
    size_t w = size - 1;
    out[w] = 0;
    out[--w] = ']';
    size_t b = boundaries.size();
    for (size_t i = length; i-- > 0;) {
        out[--w] = out[i];
        while (b > 0 && boundaries[b - 1] == i) {
            out[--w] = '[';
            out[--w] = ']';
            --b;
        }
    }
    out[--w] = '[';
    return out;
}

// ---- field cutter ------------------------------------------------------------------

void FormFieldName(char *name, const char *text, uint32_t length, uint16_t k) {
    uint32_t n = 0;
    bool onlySpaces = true;
    for (; n < length && n < kFieldNameMax && text[n]; ++n) {
        name[n] = text[n];
        if (text[n] != ' ') onlySpaces = false;
    }
    name[n] = 0;
    if (n == 0 || onlySpaces) {
        char *end = CopyText(name, StringText(STR_FIELD_PREFIX));
        WriteUnsigned(end, static_cast<uint32_t>(k) + 1);
        return;
    }
    size_t lead = 0;
    while (name[lead] == ' ') ++lead;
    if (lead) std::memmove(name, name + lead, std::strlen(name + lead) + 1);
    size_t len = std::strlen(name);
    while (len > 0 && static_cast<unsigned char>(name[len - 1]) <= ' ') name[--len] = 0;
}

uint32_t TakeField(const char **line, const char **parse, char stop, char *name, uint16_t k,
                   bool copy) {
    const char *source = parse ? *parse : *line;
    // Under UTF-8 texts a column is a character: continuation bytes count
    // for none, in the parse string and in the line alike.
    const bool utf8 = Utf8Texts();
    auto continues = [utf8](char c) { return utf8 && (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    uint32_t count = 0;
    bool quoted = false;
    const char *p = source;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == stop && !quoted)
            break;
        if (!continues(*p)) ++count;
    }
    const char *lineCursor = *line;
    // Moves the line cursor on by `count` characters, never past its end.
    auto advanceLine = [&]() {
        const char *at = lineCursor;
        for (uint32_t i = 0; i < count && *at; ++i)
            for (++at; continues(*at); ++at) {
            }
        lineCursor = at;
    };
    if (name) {
        name[0] = 0;
        uint32_t copied = 0;
        if (copy && count != 0) {
            advanceLine();
            copied = static_cast<uint32_t>(lineCursor - *line);
        }
        FormFieldName(name, *line, copied, k);
    } else if (copy && (stop == '[' || stop == ']')) {
        advanceLine();
    }
    if (*p) ++p;  // past the stop character
    if (parse) {
        *parse = p;
        if (copy) *line = lineCursor;
    } else {
        *line = p;
    }
    return count;
}

}  // namespace vx
