// The utility library's date templates and host values.
//
// Compiled template (at most kCompiledTemplateBytes bytes):
//
//   byte 0      kCompiledMagic: the area holds a valid compiled template
//   byte 1      number of elements n
//   bytes 2...  n elements of two bytes: kind, argument
//
// Element kinds: a literal character (argument: the character, matched
// exactly), or a group (argument: the number of digits, 0 for the one or
// two digits of M and D). An area whose magic byte is wrong, or whose
// element count does not fit, reads no date.
//
// Error codes of CompileDateTemplate pack what the error text needs:
//
//   bits 0-7    error kind (TE_...)
//   bits 8-15   position of the offending part in the template
//   bits 16-23  its letter
//   bits 24-30  its length (letters in the group)
//
// so a code is self-contained: it needs no state kept between the calls.
#include "platform/virid.h"

#include "platform/calendar.h"
#include "platform/packed.h"

#include <cstdio>
#include <cstring>

namespace vx {
namespace {

// ---- compiled form ---------------------------------------------------------

constexpr unsigned char kCompiledMagic = 0xD7;
constexpr size_t kCompiledHeader = 2;
constexpr size_t kElementSize = 2;
constexpr size_t kMaxElements = (kCompiledTemplateBytes - kCompiledHeader) / kElementSize;

enum ElementKind : unsigned char {
    EL_LITERAL = 1,
    EL_MONTH = 2,
    EL_DAY = 3,
    EL_YEAR = 4,
};

// ---- error codes -----------------------------------------------------------

enum TemplateError : unsigned char {
    TE_EMPTY = 1,        // nothing but blanks
    TE_TOO_LONG = 2,     // more elements than the compiled area holds
    TE_UNKNOWN = 3,      // a letter other than M, D, Y, or a group of a wrong length
    TE_REPEATED = 4,     // a second month, day or year group
    TE_MISSING = 5,      // no month, day or year group (letter: the missing one)
    TE_ADJACENT = 6,     // a one-letter group directly followed by another group
    TE_NO_DESTINATION = 7,
    TE_DIGIT = 8,        // a digit: it would be read as part of a group ("MM/DD/20YY")
};

int32_t MakeError(TemplateError kind, size_t position = 0, unsigned char letter = 0,
                  size_t length = 0) {
    if (position > 0xFF) position = 0xFF;
    if (length > 0x7F) length = 0x7F;
    return static_cast<int32_t>(kind | position << 8 | static_cast<uint32_t>(letter) << 16 |
                                length << 24);
}

// Texts of the error kinds; %s is the offending part, %u its position
// counted from 1 (CP1252).
struct ErrorText {
    TemplateError kind;
    const char *format;
};
constexpr ErrorText kErrorTexts[] = {
    {TE_EMPTY, "plantilla vac\xED" "a"},
    {TE_TOO_LONG, "plantilla demasiado larga"},
    {TE_UNKNOWN, "grupo desconocido: %s (posici\xF3n %u)"},
    {TE_REPEATED, "grupo repetido: %s (posici\xF3n %u)"},
    {TE_MISSING, "falta el grupo %s"},
    {TE_ADJACENT, "falta un separador despu\xE9s de %s (posici\xF3n %u)"},
    {TE_NO_DESTINATION, "sin destino"},
    {TE_DIGIT, "d\xEDgito en la plantilla: %s (posici\xF3n %u)"},
};
constexpr const char *kGeneralErrorText = "plantilla incorrecta";

// Letters of the 1252 page: a template may use none but M, D and Y.
bool IsLetter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
    switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
        return true;
    default:
        return false;
    }
}

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- calendar --------------------------------------------------------------

bool IsValidDate(int year, int month, int day) {
    return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
           static_cast<unsigned>(day) <= MonthLength(static_cast<unsigned>(year),
                                                     static_cast<unsigned>(month));
}

// ---- compiling -------------------------------------------------------------

struct Group {
    ElementKind kind;
    unsigned char digits;  // 0: one or two
};

// The group a run of `length` letters `letter` (upper case) stands for.
bool GroupOf(unsigned char letter, size_t length, Group &group) {
    switch (letter) {
    case 'M':
        if (length > 2) return false;
        group = {EL_MONTH, static_cast<unsigned char>(length == 2 ? 2 : 0)};
        return true;
    case 'D':
        if (length > 2) return false;
        group = {EL_DAY, static_cast<unsigned char>(length == 2 ? 2 : 0)};
        return true;
    case 'Y':
        if (length != 2 && length != 4) return false;
        group = {EL_YEAR, static_cast<unsigned char>(length)};
        return true;
    default:
        return false;
    }
}

// Writes v as exactly n decimal digits with leading zeros.
void WriteDigits(char *dst, int n, int v) {
    for (int i = n - 1; i >= 0; --i, v /= 10) dst[i] = static_cast<char>('0' + v % 10);
}

void MarkInvalid(unsigned char *area) {
    area[0] = 0;
    area[1] = 0;
}

}  // namespace

int32_t CompileDateTemplate(void *compiled, const char *templateText, int, int, int, int, int,
                            int) {
    if (!compiled) return MakeError(TE_NO_DESTINATION);
    auto *area = static_cast<unsigned char *>(compiled);
    MarkInvalid(area);
    const char *text = templateText ? templateText : "";

    unsigned char elements[kMaxElements][kElementSize];
    size_t count = 0;
    bool seen[5] = {};
    size_t lastGroupEnd = static_cast<size_t>(-1);  // position after a one-letter group
    size_t lastGroupStart = 0;
    unsigned char lastGroupLetter = 0;
    // Blanks around the template stand for the blanks a date text may have
    // around it, which reading skips anyway.
    size_t i = 0, end = std::strlen(text);
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    if (i == end) return MakeError(TE_EMPTY);
    while (i < end) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (count == kMaxElements) return MakeError(TE_TOO_LONG);
        if (IsDigit(static_cast<char>(c))) return MakeError(TE_DIGIT, i, c, 1);
        if (!IsLetter(c)) {
            elements[count][0] = EL_LITERAL;
            elements[count][1] = c;
            ++count;
            ++i;
            continue;
        }
        // A run of one letter, in either case, is one group.
        unsigned char letter = UpperAscii(c);
        size_t start = i;
        while (i < end && UpperAscii(static_cast<unsigned char>(text[i])) == letter) ++i;
        size_t length = i - start;
        Group group;
        if (!GroupOf(letter, length, group)) return MakeError(TE_UNKNOWN, start, c, length);
        if (start == lastGroupEnd)
            return MakeError(TE_ADJACENT, lastGroupStart, lastGroupLetter, 1);
        if (seen[group.kind]) return MakeError(TE_REPEATED, start, c, length);
        seen[group.kind] = true;
        // MM and DD between separators (or the ends of the template) read
        // one digit too ("3/5/92" by "MM/DD/YY"): the separators tell where
        // they begin and end, as they do for M and D. A group that touches
        // another group ("YYYYMMDD") must have both its digits.
        bool afterGroup = count > 0 && elements[count - 1][0] != EL_LITERAL;
        bool beforeGroup = i < end && IsLetter(static_cast<unsigned char>(text[i]));
        if ((group.kind == EL_MONTH || group.kind == EL_DAY) && !afterGroup && !beforeGroup)
            group.digits = 0;
        elements[count][0] = group.kind;
        elements[count][1] = group.digits;
        ++count;
        if (length == 1) {
            lastGroupEnd = i;
            lastGroupStart = start;
            lastGroupLetter = c;
        }
        // A fixed-width group may be followed by a one-letter one ("MMD"):
        // its digit count tells where it ends.
    }
    if (!seen[EL_MONTH]) return MakeError(TE_MISSING, 0, 'M', 2);
    if (!seen[EL_DAY]) return MakeError(TE_MISSING, 0, 'D', 2);
    if (!seen[EL_YEAR]) return MakeError(TE_MISSING, 0, 'Y', 2);

    std::memcpy(area + kCompiledHeader, elements, count * kElementSize);
    area[1] = static_cast<unsigned char>(count);
    area[0] = kCompiledMagic;
    return 0;
}

size_t DateTemplateErrorText(const int32_t *code, char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const char *format = kGeneralErrorText;
    uint32_t value = code ? static_cast<uint32_t>(*code) : 0;
    for (const ErrorText &text : kErrorTexts)
        if (text.kind == (value & 0xFF)) format = text.format;
    unsigned position = (value >> 8 & 0xFF) + 1;
    char letter = static_cast<char>(value >> 16 & 0xFF);
    size_t length = value >> 24 & 0x7F;
    char part[0x80] = {};
    for (size_t i = 0; i < length; ++i) part[i] = letter;
    if (length == 0 || letter == 0) std::strcpy(part, "?");
    int n = std::snprintf(buffer, size, format, part, position);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int32_t ReadDateByTemplate(char *output, uint32_t *capacity, const char *text, uint32_t length,
                           const void *compiled) {
    constexpr int32_t kNotADate = 1;
    if (!output || !capacity || *capacity < kDateOutputLength || !compiled) return kNotADate;
    if (!text) length = 0;
    const auto *area = static_cast<const unsigned char *>(compiled);
    size_t count = area[1];
    if (area[0] != kCompiledMagic || count > kMaxElements) return kNotADate;

    size_t i = 0, end = length;
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;

    int values[5] = {};
    for (size_t e = 0; e < count; ++e) {
        unsigned char kind = area[kCompiledHeader + e * kElementSize];
        unsigned char arg = area[kCompiledHeader + e * kElementSize + 1];
        if (kind == EL_LITERAL) {
            if (i >= end || static_cast<unsigned char>(text[i]) != arg) return kNotADate;
            ++i;
            continue;
        }
        if (kind != EL_MONTH && kind != EL_DAY && kind != EL_YEAR) return kNotADate;
        size_t least = arg ? arg : 1, most = arg ? arg : 2;
        size_t digits = 0;
        int value = 0;
        while (digits < most && i < end && IsDigit(text[i])) {
            value = value * 10 + (text[i] - '0');
            ++digits, ++i;
        }
        if (digits < least) return kNotADate;
        if (kind == EL_YEAR && arg == 2) value += 1900;
        values[kind] = value;
    }
    if (i != end) return kNotADate;
    int year = values[EL_YEAR], month = values[EL_MONTH], day = values[EL_DAY];
    if (!IsValidDate(year, month, day)) return kNotADate;

    char out[kDateOutputLength + 1] = "0000-00-00 00:00:00.000000";
    WriteDigits(out, 4, year);
    WriteDigits(out + 5, 2, month);
    WriteDigits(out + 8, 2, day);
    std::memcpy(output, out, kDateOutputLength);
    *capacity = kDateOutputLength;
    return 0;
}

namespace {

void CopyTemplateText(char *dst, const char *src) {
    if (!dst) return;
    if (!src) {
        *dst = 0;
        return;
    }
    std::memmove(dst, src, std::strlen(src) + 1);
}

// ---- host values -----------------------------------------------------------

// The double of a packed decimal of precision p with d decimals, refusing
// bytes that are no packed decimal.
int32_t PackedToDouble(const unsigned char *packed, unsigned p, unsigned d, double &result) {
    if (!IsValidPacked(packed, p)) return HV_BAD_DATA;
    result = PackedToNumber(packed, p, d);
    return HV_OK;
}

int ReadDigits(const char *text, size_t n, bool &ok) {
    int value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(text[i])) ok = false;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD" and an optional prefix of " HH:MM:SS.ffffff".
int32_t TimestampToDayNumber(const char *text, uint32_t length, double &result) {
    static constexpr char kTimePattern[] = " 00:00:00.000000";  // 0: a digit
    constexpr uint32_t kDateLength = 10;
    if (length < kDateLength || length > kDateOutputLength) return HV_BAD_LENGTH;
    bool ok = text[4] == '-' && text[7] == '-';
    int year = ReadDigits(text, 4, ok);
    int month = ReadDigits(text + 5, 2, ok);
    int day = ReadDigits(text + 8, 2, ok);
    for (uint32_t i = kDateLength; i < length; ++i) {
        char want = kTimePattern[i - kDateLength];
        if (want == '0' ? !IsDigit(text[i]) : text[i] != want) ok = false;
    }
    if (!ok) return HV_BAD_DATA;
    // Time fields that are there must be times of a day.
    auto field = [&](uint32_t at, int limit) {
        if (length >= at + 2) {
            bool digits = true;
            if (ReadDigits(text + at, 2, digits) >= limit) ok = false;
        }
    };
    field(11, 24);
    field(14, 60);
    field(17, 60);
    if (!ok || !IsValidDate(year, month, day)) return HV_BAD_DATA;
    result = DateToDayNumber(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                             static_cast<uint16_t>(day));
    return HV_OK;
}

}  // namespace

void TemplateToDriverForm(char *dst, const char *src, int, int, int) { CopyTemplateText(dst, src); }

void TemplateToUserForm(char *dst, const char *src, int, int, int) { CopyTemplateText(dst, src); }

int32_t HostValueToDouble(void *dst, const void *data, uint32_t length, int kind, uint32_t size) {
    if (kind != HOST_PACKED && kind != HOST_TIMESTAMP) return HV_BAD_KIND;
    if (!dst || !data) return HV_BAD_LENGTH;
    double value = 0.0;
    int32_t result;
    if (kind == HOST_PACKED) {
        unsigned p = size & 0xFFFF, d = size >> 16;
        if (p == 0 || p > kMaxPackedPrecision || d > p) return HV_BAD_SIZE;
        if (length != p / 2 + 1) return HV_BAD_LENGTH;
        result = PackedToDouble(static_cast<const unsigned char *>(data), p, d, value);
    } else {
        result = TimestampToDayNumber(static_cast<const char *>(data), length, value);
    }
    if (result == HV_OK) std::memcpy(dst, &value, sizeof value);
    return result;
}

}  // namespace vx
