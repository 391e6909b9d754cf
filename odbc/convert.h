// Values and texts crossing the ODBC interface.
//
// A Cell is one value of a result row, as the driver delivered it (or as a
// catalog function made it). ConvertCell turns it into the C type a client
// asks for, in pieces for texts. Texts inside the ODBC layer are UTF-8; the
// narrow (ANSI) functions take and give UTF-8, the W functions UTF-16. The
// driver speaks the connection's texts: UTF-8 on a Today connection, else
// Windows-1252, where ToDriverText refuses what 1252 cannot hold instead of
// putting '?' in its place. One process serves connections of both kinds,
// so every conversion is told which its connection speaks (`utf8Texts`).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vxodbc {

struct Handle;

struct Cell {
    enum class Kind { Null, Text, Decimal, Double, Integer, Date, Bit };
    Kind kind = Kind::Null;
    std::string text;  // Text: the driver's text; Decimal: the digits with '-' and '.'
    bool utf8 = false;  // Text: UTF-8 (a Today connection's), else Windows-1252
    double number = 0;
    int64_t integer = 0;  // Integer; Bit 0 or 1
    int year = 0, month = 0, day = 0;

    static Cell Null() { return Cell{}; }
    // A text given in UTF-8, held as a connection of those texts holds it.
    static Cell Of(std::string utf8, bool utf8Texts = false);
    static Cell Int(int64_t v) {
        Cell c;
        c.kind = Kind::Integer;
        c.integer = v;
        return c;
    }
};

// UTF-8 <-> UTF-16; false on a malformed sequence or an unpaired surrogate.
bool Utf16ToUtf8(const SQLWCHAR *text, size_t units, std::string *out);
std::u16string Utf8ToUtf16(std::string_view utf8);
// The same as native-order bytes appended to `out`.
void AppendUtf16Bytes(std::string &out, std::string_view utf8);
// UTF-8 -> the driver's text (1252 unless `utf8Texts`); false when the
// text is not valid UTF-8 or a character has no 1252 form.
bool ToDriverText(std::string_view utf8, std::string *out, bool utf8Texts);
std::string FromDriverText(std::string_view text, bool utf8Texts);

// The length of an input text argument: SQL_NTS or a count (characters for
// W functions, bytes otherwise); -1 when the length is invalid.
// A narrow input text: null with SQL_NTS gives "".
bool InputText(const SQLCHAR *text, SQLLEN length, std::string *out);
bool InputTextW(const SQLWCHAR *text, SQLLEN length, std::string *out);

// Where a text result goes: a narrow (UTF-8) or wide (UTF-16) buffer whose
// capacity is given in bytes, or for the W forms of some functions in
// characters.
struct TextOut {
    void *buffer;
    SQLLEN capacity;
    bool wide = false;
    bool capacityInBytes = true;
};

// Writes `utf8` with a terminating zero, cut to the capacity (01004 on `h`,
// SQL_SUCCESS_WITH_INFO); *length receives the whole length (bytes, or
// characters/bytes of UTF-16 as the capacity is counted). A negative
// capacity is HY090.
SQLRETURN PutText(Handle *h, const std::string &utf8, const TextOut &out, SQLLEN *length);

// The text form of a cell (UTF-8), as SQL_C_CHAR delivers it.
std::string CellText(const Cell &c);
void AppendCellText(std::string &out, const Cell &c);

// The default C type of an SQL type.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType);

// Delivers `c` as C type `cType` into buffer (bufferLength bytes). Texts and
// binary values continue at *offset (pieces) and advance it; *done is set
// once the whole value was delivered, so the next call answers SQL_NO_DATA.
// Errors and warnings are recorded on `h` (07006, 22003, 22018, 01004,
// 01S07, HY003, HY090).
SQLRETURN ConvertCell(Handle *h, const Cell &c, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                      SQLLEN *indicator, size_t *offset, bool *done);

}  // namespace vxodbc
