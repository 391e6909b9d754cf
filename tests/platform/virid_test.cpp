// Date templates (compile, error texts, reading dates) and host values
// (packed decimals and timestamps).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/virid.h"

namespace {

using namespace vx;

// A compiled template in an area of exactly the size callers give it, so
// that the sanitizer build sees any write beyond it.
struct Compiled {
    // The 0xEE fill stands for whatever memory a caller may hand over. A test that expects nothing
    // from a failed compile therefore starts from garbage, not from convenient zeros.
    std::vector<unsigned char> area = std::vector<unsigned char>(kCompiledTemplateBytes, 0xEE);
    int32_t code = 0;
    // Keeps the result code beside the area instead of asserting on it, so the same helper serves
    // valid and faulty templates. Tests check code before they rely on the area. A null text may
    // be passed; NullArguments does so.
    explicit Compiled(const char *text) {
        code = CompileDateTemplate(area.data(), text, 8, 0, 9, 111, 0, 9);
    }
};

// Gives the error text for a code through a buffer of exactly size bytes. The 'x' fill means the
// terminator strlen finds must have been written by the call, and the returned count must equal
// the length without it. Size has to be at least 1, since the buffer is read as a string
// afterwards.
std::string ErrorText(int32_t code, size_t size = kTemplateErrorTextSize) {
    std::vector<char> buffer(size, 'x');
    size_t n = DateTemplateErrorText(&code, buffer.data(), size);
    EXPECT_EQ(n, std::strlen(buffer.data()));
    return buffer.data();
}

// The date part "YYYY-MM-DD" read by a template, or nothing.
std::optional<std::string> Read(const Compiled &t, const std::string &text) {
    // One byte more than the call is told about. The '#' fill turns that last byte into a guard
    // and also shows whether a refused call touched the start of the output.
    char out[kDateOutputLength + 1];
    std::memset(out, '#', sizeof out);
    // Passed by address, so the call could change it; after a success it must still hold the full
    // length. The output is 26 characters: 10 of date and 16 of a midnight time. It carries no
    // terminator, which is why the strings below are built with explicit counts.
    uint32_t capacity = kDateOutputLength;
    int32_t r = ReadDateByTemplate(out, &capacity, text.data(), static_cast<uint32_t>(text.size()),
                                   t.area.data());
    if (r != 0) {
        EXPECT_EQ(out[0], '#') << "a refused text must leave the output alone";
        return std::nullopt;
    }
    EXPECT_EQ(capacity, kDateOutputLength);
    EXPECT_EQ(out[kDateOutputLength], '#') << "wrote past the output";
    EXPECT_EQ(std::string(out + 10, 16), " 00:00:00.000000");
    return std::string(out, 10);
}

// ---- compiling -------------------------------------------------------------

TEST(DateTemplate, ValidTemplates) {
    // Covers what a template may vary: letter case, order of the groups, separator characters or
    // none, and blanks around the whole. "MMD/YY" is accepted because MM takes exactly two digits
    // there and the slash ends D, whereas "MD/YY" in the faulty list leaves the end of M open.
    const char *valid[] = {
        "MM/DD/YY",   "MM/DD/YYYY", "DD/MM/YY",  "YYYY/MM/DD", "YY/MM/DD", "mm/dd/yyyy",
        "Mm-dD-yY",   "DD.MM.YYYY", "YYYYMMDD",  "DDMMYY",     "M/D/YY",   "D.M.YYYY",
        "MMD/YY",     "MM DD YYYY", "(MM)DD,YY", "YYYY-MM-DD", "  MM/DD/YY  ",
    };
    for (const char *text : valid) {
        Compiled t(text);
        EXPECT_EQ(t.code, 0) << text << ": " << ErrorText(t.code);
    }
}

// A template that must be refused, with the complete message expected for it, position included.
struct InvalidCase {
    const char *templateText;
    const char *errorText;  // CP1252
};

// Positions count from 1 and point at the start of the faulty group: in "MM/DD/YY/YYYY" the second
// year starts at 10. YY and YYYY count as the same group, hence "repetido". When several groups
// are missing, as in "//", MM is the one named. The literals "\xED" "a" are split because the
// letter a is a hex digit and would otherwise be taken into the escape.
const InvalidCase kInvalid[] = {
    {"", "plantilla vac\xED" "a"},
    {" \t ", "plantilla vac\xED" "a"},
    {"MMM/DD/YY", "grupo desconocido: MMM (posici\xF3n 1)"},
    {"MM/DD/YYY", "grupo desconocido: YYY (posici\xF3n 7)"},
    {"MM/DD/Y", "grupo desconocido: Y (posici\xF3n 7)"},
    {"MM/DD/YYYYY", "grupo desconocido: YYYYY (posici\xF3n 7)"},
    {"MM/DDD/YY", "grupo desconocido: DDD (posici\xF3n 4)"},
    {"Q/MM/DD/YY", "grupo desconocido: Q (posici\xF3n 1)"},
    {"MM/DD/YY hh:mm", "grupo desconocido: hh (posici\xF3n 10)"},
    {"\xE9MM/DD/YY", "grupo desconocido: \xE9 (posici\xF3n 1)"},
    {"MM/DD/MM", "grupo repetido: MM (posici\xF3n 7)"},
    {"DD/MM/YY/DD", "grupo repetido: DD (posici\xF3n 10)"},
    {"MM/DD/YY/YYYY", "grupo repetido: YYYY (posici\xF3n 10)"},
    {"MM/DD", "falta el grupo YY"},
    {"DD/YY", "falta el grupo MM"},
    {"MM/YYYY", "falta el grupo DD"},
    {"//", "falta el grupo MM"},
    {"MD/YY", "falta un separador despu\xE9s de M (posici\xF3n 1)"},
    {"YY/MDD", "falta un separador despu\xE9s de M (posici\xF3n 4)"},
    {"YYYY/DMM", "falta un separador despu\xE9s de D (posici\xF3n 6)"},
    {"MM/DD/20YY", "d\xEDgito en la plantilla: 2 (posici\xF3n 7)"},
    {"0MM/DD/YY", "d\xEDgito en la plantilla: 0 (posici\xF3n 1)"},
};

TEST(DateTemplate, InvalidTemplatesNameTheirFault) {
    for (const InvalidCase &c : kInvalid) {
        Compiled t(c.templateText);
        // A fatal check, so the test stops here if a faulty template compiles; the message
        // comparison below would make no sense with code 0.
        ASSERT_NE(t.code, 0) << c.templateText;
        EXPECT_EQ(ErrorText(t.code), c.errorText) << c.templateText;
        // What is left in the area reads no date.
        EXPECT_EQ(Read(t, "01/02/93"), std::nullopt) << c.templateText;
    }
}

TEST(DateTemplate, TooLongForTheCompiledArea) {
    // The arithmetic assumes a two-byte header and two bytes for each element. "MM/DD/YY" makes
    // five elements, three groups and two separators, and each added slash makes one more, so the
    // total is (kCompiledTemplateBytes - 2) / 2 and the area is exactly full. If the compiled
    // layout changes, this formula must change with it.
    std::string fits = "MM/DD/YY" + std::string((kCompiledTemplateBytes - 2) / 2 - 5, '/');
    EXPECT_EQ(Compiled(fits.c_str()).code, 0);
    // One separator more than the area can hold; the text is otherwise as valid as the one that
    // fits.
    std::string tooLong = fits + "/";
    Compiled t(tooLong.c_str());
    ASSERT_NE(t.code, 0);
    EXPECT_EQ(ErrorText(t.code), "plantilla demasiado larga");
    // A very long faulty template still gets a bounded, usable text.
    std::string farAway = std::string(300, '-') + "Q";
    // The unknown group Q stands at position 301. Which fault is reported is left open here; the
    // test asks for a nonzero code and a text that is not empty.
    Compiled f(farAway.c_str());
    EXPECT_NE(f.code, 0);
    EXPECT_FALSE(ErrorText(f.code).empty());
}

TEST(DateTemplate, NullArguments) {
    // A null area is an error result, not a crash. This call also leaves out the trailing
    // arguments, so it relies on their defaults.
    EXPECT_NE(CompileDateTemplate(nullptr, "MM/DD/YY"), 0);
    // A null template text is reported just like an empty one.
    Compiled t(nullptr);
    EXPECT_EQ(ErrorText(t.code), "plantilla vac\xED" "a");
}

TEST(DateTemplate, ErrorTextBuffer) {
    Compiled t("MMM/DD/YY");
    // The text is cut to fit: 11 bytes hold the 10 characters of "grupo desc" and the terminator.
    EXPECT_EQ(ErrorText(t.code, 11), "grupo desc");
    // With room for a single byte, only the terminator is written and the returned length is 0.
    EXPECT_EQ(ErrorText(t.code, 1), "");
    EXPECT_EQ(DateTemplateErrorText(&t.code, nullptr, 10), 0u);
    // A code that names no known fault gets the general text. A null pointer to the code, tried
    // below, gets the same one.
    EXPECT_EQ(ErrorText(0x7F), "plantilla incorrecta");
    int32_t unknown = 0x7F;
    char buffer[kTemplateErrorTextSize];
    EXPECT_EQ(DateTemplateErrorText(nullptr, buffer, sizeof buffer),
              std::strlen("plantilla incorrecta"));
    EXPECT_GT(DateTemplateErrorText(&unknown, buffer, sizeof buffer), 0u);
}

// A compiled form holds no pointers: a byte copy reads as well.
TEST(DateTemplate, CompiledFormMovesByteForByte) {
    Compiled t("DD.MM.YYYY");
    // Compiled from a different template on purpose. "31.12.1999" does not fit MM/DD/YY, so the
    // read below can succeed only through the bytes copied from t.
    Compiled copy("MM/DD/YY");
    copy.area = t.area;
    EXPECT_EQ(Read(copy, "31.12.1999"), "1999-12-31");
}

// ---- reading dates ---------------------------------------------------------

struct ReadCase {
    const char *templateText;
    const char *text;
    const char *date;  // null: not a date
};

// Each row is compiled afresh and read once. Two rules explain most of the digit counts: YY and
// YYYY take exactly two and four digits, and a month or day may have one digit only where a
// separator or the end of the text marks its limit. So "0325/92" by MMD/YY gives month 03 and day
// 25, while "19923/05" by YYYYMM/DD fails because MM touches YYYY and needs both digits.
const ReadCase kReads[] = {
    {"MM/DD/YY", "03/15/92", "1992-03-15"},
    {"MM/DD/YYYY", "03/15/1992", "1992-03-15"},
    {"DD/MM/YYYY", "15/03/1992", "1992-03-15"},
    {"YYYY-MM-DD", "1992-03-15", "1992-03-15"},
    {"YYYYMMDD", "19920315", "1992-03-15"},
    {"DD.MM.YYYY", "31.12.1999", "1999-12-31"},
    {"MM DD YYYY", "03 15 1992", "1992-03-15"},
    {"mm/dd/yy", "12/25/93", "1993-12-25"},
    // Two-digit years are years of the 1900s.
    {"MM/DD/YY", "01/01/00", "1900-01-01"},
    {"MM/DD/YY", "12/31/99", "1999-12-31"},
    {"YY/MM/DD", "05/06/07", "1905-06-07"},
    // 29 February.
    {"MM/DD/YYYY", "02/29/2000", "2000-02-29"},
    {"MM/DD/YYYY", "02/29/1996", "1996-02-29"},
    {"MM/DD/YYYY", "02/29/2400", "2400-02-29"},
    {"MM/DD/YYYY", "02/29/1900", nullptr},
    {"MM/DD/YYYY", "02/29/1993", nullptr},
    {"MM/DD/YYYY", "02/29/2100", nullptr},
    {"MM/DD/YY", "02/29/00", nullptr},
    {"MM/DD/YY", "02/29/96", "1996-02-29"},
    // Days and months that do not exist.
    {"MM/DD/YYYY", "04/31/1992", nullptr},
    {"MM/DD/YYYY", "04/30/1992", "1992-04-30"},
    {"MM/DD/YYYY", "13/01/1992", nullptr},
    {"MM/DD/YYYY", "00/10/1992", nullptr},
    {"MM/DD/YYYY", "01/00/1992", nullptr},
    {"MM/DD/YYYY", "01/32/1992", nullptr},
    {"YYYY-MM-DD", "0000-01-01", nullptr},
    {"YYYY-MM-DD", "0001-01-01", "0001-01-01"},
    {"YYYY-MM-DD", "9999-12-31", "9999-12-31"},
    // Separators must be the template's.
    {"MM/DD/YY", "03-15-92", nullptr},
    {"MM/DD/YY", "03/15-92", nullptr},
    {"MM/DD/YY", "03.15.92", nullptr},
    {"MM/DD/YY", "0315/92", nullptr},
    {"MM/DD/YY", "03/15/92/", nullptr},
    {"MM/DD/YY", "03 /15/92", nullptr},
    // Digit counts. MM and DD between separators take one digit too; next to
    // another group they need both.
    {"MM/DD/YY", "3/15/92", "1992-03-15"},
    {"MM/DD/YY", "03/5/92", "1992-03-05"},
    {"MM/DD/YYYY", "3/5/1992", "1992-03-05"},
    {"YYYY-MM-DD", "1992-3-5", "1992-03-05"},
    {"MM/DD/YY", "003/15/92", nullptr},
    {"MM/DD/YY", "03/150/92", nullptr},
    {"MM/DD/YY", "03//92", nullptr},
    {"DDMMYY", "150392", "1992-03-15"},
    {"DDMMYY", "15392", nullptr},
    {"YYYYMMDD", "1992315", nullptr},
    {"YYYYMM/DD", "19923/05", nullptr},
    {"YYYYMM/DD", "199203/05", "1992-03-05"},
    {"YYYYMM/DD", "199203/5", "1992-03-05"},
    {"MM/DD/YY", "03/15/1992", nullptr},
    {"MM/DD/YYYY", "03/15/92", nullptr},
    {"MM/DD/YYYY", "03/15/199", nullptr},
    {"YYYYMMDD", "1992031", nullptr},
    {"YYYYMMDD", "199203150", nullptr},
    {"M/D/YY", "3/5/92", "1992-03-05"},
    {"M/D/YY", "03/05/92", "1992-03-05"},
    {"M/D/YY", "12/31/92", "1992-12-31"},
    {"M/D/YY", "123/5/92", nullptr},
    {"M/D/YY", "/5/92", nullptr},
    {"MMD/YY", "035/92", "1992-03-05"},
    {"MMD/YY", "0325/92", "1992-03-25"},
    // Blanks around the date are ignored; other characters are not.
    {"MM/DD/YY", "  03/15/92  ", "1992-03-15"},
    {"MM/DD/YY", "\t03/15/92", "1992-03-15"},
    {"MM/DD/YY", "03/15/92x", nullptr},
    {"MM/DD/YY", "+03/15/92", nullptr},
    {"MM/DD/YY", "03/1a/92", nullptr},
    {"MM/DD/YY", "", nullptr},
    {"MM/DD/YY", "   ", nullptr},
    {"  MM/DD/YY ", "03/15/92", "1992-03-15"},
    {"  MM/DD/YY ", "  03/15/92", "1992-03-15"},
};

TEST(DateTemplate, ReadDates) {
    for (const ReadCase &c : kReads) {
        Compiled t(c.templateText);
        // Makes sure a null expectation is met because the text was refused, not because the
        // template failed to compile.
        ASSERT_EQ(t.code, 0) << c.templateText;
        // Read also checks the time part and the guard byte, so each good row tests the whole
        // output and not just its date.
        std::optional<std::string> got = Read(t, c.text);
        if (c.date)
            EXPECT_EQ(got, std::string(c.date)) << c.templateText << " '" << c.text << "'";
        else
            EXPECT_EQ(got, std::nullopt) << c.templateText << " '" << c.text << "'";
    }
}

TEST(DateTemplate, ReadsOnlyTheCountedCharacters) {
    Compiled t("MM/DD/YY");
    // Exactly the output length, with no byte for a terminator; the call must not write one.
    char out[kDateOutputLength];
    uint32_t capacity = kDateOutputLength;
    const char text[] = "03/15/92 and more";
    // The count of 8 ends the date before " and more". Had the call looked for a terminator
    // instead, the extra text would make it refuse.
    EXPECT_EQ(ReadDateByTemplate(out, &capacity, text, 8, t.area.data()), 0);
    EXPECT_EQ(std::string(out, kDateOutputLength), "1992-03-15 00:00:00.000000");
    // A zero byte inside the count is a character that does not match.
    EXPECT_NE(ReadDateByTemplate(out, &capacity, "03/15/92\0", 9, t.area.data()), 0);
}

TEST(DateTemplate, RefusedCalls) {
    Compiled t("MM/DD/YY");
    char out[kDateOutputLength];
    // One byte too few is refused outright; the date is not cut short. The capacity must also come
    // back unchanged, so a caller cannot read a needed size from it.
    uint32_t small = kDateOutputLength - 1;
    EXPECT_NE(ReadDateByTemplate(out, &small, "03/15/92", 8, t.area.data()), 0);
    EXPECT_EQ(small, kDateOutputLength - 1);
    uint32_t capacity = kDateOutputLength;
    EXPECT_NE(ReadDateByTemplate(out, nullptr, "03/15/92", 8, t.area.data()), 0);
    EXPECT_NE(ReadDateByTemplate(nullptr, &capacity, "03/15/92", 8, t.area.data()), 0);
    EXPECT_NE(ReadDateByTemplate(out, &capacity, nullptr, 8, t.area.data()), 0);
    EXPECT_NE(ReadDateByTemplate(out, &capacity, "03/15/92", 8, nullptr), 0);
    // An area that was never compiled, zeroed or holding garbage.
    std::vector<unsigned char> zero(kCompiledTemplateBytes, 0), junk(kCompiledTemplateBytes, 0xFF);
    // The area is checked before use: neither all zeros nor all 0xFF passes for a compiled
    // template. Callers may therefore pass an area whose compile failed and get an error result.
    EXPECT_NE(ReadDateByTemplate(out, &capacity, "03/15/92", 8, zero.data()), 0);
    EXPECT_NE(ReadDateByTemplate(out, &capacity, "03/15/92", 8, junk.data()), 0);
    // A valid header whose element count does not fit the area.
    std::vector<unsigned char> forged = t.area;
    // Byte 1 of the area holds the element count. Raised to 255, with two bytes for each element
    // and a two-byte header, it would call for 512 bytes, so the reader has to check the count
    // before it walks the elements.
    forged[1] = 0xFF;
    EXPECT_NE(ReadDateByTemplate(out, &capacity, "03/15/92", 8, forged.data()), 0);
}

TEST(DateTemplate, DisplayFormsAreTheText) {
    char buffer[32];
    // The numbers after the text do not change the result in this call: what comes out is the
    // template as written.
    TemplateToDriverForm(buffer, "DD.MM.YYYY", 8, 0, 9);
    EXPECT_STREQ(buffer, "DD.MM.YYYY");
    TemplateToUserForm(buffer, buffer);  // in place
    EXPECT_STREQ(buffer, "DD.MM.YYYY");
    char overlap[] = "xxMM/DD/YY";
    // The source starts two bytes after the destination and the ranges overlap, so the copy has to
    // cope with that. A copy that ran from the end backwards would overwrite characters it had yet
    // to read.
    TemplateToUserForm(overlap, overlap + 2);
    EXPECT_STREQ(overlap, "MM/DD/YY");
    TemplateToDriverForm(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    TemplateToDriverForm(nullptr, "MM/DD/YY");  // nothing to write into
}

// ---- host values: packed decimals ------------------------------------------

// The host's code-3 form of a digit string: p digit nibbles and a sign
// nibble, a leading zero nibble when p is even.
std::vector<unsigned char> Packed(const std::string &digits, bool negative) {
    std::string nibbles = (digits.size() % 2 == 0 ? "0" : "") + digits;
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
        out.push_back(static_cast<unsigned char>((nibbles[i] - '0') << 4 | (nibbles[i + 1] - '0')));
    out.push_back(static_cast<unsigned char>((nibbles.back() - '0') << 4 | (negative ? 0xD : 0xC)));
    return out;
}

// Packs width and decimals into the one size argument, width in the low 16 bits and decimals above
// them. Width 7 with 2 decimals is 7 + 131072 = 131079.
uint32_t SizeArg(uint32_t width, uint32_t decimals) { return width + 65536 * decimals; }

// The width is not stored; the test takes it from the length of digits, so leading zeros there are
// significant.
struct PackedCase {
    const char *digits;
    uint32_t decimals;
    bool negative;
    double value;
};

// The value is the digits with the point moved left by decimals: "0001200" with 2 decimals,
// negative, is -12.00. The rows mix odd and even widths, which differ in the pad nibble, and
// include a negative zero, which must compare equal to 0.
const PackedCase kPacked[] = {
    {"0123450", 2, false, 1234.5},
    {"0001200", 2, true, -12.0},
    {"5", 0, false, 5},
    {"42", 0, false, 42},
    {"42", 0, true, -42},
    {"125", 3, false, 0.125},
    {"99999", 0, false, 99999},
    {"1234567890", 4, false, 123456.789},
    {"1234567890", 0, true, -1234567890.0},
    {"00000001", 8, false, 1e-8},
    {"12345678", 3, false, 12345.678},
    {"123456789012345678", 0, false, 123456789012345678.0},
    {"000", 2, false, 0},
    {"000", 2, true, 0},
    {"10", 1, false, 1},
};

TEST(HostValue, PackedDecimals) {
    for (const PackedCase &c : kPacked) {
        std::vector<unsigned char> packed = Packed(c.digits, c.negative);
        uint32_t p = static_cast<uint32_t>(std::strlen(c.digits));
        ASSERT_EQ(packed.size(), p / 2 + 1);
        double value = -999;
        EXPECT_EQ(HostValueToDouble(&value, packed.data(), static_cast<uint32_t>(packed.size()),
                                    HOST_PACKED, SizeArg(p, c.decimals)),
                  HV_OK)
            << c.digits;
        EXPECT_DOUBLE_EQ(value, c.value) << c.digits << " d=" << c.decimals;
    }
}

TEST(HostValue, PackedDecimalsOfEveryWidth) {
    for (uint32_t p = 1; p <= kMaxPackedPrecision; ++p) {
        std::string digits(p, '0');
        digits.back() = '7';
        std::vector<unsigned char> packed = Packed(digits, true);
        double value = 0;
        ASSERT_EQ(HostValueToDouble(&value, packed.data(), static_cast<uint32_t>(packed.size()),
                                    HOST_PACKED, SizeArg(p, 0)),
                  HV_OK)
            << p;
        EXPECT_EQ(value, -7) << p;
    }
    std::vector<unsigned char> nines = Packed(std::string(kMaxPackedPrecision, '9'), false);
    double value = 0;
    EXPECT_EQ(HostValueToDouble(&value, nines.data(), static_cast<uint32_t>(nines.size()),
                                HOST_PACKED, SizeArg(kMaxPackedPrecision, 0)),
              HV_OK);
    EXPECT_DOUBLE_EQ(value, 1e254);
}

// A value handed back must equal the one the driver reads from the field
// text: "0.3" in a field with two decimals is 3 x 0.1 there, not the double
// nearest 0.3.
TEST(HostValue, PackedMatchesFieldNumbers) {
    std::vector<unsigned char> packed = Packed("030", false);
    double value = 0;
    ASSERT_EQ(HostValueToDouble(&value, packed.data(), 2, HOST_PACKED, SizeArg(3, 2)), HV_OK);
    EXPECT_EQ(value, 3 * 0.1);
    packed = Packed("000012345", false);  // 1.2345 with four decimals
    ASSERT_EQ(HostValueToDouble(&value, packed.data(), 5, HOST_PACKED, SizeArg(9, 4)), HV_OK);
    EXPECT_EQ(value, 12345 * 0.0001);
    // Zero decimals at the end take no part, in every width: 1.70 is the
    // double of 1.7 (17 x 0.1), as the field text 1.70 and the constant are.
    for (uint32_t p = 3; p <= 13; ++p) {
        std::string digits = std::string(p - 3, '0') + "170";
        packed = Packed(digits, false);
        ASSERT_EQ(HostValueToDouble(&value, packed.data(), static_cast<uint32_t>(packed.size()),
                                    HOST_PACKED, SizeArg(p, 2)),
                  HV_OK);
        EXPECT_EQ(value, 17 * 0.1) << p;
    }
}

// The size member is the packed width and decimals from SizeArg, not the number of data bytes,
// which comes from the vector.
struct BadPackedCase {
    std::vector<unsigned char> data;
    uint32_t size;
    int32_t result;
    const char *what;
};

TEST(HostValue, BadPackedDecimals) {
    const BadPackedCase cases[] = {
        {{0x01, 0x23, 0x45, 0x0C}, SizeArg(7, 2), HV_OK, "the good value itself"},
        {{0x01, 0x23, 0x45}, SizeArg(7, 2), HV_BAD_LENGTH, "one byte short"},
        {{0x01, 0x23, 0x45, 0x0C, 0x00}, SizeArg(7, 2), HV_BAD_LENGTH, "one byte long"},
        {{0x01, 0x2A, 0x45, 0x0C}, SizeArg(7, 2), HV_BAD_DATA, "digit nibble A"},
        {{0xF1, 0x23, 0x45, 0x0C}, SizeArg(7, 2), HV_BAD_DATA, "first digit F"},
        {{0x01, 0x23, 0x45, 0x0F}, SizeArg(7, 2), HV_BAD_DATA, "sign nibble F"},
        {{0x01, 0x23, 0x45, 0x00}, SizeArg(7, 2), HV_BAD_DATA, "sign nibble 0"},
        {{0x01, 0x23, 0x45, 0x5B}, SizeArg(7, 2), HV_BAD_DATA, "sign nibble B"},
        {{0x10, 0x2C}, SizeArg(2, 0), HV_BAD_DATA, "pad nibble of an even width not 0"},
        {{0x0C}, SizeArg(0, 0), HV_BAD_SIZE, "width 0"},
        {std::vector<unsigned char>(128, 0x00), SizeArg(255, 0), HV_BAD_SIZE, "width 255"},
        {{0x12, 0x3C}, SizeArg(3, 4), HV_BAD_SIZE, "more decimals than digits"},
        {{0x12, 0x3C}, SizeArg(3, 3), HV_OK, "as many decimals as digits"},
    };
    for (const BadPackedCase &c : cases) {
        double value = 42;
        int32_t r = HostValueToDouble(&value, c.data.data(), static_cast<uint32_t>(c.data.size()),
                                      HOST_PACKED, c.size);
        EXPECT_EQ(r, c.result) << c.what;
        if (r != HV_OK) {
            EXPECT_EQ(value, 42) << c.what << ": the destination must stay as it was";
        }
    }
}

TEST(HostValue, BadCalls) {
    std::vector<unsigned char> packed = Packed("12", false);
    double value = 42;
    EXPECT_EQ(HostValueToDouble(&value, packed.data(), 2, HOST_DOUBLE, SizeArg(2, 0)), HV_BAD_KIND);
    EXPECT_EQ(HostValueToDouble(&value, packed.data(), 2, 0, SizeArg(2, 0)), HV_BAD_KIND);
    EXPECT_EQ(HostValueToDouble(&value, nullptr, 2, HOST_PACKED, SizeArg(2, 0)), HV_BAD_LENGTH);
    EXPECT_EQ(HostValueToDouble(&value, nullptr, 0, HOST_TIMESTAMP, 0), HV_BAD_LENGTH);
    EXPECT_EQ(HostValueToDouble(nullptr, packed.data(), 2, HOST_PACKED, SizeArg(2, 0)),
              HV_BAD_LENGTH);
    EXPECT_EQ(value, 42);
}

// ---- host values: timestamps -----------------------------------------------

struct TimestampCase {
    const char *text;
    int32_t result;
    double dayNumber;
};

// Day numbers are Julian day numbers, with the Gregorian calendar carried back to year 1; the time
// of day is checked but adds nothing. The dates sit where the leap rule is easy to get wrong:
// 1900-02-28 and 1900-03-01 are consecutive, and the last days of 400, 1600 and 2000 close a
// 400-year cycle. Several malformed rows are padded to 26 characters so that they pass the length
// check and fail on their content.
const TimestampCase kTimestamps[] = {
    {"2000-01-01 00:00:00.000000", HV_OK, 2451545},
    {"0001-01-01 00:00:00.000000", HV_OK, 1721426},
    {"2000-12-31 00:00:00.000000", HV_OK, 2451910},
    {"0400-12-31 00:00:00.000000", HV_OK, 1867522},
    {"1600-12-31 00:00:00.000000", HV_OK, 2305813},
    {"1900-02-28 00:00:00.000000", HV_OK, 2415079},
    {"1900-03-01 00:00:00.000000", HV_OK, 2415080},
    {"2000-02-29 00:00:00.000000", HV_OK, 2451604},
    {"2024-02-29 00:00:00.000000", HV_OK, 2460370},
    {"9999-12-31 00:00:00.000000", HV_OK, 5373484},
    {"1992-03-15 23:59:59.999999", HV_OK, 2448697},
    // Shorter forms: the date alone, or cut anywhere in the time.
    {"1992-03-15", HV_OK, 2448697},
    {"1992-03-15 12:34:56", HV_OK, 2448697},
    {"1992-03-15 12", HV_OK, 2448697},
    {"1992-03-15 ", HV_OK, 2448697},
    // Wrong lengths.
    {"1992-03-1", HV_BAD_LENGTH, 0},
    {"", HV_BAD_LENGTH, 0},
    {"1992-03-15 00:00:00.0000000", HV_BAD_LENGTH, 0},
    // Impossible dates.
    {"1900-02-29 00:00:00.000000", HV_BAD_DATA, 0},
    {"1999-02-29 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-13-01 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-00-10 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-04-31 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-01-32 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-01-00 00:00:00.000000", HV_BAD_DATA, 0},
    {"0000-01-01 00:00:00.000000", HV_BAD_DATA, 0},
    // Bad digits and separators.
    {"2000/01/01 00:00:00.000000", HV_BAD_DATA, 0},
    {"20a0-01-01 00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-1-01 00:00:00.0000000", HV_BAD_DATA, 0},
    {" 2000-01-01 00:00:00.00000", HV_BAD_DATA, 0},
    {"2000-01-01T00:00:00.000000", HV_BAD_DATA, 0},
    {"2000-01-01 00:00:00,000000", HV_BAD_DATA, 0},
    {"2000-01-01 00-00-00.000000", HV_BAD_DATA, 0},
    {"2000-01-01 00:00:0x.000000", HV_BAD_DATA, 0},
    {"-200-01-01 00:00:00.000000", HV_BAD_DATA, 0},
    // Times that are no time of a day.
    {"2000-01-01 24:00:00.000000", HV_BAD_DATA, 0},
    {"2000-01-01 23:60:00.000000", HV_BAD_DATA, 0},
    {"2000-01-01 23:59:60.000000", HV_BAD_DATA, 0},
};

TEST(HostValue, Timestamps) {
    for (const TimestampCase &c : kTimestamps) {
        double value = -1;
        std::string text = c.text;
        // Exactly the counted bytes, in a block of their own.
        std::vector<char> data(text.begin(), text.end());
        int32_t r = HostValueToDouble(&value, data.data(), static_cast<uint32_t>(data.size()),
                                      HOST_TIMESTAMP, 99);
        EXPECT_EQ(r, c.result) << "'" << c.text << "'";
        EXPECT_EQ(value, c.result == HV_OK ? c.dayNumber : -1) << "'" << c.text << "'";
    }
}

// What the driver delivers for a date field comes back as its day number.
TEST(HostValue, DeliveredDatesComeBack) {
    struct Case {
        const char *templateText;
        const char *text;
        double dayNumber;
    } cases[] = {
        {"MM/DD/YYYY", "03/15/1992", 2448697},
        {"DD.MM.YY", "28.02.00", 2415079},
        {"YYYYMMDD", "20000229", 2451604},
    };
    for (const Case &c : cases) {
        Compiled t(c.templateText);
        char out[kDateOutputLength];
        uint32_t capacity = kDateOutputLength;
        auto length = static_cast<uint32_t>(std::strlen(c.text));
        ASSERT_EQ(ReadDateByTemplate(out, &capacity, c.text, length, t.area.data()),
                  0);
        double value = 0;
        EXPECT_EQ(HostValueToDouble(&value, out, kDateOutputLength, HOST_TIMESTAMP, 0), HV_OK);
        EXPECT_EQ(value, c.dayNumber) << c.text;
    }
}

}  // namespace
