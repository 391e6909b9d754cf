// Locale collation of 1252 texts: language codes, accents, case, and the
// counted form.
#include <gtest/gtest.h>

#include <string>

#include "platform/collate.h"

namespace {

using namespace vx;

// Checks how LocaleCompare orders 1252 texts under the rules picked by SetCollationLanguage. The
// language is shared by all comparisons, so each test sets it first and the fixture resets it
// afterwards. A table of pairs covers the rules of the languages, and the other tests cover null
// arguments, counted texts and long texts. Results must be exactly -1, 0 or 1; the sign alone is
// not enough.
class Collation : public ::testing::Test {
protected:
    void TearDown() override { SetCollationLanguage(""); }
};

struct OrderCase {
    const char *language;
    const char *a;
    const char *b;
    int expected;
    const char *why;
};

// Letters are compared first, then marks, then case. In the two "cot\xE9" rows the letters are
// equal, so the marks decide: read forward, the first mark met is on the o of the second text,
// which makes the first text smaller; read backward, it is on the last e of the first text, which
// makes it larger.
const OrderCase kOrders[] = {
    // Spanish: n tilde is a letter of its own after n.
    {"esp", "\xF1u", "nz", 1, "n tilde after every n"},
    {"esp", "\xF1" "a", "oa", -1, "n tilde before o"},
    {"ESP", "\xF1u", "nz", 1, "code without regard to case"},
    {"esp", "llama", "luz", -1, "ll is no letter of its own"},
    {"esn", "\xF1u", "nz", 1, "modern Spanish code"},
    {"", "\xF1u", "nz", -1, "root: n tilde is an n with a mark"},
    {"xyz", "\xF1u", "nz", -1, "unknown code: root"},
    // Accents and case sit below the letters, unlike byte order.
    {"deu", "\xE9t\xE9", "f", -1, "e acute with the e's"},
    {"deu", "M\xFCller", "Muller", 1, "a mark breaks a tie"},
    {"deu", "M\xFCller", "Mullez", -1, "letters before marks"},
    {"deu", "a", "B", -1, "letters before case"},
    {"deu", "abc", "ABC", -1, "lower case first on a tie"},
    {"deu", "\x8A" "edlo", "Tanne", -1, "S caron with the S's"},
    {"fra", "\xE9l\xE8ve", "elfe", -1, "marks weigh less than letters"},
    // Canadian French weighs the last mark first.
    {"frc", "cot\xE9", "c\xF4te", 1, "backward marks"},
    {"fra", "cot\xE9", "c\xF4te", -1, "forward marks"},
    // Nordic letters after z.
    {"sve", "\xF6l", "zebra", 1, "o diaeresis after z"},
    {"fin", "\xE4iti", "zoo", 1, "a diaeresis after z"},
    {"dan", "\xE5r", "zone", 1, "a ring after z"},
    {"nor", "\xF8ye", "zebra", 1, "o slash after z"},
    {"deu", "\xF6l", "zebra", -1, "German keeps o diaeresis with o"},
    {"ita", "perch\xE9", "perche", 1, "a mark after no mark"},
    {"ptg", "a\xE7\xE3o", "acao", 1, "marks after no marks"},
    {"nld", "abc", "abc", 0, "equal texts"},
    {"esp", "", "", 0, "empty texts"},
    {"esp", "", "a", -1, "empty first"},
    {"esp", "ab", "abc", -1, "prefix first"},
};

TEST_F(Collation, OrderByLanguage) {
    for (const OrderCase &c : kOrders) {
        SetCollationLanguage(c.language);
        EXPECT_EQ(LocaleCompare(c.a, c.b), c.expected) << c.language << ": " << c.why;
        // Swapping the texts must turn the sign round, or sorting with this comparison would
        // depend on the input order.
        EXPECT_EQ(LocaleCompare(c.b, c.a), -c.expected)
            << c.language << ": " << c.why << " (swapped)";
    }
}

TEST_F(Collation, NullLanguageIsRootAndNullTextIsEmpty) {
    // Swedish puts o diaeresis after z, so the -1 below proves that the null language replaced it.
    SetCollationLanguage("sve");
    SetCollationLanguage(nullptr);
    EXPECT_EQ(LocaleCompare("\xF6l", "zebra"), -1);
    EXPECT_EQ(LocaleCompare(nullptr, ""), 0);
    EXPECT_EQ(LocaleCompare(nullptr, "a"), -1);
    EXPECT_EQ(LocaleCompare("a", nullptr), 1);
}

TEST_F(Collation, CountedTexts) {
    SetCollationLanguage("esp");
    // With a count of 3 the X and Y lie outside the texts; with 4 they decide.
    EXPECT_EQ(LocaleCompare("abcX", 3, "abcY", 3), 0);
    EXPECT_EQ(LocaleCompare("abcX", 4, "abcY", 4), -1);
    EXPECT_EQ(LocaleCompare("ab", 2, "abc", 3), -1);
    EXPECT_EQ(LocaleCompare("x", 0, "", 0), 0);
    // A zero byte inside the count is part of the text, not its end.
    EXPECT_EQ(LocaleCompare("a\0b", 3, "a\0c", 3), -1);
}

TEST_F(Collation, LongTexts) {
    SetCollationLanguage("esp");
    std::string a(1000, 'n'), b(1000, 'n');
    a.back() = '\xF1';
    b.back() = 'o';
    // The texts differ only in the 1000th letter, so a comparison of just a leading part would
    // wrongly call them equal.
    EXPECT_EQ(LocaleCompare(a.c_str(), b.c_str()), -1);
    b.back() = 'n';
    EXPECT_EQ(LocaleCompare(a.c_str(), b.c_str()), 1);
    // A count of 999 leaves out that last letter, and with it the only difference.
    EXPECT_EQ(LocaleCompare(a.data(), 999, b.data(), 999), 0);
}

}  // namespace
