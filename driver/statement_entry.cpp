// Entry points that describe, bind and end statements: DBNUMCOLS,
// DBDESCRIBECOL, DBBINDCOL, DBENDSTMT, and EndStatement, which DBCLOSE and
// DBPREPARE use as well.
#include <cstring>

#include "driver/driver.h"
#include "zorer01.h"
#include "sql/select_parser.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// What DBDESCRIBECOL reports for one column type.
struct ColumnDescription {
    int16_t typeA;
    int32_t sizeA;
    int16_t typeB;
    int32_t sizeB;
};

// Type codes of the host's column types.
constexpr int32_t kDoubleSize = 8;
constexpr int32_t kDateSize = 9;
constexpr int32_t kDecimalsFactor = 65536;
constexpr int16_t kNullableUnknown = -1;

bool Describe(const ResultColumn &col, ColumnDescription &d) {
    switch (col.type) {
    case 'C':
        d = {HOST_CHARS, col.width, HOST_CHARS, col.width};
        return true;
    case 'D':
        d = {HOST_DATE_A, kDateSize, HOST_TIMESTAMP, kDateSize};
        return true;
    case 'L':
        d = {HOST_LOGICAL_A, 1, HOST_INT16, 2};
        return true;
    case 'N':
        if (col.program) {
            d = {HOST_DOUBLE, kDoubleSize, HOST_DOUBLE, kDoubleSize};
        } else {
            const int32_t size = col.width + kDecimalsFactor * col.decimals;
            d = {HOST_PACKED, size, HOST_PACKED, size};
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

void EndStatement(Statement *s) {
    // The type-information statement is not among its connection's
    // statements, and may outlive the connection.
    Connection *c = s->state == STMT_TYPE_INFO ? nullptr : s->connection;
    if (c) {
        for (uint16_t i = 0; i < c->statementCount; ++i) {
            if (c->statements[i] != s) continue;
            std::memmove(&c->statements[i], &c->statements[i + 1],
                         (c->statementCount - i - 1) * sizeof(Statement *));
            --c->statementCount;
            break;
        }
    }
    UnregisterStatement(s);
    EndParsedStatement(s);
}

}  // namespace vx

using namespace vx;

extern "C" {

int16_t DBNUMCOLS(Statement *s) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    return static_cast<int16_t>(s->columnCount);
}

int16_t DBDESCRIBECOL(Statement *s, uint16_t column, char *name, int16_t *nameLength,
                      int16_t *typeA, int32_t *sizeA, int16_t *typeB, int32_t *sizeB,
                      int16_t *nullable) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (s->state != STMT_PREPARED) return RC_NOT_PREPARED;
    if (column < 1 || column > s->columnCount) return RC_BAD_NUMBER;
    const ResultColumn &col = s->columns[column - 1];

    ColumnDescription d{};
    if (Describe(col, d)) {
        if (typeA) *typeA = d.typeA;
        if (sizeA) *sizeA = d.sizeA;
        if (typeB) *typeB = d.typeB;
        if (sizeB) *sizeB = d.sizeB;
    }
    if (nameLength) {
        // The name given with AS, else the field's; a computed column
        // without AS has no name.
        const char *fieldName = col.alias;
        if (!fieldName && !col.program && col.table) fieldName = col.table->fields[col.fieldIndex].name;
        if (!fieldName) {
            *nameLength = 0;
        } else {
            const int16_t own = static_cast<int16_t>(std::strlen(fieldName));
            if (*nameLength < 0) *nameLength = 0;
            if (own < *nameLength) *nameLength = own;
            if (name) std::memcpy(name, fieldName, static_cast<size_t>(*nameLength));
        }
    }
    if (nullable) *nullable = kNullableUnknown;
    return 0;
}

int16_t DBBINDCOL(Statement *s, uint16_t column, uint16_t, void *buffer, int32_t *length,
                  uint16_t) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (s->state != STMT_PREPARED) return RC_NOT_PREPARED;
    if (column < 1 || column > s->columnCount) return RC_BAD_NUMBER;
    ResultColumn &rc = s->columns[column - 1];
    if (!buffer) {
        rc.boundBuffer = nullptr;  // unbinds
        rc.boundLength = nullptr;
        rc.boundSize = 0;
        return 0;
    }
    rc.boundBuffer = buffer;
    rc.boundLength = length;
    // A negative size, like 0, binds for the length only: its low 16 bits
    // would be a size far beyond any buffer the host has.
    rc.boundSize = length && *length > 0 ? static_cast<uint16_t>(*length & 0xFFFF) : 0;
    return 0;
}

int16_t DBENDSTMT(Statement *s, uint16_t) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    EndStatement(s);
    return 0;
}

}  // extern "C"
