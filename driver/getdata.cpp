// DBGETDATA: delivering one column of the current row in the host's form.
//
// Successive calls for the same column continue where the previous one
// stopped, so a long value is read in pieces; reading another column, or
// fetching, starts over at the beginning of the value.
#include "driver/driver.h"
#include "driver/transfer.h"
#include "driver/type_info.h"

using namespace vx;

namespace {

// The most a single call delivers: the low 16 bits of the buffer size given.
constexpr int32_t kMaxPiece = 0xFFFF;

}  // namespace

extern "C" int16_t DBGETDATA(Statement *s, uint16_t column, void *buffer, int32_t *length) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (column < 1 || column > s->columnCount) return RC_BAD_NUMBER;
    if (s->currentRow == 0) return RC_NO_CURRENT_ROW;
    if (!length) return RC_BAD_POINTER;
    if (s->state == STMT_TYPE_INFO) {
        if (!buffer) return RC_BAD_POINTER;
        ConventionsScope conventions(*s->connection);  // its texts in the connection's
        DeliverTypeInfoColumn(s, column, buffer, length);
        return 0;
    }
    uint16_t offset = s->readColumn == column ? s->readOffset : 0;
    // A negative size asks for the length only, as 0 does: nothing is
    // written into a buffer whose size the host got wrong.
    int32_t given = *length;
    uint16_t maximum = given > kMaxPiece ? static_cast<uint16_t>(kMaxPiece)
                       : given > 0       ? static_cast<uint16_t>(given)
                                         : 0;
    if (maximum > 0 && !buffer) return RC_BAD_POINTER;
    ConventionsScope conventions(*s->connection);
    return WithTrap(s, [&]() -> int16_t {
        TransferColumn(*s, column, maximum, offset, buffer, length);
        return 0;
    });
}
