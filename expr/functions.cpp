// The built-in scalar functions: one handler per opcode, working on the
// values on top of the evaluator's stack. A function of one argument leaves
// a null argument as its result; a function of several gives NULL when any
// argument has the VS_NULL bit, else VS_UNKNOWN when any is VS_UNKNOWN.
// Character results are written in place of the first argument.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/convert.h"
#include "expr/evaluator_internal.h"
#include "platform/unicode_case.h"
#include "resources/strings.h"

namespace vx {
namespace detail {
namespace {

bool IsNull(const Slot &s) { return (s.tag & VS_MASK) != 0; }

// Applies the null rule of a function of `n` arguments starting at `base`;
// true when the result is settled.
bool NullResult(Machine &m, uint32_t base, uint32_t n) {
    if (n == 1) return IsNull(m.stack[base]);
    if (uint8_t state = CombinedState(m, base, n)) {
        m.ResultState(base, state);
        return true;
    }
    return false;
}

uint16_t CountArg(const Machine &m, uint32_t index) { return ToCount(m.Number(m.stack[index])); }

// The first character of an optional separator argument, or `fallback`.
char SeparatorArg(const Machine &m, uint32_t base, uint32_t given, uint32_t index, char fallback) {
    if (given <= index) return fallback;
    return m.Text(m.stack[base + index])[0];
}

// The text functions count characters (common/text_encoding.h).
uint32_t CharOffset(const char *t, uint32_t length, uint32_t chars) {
    return static_cast<uint32_t>(TextPrefixBytes(t, length, chars));
}
uint32_t CharCount(const char *t, uint32_t length) { return static_cast<uint32_t>(TextCharCount(t, length)); }

void KeepCharacters(Machine &m, uint32_t base, uint32_t from, uint32_t n) {
    char *text = m.Text(m.stack[base]);
    if (from) std::memmove(text, text + from, n);
    m.ResultTextInPlace(base, n);
}

}  // namespace

void RunTrim(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (IsNull(s)) return;
    const char *t = m.Text(s);
    uint32_t from = 0, n = s.length;
    if (*pc == OP_RTRIM) {
        while (n > 0 && t[n - 1] == ' ') --n;
    } else {
        while (from < n && t[from] == ' ') ++from;
        n -= from;
    }
    KeepCharacters(m, base, from, n);
}

void RunCase(Machine &m, const uint8_t *pc) {
    const Slot s = m.Top();
    if (IsNull(s)) return;
    if (Utf8Texts()) {
        // The whole of Unicode; the text may grow ("ß" to "SS").
        const std::string mapped = Utf8CaseMapped(std::string_view(m.Text(s), s.length), *pc == OP_UPPER);
        if (mapped.size() > kMaxCharValue) RaiseError(MSG_STRING_TOO_LONG);
        m.Room(s.offset, static_cast<uint32_t>(mapped.size()) + 1u);
        std::memcpy(m.Text(s), mapped.data(), mapped.size());
        m.ResultTextInPlace(m.count - 1, static_cast<uint32_t>(mapped.size()));
        return;
    }
    auto *t = reinterpret_cast<unsigned char *>(m.Text(s));
    for (uint32_t i = 0; i < s.length; ++i) {
        t[i] = *pc == OP_UPPER ? AnsiUpperChar(t[i]) : AnsiLowerChar(t[i]);
    }
}

void RunSubstr(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] >= 3 ? 3 : 2;
    const uint32_t base = m.count - given;
    if (NullResult(m, base, given)) return;
    const char *t = m.Text(m.stack[base]);
    const uint32_t length = m.stack[base].length;
    const uint16_t start = static_cast<uint16_t>(CountArg(m, base + 1) - 1);  // 0 wraps to 65535
    const uint32_t from = CharOffset(t, length, start);
    if (from >= length) {
        m.ResultTextInPlace(base, 0);
        return;
    }
    uint32_t n = length - from;
    if (given == 3) {
        const uint16_t limit = CountArg(m, base + 2);
        n = CharOffset(t + from, n, limit);
    }
    KeepCharacters(m, base, from, n);
}

void RunSpace(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (IsNull(s)) return;
    const uint16_t n = CountArg(m, base);
    if (n > kMaxCharValue) RaiseError(MSG_STRING_TOO_LONG);
    m.Room(s.offset, n + 1u);
    std::memset(m.Text(s), ' ', n);
    m.ResultTextInPlace(base, n);
}

void RunLeftRight(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 2;
    if (NullResult(m, base, 2)) return;
    const char *t = m.Text(m.stack[base]);
    const uint32_t length = m.stack[base].length;
    const uint32_t chars = CountArg(m, base + 1);
    if (*pc == OP_LEFT) {
        KeepCharacters(m, base, 0, CharOffset(t, length, chars));
        return;
    }
    const uint32_t total = CharCount(t, length);
    const uint32_t from = CharOffset(t, length, chars < total ? total - chars : 0);
    KeepCharacters(m, base, from, length - from);
}

void RunLen(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (!IsNull(s)) m.ResultNumber(base, CharCount(m.Text(s), s.length), VT_NUMBER);
}

void RunDatePart(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (IsNull(s)) return;
    const CalendarDate date = DayNumberToDate(m.Number(s));
    const uint16_t part = *pc == OP_MONTH ? date.month : (*pc == OP_DAY ? date.day : date.year);
    m.ResultNumber(base, part, VT_NUMBER);
}

void RunDtoc(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] < 1 ? 1 : (pc[1] > 3 ? 3 : pc[1]);
    const uint32_t base = m.count - given;
    if (NullResult(m, base, given)) return;
    const double day = m.Number(m.stack[base]);
    const int order = given >= 2 ? CountArg(m, base + 1) : 0;
    const char separator = SeparatorArg(m, base, given, 2, '/');
    char text[kDateTextSize];
    const size_t n = FormatDate(day, order, separator, text);
    const Slot &s = m.stack[base];
    m.Room(s.offset, static_cast<uint32_t>(n + 1));
    std::memcpy(m.Text(s), text, n);
    m.ResultTextInPlace(base, static_cast<uint32_t>(n));
}

void RunCtod(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] < 1 ? 1 : (pc[1] > 3 ? 3 : pc[1]);
    const uint32_t base = m.count - given;
    if (NullResult(m, base, given)) return;
    const int order = given >= 2 ? CountArg(m, base + 1) : 0;
    const char separator = SeparatorArg(m, base, given, 2, '/');
    double day = 0;
    bool valid = true;
    try {
        day = ParseDateText(m.Text(m.stack[base]), order, separator);
    } catch (const DriverError &e) {
        if (e.id() != MSG_BAD_DATE && e.id() != MSG_BAD_MONTH && e.id() != MSG_BAD_DAY) throw;
        ClearPendingError();  // a text that is no date is NULL
        valid = false;
    }
    if (valid) {
        m.ResultNumber(base, day, VT_DATE);
    } else {
        m.ResultState(base, VS_NULL);
    }
}

void RunStr(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] < 1 ? 1 : (pc[1] > 3 ? 3 : pc[1]);
    const uint32_t base = m.count - given;
    uint32_t width = 10, decimals = 0;
    bool widthKnown = true;
    if (given >= 2) {
        const Slot &w = m.stack[base + 1];
        if (IsNull(w)) widthKnown = false; else width = CountArg(m, base + 1);
    }
    if (given >= 3) {
        const Slot &d = m.stack[base + 2];
        if (IsNull(d)) widthKnown = false; else decimals = CountArg(m, base + 2);
    }
    // The range test comes before the null rules.
    if (widthKnown && decimals >= width) RaiseError(MSG_BAD_RANGE);
    if (given == 1 ? IsNull(m.stack[base]) : NullResult(m, base, given)) return;
    if (width > kMaxCharValue) RaiseError(MSG_STRING_TOO_LONG);
    const Slot &s = m.stack[base];
    m.Room(s.offset, width + 1);
    char text[kMaxCharValue + 1];
    FormatNumberText(m.Number(s), width, decimals, text);
    std::memcpy(m.Text(s), text, width);
    m.ResultTextInPlace(base, width);
}

void RunDtos(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (IsNull(s)) return;
    const CalendarDate date = DayNumberToDate(m.Number(s));
    char text[9];
    unsigned v[3] = {date.year, date.month, date.day};
    unsigned digits[3] = {4, 2, 2};
    char *p = text;
    for (int i = 0; i < 3; ++i) {
        for (unsigned k = digits[i]; k-- > 0;) {
            p[k] = static_cast<char>('0' + v[i] % 10);
            v[i] /= 10;
        }
        p += digits[i];
    }
    m.Room(s.offset, 9);
    std::memcpy(m.Text(s), text, 8);
    m.ResultTextInPlace(base, 8);
}

void RunVal(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (!IsNull(s)) m.ResultNumber(base, TextToNumber(m.Text(s)), VT_NUMBER);
}

void RunIif(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 3;
    const Slot c = m.stack[base];
    if (IsNull(c)) {
        m.ResultState(base, (c.tag & VS_NULL) ? VS_NULL : VS_UNKNOWN);
        return;
    }
    const uint32_t chosen = m.work[c.offset] ? base + 1 : base + 2;
    const Slot v = m.stack[chosen];
    if (IsNull(v)) {
        m.ResultState(base, (v.tag & VS_NULL) ? VS_NULL : VS_UNKNOWN);
        return;
    }
    m.ResultCopy(base, chosen);
}

void RunAbs(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (!IsNull(s)) m.ResultNumber(base, std::fabs(m.Number(s)), VT_NUMBER);
}

namespace {

// x rounded to `places` decimals (tens, hundreds, ... when negative), half
// away from zero, as the shortest decimal text that reads back as x gives
// it: 2.675 is 2.68 although the double below 2.675 is the one stored.
double RoundDecimal(double x, double places) {
    if (!std::isfinite(x) || x == 0 || std::isnan(places)) return x;
    // A double has at most 17 significant digits and exponents within ±324.
    constexpr double kFurthest = 400;
    const int p = static_cast<int>(std::trunc(std::fmax(-kFurthest, std::fmin(kFurthest, places))));
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
    if (ec != std::errc()) return x;
    *end = '\0';
    // d.ddddde±x: the digits without the point, and the exponent of the first.
    std::string digits(1, text[0]);
    const char *at = text + 1;
    if (*at == '.')
        for (++at; *at != 'e'; ++at) digits += *at;
    const int exponent = std::atoi(at + 1);
    const long keep = static_cast<long>(exponent) + 1 + p;  // digits before the cut
    if (keep >= static_cast<long>(digits.size())) return x;
    if (keep < 0) return 0;
    std::string kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) kept.insert(kept.begin(), '1');
        else ++kept[i - 1];
    }
    if (kept.empty()) return 0;
    const std::string rounded = kept + "e" + std::to_string(exponent + 1 - keep);
    const double r = std::strtod(rounded.c_str(), nullptr);
    return std::signbit(x) ? -r : r;
}

}  // namespace

void RunRound(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] >= 2 ? 2 : 1;
    const uint32_t base = m.count - given;
    if (NullResult(m, base, given)) return;
    const double places = given == 2 ? m.Number(m.stack[base + 1]) : 0;
    const double r = RoundDecimal(m.Number(m.stack[base]), places);
    if (!std::isfinite(r)) RaiseError(MSG_FLOAT_EXCEPTION);  // 9.9e307 rounded up
    m.ResultNumber(base, r, VT_NUMBER);
}

// The first argument that is not NULL; an unknown one before it makes the
// result unknown.
void RunCoalesce(Machine &m, const uint8_t *pc) {
    const uint32_t given = pc[1] < 1 ? 1 : pc[1];
    const uint32_t base = m.count - given;
    for (uint32_t i = base; i < base + given; ++i) {
        const uint8_t tag = m.stack[i].tag;
        if (tag & VS_NULL) continue;
        if (tag & VS_UNKNOWN) {
            m.ResultState(base, VS_UNKNOWN);
        } else {
            m.ResultCopy(base, i);
        }
        return;
    }
    m.ResultState(base, VS_NULL);
}

// NULL when the two values are equal as = finds them, else the first. A
// comparison with NULL is false, so NULLIF(x, NULL) is x.
void RunNullif(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 2;
    const Slot a = m.stack[base], b = m.stack[base + 1];
    if (IsNull(a)) {
        m.ResultState(base, (a.tag & VS_NULL) ? VS_NULL : VS_UNKNOWN);
        return;
    }
    if (b.tag & VS_NULL) {
        m.ResultCopy(base, base);
        return;
    }
    if (IsNull(b)) {
        m.ResultState(base, VS_UNKNOWN);
        return;
    }
    if (CompareSlots(m, a, b) == 0) m.ResultState(base, VS_NULL);
    else m.ResultCopy(base, base);
}

namespace {

// The number a whole text writes (blanks around it, a sign, digits with
// at most one period, an exponent), or false.
bool StrictNumber(const char *text, uint32_t length, double *out) {
    std::string t(text, length);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t from = t.find_first_not_of(' ');
    if (from == std::string::npos) return false;
    t.erase(0, from);
    if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char *end = nullptr;
    *out = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*out);
}

// YYYY-MM-DD (a month and a day of one digit too), before the calendar
// check.
bool IsIsoDate(const std::string &t) {
    size_t i = 0;
    auto digits = [&](size_t least, size_t most) {
        size_t n = 0;
        while (i < t.size() && n < most && t[i] >= '0' && t[i] <= '9') ++i, ++n;
        return n >= least;
    };
    if (!digits(4, 4) || i >= t.size() || t[i++] != '-') return false;
    if (!digits(1, 2) || i >= t.size() || t[i++] != '-') return false;
    return digits(1, 2) && i == t.size();
}

// Whether the number x, rounded to its decimals already, has at most
// `whole` digits before the point (its shortest decimal text's).
bool FitsDigits(double x, int whole) {
    if (x == 0) return true;
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
    if (ec != std::errc()) return false;
    *end = '\0';
    const int exponent = std::atoi(std::strchr(text, 'e') + 1);  // of the first digit
    return exponent < whole;
}

void ResultText(Machine &m, uint32_t base, const char *text, size_t n) {
    const Slot &s = m.stack[base];
    m.Room(s.offset, static_cast<uint32_t>(n + 1));
    std::memcpy(m.Text(s), text, n);
    m.ResultTextInPlace(base, static_cast<uint32_t>(n));
}

}  // namespace

void RunCast(Machine &m, const uint8_t *pc) {
    const uint8_t kind = pc[1];
    uint16_t size, precision;
    std::memcpy(&size, pc + 2, sizeof size);
    std::memcpy(&precision, pc + 4, sizeof precision);
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (IsNull(s)) return;
    const uint8_t from = static_cast<uint8_t>(s.tag & ~VS_MASK);
    switch (kind) {
    case CAST_CHAR: {
        if (from == VT_CHAR) {
            KeepCharacters(m, base, 0, s.length < size ? s.length : size);
            return;
        }
        char text[64];
        size_t n = 0;
        if (from == VT_DATE) {
            n = FormatDate(m.Number(s), 12, '-', text);
        } else {
            const auto [end, ec] = std::to_chars(text, text + sizeof text, m.Number(s));
            n = ec == std::errc() ? static_cast<size_t>(end - text) : 0;
        }
        ResultText(m, base, text, n < size ? n : size);
        return;
    }
    case CAST_DATE: {
        if (from == VT_DATE) return;
        std::string text(m.Text(s), s.length);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
        if (!IsIsoDate(text)) {
            m.ResultState(base, VS_NULL);
            return;
        }
        double day = 0;
        try {
            day = ParseDateText(text.c_str(), 2, '-');
        } catch (const DriverError &e) {
            if (e.id() != MSG_BAD_DATE && e.id() != MSG_BAD_MONTH && e.id() != MSG_BAD_DAY) throw;
            ClearPendingError();  // a text that is no date is NULL
            m.ResultState(base, VS_NULL);
            return;
        }
        m.ResultNumber(base, day, VT_DATE);
        return;
    }
    default: {
        double x = 0;
        if (from == VT_CHAR) {
            if (!StrictNumber(m.Text(s), s.length, &x)) {
                m.ResultState(base, VS_NULL);
                return;
            }
        } else {
            x = m.Number(s);
        }
        if (kind == CAST_INTEGER) x = RoundDecimal(x, 0);
        if (kind == CAST_NUMERIC) x = RoundDecimal(x, size);
        if (!std::isfinite(x)) RaiseError(MSG_FLOAT_EXCEPTION);
        // A number with more digits than NUMERIC(p, s) holds is NULL, as
        // the text of a NUM(w,d) field with more than w digits is.
        if (kind == CAST_NUMERIC && precision != 0 && !FitsDigits(x, precision - size)) {
            m.ResultState(base, VS_NULL);
            return;
        }
        m.ResultNumber(base, x, VT_NUMBER);
        return;
    }
    }
}

// CASE: the value after the first WHEN that holds (a condition that is
// true; a value equal to the subject as = finds it), else the ELSE value,
// else NULL. A NULL condition or value does not hold; an unknown one
// before the choice makes the result unknown.
void RunCaseWhen(Machine &m, const uint8_t *pc) {
    const uint32_t values = pc[1];
    const uint8_t flags = pc[2];
    const uint32_t base = m.count - values;
    const uint32_t end = base + values - ((flags & CASE_ELSE) ? 1 : 0);
    const Slot subject = m.stack[base];
    // WHEN and THEN values in pairs, after the subject and before ELSE's.
    for (uint32_t at = (flags & CASE_SIMPLE) ? base + 1 : base; at + 1 < end; at += 2) {
        const Slot when = m.stack[at];
        if ((when.tag & VS_UNKNOWN) || ((flags & CASE_SIMPLE) && (subject.tag & VS_UNKNOWN))) {
            m.ResultState(base, VS_UNKNOWN);
            return;
        }
        bool holds;
        if (flags & CASE_SIMPLE)
            holds = !IsNull(when) && !IsNull(subject) && CompareSlots(m, subject, when) == 0;
        else
            holds = !IsNull(when) && m.work[when.offset] != 0;
        if (holds) {
            m.ResultCopy(base, at + 1);
            return;
        }
    }
    if (flags & CASE_ELSE) m.ResultCopy(base, base + values - 1);
    else m.ResultState(base, VS_NULL);
}

// The decimal digits of x rounded to d decimals, half away from zero, laid
// out as fcvt lays them out: no decimal point, `point` the number of digits
// before it (zero or negative below 1), leading zeros dropped, and nothing
// at all for a value that rounds to zero.
void DecimalDigits(double x, unsigned d, std::string &digits, int &point, bool &negative) {
    negative = std::signbit(x);
    // Enough decimals that the digit after the last kept one is exact.
    static constexpr unsigned kGuard = 40;
    char text[1400];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(d + kGuard), std::fabs(x));
    const char *dot = std::strchr(text, '.');
    std::string kept(text, dot ? static_cast<size_t>(dot - text) : std::strlen(text));
    int integerDigits = static_cast<int>(kept.size());
    const char *fraction = dot ? dot + 1 : "";
    kept.append(fraction, d);
    if (fraction[d] >= '5') {
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            kept.insert(kept.begin(), '1');
            ++integerDigits;
        } else {
            ++kept[i - 1];
        }
    }
    size_t zeros = 0;
    while (zeros < kept.size() && kept[zeros] == '0') ++zeros;
    if (zeros == kept.size()) {
        digits.clear();
        point = -static_cast<int>(d);
    } else {
        digits = kept.substr(zeros);
        point = integerDigits - static_cast<int>(zeros);
    }
}

}  // namespace detail

// STR's text: the digits of x rounded to d decimals, written into exactly
// w characters.
void FormatNumberText(double x, unsigned w, unsigned d, char *out) {
    std::string digitText;
    int point = 0;
    bool negative = false;
    detail::DecimalDigits(x, d, digitText, point, negative);
    const char *digits = digitText.c_str();
    const size_t count = digitText.size();
    // A value that rounds to nothing at this many decimals has no sign.
    if (point < -static_cast<int>(d) || count == 0) negative = false;

    unsigned n = (negative ? 1u : 0u) + (point > 0 ? static_cast<unsigned>(point) : 0u);
    if (n > w) {
        std::memset(out, '*', w);
        out[w] = '\0';
        return;
    }
    if (d != 0 && n + 1 < w) n += d + 1;
    if (n == 0) n = 1;
    unsigned at = 0;
    while (at + n < w) out[at++] = ' ';
    if (negative && at < w) out[at++] = '-';
    size_t next = 0;  // next digit of `digits`
    for (int i = 0; i < point && at < w; ++i) out[at++] = next < count ? digits[next++] : '0';
    if (w - at >= 2 && d != 0) {
        out[at++] = '.';
        int position = point;  // decimal positions before the first digit are zeros
        while (at < w && (position < 0 || next < count)) {
            if (position < 0) {
                out[at++] = '0';
                ++position;
            } else {
                out[at++] = digits[next++];
            }
        }
    }
    while (at < w) out[at++] = '0';
    out[w] = '\0';
}

}  // namespace vx
