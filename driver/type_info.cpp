// DBGETTYPEINFO and the constant row it describes.
#include "driver/type_info.h"

#include <cstring>

#include "common/text.h"
#include "driver/driver.h"
#include "resources/strings.h"

namespace vx {
namespace {

enum class Kind { Text, Int16, Int32, Char, String };

struct TypeInfoColumn {
    Kind kind;
    int32_t number;      // Int16, Int32, Char
    const char *text;    // Text
    uint16_t stringId;   // String: a string-table entry
};

// The one row (row 1) of the type-information table, column by column.
constexpr TypeInfoColumn kTypeInfoRow[kTypeInfoColumns] = {
    {Kind::Text, 0, "CHAR", 0},
    {Kind::Int16, 2, nullptr, 0},
    {Kind::Int32, 65535, nullptr, 0},
    {Kind::Int16, 2, nullptr, 0},
    {Kind::Int16, 2, nullptr, 0},
    {Kind::Char, '\'', nullptr, 0},
    {Kind::Char, '\'', nullptr, 0},
    {Kind::Text, 0, "max_length", 0},
    {Kind::Int16, 1, nullptr, 0},
    {Kind::Int16, 0, nullptr, 0},
    {Kind::String, 0, nullptr, STR_CHARACTER},
};

// Texts: as many characters as fit the buffer size given in *length; the
// length becomes the text's length only when that is smaller.
void DeliverText(const char *text, void *buffer, int32_t *length) {
    int32_t n = static_cast<int32_t>(std::strlen(text));
    int32_t count = n < *length ? n : (*length > 0 ? *length : 0);
    std::memcpy(buffer, text, static_cast<size_t>(count));
    if (n < *length) *length = n;
}

// The bytes of a fixed-size value, or only its size when the buffer size
// given is smaller: nothing is written past the host's buffer.
void DeliverFixed(const void *value, int32_t size, void *buffer, int32_t *length) {
    if (*length >= size) std::memcpy(buffer, value, static_cast<size_t>(size));
    *length = size;
}

}  // namespace

void DeliverTypeInfoColumn(const Statement *, uint16_t column, void *buffer, int32_t *length) {
    const TypeInfoColumn &c = kTypeInfoRow[column - 1];
    switch (c.kind) {
    case Kind::Int16: {
        int16_t v = static_cast<int16_t>(c.number);
        DeliverFixed(&v, sizeof v, buffer, length);
        break;
    }
    case Kind::Int32: {
        int32_t v = c.number;
        DeliverFixed(&v, sizeof v, buffer, length);
        break;
    }
    case Kind::Char: {
        char v = static_cast<char>(c.number);
        DeliverFixed(&v, sizeof v, buffer, length);
        break;
    }
    case Kind::Text:
        DeliverText(c.text, buffer, length);
        break;
    case Kind::String: {
        char text[kMessageBufferSize];
        LoadMessage(text, c.stringId);
        DeliverText(text, buffer, length);
        break;
    }
    }
}

}  // namespace vx

using namespace vx;

extern "C" int16_t DBGETTYPEINFO(Connection *c, int16_t, Statement **result) {
    DriverLock lock;
    if (!IsLiveConnection(c) || !result) return RC_BAD_POINTER;
    Pool *pool = PoolCreate();
    if (!pool) return RC_NO_MEMORY;
    auto *s = PoolNew<Statement>(pool);
    if (!s) {
        PoolDestroy(pool);
        return RC_NO_MEMORY;
    }
    s->pool = pool;
    s->connection = c;
    s->state = STMT_TYPE_INFO;
    s->columnCount = kTypeInfoColumns;
    s->rowCount = kTypeInfoRows;
    s->currentRow = 0;
    RegisterStatement(s);
    *result = s;
    return 0;
}
