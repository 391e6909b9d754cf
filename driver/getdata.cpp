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
    if (!IsLiveStatement(s)) return -6;
    if (column < 1 || column > s->columnCount) return -100;
    if (s->currentRow == 0) return -102;
    if (!length) return -6;
    if (s->state == STMT_TYPE_INFO) {
        if (!buffer) return -6;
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
    if (maximum > 0 && !buffer) return -6;
    return WithTrap(s, [&]() -> int16_t {
        TransferColumn(*s, column, maximum, offset, buffer, length);
        return 0;
    });
}
