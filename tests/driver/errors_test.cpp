// Error records: their order, DBERROR's text composition and truncation,
// and the warning box.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/driver_test_util.h"
#include "platform/message_box.h"
#include "resources/strings.h"

namespace {

using namespace vx;

// The outcome of one DBERROR call. The text is set when rc is 0; after any other code it stays
// empty.
struct Delivered {
    int16_t rc;
    int16_t errorClass;
    int32_t code;
    std::string text;
};

Delivered Take(Connection *c, Statement *s, int16_t size) {
    Delivered d{};
    // Eight spare bytes follow the size that DBERROR is told about. The '#' filling makes a
    // missing terminator show: the byte at the returned length must have become zero.
    std::string buffer(static_cast<size_t>(size > 0 ? size : 1) + 8, '#');
    // In and out: the buffer size goes in and the text length without its zero comes back, so a
    // full buffer of 20 returns 19.
    int16_t length = size;
    d.rc = DBERROR(reinterpret_cast<::Connection *>(c), reinterpret_cast<::Statement *>(s),
                   &d.errorClass, &d.code, buffer.data(), &length);
    if (d.rc == 0) {
        d.text = buffer.substr(0, static_cast<size_t>(length));
        EXPECT_EQ(buffer[static_cast<size_t>(length)], 0) << "terminated";
    }
    return d;
}

class ErrorRecords : public ::testing::Test {
protected:
    void SetUp() override {
        c_ = vxtest::Connect();
        ASSERT_NE(c_, nullptr);
        // DBGETTYPEINFO gives a statement without a SELECT text or a table file; the tests then
        // add their records to it by hand.
        ASSERT_EQ(DBGETTYPEINFO(reinterpret_cast<::Connection *>(c_), 0,
                                reinterpret_cast<::Statement **>(&s_)),
                  0);
    }
    void TearDown() override {
        DBENDSTMT(reinterpret_cast<::Statement *>(s_), 0);
        DBCLOSE(reinterpret_cast<::Connection *>(c_));
    }
    // Made before SetUp runs and removed after TearDown, so the profile directory is there from
    // the connect to the close.
    vxtest::ProfileDir dir_;
    Connection *c_ = nullptr;
    Statement *s_ = nullptr;
};

TEST_F(ErrorRecords, OldestFirstThenMinusFive) {
    AddErrorRecord(s_, 3, MSG_EXPR_FIELD_NOT_FOUND, "NOMBRE");
    AddErrorRecord(s_, 3, MSG_ABORTED, nullptr);
    Delivered first = Take(c_, s_, 512);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.errorClass, 4);
    EXPECT_EQ(first.code, 3923);
    EXPECT_EQ(first.text, "Campo no encontrado: NOMBRE");
    Delivered second = Take(c_, s_, 512);
    EXPECT_EQ(second.code, 1205);
    EXPECT_EQ(second.text, StringText(MSG_ABORTED));
    EXPECT_EQ(Take(c_, s_, 512).rc, RC_NO_ERROR);
}

TEST_F(ErrorRecords, StatementAndConnectionListsAreSeparate) {
    AddErrorRecord(c_, 3, MSG_ONLY_SELECT, nullptr);
    EXPECT_EQ(Take(c_, s_, 512).rc, RC_NO_ERROR);
    Delivered d = Take(c_, nullptr, 512);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.code, 3800);
    EXPECT_EQ(Take(c_, nullptr, 512).rc, RC_NO_ERROR);
}

TEST_F(ErrorRecords, BufferTruncation) {
    struct Case {
        int16_t size;
        std::string expected;
    };
    const std::string message = StringText(MSG_CANNOT_OPEN);  // 35 characters
    // The expected texts below are worked out from this length: a buffer of 40 holds 39 characters
    // and the zero, and 39 - 35 leaves 4 for the argument.
    ASSERT_EQ(message.size(), 35u);
    const Case cases[] = {
        {40, message + "C:\\D"},              // 39 characters: 4 of the argument
        {36, message},                        // room for the message alone
        {20, message.substr(0, 19)},          // the message itself is cut
        {1, ""},                              // only the terminating zero
        {200, message + "C:\\DATA\\CLIENTES.TXT"},
    };
    for (const Case &k : cases) {
        AddErrorRecord(s_, 3, MSG_CANNOT_OPEN, "C:\\DATA\\CLIENTES.TXT");
        Delivered d = Take(c_, s_, k.size);
        EXPECT_EQ(d.rc, 0);
        EXPECT_EQ(d.text, k.expected) << k.size;
    }
}

TEST_F(ErrorRecords, NullArguments) {
    int16_t cls, length = 10;
    int32_t code;
    char buffer[10];
    EXPECT_EQ(DBERROR(nullptr, nullptr, &cls, &code, buffer, &length), RC_BAD_POINTER);
    EXPECT_EQ(DBERROR(nullptr, reinterpret_cast<::Statement *>(s_), &cls, &code, buffer, &length),
              RC_BAD_POINTER);
    AddErrorRecord(c_, 3, MSG_ABORTED, nullptr);
    EXPECT_EQ(DBERROR(reinterpret_cast<::Connection *>(c_), nullptr, &cls, &code, nullptr, &length),
              RC_BAD_POINTER);
    // The record is still there for a well-formed call.
    EXPECT_EQ(Take(c_, nullptr, 64).code, 1205);
}

TEST_F(ErrorRecords, ClearEmptiesOnlyTheOwnersList) {
    AddErrorRecord(c_, 3, MSG_ONLY_SELECT, nullptr);
    AddErrorRecord(s_, 3, MSG_ABORTED, nullptr);
    ClearErrorRecords(c_, s_);
    EXPECT_EQ(Take(c_, s_, 64).rc, RC_NO_ERROR);
    EXPECT_EQ(Take(c_, nullptr, 64).code, 3800);
}

TEST(Trap, RaiseKeepsThePendingErrorUntilCleared) {
    try {
        RaiseErrorText(MSG_FIELD_NOT_FOUND, "X");
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_FIELD_NOT_FOUND);
    }
    // The trap outlives the exception: the catch block has ended, and the id and text are still
    // there for RaiseAgain or ShowWarning.
    EXPECT_EQ(TheErrorTrap().pendingId, MSG_FIELD_NOT_FOUND);
    EXPECT_STREQ(TheErrorTrap().pendingText, "X");
    // RaiseAgain passes the same error on, without copying the text.
    const char *text = TheErrorTrap().pendingText;
    EXPECT_THROW(RaiseAgain(), DriverError);
    EXPECT_EQ(TheErrorTrap().pendingText, text);
    EXPECT_THROW(RaiseError(MSG_ABORTED), DriverError);
    // An error raised without an argument drops the earlier one, so "X" cannot end up behind the
    // wrong message.
    EXPECT_EQ(TheErrorTrap().pendingText, nullptr);
    ClearPendingError();
    EXPECT_EQ(TheErrorTrap().pendingId, 0);
}

TEST(Trap, WarningBoxShowsTheCutTextAndClears) {
    ClearShownMessages();
    std::string longArgument(600, 'A');
    try {
        RaiseErrorText(MSG_BAD_DATE_TEMPLATE, longArgument.c_str());
    } catch (const DriverError &) {
    }
    ShowWarning(nullptr, STR_WARNING);
    ASSERT_EQ(ShownMessages().size(), 1u);
    const ShownMessage &m = ShownMessages()[0];
    EXPECT_EQ(m.caption, "Advertencia");
    // The message comes first and the argument fills what is left up to 511 characters, so the cut
    // falls in the run of 'A'.
    EXPECT_EQ(m.text.size(), 511u);
    EXPECT_EQ(m.text.substr(0, std::strlen(StringText(MSG_BAD_DATE_TEMPLATE))),
              StringText(MSG_BAD_DATE_TEMPLATE));
    EXPECT_EQ(TheErrorTrap().pendingId, 0);
    EXPECT_EQ(TheErrorTrap().pendingText, nullptr);
}

}  // namespace
