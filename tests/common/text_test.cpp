// The shared byte and text routines, the 1252 case mapping, global memory
// and the string table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/globalmem.h"
#include "common/text.h"
#include "common/trap.h"
#include "resources/strings.h"

namespace {

using namespace vx;

// Calls the text routines, the string table and the global memory functions directly on small
// inputs. Text is Windows-1252, so accented letters are written as byte escapes. The memory tests
// compare the count of live blocks before and after to catch leaks, and use GlobalFailAfter to
// force a failed allocation. That switch and the pending error outlive a call, so the test that
// sets them resets both before it ends.
TEST(Text, CopyAndAppendReturnTheNewEnd) {
    char buffer[32];
    char *end = CopyText(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    end = AppendText(buffer, "de");
    EXPECT_EQ(end, buffer + 5);
    EXPECT_STREQ(buffer, "abcde");
    // The limit includes the closing zero: 4 leaves three characters, and 1 leaves only the zero.
    CopyTextMax(buffer, "abcdef", 4);
    EXPECT_STREQ(buffer, "abc");
    CopyTextMax(buffer, "abcdef", 1);
    EXPECT_STREQ(buffer, "");
}

TEST(Text, ComparisonsAreUnsigned) {
    // 0x80 is 128 and ranks above 0x7F; compared as signed characters it would be negative and
    // rank below.
    EXPECT_EQ(CompareBytes("\x80", "\x7f", 1), 1);
    EXPECT_EQ(CompareBytes("ab", "ab", 2), 0);
    EXPECT_EQ(CompareBytes("a", "b", 0), 0);
    EXPECT_EQ(CompareTexts("\xe9", "z"), 1);
    EXPECT_EQ(CompareTexts("ab", "abc"), -1);
}

TEST(Text, FindCharactersInsideAndOutsideQuotes) {
    const char *s = "a,'b,c',\"d,\",`e,`,f";
    EXPECT_EQ(FindChar(s, ','), s + 1);
    EXPECT_EQ(FindChar(s, 0), s + std::strlen(s));
    EXPECT_EQ(FindChar(s, '#'), nullptr);
    // The search starts on the opening quote at index 2, passes the comma at 4 inside the quotes
    // and stops at the one at 7.
    const char *outside = FindCharUnquoted(s + 2, ',');
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside - s, 7);
    EXPECT_EQ(FindCharUnquoted("'a,b", ','), nullptr);  // unterminated quote hides it
}

TEST(Text, WriteUnsigned) {
    char buffer[12];
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {4294967295u, "4294967295"}};
    for (const auto &[v, text] : cases) {
        // The result is the number of digits without the closing zero; the largest value needs ten
        // digits, so the buffer has room.
        EXPECT_EQ(WriteUnsigned(buffer, v), static_cast<int>(std::strlen(text)));
        EXPECT_STREQ(buffer, text);
    }
}

TEST(Text, Windows1252CaseMapping) {
    // Capitals are not always 0x20 below: FF maps to 9F, and 9A to 8A. The division sign F7, the
    // sharp s DF and the micro sign B5 must stay as they are.
    char text[] = "abc\xe1\xe9\xed\xf3\xfa\xf1\xfc\xe7\xf7\xff\x9a\x9c\x9e\xdf\xb5z";
    AnsiUpper(text);
    EXPECT_STREQ(text, "ABC\xc1\xc9\xcd\xd3\xda\xd1\xdc\xc7\xf7\x9f\x8a\x8c\x8e\xdf\xb5Z");
    for (int c = 0; c < 256; ++c) {
        unsigned char u = AnsiUpperChar(static_cast<unsigned char>(c));
        // Each byte that changes must map back to itself, so no two small letters may share a
        // capital.
        if (u != c) {
            EXPECT_EQ(AnsiLowerChar(u), c) << c;
        }
    }
}

TEST(Text, CompareNoCaseAndOptionIsTrue) {
    EXPECT_EQ(CompareNoCase("windows", "WINDOWS"), 0);
    EXPECT_EQ(CompareNoCase("\xf1", "\xd1"), 0);
    EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(CompareNoCase("abcd", "ABC"), 1);
    const std::pair<const char *, bool> cases[] = {
        {"1", true},   {"true", true}, {"T", true},  {"on", true},  {"On Off", true},
        {"0", false},  {"off", false}, {"", false},  {"o", false},  {"yes", false},
        {" 1", false}};
    for (const auto &[text, expected] : cases) {
        // OptionIsTrue writes to its argument, so it needs a copy and not the literal.
        std::string copy = text;
        EXPECT_EQ(OptionIsTrue(copy.data()), expected) << text;
    }
    char lower[] = "on";
    OptionIsTrue(lower);
    EXPECT_STREQ(lower, "ON");  // upper-cased in place
}

TEST(StringTable, TextsAreHeldInWindows1252) {
    EXPECT_STREQ(StringText(MSG_ABORTED), "\xa1Operaci\xf3n abortado!");
    // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_STREQ(StringText(STR_CHARACTER), "Car\xe1" "cter");
    EXPECT_STREQ(StringText(STR_SECTION), "VXTXT");
    EXPECT_EQ(StringText(1), nullptr);
    EXPECT_TRUE(IsRaisedMessage(MSG_ABORTED));
    EXPECT_FALSE(IsRaisedMessage(MSG_TRANSFER_MEMORY));
    // Texts keep their doubled blanks and typos.
    EXPECT_NE(std::strstr(StringText(MSG_FIELDS_TRUNCATED), "cortas.  Los"), nullptr);
    EXPECT_NE(std::strstr(StringText(MSG_NUMBER_BAD_CHAR), "contieno"), nullptr);
}

TEST(StringTable, LoadMessageCutsToTheBuffer) {
    char buffer[kMessageBufferSize];
    EXPECT_EQ(LoadMessage(buffer, MSG_SUBQUERY_ROWS), std::strlen(StringText(MSG_SUBQUERY_ROWS)));
    // A size of 5 holds four characters and the closing zero; the result counts only the
    // characters.
    EXPECT_EQ(LoadMessage(buffer, MSG_SUBQUERY_ROWS, 5), 4u);
    EXPECT_EQ(LoadMessage(buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(GlobalMemory, HandlesLockAndFree) {
    size_t before = GlobalBlockCount();
    uint32_t h = GlobalAlloc(18);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 18u);
    auto *p = static_cast<unsigned char *>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // A new block must come filled with zeros.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(p[i], 0);
    GlobalUnlock(h);
    GlobalFree(h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    GlobalFree(h);  // twice is harmless
    EXPECT_EQ(GlobalBlockCount(), before);
    EXPECT_EQ(GlobalLock(0), nullptr);
}

TEST(GlobalMemory, BuffersKeepTheirHandleAndGrow) {
    size_t before = GlobalBlockCount();
    char *b = GlobalBufferAlloc(4);
    // Four bytes take the closing zero along, which the string comparison after the resize relies
    // on.
    std::memcpy(b, "abc", 4);
    b = GlobalBufferResize(b, 5000);
    EXPECT_STREQ(b, "abc");
    GlobalBufferFree(b);
    EXPECT_EQ(GlobalBlockCount(), before);

    // With 0 the very next allocation fails; -1 turns the forced failure off again. The failure is
    // both thrown and kept in the error trap, hence the clearing afterwards.
    GlobalFailAfter(0);
    EXPECT_THROW(GlobalBufferAlloc(4), DriverError);
    GlobalFailAfter(-1);
    EXPECT_EQ(TheErrorTrap().pendingId, MSG_SYS_NO_MEMORY);
    ClearPendingError();

    // A failed resize leaves the old buffer valid.
    b = GlobalBufferAlloc(4);
    std::memcpy(b, "xyz", 4);
    GlobalFailAfter(0);
    EXPECT_THROW(GlobalBufferResize(b, 100), DriverError);
    GlobalFailAfter(-1);
    EXPECT_STREQ(b, "xyz");
    GlobalBufferFree(b);
    ClearPendingError();
}

TEST(GlobalMemory, GrowableTextGrowsInSteps) {
    size_t before = GlobalBlockCount();
    {
        GlobalText t(16);
        std::string expected;
        // 3,000 characters from a starting size of 16 force the buffer to grow, so each append
        // must keep the earlier text.
        for (int i = 0; i < 300; ++i) {
            t.Append("0123456789");
            expected += "0123456789";
        }
        t.Append('!');
        expected += '!';
        EXPECT_EQ(t.length(), expected.size());
        EXPECT_EQ(std::string(t.text()), expected);
        // Release hands the buffer to the caller, who must free it; the block count after the
        // scope shows that it is neither leaked nor still held.
        char *owned = t.Release();
        EXPECT_EQ(std::string(owned), expected);
        GlobalBufferFree(owned);
    }
    EXPECT_EQ(GlobalBlockCount(), before);
}

}  // namespace
