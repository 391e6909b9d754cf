// Profiles: reading, cutting, writing back, and garbage files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>

#include "platform/profile.h"

namespace {

using namespace vx;

// Reads and writes profile files in a temporary folder made for each test. SetProfileDirectory
// makes that folder the place where names such as T.INI are found; Write puts exact bytes there,
// Get asks through the profile call, and Read returns the bytes a write left. The setting is
// shared by the process, so it is cleared before the folder is deleted.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorer-ini-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        SetProfileDirectory(dir_.c_str());
    }
    void TearDown() override {
        SetProfileDirectory(nullptr);
        std::filesystem::remove_all(dir_);
    }
    void Write(const char *file, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a lookup. Binary mode keeps the line ends as given.
        std::ofstream(dir_ + "/" + file, std::ios::binary) << text;
    }
    std::string Read(const char *file) {
        std::ifstream in(dir_ + "/" + file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The size is what the call is told, not the real buffer, so cutting can be tried; it must not
    // exceed 256.
    std::string Get(const char *section, const char *key, const char *def, size_t size = 64) {
        char buffer[256];
        size_t n = GetPrivateProfileString(section, key, def, buffer, size, "T.INI");
        // The returned length is that of the cut text without its zero: 5 for a size of 6.
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }
    std::string dir_;
};

TEST_F(Profiles, LookupRules) {
    Write("T.INI",
          "; comment\r\n[Sec]\r\nKey = value with blanks  \r\nQuoted=\"  padded \"\r\n"
          "Dup=first\r\nDup=second\r\nEmpty=\r\n[sec]\r\nKey=second section\r\n"
          "[Other]\r\nKey=other\r\n");
    // The first match wins, for sections as for keys: the second [sec] and the second Dup are not
    // reached. Quotes are taken off but protect the blanks inside, and an empty value counts as
    // found, so it does not give the default.
    EXPECT_EQ(Get("SEC", "key", "d"), "value with blanks");
    EXPECT_EQ(Get("Sec", "Quoted", "d"), "  padded ");
    EXPECT_EQ(Get("Sec", "Dup", "d"), "first");
    EXPECT_EQ(Get("Sec", "Empty", "d"), "");
    EXPECT_EQ(Get("Sec", "Missing", "dflt"), "dflt");
    EXPECT_EQ(Get("Other", "Key", "d"), "other");
    EXPECT_EQ(Get("Nowhere", "Key", "d"), "d");
    EXPECT_EQ(Get("Sec", "Key", "d", 6), "value");  // cut to size - 1
    EXPECT_EQ(Get("Sec", "Key", "d", 1), "");
}

TEST_F(Profiles, MissingAndGarbageFilesGiveDefaults) {
    EXPECT_EQ(Get("Sec", "Key", "default"), "default");
    // The length is given because the text starts with a zero byte. No line is a complete [Sec]
    // header and Key has no '=', so nothing matches.
    Write("T.INI", std::string("\0\xff\xfe[Sec\n=x\n[]\nKey\n", 18));
    EXPECT_EQ(Get("Sec", "Key", "default"), "default");
    // A directory where the file should be.
    std::filesystem::create_directory(dir_ + "/T.INI.d");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "d", nullptr, 0, "T.INI.d"), 0u);
}

TEST_F(Profiles, WritingKeepsOtherLines) {
    Write("T.INI", "[A]\r\nx=1\r\n; keep me\r\n[B]\r\ny=2\r\n");
    EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", "T.INI"));
    EXPECT_TRUE(WritePrivateProfileString("A", "z", "3", "T.INI"));
    EXPECT_TRUE(WritePrivateProfileString("C", "w", "4", "T.INI"));
    EXPECT_TRUE(WritePrivateProfileString("B", "y", nullptr, "T.INI"));
    // X replaced x=1 in its place with the caller's spelling, z went to the end of its section
    // after the comment, C became a new last section, and the null value removed y but left [B]
    // standing.
    EXPECT_EQ(Read("T.INI"), "[A]\r\nX=10\r\n; keep me\r\nz=3\r\n[B]\r\n[C]\r\nw=4\r\n");
    EXPECT_TRUE(WritePrivateProfileString("New", "k", "v", "NEW.INI"));
    EXPECT_EQ(Get("New", "k", "d"), "d");  // another file
    char buffer[8];
    GetPrivateProfileString("New", "k", "d", buffer, sizeof buffer, "NEW.INI");
    EXPECT_STREQ(buffer, "v");
}

TEST_F(Profiles, WindowsProfileCalls) {
    Write("WIN.INI", "[Intl]\nsDecimal=,\niDate=1\nbad=x7\n[Drives]\nD=/srv/data\nE = /mnt/e \n");
    // Just enough for one character and the closing zero.
    char buffer[2];
    GetProfileString("intl", "sDecimal", ".", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, ",");
    EXPECT_EQ(GetProfileInt("Intl", "iDate", 0), 1);
    // A value that does not start with a number reads as 0; the default is only for a missing key.
    EXPECT_EQ(GetProfileInt("Intl", "bad", 5), 0);
    EXPECT_EQ(GetProfileInt("Intl", "none", 5), 5);
    auto drives = GetProfileSection("drives");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].key, "E");
    EXPECT_EQ(drives[1].value, "/mnt/e");
}

TEST(ProfileDirectory, DefaultsToTheUserConfigFolder) {
    SetProfileDirectory(nullptr);
    const char *saved = std::getenv("XDG_CONFIG_HOME");
    // Copied, because changing the environment may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(ProfileDirectory(), "/tmp/xdg/vexa");
    ::unsetenv("XDG_CONFIG_HOME");
    // Only part of the path is checked, since the home folder differs between users.
    EXPECT_NE(ProfileDirectory().find("/.config/vexa"), std::string::npos);
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    SetProfileDirectory("/somewhere");
    // A folder set by hand is used as it is, with no program name added.
    EXPECT_EQ(ProfileDirectory(), "/somewhere");
    SetProfileDirectory("");
}

}  // namespace
