// DBFETCH: moving a statement's cursor by an orientation.
#include "driver/driver.h"
#include "driver/fetch.h"

namespace vx {

bool ComputeTargetRow(uint16_t orientation, uint32_t currentRow, int32_t rowCount, int32_t row,
                      uint32_t &target) {
    switch (orientation) {
    case FETCH_NEXT: target = currentRow + 1; return true;
    case FETCH_FIRST: target = 1; return true;
    case FETCH_LAST: target = static_cast<uint32_t>(rowCount); return true;
    case FETCH_PRIOR: target = currentRow - 1; return true;
    case FETCH_ABSOLUTE: target = static_cast<uint32_t>(row); return true;
    case FETCH_RELATIVE: target = currentRow + static_cast<uint32_t>(row); return true;
    default: return false;
    }
}

}  // namespace vx

using namespace vx;

extern "C" int16_t DBFETCH(Statement *s, uint16_t orientation, uint16_t, uint16_t, int32_t row,
                           int32_t *fetched) {
    DriverLock lock;
    if (!IsLiveStatement(s) || !fetched) return -6;
    *fetched = 0;
    uint32_t target;
    if (s->state == STMT_TYPE_INFO) {
        if (!ComputeTargetRow(orientation, s->currentRow, s->rowCount, row, target)) return -103;
        if (target > static_cast<uint32_t>(s->rowCount)) return -5;
        s->currentRow = target;
        *fetched = 1;
        return 0;
    }
    return -5;
}
