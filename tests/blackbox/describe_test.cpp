// What the driver says of itself through the exported interface:
// information, capabilities, the type-information result, ordinals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blackbox/blackbox_util.h"

namespace {

using vxtest::Api;

// Fixture that gives each test its own profile directory and one open session. Members are built
// in declaration order and destroyed in reverse, so dir_ exists before the session starts and
// outlives it. Swapping the two declarations would break that.
class Described : public ::testing::Test {
protected:
    vxtest::ProfileDir dir_;
    vxhost::Session session_{vxtest::Driver()};
    Connection *c() { return session_.connection(); }
};

TEST_F(Described, InformationTypes) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    int16_t length = -1;
    EXPECT_EQ(Api().DBGETINFO(c(), 1, buffer, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer, 5), "TEXT#");  // four bytes, no terminator
    EXPECT_EQ(Api().DBGETINFO(c(), 21, buffer, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_STREQ(buffer, "FTNY");
    EXPECT_EQ(Api().DBGETINFO(c(), 2, buffer, &length), 0);
    EXPECT_EQ(length, 0);
    // The connection is not read.
    EXPECT_EQ(Api().DBGETINFO(nullptr, 1, buffer, &length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Api().DBGETINFO(c(), 1, nullptr, &length), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBGETINFO(c(), 1, buffer, nullptr), RC_BAD_POINTER);
}

TEST_F(Described, Capabilities) {
    struct Case {
        uint16_t type;
        uint32_t item;
        int32_t answer;
    };
    // For types 2, 3 and 9 the item works as a mask over a fixed value, and item 0 asks for the
    // whole value: 9 & 8 is 8, 9 & 4 is 0, 63 & 0x21 is 33. For type 12 the item picks one entry
    // instead, and item 0 answers 0.
    const Case cases[] = {
        {2, 0, 9},      {2, 8, 8},      {2, 4, 0},       {2, 0xFFFFFFFF, 9},
        {3, 0, 128},    {3, 0x80, 128}, {3, 0x7F, 0},    {9, 0, 63},
        {9, 0x21, 33},  {13, 0, 0},     {0, 0, 0},       {12, 1, '\''},
        {12, 2, '"'},   {12, 3, '.'},   {12, 4, '`'},    {12, 5, '{'},
        {12, 6, '}'},   {12, 7, 1},     {12, 8, 1},      {12, 9, 0},
        {12, 10, 1},    {12, 11, 1},    {12, 12, 0},     {12, 15, ' '},
        {12, 26, 327681}, {12, 0x10001, '\''},  // only the low 16 bits select
        {12, 0, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(Api().DBGETCAPABILITY(c(), k.type, k.item), k.answer)
            << "type " << k.type << " item " << k.item;
    EXPECT_EQ(Api().DBGETCAPABILITY(nullptr, 3, 0), 128);
}

TEST_F(Described, TypeInformationResult) {
    const auto &api = Api();
    Statement *s = nullptr;
    ASSERT_EQ(api.DBGETTYPEINFO(c(), 0, &s), 0);
    EXPECT_EQ(api.DBNUMCOLS(s), 11);
    char name[32];
    int16_t nameLength, ta, tb, nullable;
    int32_t sa, sb;
    EXPECT_EQ(api.DBDESCRIBECOL(s, 1, name, &nameLength, &ta, &sa, &tb, &sb, &nullable), RC_NOT_PREPARED);
    int32_t bound = 4;
    EXPECT_EQ(api.DBBINDCOL(s, 1, 0, name, &bound, 0), RC_NOT_PREPARED);

    unsigned char buffer[64];
    int32_t length = sizeof buffer;
    EXPECT_EQ(api.DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);  // before the first row

    int32_t fetched = -1;
    EXPECT_EQ(api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_NO_ROW);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(api.DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(api.DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(api.DBFETCH(s, 7, 0, 0, 0, &fetched), RC_BAD_ORIENTATION);
    EXPECT_EQ(api.DBFETCH(s, 0, 0, 0, 0, &fetched), RC_BAD_ORIENTATION);
    EXPECT_EQ(api.DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), RC_NO_ROW);
    EXPECT_EQ(api.DBFETCH(s, FETCH_ABSOLUTE, 0, 0, -1, &fetched), RC_NO_ROW);  // unsigned: far beyond the end
    EXPECT_EQ(api.DBFETCH(s, FETCH_RELATIVE, 0, 0, 0, &fetched), 0);    // stays on row 1

    // Each column in its form.
    struct Column {
        uint16_t column;
        std::string bytes;
    };
    auto i16 = [](int16_t v) { return std::string(reinterpret_cast<char *>(&v), 2); };
    int32_t big = 65535;
    const Column columns[] = {
        {1, "CHAR"},       {2, i16(2)},  {3, std::string(reinterpret_cast<char *>(&big), 4)},
        {4, i16(2)},       {5, i16(2)},  {6, "'"},
        {7, "'"},          {8, "max_length"}, {9, i16(1)},
        {10, i16(0)},      {11, "Car\xE1" "cter"},
    };
    for (const Column &k : columns) {
        std::memset(buffer, '#', sizeof buffer);
        length = sizeof buffer;
        EXPECT_EQ(api.DBGETDATA(s, k.column, buffer, &length), 0);
        EXPECT_EQ(length, static_cast<int32_t>(k.bytes.size())) << k.column;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), k.bytes.size()), k.bytes);
        EXPECT_EQ(buffer[k.bytes.size()], '#') << "no terminator, column " << k.column;
    }
    // A text longer than the buffer: the buffer's worth, the length unchanged.
    length = 3;
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(api.DBGETDATA(s, 8, buffer, &length), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "max#");
    EXPECT_EQ(api.DBGETDATA(s, 0, buffer, &length), RC_BAD_NUMBER);
    EXPECT_EQ(api.DBGETDATA(s, 12, buffer, &length), RC_BAD_NUMBER);

    // Orientation 4 back to row 0 is accepted: no current row afterwards.
    EXPECT_EQ(api.DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);
    length = sizeof buffer;
    EXPECT_EQ(api.DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);
    EXPECT_EQ(api.DBENDSTMT(s, 0), 0);
}

TEST_F(Described, NullAndStalePointers) {
    const auto &api = Api();
    Statement *s = nullptr;
    EXPECT_EQ(api.DBGETTYPEINFO(nullptr, 0, &s), RC_BAD_POINTER);
    EXPECT_EQ(api.DBGETTYPEINFO(c(), 0, nullptr), RC_BAD_POINTER);
    int32_t fetched;
    unsigned char buffer[8];
    int32_t length = 8;
    EXPECT_EQ(api.DBNUMCOLS(nullptr), RC_BAD_POINTER);
    EXPECT_EQ(api.DBFETCH(nullptr, FETCH_NEXT, 0, 0, 0, &fetched), RC_BAD_POINTER);
    EXPECT_EQ(api.DBGETDATA(nullptr, 1, buffer, &length), RC_BAD_POINTER);
    EXPECT_EQ(api.DBENDSTMT(nullptr, 0), RC_BAD_POINTER);
    EXPECT_EQ(api.DBBINDCOL(nullptr, 1, 0, buffer, &length, 0), RC_BAD_POINTER);
    ASSERT_EQ(api.DBGETTYPEINFO(c(), 0, &s), 0);
    EXPECT_EQ(api.DBENDSTMT(s, 0), 0);
    // An ended statement is refused, not touched.
    EXPECT_EQ(api.DBNUMCOLS(s), RC_BAD_POINTER);
    EXPECT_EQ(api.DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_BAD_POINTER);
}

TEST_F(Described, TypeInformationOutlivesItsConnectionUntilEnded) {
    // The type-information statement is not among the connection's
    // statements: closing the connection leaves it to the host to end.
    const auto &api = Api();
    // A session of its own, so that closing this connection leaves the fixture's connection alone.
    vxhost::Session other(vxtest::Driver());
    Statement *s = nullptr;
    ASSERT_EQ(api.DBGETTYPEINFO(other.connection(), 0, &s), 0);
    EXPECT_EQ(api.DBCLOSE(other.connection()), 0);
    EXPECT_EQ(api.DBNUMCOLS(s), 11);
    EXPECT_EQ(api.DBENDSTMT(s, 0), 0);
}

TEST(Ordinals, FixedTable) {
    const auto &api = Api();
    EXPECT_EQ(api.ZORER01_ORDINAL(1), reinterpret_cast<void *>(api.DBCONNECT));
    EXPECT_EQ(api.ZORER01_ORDINAL(16), reinterpret_cast<void *>(api.DBERROR));
    EXPECT_EQ(api.ZORER01_ORDINAL(28), reinterpret_cast<void *>(api.WEP));
    EXPECT_EQ(api.ZORER01_ORDINAL(20), reinterpret_cast<void *>(api.BUTHOOK));
    EXPECT_EQ(api.ZORER01_ORDINAL(24), reinterpret_cast<void *>(api.BTXOPDLG));
    EXPECT_EQ(api.ZORER01_ORDINAL(25), reinterpret_cast<void *>(api.BTXSADLG));
    EXPECT_EQ(api.ZORER01_ORDINAL(26), reinterpret_cast<void *>(api.BTXDFDLG));
    EXPECT_EQ(api.ZORER01_ORDINAL(27), reinterpret_cast<void *>(api.BTXPADLG));
    // Zero, the gap from 21 to 23 and numbers from 29 on have no function and give a null pointer.
    for (uint16_t none : {0, 21, 22, 23, 29, 1000}) EXPECT_EQ(api.ZORER01_ORDINAL(none), nullptr);
    EXPECT_EQ(api.WEP(0), 1);
}

}  // namespace
