// Calls through the exported interface with buffers and sizes that a host
// may get wrong: the driver writes nothing past the size it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;

class Robustness : public vxtest::StatementTest {};

// Type-information columns of a fixed size (16-bit, 32-bit, one character)
// read into buffers declared smaller than the value: the buffer stays as it
// was and the length tells the size needed; a buffer of the value's size
// gets the value.
TEST_F(Robustness, TypeInformationFixedColumnsRespectTheBufferSize) {
    Statement *s = nullptr;
    ASSERT_EQ(Api().DBGETTYPEINFO(c(), 0, &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);

    int32_t big = 65535;
    int16_t two = 2;
    struct Case {
        uint16_t column;
        std::string value;
    };
    const Case cases[] = {
        {2, std::string(reinterpret_cast<char *>(&two), 2)},
        {3, std::string(reinterpret_cast<char *>(&big), 4)},
        {6, "'"},
    };
    for (const Case &k : cases) {
        const int32_t size = static_cast<int32_t>(k.value.size());
        for (int32_t given : {-1, 0, 1, size - 1, size}) {
            char buffer[8];
            std::memset(buffer, '#', sizeof buffer);
            int32_t length = given;
            ASSERT_EQ(Api().DBGETDATA(s, k.column, buffer, &length), 0);
            EXPECT_EQ(length, size) << "column " << k.column << " given " << given;
            const std::string written(buffer, static_cast<size_t>(size));
            if (given >= size) {
                EXPECT_EQ(written, k.value) << "column " << k.column;
            } else {
                EXPECT_EQ(written, std::string(static_cast<size_t>(size), '#'))
                    << "column " << k.column << " given " << given;
            }
            EXPECT_EQ(buffer[size], '#') << "column " << k.column << " given " << given;
        }
    }
    EXPECT_EQ(Api().DBENDSTMT(s, 0), 0);
}

}  // namespace

namespace {

// A column bound with a size of 0 or below is filled with its length only:
// a negative size is no buffer size, and nothing is written into the buffer.
TEST_F(Robustness, BoundColumnWithoutAPositiveSizeGetsTheLengthOnly) {
    for (int32_t given : {0, -1, -2, -65536}) {
        Statement *s = nullptr;
        ASSERT_EQ(Prepare("select name from {A}", &s), 0);
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        int32_t length = given;
        ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, buffer + 2, &length, 0), 0);
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
        EXPECT_EQ(length, 3) << given;  // "ann"
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << given;
        End(s);
    }
}

// A positive size binds as many bytes as it says: the value's first bytes
// and the marker of more to read.
TEST_F(Robustness, BoundColumnGetsNoMoreThanItsSize) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name from {A}", &s), 0);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    int32_t length = 2;
    ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, buffer, &length, 0), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "an######");
    End(s);
}

}  // namespace
