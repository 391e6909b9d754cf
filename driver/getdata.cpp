// DBGETDATA: delivering one column of the current row in the host's form.
#include "driver/driver.h"
#include "driver/type_info.h"

using namespace vx;

extern "C" int16_t DBGETDATA(Statement *s, uint16_t column, void *buffer, int32_t *length) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return -6;
    if (column < 1 || column > s->columnCount) return -100;
    if (s->currentRow == 0) return -102;
    if (!length || !buffer) return -6;
    if (s->state == STMT_TYPE_INFO) {
        DeliverTypeInfoColumn(s, column, buffer, length);
        return 0;
    }
    return -102;
}
