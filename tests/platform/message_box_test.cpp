// The headless message box keeps what it would have shown, in order.
#include <gtest/gtest.h>

#include "platform/message_box.h"

namespace {

using namespace vx;

TEST(MessageBox, RecordsInOrderAndClears) {
    ClearShownMessages();
    char text[] = "Archivo no encontrado: \xD1" "ANDU.TXT";
    ShowMessageBox(nullptr, text, "Advertencia");
    text[0] = 'X';  // the record holds a copy
    ShowMessageBox(reinterpret_cast<VxWindow *>(&text), nullptr, nullptr);
    ASSERT_EQ(ShownMessages().size(), 2u);
    EXPECT_EQ(ShownMessages()[0].text, "Archivo no encontrado: \xD1" "ANDU.TXT");
    EXPECT_EQ(ShownMessages()[0].caption, "Advertencia");
    EXPECT_EQ(ShownMessages()[1].text, "");
    EXPECT_EQ(ShownMessages()[1].caption, "");
    ClearShownMessages();
    EXPECT_TRUE(ShownMessages().empty());
}

}  // namespace
