// Values and texts crossing the ODBC interface (see convert.h).
#include "odbc/convert.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/text.h"
#include "host/values.h"
#include "odbc/handles.h"

namespace vxodbc {

// ---- texts ------------------------------------------------------------------------

Cell Cell::Of(std::string utf8, bool utf8Texts) {
    Cell c;
    c.kind = Kind::Text;
    c.utf8 = utf8Texts;
    ToDriverText(utf8, &c.text, utf8Texts);
    return c;
}

// Works through the input one code point at a time. A surrogate without its partner stops the
// conversion with false, and out then still holds the part converted so far, so callers must look
// at the result before using the text.
bool Utf16ToUtf8(const SQLWCHAR *text, size_t units, std::string *out) {
    out->clear();
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00) {
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
            // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, which the last branch below writes as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
        }
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

namespace {

// The UTF-16 code units of a UTF-8 text, one by one to `put`; a malformed
// or cut sequence gives U+FFFD.
template <class Put>
void EachUtf16Unit(std::string_view s, Put put) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        if (n > 1) {
            if (i + n > s.size()) { cp = 0xFFFD; n = s.size() - i; }
            else
                for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    EachUtf16Unit(s, [&](char16_t unit) { out.push_back(unit); });
    return out;
}

void AppendUtf16Bytes(std::string &out, std::string_view utf8) {
    // At most one unit for each byte: room is made once, and what is left over cut.
    const size_t start = out.size();
    out.resize(start + 2 * utf8.size());
    char *p = out.data() + start;
    EachUtf16Unit(utf8, [&](char16_t unit) {
        std::memcpy(p, &unit, sizeof unit);
        p += sizeof unit;
    });
    out.resize(static_cast<size_t>(p - out.data()));
}

bool ToDriverText(std::string_view utf8, std::string *out, bool utf8Texts) {
    // An overlong form is refused as well: read as the character it spells,
    // C0 A7 would be a quote that no check of the UTF-8 text saw.
    if (!utf8Texts) return vxhost::Utf8ToAnsiChecked(utf8, out) && vxhost::WellFormedUtf8(utf8);
    out->assign(utf8);
    return vxhost::WellFormedUtf8(utf8);
}

std::string FromDriverText(std::string_view text, bool utf8Texts) {
    return utf8Texts ? std::string(text) : vxhost::AnsiToUtf8(text);
}

// The bytes are taken over as they stand, without conversion. A null pointer counts as an empty
// text when the length is 0 or SQL_NTS; with another length it is refused, as is a negative length
// other than SQL_NTS.
bool InputText(const SQLCHAR *text, SQLLEN length, std::string *out) {
    out->clear();
    if (!text) return length == SQL_NTS || length == 0;
    if (length == SQL_NTS) {
        out->assign(reinterpret_cast<const char *>(text));
        return true;
    }
    if (length < 0) return false;
    out->assign(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
    return true;
}

// Here length counts UTF-16 units, not bytes. The null and negative rules match InputText, but the
// call also fails when the text contains an unpaired surrogate.
bool InputTextW(const SQLWCHAR *text, SQLLEN length, std::string *out) {
    out->clear();
    if (!text) return length == SQL_NTS || length == 0;
    if (length == SQL_NTS) {
        length = 0;
        while (text[length]) ++length;
    }
    if (length < 0) return false;
    return Utf16ToUtf8(text, static_cast<size_t>(length), out);
}

// Returns a text to the application, as UTF-8 bytes or as UTF-16 depending on out.wide. A null
// buffer is a plain length query and succeeds without a warning, while a buffer too small for the
// text and its terminator gives 01004.
SQLRETURN PutText(Handle *h, const std::string &utf8, const TextOut &out, SQLLEN *length) {
    if (out.capacity < 0) return h->Error("HY090", "Invalid string or buffer length");
    if (!out.wide) {
        // The full length is stored before any cutting and leaves out the terminator, so after a
        // truncation the caller can tell how large a buffer to bring.
        if (length) *length = static_cast<SQLLEN>(utf8.size());
        if (!out.buffer || out.capacity == 0) {
            if (out.buffer == nullptr) return SQL_SUCCESS;
            h->Warn("01004", "String data, right truncated");
            return SQL_SUCCESS_WITH_INFO;
        }
        // One byte is held back for the terminator. With capacity 2 and a text of one two-byte
        // character, room is 1, the cut would fall inside the character, and the loop below lowers
        // n to 0, leaving an empty string and a warning.
        size_t room = static_cast<size_t>(out.capacity) - 1;
        size_t n = std::min(room, utf8.size());
        // Never cut a UTF-8 sequence in two.
        while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
        std::memcpy(out.buffer, utf8.data(), n);
        static_cast<char *>(out.buffer)[n] = '\0';
        if (n < utf8.size()) {
            h->Warn("01004", "String data, right truncated");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    std::u16string w = Utf8ToUtf16(utf8);
    // Capacity and reported length share one measure, either bytes or UTF-16 units. When counting
    // bytes, an odd capacity such as 7 rounds down to 3 whole units, one of them for the
    // terminator.
    SQLLEN unit = out.capacityInBytes ? static_cast<SQLLEN>(sizeof(SQLWCHAR)) : 1;
    if (length) *length = static_cast<SQLLEN>(w.size()) * unit;
    if (!out.buffer) return SQL_SUCCESS;
    size_t cap = static_cast<size_t>(out.capacity / unit);
    if (cap == 0) {
        h->Warn("01004", "String data, right truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    size_t n = std::min(cap - 1, w.size());
    // If the first unit left out is a low surrogate, its high half would be the last one copied,
    // so that half is dropped too.
    if (n < w.size() && n > 0 && w[n] >= 0xDC00 && w[n] < 0xE000) --n;
    auto *dst = static_cast<SQLWCHAR *>(out.buffer);
    for (size_t i = 0; i < n; ++i) dst[i] = w[i];
    dst[n] = 0;
    if (n < w.size()) {
        h->Warn("01004", "String data, right truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// ---- cells ------------------------------------------------------------------------

namespace {

// A number read from a whole text (blanks around it allowed).
bool ParseNumber(const std::string &text, double *v) {
    const char *p = text.c_str();
    while (*p == ' ') ++p;
    // Blank or empty text is not a number; it does not count as zero.
    if (!*p) return false;
    char *end = nullptr;
    errno = 0;
    double d = std::strtod(p, &end);
    if (end == p) return false;
    while (*end == ' ') ++end;
    // Anything but blanks after the number rejects the whole text, so "12 " is read as 12 and
    // "12a" fails.
    if (*end) return false;
    // strtod also accepts words such as "inf" and "nan" and returns infinity for "1e999"; all of
    // these are turned away here.
    if (!std::isfinite(d)) return false;
    *v = d;
    return true;
}

bool ValidDate(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes the table. February is listed with 29 days, so the
    // leap year rule below only has to decide the 29th: 2000 has one, 1900 does not.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// YYYY-MM-DD, optionally followed by a time part.
bool ParseDate(const std::string &text, int *y, int *m, int *d) {
    unsigned yy, mm, dd;
    int used = 0;
    // %n stores how many characters were read but does not add to the result, so 3 means that
    // year, month and day were all found.
    if (std::sscanf(text.c_str(), " %4u-%2u-%2u%n", &yy, &mm, &dd, &used) != 3) return false;
    std::string rest = text.substr(static_cast<size_t>(used));
    // Only a blank may follow the day. "2024-03-05 10:30" passes and its time part is ignored
    // without being checked, while "2024-03-05T10:30" and "2024-03-051" fail.
    if (!rest.empty() && rest[0] != ' ') return false;
    if (!ValidDate(static_cast<int>(yy), static_cast<int>(mm), static_cast<int>(dd))) return false;
    *y = static_cast<int>(yy);
    *m = static_cast<int>(mm);
    *d = static_cast<int>(dd);
    return true;
}

// The numeric value of a cell; 07006 for a date, 22018 for a text that is
// not a number.
SQLRETURN NumberOf(Handle *h, const Cell &c, double *v) {
    switch (c.kind) {
    case Cell::Kind::Double: *v = c.number; return SQL_SUCCESS;
    case Cell::Kind::Integer:
    case Cell::Kind::Bit: *v = static_cast<double>(c.integer); return SQL_SUCCESS;
    case Cell::Kind::Decimal:
    case Cell::Kind::Text:
        if (ParseNumber(c.text, v)) return SQL_SUCCESS;
        return h->Error("22018", "Invalid character value for cast");
    default: return h->Error("07006", "Restricted data type attribute violation");
    }
}

// A decimal text without a fraction ("-123", "45.00") as the 64-bit
// integer it is exactly; false when it has a fraction or does not fit.
// Through a double, 999999999999999999 would come out one larger.
bool WholeDecimal(const std::string &text, SQLBIGINT *out) {
    const size_t point = text.find('.');
    if (point != std::string::npos && text.find_first_not_of('0', point + 1) != std::string::npos) return false;
    const std::string whole = text.substr(0, point);
    if (whole.empty() || whole == "-") return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(whole.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = static_cast<SQLBIGINT>(v);
    return true;
}

// Cuts toward zero first and checks the range afterwards, so 32767.9 still fits a SQLSMALLINT as
// 32767, with warning 01S07. Likewise -0.7 goes into an unsigned type as 0 with the same warning.
template <typename T>
SQLRETURN PutInteger(Handle *h, double v, SQLPOINTER buffer, SQLLEN *indicator, bool *done) {
    double t = std::trunc(v);
    if (t < static_cast<double>(std::numeric_limits<T>::min()) ||
        t > static_cast<double>(std::numeric_limits<T>::max()) || !std::isfinite(t))
        return h->Error("22003", "Numeric value out of range");
    T out = static_cast<T>(t);
    // Copying bytes instead of assigning through a cast pointer makes no demand on the alignment
    // of the application's buffer.
    if (buffer) std::memcpy(buffer, &out, sizeof out);
    if (indicator) *indicator = sizeof(T);
    *done = true;
    if (t != v) {
        h->Warn("01S07", "Fractional truncation");
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// For values whose size the C type fixes. The buffer length is not consulted, so the application
// must supply room for the whole type, and the value is finished in one call.
template <typename T>
SQLRETURN PutFixed(const T &value, SQLPOINTER buffer, SQLLEN *indicator, bool *done) {
    if (buffer) std::memcpy(buffer, &value, sizeof value);
    if (indicator) *indicator = sizeof value;
    *done = true;
    return SQL_SUCCESS;
}

SQLRETURN DateOf(Handle *h, const Cell &c, int *y, int *m, int *d) {
    if (c.kind == Cell::Kind::Date) {
        *y = c.year;
        *m = c.month;
        *d = c.day;
        return SQL_SUCCESS;
    }
    if (c.kind == Cell::Kind::Text) {
        std::string utf8 = FromDriverText(c.text, c.utf8);
        if (ParseDate(utf8, y, m, d)) return SQL_SUCCESS;
        return h->Error("22018", "Invalid character value for cast");
    }
    return h->Error("07006", "Restricted data type attribute violation");
}

// Delivers bytes of a text or binary form from *offset on.
struct CellTexts {
    std::string text, bytes;
};
CellTexts &TextBuffers() {
    static thread_local CellTexts buffers;
    return buffers;
}

SQLRETURN PutPieces(Handle *h, const std::string &bytes, size_t terminator, SQLPOINTER buffer,
                    SQLLEN bufferLength, SQLLEN *indicator, size_t *offset, bool *done, size_t unit) {
    if (bufferLength < 0) return h->Error("HY090", "Invalid string or buffer length");
    size_t start = std::min(*offset, bytes.size());
    size_t rest = bytes.size() - start;
    if (indicator) *indicator = static_cast<SQLLEN>(rest);
    if (!buffer) {
        if (rest == 0) *done = true;
        return SQL_SUCCESS;
    }
    size_t room = static_cast<size_t>(bufferLength);
    room = room >= terminator ? room - terminator : 0;
    room -= room % unit;
    // Every piece but the last fills the buffer: clients (pyodbc among them)
    // take a truncated piece as bufferLength - 1 bytes, so a piece cut short
    // at a character's start would make them loop, or (UTF-16) take the
    // terminator for a unit of the text. A UTF-8 sequence or a surrogate
    // pair may thus run on into the next piece; the pieces joined are the
    // whole text.
    size_t n = std::min(room, rest);
    std::memcpy(buffer, bytes.data() + start, n);
    if (terminator && static_cast<size_t>(bufferLength) >= terminator)
        std::memset(static_cast<char *>(buffer) + n, 0, terminator);
    *offset = start + n;
    if (n < rest) {
        h->Warn("01004", "String data, right truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    *done = true;
    return SQL_SUCCESS;
}

}  // namespace

std::string CellText(const Cell &c) {
    std::string text;
    AppendCellText(text, c);
    return text;
}

void AppendCellText(std::string &out, const Cell &c) {
    switch (c.kind) {
    case Cell::Kind::Null: break;
    case Cell::Kind::Text:
        if (c.utf8) out += c.text;
        else vxhost::AppendAnsiAsUtf8(out, c.text);
        break;
    case Cell::Kind::Decimal: out += c.text; break;
    case Cell::Kind::Double: vxhost::AppendNumberText(out, c.number); break;
    case Cell::Kind::Integer:
    case Cell::Kind::Bit: out += std::to_string(c.integer); break;
    case Cell::Kind::Date: {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year % 10000, c.month % 100, c.day % 100);
        out += text;
        break;
    }
    }
}

// Types without a case of their own, decimals among them, are delivered as characters, which keeps
// their digits exact.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_DOUBLE:
    case SQL_FLOAT: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_TYPE_DATE:
    case SQL_DATE: return SQL_C_TYPE_DATE;
    case SQL_BIT: return SQL_C_BIT;
    default: return SQL_C_CHAR;
    }
}

SQLRETURN ConvertCell(Handle *h, const Cell &c, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                      SQLLEN *indicator, size_t *offset, bool *done) {
    if (c.kind == Cell::Kind::Null) {
        if (!indicator) return h->Error("22002", "Indicator variable required but not supplied");
        *indicator = SQL_NULL_DATA;
        *done = true;
        return SQL_SUCCESS;
    }
    double v = 0;
    SQLRETURN rc;
    switch (cType) {
    // The texts are made in buffers each thread reuses, cell after cell.
    case SQL_C_CHAR: {
        std::string &text = TextBuffers().text;
        text.clear();
        AppendCellText(text, c);
        return PutPieces(h, text, 1, buffer, bufferLength, indicator, offset, done, 1);
    }
    case SQL_C_WCHAR: {
        CellTexts &buffers = TextBuffers();
        std::string &text = buffers.text, &bytes = buffers.bytes;
        bytes.clear();
        if (c.kind == Cell::Kind::Text && !c.utf8) {
            vxhost::AppendAnsiAsUtf16(bytes, c.text);
        } else {
            text.clear();
            AppendCellText(text, c);
            AppendUtf16Bytes(bytes, text);
        }
        return PutPieces(h, bytes, sizeof(SQLWCHAR), buffer, bufferLength, indicator, offset, done,
                         sizeof(SQLWCHAR));
    }
    case SQL_C_BINARY: {
        std::string bytes = c.kind == Cell::Kind::Text ? c.text : CellText(c);
        return PutPieces(h, bytes, 0, buffer, bufferLength, indicator, offset, done, 1);
    }
    case SQL_C_SLONG:
    case SQL_C_LONG:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<SQLINTEGER>(h, v, buffer, indicator, done);
    case SQL_C_ULONG:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<SQLUINTEGER>(h, v, buffer, indicator, done);
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<SQLSMALLINT>(h, v, buffer, indicator, done);
    case SQL_C_USHORT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<SQLUSMALLINT>(h, v, buffer, indicator, done);
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<signed char>(h, v, buffer, indicator, done);
    case SQL_C_UTINYINT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<unsigned char>(h, v, buffer, indicator, done);
    case SQL_C_SBIGINT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        if (c.kind == Cell::Kind::Integer) return PutFixed<SQLBIGINT>(c.integer, buffer, indicator, done);
        if (SQLBIGINT whole = 0; c.kind == Cell::Kind::Decimal && WholeDecimal(c.text, &whole))
            return PutFixed<SQLBIGINT>(whole, buffer, indicator, done);
        return PutInteger<SQLBIGINT>(h, v, buffer, indicator, done);
    case SQL_C_UBIGINT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutInteger<SQLUBIGINT>(h, v, buffer, indicator, done);
    case SQL_C_DOUBLE:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        return PutFixed<SQLDOUBLE>(v, buffer, indicator, done);
    case SQL_C_FLOAT:
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        if (std::fabs(v) > std::numeric_limits<float>::max()) return h->Error("22003", "Numeric value out of range");
        return PutFixed<SQLREAL>(static_cast<float>(v), buffer, indicator, done);
    case SQL_C_BIT: {
        if ((rc = NumberOf(h, c, &v)) != SQL_SUCCESS) return rc;
        if (v < 0 || v >= 2) return h->Error("22003", "Numeric value out of range");
        unsigned char bit = v >= 1 ? 1 : 0;
        rc = PutFixed(bit, buffer, indicator, done);
        if (v != 0 && v != 1) {
            h->Warn("01S07", "Fractional truncation");
            return SQL_SUCCESS_WITH_INFO;
        }
        return rc;
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE: {
        int y, m, d;
        if ((rc = DateOf(h, c, &y, &m, &d)) != SQL_SUCCESS) return rc;
        SQL_DATE_STRUCT out{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
        return PutFixed(out, buffer, indicator, done);
    }
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
        int y, m, d;
        if ((rc = DateOf(h, c, &y, &m, &d)) != SQL_SUCCESS) return rc;
        SQL_TIMESTAMP_STRUCT out{};
        out.year = static_cast<SQLSMALLINT>(y);
        out.month = static_cast<SQLUSMALLINT>(m);
        out.day = static_cast<SQLUSMALLINT>(d);
        return PutFixed(out, buffer, indicator, done);
    }
    default: return h->Error("HY003", "Invalid application buffer type");
    }
}

}  // namespace vxodbc
