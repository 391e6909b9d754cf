// The line vxsql names after 1209: the first line the driver's opening
// reads that does not fit its line buffer, counted as an editor counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tools/vxsql_causes.h"

namespace {

using vxsql::FindLongLine;
using vxsql::kLongestOpeningLine;
using vxsql::OpeningScan;

class LongLines : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vxlongXXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    vxsql::LongLine Find(const std::string &text, const OpeningScan &scan) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        return FindLongLine(path_, scan);
    }
    std::string path_;
};

TEST_F(LongLines, TheLineTheDriverCannotReadWhole) {
    const std::string fits(kLongestOpeningLine - 1, 'a');  // the line end takes the last byte
    const std::string over(kLongestOpeningLine, 'a');
    const OpeningScan header{false, true, false, 25};
    const OpeningScan plain{false, false, false, 25};
    const OpeningScan fixed{true, true, false, 25};
    const OpeningScan typed{false, true, true, 25};
    const OpeningScan everything{false, true, false, 0};
    struct Case {
        const char *what;
        std::string text;
        OpeningScan scan;
        uint64_t line;
        bool sized;
        bool quoted;
    };
    std::string many = "H\n";
    for (int i = 0; i < 30; ++i) many += "1\n";
    const Case cases[] = {
        {"a line end in the last byte", fits + "\nx\n", header, 0, false, false},
        {"a zero byte in the last byte", fits + std::string(1, '\0') + "x\n", header, 0, false, false},
        {"a CR in the last byte", fits + "\r\nx\n", header, 1, false, false},
        {"no line end in the buffer", over + "\n", header, 1, false, false},
        {"the end of a short file", fits.substr(1), header, 0, false, false},
        {"a sized record", "H\r\n1\r\n" + over + "\r\n", header, 3, true, false},
        {"no header: the first line is sized too", "1\n" + over + "\n", plain, 2, true, false},
        {"past the records sized", many + over + "\n", header, 0, false, false},
        {"every record sized", many + over + "\n", everything, 32, true, false},
        {"declared types size nothing", "H\n" + over + "\n", typed, 0, false, false},
        {"fixed width sizes nothing", "H\n" + over + "\n", fixed, 0, false, false},
        {"quoted line ends join lines", "H\n\"" + std::string(kLongestOpeningLine, '\n'), header, 2, true, true},
        {"a quoted first line", "\"" + std::string(kLongestOpeningLine, '\n'), header, 1, false, true},
        {"fixed width: quotes join nothing", "\"" + std::string(kLongestOpeningLine, '\n'), fixed, 0, false, false},
        {"lines after a quoted record count", "H\n\"a\nb\"\n" + over + "\n", header, 4, true, false},
    };
    for (const Case &c : cases) {
        const vxsql::LongLine found = Find(c.text, c.scan);
        EXPECT_EQ(found.line, c.line) << c.what;
        if (c.line == 0) continue;
        EXPECT_EQ(found.sized, c.sized) << c.what;
        EXPECT_EQ(found.quoted, c.quoted) << c.what;
    }
}

}  // namespace
