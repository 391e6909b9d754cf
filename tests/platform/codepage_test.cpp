// Code pages: 1252 <-> 850/437 tables, the page choice from WIN.INI, and
// 1252 <-> UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

using namespace vx;

// Leaves the default page selected whatever a test chose.
class CodePages : public ::testing::Test {
protected:
    // The chosen page is shared by the whole process, so a test that ended on 437 would change
    // what the next one sees.
    void TearDown() override { SelectOemCodePage(850); }
};

// One row serves both pages: the same input byte with the result expected from each. The text only
// labels a failure.
struct AnsiOemCase {
    unsigned char ansi;
    unsigned char oem850;
    unsigned char oem437;
    const char *what;
};

// 1252 -> OEM. Letters both OEM pages have map exactly; letters 437 lacks
// fall back to their base letter; typographic signs to their plain forms;
// what has no counterpart at all to '?'.
const AnsiOemCase kAnsiToOem[] = {
    {'A', 'A', 'A', "ASCII"},
    {0x00, 0x00, 0x00, "NUL"},
    {0x09, 0x09, 0x09, "TAB"},
    {0xE9, 0x82, 0x82, "e acute"},
    {0xF1, 0xA4, 0xA4, "n tilde"},
    {0xD1, 0xA5, 0xA5, "N tilde"},
    {0xFC, 0x81, 0x81, "u diaeresis"},
    {0xC7, 0x80, 0x80, "C cedilla"},
    {0xE1, 0xA0, 0xA0, "a acute"},
    {0xDF, 0xE1, 0xE1, "sharp s"},
    {0xBF, 0xA8, 0xA8, "inverted question mark"},
    {0xA1, 0xAD, 0xAD, "inverted exclamation mark"},
    {0xA3, 0x9C, 0x9C, "pound"},
    {0xC0, 0xB7, 'A', "A grave: 437 lacks it"},
    {0xC3, 0xC7, 'A', "A tilde"},
    {0xF5, 0xE4, 'o', "o tilde"},
    {0xCA, 0xD2, 'E', "E circumflex"},
    {0xCD, 0xD6, 'I', "I acute"},
    {0xDA, 0xE9, 'U', "U acute"},
    {0xA9, 0xB8, 'c', "copyright"},
    {0x8A, 'S', 'S', "S caron: neither page"},
    {0x9E, 'z', 'z', "z caron"},
    {0x93, '"', '"', "left double quotation mark"},
    {0x92, '\'', '\'', "right single quotation mark"},
    {0x96, '-', '-', "en dash"},
    {0x80, '?', '?', "euro sign: no fit"},
    {0x81, '?', '?', "undefined in 1252"},
    {0x87, '+', '+', "double dagger"},
};

TEST_F(CodePages, AnsiToOemByPage) {
    for (int page : {850, 437}) {
        SelectOemCodePage(page);
        // Stops the test if the page did not take, since every row below would then be held
        // against the wrong column.
        ASSERT_EQ(OemCodePage(), page);
        for (const AnsiOemCase &c : kAnsiToOem) {
            // Example: 0xC0 must give 0xB7 under 850 but a plain 'A' under 437.
            unsigned char want = page == 850 ? c.oem850 : c.oem437;
            EXPECT_EQ(AnsiToOemChar(c.ansi), want) << page << ": " << c.what;
        }
    }
}

// Line ends, delimiters and quotes must survive the conversion of a block:
// every ASCII byte is itself in both pages, both ways.
TEST_F(CodePages, AsciiIsUnchanged) {
    for (int page : {850, 437}) {
        SelectOemCodePage(page);
        // The counter stays an int so that a failure prints the byte's number; c would print as a
        // character.
        for (int b = 0; b < 0x80; ++b) {
            auto c = static_cast<unsigned char>(b);
            EXPECT_EQ(AnsiToOemChar(c), c) << page << ", byte " << b;
            EXPECT_EQ(OemToAnsiChar(c), c) << page << ", byte " << b;
        }
    }
}

// Each row names its page because one byte can mean different things: 0xB7 gives 0xC0 from 850 but
// '+' from 437.
struct OemAnsiCase {
    int page;
    unsigned char oem;
    unsigned char ansi;
    const char *what;
};

// Line-drawing bytes come back as the ASCII sign nearest in shape: 0xC4 as '-', 0xB3 as '|',
// corners and crosses as '+'. Shading such as 0xB0 and 0xDB has no such sign and gives '?'. Greek
// letters of 437 fall to a Latin letter, while its sharp s and micro sign have exact 1252 bytes.
const OemAnsiCase kOemToAnsi[] = {
    {850, 0x82, 0xE9, "e acute"},
    {850, 0xA4, 0xF1, "n tilde"},
    {850, 0xB7, 0xC0, "A grave"},
    {850, 0xD5, 'i', "dotless i"},
    {850, 0xC4, '-', "horizontal box line"},
    {850, 0xB3, '|', "vertical box line"},
    {850, 0xDA, '+', "box corner"},
    {850, 0xCE, '+', "double box cross"},
    {850, 0xB0, '?', "light shade"},
    {437, 0x82, 0xE9, "e acute"},
    {437, 0x9F, 0x83, "f hook"},
    {437, 0x9E, 'P', "peseta sign"},
    {437, 0xE1, 0xDF, "sharp s"},
    {437, 0xE6, 0xB5, "micro sign"},
    {437, 0xE0, 'a', "alpha"},
    {437, 0xEA, 'O', "omega"},
    {437, 0xDB, '?', "full block"},
    {437, 0xF2, '>', "greater than or equal"},
    {437, 0xB7, '+', "box corner where 850 has A grave"},
    {437, 0x01, 0x01, "control character"},
};

TEST_F(CodePages, OemToAnsiByPage) {
    for (const OemAnsiCase &c : kOemToAnsi) {
        // Selected anew for each row, so rows of both pages can stand in any order.
        SelectOemCodePage(c.page);
        EXPECT_EQ(OemToAnsiChar(c.oem), c.ansi) << c.page << ": " << c.what;
    }
}

// 850 holds every character of 1252 from 0xA0 on, so those and ASCII go
// there and back unchanged; 437 does the same for the characters it has.
TEST_F(CodePages, RoundTrips) {
    SelectOemCodePage(850);
    // The counter must be wider than a byte: an unsigned char would wrap from 255 to 0 and the
    // loop would not end.
    for (int b = 0; b < 256; ++b) {
        // The range 0x80 to 0x9F cannot come back: 0x93, a typographic quote, becomes the plain
        // '"', and that returns as 0x22.
        if (b >= 0x80 && b < 0xA0) continue;
        auto c = static_cast<unsigned char>(b);
        EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(c)), c) << "850, byte " << b;
    }
    SelectOemCodePage(437);
    // A byte belongs in this list only if 437 has the character itself. 0xC0 would fail here: it
    // goes out as 'A' and stays 'A' on the way back.
    const unsigned char in437[] = {'a', 'Z', '~', 0xE9, 0xF1, 0xD1, 0xFC, 0xC7, 0xC9, 0xE6, 0xC6,
                                   0xF6, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0xBF, 0xAB, 0xBB, 0xB1,
                                   0xF7, 0xB0, 0xB2, 0xDF, 0xB5, 0xAA, 0xBA, 0xAC, 0xBD, 0xBC};
    for (unsigned char c : in437)
        EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(c)), c) << "437, " << int(c);
}

TEST_F(CodePages, BufferConversionsAndInPlace) {
    SelectOemCodePage(850);
    // The literal is split after \xF1 because a hex escape takes in every hex digit that follows,
    // and the next letter, 'a', is one.
    const char ansi[] = "Espa\xF1" "a \xBFqu\xE9?";
    const char oem[] = "Espa\xA4" "a \xA8qu\x82?";
    char out[sizeof ansi];
    // The count includes the closing zero, which maps to itself, so out ends up as a proper
    // string.
    AnsiToOem(ansi, out, sizeof ansi);
    EXPECT_STREQ(out, oem);
    // Source and target may be the same buffer; each byte gives exactly one byte, so the length
    // stays the same.
    OemToAnsi(out, out, sizeof out);  // in place
    EXPECT_STREQ(out, ansi);
    // Only n bytes are touched.
    char partial[] = "\xF1\xF1\xF1";
    AnsiToOem(partial, partial, 2);
    EXPECT_STREQ(partial, "\xA4\xA4\xF1");
}

// Adds a temporary profile folder to the page fixture, so that WIN.INI is the one the test wrote
// and not the user's.
class CodePageProfile : public CodePages {
protected:
    void SetUp() override {
        // mkdtemp writes the name it picks over the X's, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/zorer-cp-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        SetProfileDirectory(dir_.c_str());
    }
    // The folder setting is dropped before the folder is deleted, so no lookup can point at a
    // missing place. The base version is called by hand because this override replaces it; without
    // the call the page would not be reset.
    void TearDown() override {
        SetProfileDirectory(nullptr);
        std::filesystem::remove_all(dir_);
        CodePages::TearDown();
    }
    // Opening the file empties it, so each call replaces the earlier text. The stream is a
    // temporary that closes at the end of the statement, which puts the text on disk before the
    // next lookup.
    void WriteWinIni(const std::string &text) { std::ofstream(dir_ + "/WIN.INI") << text; }
    std::string dir_;
};

// Selecting page 0 means taking the page from OemCodePage in [Intl]. Names match without regard to
// case and blanks round '=' are ignored. A value other than 437, a missing key or an empty file
// gives 850.
TEST_F(CodePageProfile, PageFromWinIni) {
    struct Case {
        const char *ini;
        int page;
    } cases[] = {
        {"[Intl]\nOemCodePage=437\n", 437},
        {"[intl]\noemcodepage = 437\n", 437},
        {"[Intl]\nOemCodePage=850\n", 850},
        {"[Intl]\nOemCodePage=1252\n", 850},
        {"[Intl]\nOemCodePage=abc\n", 850},
        {"[Intl]\nsLanguage=esp\n", 850},
        {"", 850},
    };
    for (const Case &c : cases) {
        // For an expected 437 this selects 437 + 850 - 437 = 850, and the reverse for 850.
        // Otherwise a call that changed nothing could pass on the page left by the case before.
        SelectOemCodePage(437 + 850 - c.page);  // start from the other page
        WriteWinIni(c.ini);
        SelectOemCodePage(0);
        EXPECT_EQ(OemCodePage(), c.page) << c.ini;
        // Shows that conversions follow the reported page, using a byte on which the two pages
        // differ.
        EXPECT_EQ(AnsiToOemChar(0xC0), c.page == 850 ? 0xB7 : 'A') << c.ini;
    }
}

TEST_F(CodePages, AnySelectionOtherThan437Is850) {
    // Near misses of 437: -437 would pass if the sign were dropped, and 65536 + 437 if the number
    // were cut to 16 bits.
    for (int page : {1, 852, -437, 65536 + 437}) {
        // Starts from 437, so the 850 below can only come from the second call.
        SelectOemCodePage(437);
        SelectOemCodePage(page);
        EXPECT_EQ(OemCodePage(), 850) << page;
    }
}

struct Utf8Case {
    const char *ansi;
    const char *utf8;
};

// Lengths differ between the encodings: 0xFF is U+00FF and takes two bytes, C3 BF, while 0x80 is
// the euro sign, U+20AC, and takes three.
const Utf8Case kUtf8[] = {
    {"", ""},
    {"plain", "plain"},
    {"A\xF1o", "A\xC3\xB1o"},
    {"\x80 5", "\xE2\x82\xAC 5"},
    {"\x8A\x9E", "\xC5\xA0\xC5\xBE"},
    {"\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
    {"\xFF", "\xC3\xBF"},
};

TEST(CodePageUtf8, BothDirections) {
    for (const Utf8Case &c : kUtf8) {
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    }
}

// Includes the bytes 1252 leaves undefined, such as 0x81, and a zero byte at the very start, which
// must not end the text.
TEST(CodePageUtf8, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePageUtf8, UnmappableAndMalformed) {
    // The fields are std::string because one row holds a zero byte, at which a plain C string
    // would end.
    struct Case {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"\xE2\x98\x83", "?"},                 // snowman: no 1252 character
        {"a\xF0\x9F\x98\x80" "b", "a?b"},      // outside the BMP
        {"\xC3", "?"},                         // cut short at the end
        {"\xC3(", "?("},                       // continuation missing
        {"\xC0\x80", "??"},                    // overlong NUL
        {"\xED\xA0\x80", "???"},               // a surrogate
        {"\x80", "?"},                         // stray continuation byte
        {"\xF8\x88\x80\x80\x80", "?????"},     // no such lead byte
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
}

// Text of UTF-8 tables: the same characters, but a malformed sequence keeps
// its bytes (likely 1252 text) instead of becoming '?'; only a character
// 1252 lacks is '?', and it is reported.
TEST(CodePageUtf8, TableText) {
    struct Case {
        std::string utf8;
        std::string ansi;
        bool lacking;
    } cases[] = {
        {"", "", false},
        {"A\xC3\xB1o \xE2\x82\xAC", "A\xF1o \x80", false},
        {"\xE2\x98\x83", "?", true},
        {"a\xF0\x9F\x98\x80" "b", "a?b", true},
        {"\xC3", "\xC3", false},
        {"\xC3(", "\xC3(", false},
        {"\xC0\x80", "\xC0\x80", false},
        {"\xED\xA0\x80", "\xED\xA0\x80", false},
        {"Jos\xE9 \x80", "Jos\xE9 \x80", false},
        {"\xF8\x88\x80", "\xF8\x88\x80", false},
        {std::string("a\0b", 3), std::string("a\0b", 3), false},
    };
    for (const Case &c : cases) {
        std::string text = c.utf8;
        // Cleared for each row, so a true value comes from this row's call.
        bool lacking = false;
        // Working in place is possible because the result is never longer than the input: a
        // sequence shrinks to one byte or keeps its bytes. The returned length then cuts off the
        // rest; the second row goes from 8 bytes to 5.
        text.resize(Utf8TextToAnsi(text.data(), text.size(), text.data(), &lacking));  // in place
        EXPECT_EQ(text, c.ansi) << c.utf8;
        EXPECT_EQ(lacking, c.lacking) << c.utf8;
    }
    // The length comes from the first byte alone. Bytes that cannot start a sequence, such as 0x80
    // and 0xF8, count as 1, so a caller still moves forward.
    EXPECT_EQ(Utf8SequenceLength('a'), 1u);
    EXPECT_EQ(Utf8SequenceLength(0x80), 1u);
    EXPECT_EQ(Utf8SequenceLength(0xC3), 2u);
    EXPECT_EQ(Utf8SequenceLength(0xE2), 3u);
    EXPECT_EQ(Utf8SequenceLength(0xF0), 4u);
    EXPECT_EQ(Utf8SequenceLength(0xF8), 1u);
}

// From 0xA0 on a 1252 byte equals its Unicode number; 0x80 to 0x9F need a table. The undefined
// 0x81 keeps its own value, which is what lets it survive a round trip.
TEST(CodePageUnicode, AnsiCharacters) {
    EXPECT_EQ(AnsiToUnicode('A'), u'A');
    EXPECT_EQ(AnsiToUnicode(0xF1), u'\u00F1');
    EXPECT_EQ(AnsiToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(AnsiToUnicode(0x9F), u'\u0178');
    EXPECT_EQ(AnsiToUnicode(0x81), u'\u0081');
}

}  // namespace
