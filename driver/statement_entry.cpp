// Entry points that describe, bind and end statements: DBNUMCOLS,
// DBDESCRIBECOL, DBBINDCOL, DBENDSTMT.
#include <cstring>

#include "driver/driver.h"

namespace vx {

void EndStatement(Statement *s) {
    Connection *c = s->connection;
    if (s->state != STMT_TYPE_INFO && c) {
        for (uint16_t i = 0; i < c->statementCount; ++i) {
            if (c->statements[i] != s) continue;
            std::memmove(&c->statements[i], &c->statements[i + 1],
                         (c->statementCount - i - 1) * sizeof(Statement *));
            --c->statementCount;
            break;
        }
    }
    UnregisterStatement(s);
    PoolDestroy(s->pool);
}

}  // namespace vx

using namespace vx;

extern "C" {

int16_t DBNUMCOLS(Statement *s) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return -6;
    return static_cast<int16_t>(s->columnCount);
}

int16_t DBDESCRIBECOL(Statement *s, uint16_t column, char *, int16_t *, int16_t *, int32_t *,
                      int16_t *, int32_t *, int16_t *) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return -6;
    if (s->state != STMT_PREPARED) return -101;
    if (column < 1 || column > s->columnCount) return -100;
    return -101;
}

int16_t DBBINDCOL(Statement *s, uint16_t column, uint16_t, void *buffer, int32_t *length,
                  uint16_t) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return -6;
    if (s->state != STMT_PREPARED) return -101;
    if (column < 1 || column > s->columnCount) return -100;
    ResultColumn &rc = s->columns[column - 1];
    rc.boundBuffer = buffer;
    rc.boundLength = length;
    rc.boundSize = length ? static_cast<uint16_t>(*length & 0xFFFF) : 0;
    return 0;
}

int16_t DBENDSTMT(Statement *s, uint16_t) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return -6;
    EndStatement(s);
    return 0;
}

}  // extern "C"
