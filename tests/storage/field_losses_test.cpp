// The once-per-record rule of the loss counts at offsets beyond 32 bits.
#include "storage/field_losses.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// A record beyond 4 GiB counted, then one read again before it (a join's
// inner table scanned again, say): the second is met again, not anew.
TEST(FieldLosses, RecordsBeyondFourGiBCountOnce) {
    TableDef table{};
    FieldDef field{};
    const uint64_t far = (uint64_t{1} << 32) + 5;
    NoteCut(table, field, far);
    NoteCut(table, field, far);  // the same record read again
    NoteCut(table, field, 50);   // a record before the furthest one counted
    EXPECT_EQ(field.cutCount, 1u);
    NoteCut(table, field, far + 100);
    EXPECT_EQ(field.cutCount, 2u);
    EXPECT_EQ(field.truncated & 1, 1);

    field.value = const_cast<char *>("x");
    table.currentPos = static_cast<int64_t>(far);
    NoteUnread(table, field);
    table.currentPos = 50;
    NoteUnread(table, field);
    EXPECT_EQ(field.unreadCount, 1u);
}

}  // namespace
}  // namespace vx
