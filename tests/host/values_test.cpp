// The texts hosts make of the driver's values: computed numbers as "%.15g"
// writes them, packed decimals, Windows-1252 as UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "host/text.h"
#include "host/values.h"

namespace {

std::string Printf15g(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string NumberText(double v) {
    std::string out;
    vxhost::AppendNumberText(out, v);
    return out;
}

// Whole numbers are written without printf; every text must still be
// printf's, at the edges of the digit path above all.
TEST(NumberText, SameAsPrintfAtTheEdges) {
    const double cases[] = {0.0, -0.0, 1, -1, 7, 10, 99, 100, 12345, -12345, 4445.56, 0.5, -0.5,
                            1e14, 99999999999999, 999999999999999, -999999999999999, 999999999999999.5,
                            -999999999999999.5, 1e15 - 1, 1e15, -1e15, 1e15 + 1, 1e16, -1e16,
                            9007199254740992.0, 9007199254740993.0, 1.23456789012345678e17, 1e20,
                            1e300, -1e300, 1e-5, 0.1 + 0.2, 1.0 / 3, 2.5, 123.456, 4294967295.0,
                            4294967296.0, -2147483648.0, 2147483647.0, 9.2233720368547758e18,
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) EXPECT_EQ(NumberText(v), Printf15g(v)) << "value " << Printf15g(v);
}

TEST(NumberText, SameAsPrintfOverManyWholeAndBrokenNumbers) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 11;
    };
    for (int i = 0; i < 200000; ++i) {
        const int digits = static_cast<int>(next() % 18);
        double scale = std::pow(10.0, digits);
        double v = static_cast<double>(next() % static_cast<uint64_t>(scale + 1));
        if (next() % 2) v = -v;
        if (next() % 4 == 0) v /= 100;  // counts and sums as well as amounts
        ASSERT_EQ(NumberText(v), Printf15g(v)) << "value " << Printf15g(v);
    }
}

TEST(NumberText, AppendsAfterWhatIsThere) {
    std::string out = "x=";
    vxhost::AppendNumberText(out, -0.0);
    vxhost::AppendNumberText(out, 42);
    EXPECT_EQ(out, "x=-042");
}

std::string Packed(std::initializer_list<unsigned> bytes) {
    std::string s;
    for (unsigned b : bytes) s += static_cast<char>(b);
    return s;
}

int32_t Size(unsigned width, unsigned decimals) { return static_cast<int32_t>(width + 65536 * decimals); }

TEST(PackedText, DigitsSignsAndDecimals) {
    struct Case {
        std::string bytes;
        int32_t size;
        const char *text;
    } cases[] = {
        {Packed({0x00, 0x00, 0x04, 0x44, 0x55, 0x6C}), Size(10, 2), "4445.56"},
        {Packed({0x01, 0x25, 0x0D}), Size(4, 2), "-12.50"},
        {Packed({0x00, 0x00, 0x0D}), Size(4, 2), "0.00"},          // negative zero has no sign
        {Packed({0x00, 0x0D}), Size(3, 0), "0"},
        {Packed({0x00, 0x7C}), Size(3, 0), "7"},
        {Packed({0x00, 0x7C}), Size(3, 3), "0.007"},                // decimals reach past the digits
        {Packed({0x7C}), Size(1, 4), "0.0007"},
        {Packed({0x00, 0x7D}), Size(3, 5), "-0.00007"},
        {Packed({0x99, 0x9C}), Size(2, 0), "99"},                   // the width drops the pad nibble
        {Packed({0x12, 0x3C}), Size(2, 1), "2.3"},
        {Packed({0x12, 0x3C}), Size(0, 0), "0"},
        {Packed({0x12, 0x3D}), Size(0, 1), "0.0"},
        {std::string(), Size(5, 2), "0.00"},
        {Packed({0x00, 0x00, 0x01, 0x0C}), Size(6, 0), "10"},
        {Packed({0xA1, 0x0C}), Size(3, 0), ":10"},                  // a bad nibble shows as it is
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vxhost::PackedToText(c.bytes, c.size), c.text) << c.text;
        std::string out = "[";
        vxhost::AppendPackedText(out, c.bytes, c.size);
        EXPECT_EQ(out, std::string("[") + c.text) << c.text;
    }
}

// The text of a packed decimal made the plain way: every digit nibble into
// a string, cut to the width, zeros put in front up to decimals + 1 digits,
// the whole part's leading zeros dropped, no sign on zero.
std::string PlainPackedText(const std::string &bytes, int32_t size) {
    const unsigned width = static_cast<unsigned>(size & 0xFFFF);
    const unsigned decimals = static_cast<unsigned>(size >> 16);
    std::string digits;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        digits += static_cast<char>('0' + (b >> 4));
        if (i + 1 < bytes.size()) digits += static_cast<char>('0' + (b & 0x0F));
    }
    const bool negative = !bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0x0F) == 0x0D;
    if (digits.size() > width) digits.erase(0, digits.size() - width);
    while (digits.size() <= decimals) digits.insert(digits.begin(), '0');
    const size_t intEnd = digits.size() - decimals;
    size_t first = 0;
    while (first + 1 < intEnd && digits[first] == '0') ++first;
    std::string text = digits.substr(first, intEnd - first);
    if (decimals) text += "." + digits.substr(intEnd);
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + text : text;
}

TEST(PackedText, SameAsThePlainWayOverManyValues) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 100000; ++i) {
        const unsigned width = next() % 24;
        const unsigned decimals = next() % 8 < 6 ? next() % 6 : next() % 30;
        std::string bytes(width / 2 + 1, '\0');
        for (char &b : bytes) b = static_cast<char>((next() % 10) << 4 | (next() % 10));
        if (next() % 3 == 0) bytes.assign(bytes.size(), '\0');  // zeros, signed or not
        if (next() % 50 == 0) bytes.resize(next() % 3);          // short or empty
        if (!bytes.empty()) bytes.back() = static_cast<char>((bytes.back() & 0xF0) | (next() % 2 ? 0x0D : 0x0C));
        const int32_t size = Size(width, decimals);
        std::string out = "#";
        vxhost::AppendPackedText(out, bytes, size);
        ASSERT_EQ(out, "#" + PlainPackedText(bytes, size)) << "width " << width << " decimals " << decimals;
    }
}

// UTF-8 decoded back to code points, for comparing with the UTF-16 form.
std::u16string Utf8ToUnits(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else { cp = c & 0x0F; n = 3; }
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(static_cast<char16_t>(cp));
        i += n;
    }
    return out;
}

TEST(AnsiText, EveryByteAsUtf8AndUtf16) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    all += "plain ASCII after the high bytes";
    const std::string utf8 = vxhost::AnsiToUtf8(all);
    std::string appended = "<";
    vxhost::AppendAnsiAsUtf8(appended, all);
    EXPECT_EQ(appended, "<" + utf8);
    EXPECT_EQ(vxhost::AnsiToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(vxhost::AnsiToUtf8("\x81\x8D\x8F\x90\x9D"),
                                                              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(vxhost::AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");

    std::string wide = "ab";
    vxhost::AppendAnsiAsUtf16(wide, all);
    ASSERT_EQ(wide.size(), 2 + 2 * all.size());
    std::u16string units(all.size(), u'\0');
    std::memcpy(units.data(), wide.data() + 2, 2 * all.size());
    EXPECT_EQ(wide.substr(0, 2), "ab");
    EXPECT_EQ(units, Utf8ToUnits(utf8));
}

}  // namespace
