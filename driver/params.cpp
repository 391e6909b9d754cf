// DBSETPARAM: a host value for a bind parameter of a prepared statement.
//
// The compiler gives every `?` of a WHERE clause a ParamDef whose type letter
// and width come from the operand it meets (expr/program.h). The host value
// is converted to the driver's form for that letter and kept in the
// statement's pool; the evaluator reads it whenever it runs the condition, so
// rows found after the call use the new value.
//
//   host type   parameter types   stored value
//   2 chars     C                 the bytes, in at least `width` zero-filled bytes
//   3 packed    N, F              a double (utility library, numeric form)
//   5 int16     L                 the 16-bit integer (2 bytes)
//   7 double    N, F              the 8 bytes
//
// For host types 5 and 7 a data length from 1 to one less than the value's
// size says the host's buffer is too short: the value is refused with
// MSG_BAD_PARAMETER and nothing is read. A data length of 0 with data reads
// the full size.
//   8 timestamp D                 a day number (utility library, date form)
//
// Any other host type stores nothing (the parameter is left without a
// value) and succeeds. A value the utility library cannot
// convert is refused with MSG_BAD_PARAMETER; the parameter then has no
// value either.
#include <algorithm>
#include <cstring>

#include "common/trap.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "exec/join_index.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "platform/virid.h"
#include "resources/strings.h"

namespace vx {
namespace {


constexpr uint32_t kInt16Size = 2;
constexpr uint32_t kDoubleSize = 8;

bool IsHostType(uint16_t hostType) {
    return hostType == HOST_CHARS || hostType == HOST_PACKED || hostType == HOST_INT16 ||
           hostType == HOST_DOUBLE || hostType == HOST_TIMESTAMP;
}

// The parameter types a host type may set.
bool Accepts(uint16_t hostType, char type) {
    switch (hostType) {
    case HOST_CHARS: return type == 'C';
    case HOST_PACKED:
    case HOST_DOUBLE: return type == 'N' || type == 'F';
    case HOST_INT16: return type == 'L';
    case HOST_TIMESTAMP: return type == 'D';
    default: return false;
    }
}

void FreeValue(Statement &s, ParamDef &p) {
    if (p.value) PoolFree(s.pool, p.value);
    p.value = nullptr;
    p.valueLength = 0;
}

// false when the value cannot be allocated (-3, nothing recorded).
bool StoreValue(Statement &s, ParamDef &p, uint16_t hostType, uint32_t size, const void *data,
                uint16_t dataLength) {
    if (!IsHostType(hostType)) return true;  // stores nothing
    if (!Accepts(hostType, p.type)) RaiseError(MSG_INCOMPATIBLE_TYPES);

    uint32_t bytes = kDoubleSize;
    if (hostType == HOST_INT16) bytes = kInt16Size;
    // A fixed-size value in a buffer the data length says is shorter is
    // refused before anything is read; a length of 0 means the full size.
    if ((hostType == HOST_INT16 || hostType == HOST_DOUBLE) && data && dataLength != 0 &&
        dataLength < bytes)
        RaiseError(MSG_BAD_PARAMETER);
    if (hostType == HOST_CHARS) {
        // The evaluator takes up to `width` characters of the value: a
        // shorter host text is kept zero-filled to that width.
        bytes = std::max<uint32_t>({dataLength, p.width, 1u});
    }
    void *value = PoolAllocZero(s.pool, bytes);
    if (!value) return false;

    if (data) {
        int32_t converted = HV_OK;
        switch (hostType) {
        case HOST_CHARS: std::memcpy(value, data, dataLength); break;
        case HOST_INT16: std::memcpy(value, data, kInt16Size); break;
        case HOST_DOUBLE: std::memcpy(value, data, kDoubleSize); break;
        case HOST_PACKED:
            converted = HostValueToDouble(value, data, dataLength, HOST_PACKED, size);
            break;
        case HOST_TIMESTAMP:
            converted = HostValueToDouble(value, data, dataLength, HOST_TIMESTAMP, size);
            break;
        }
        if (converted != HV_OK) {
            PoolFree(s.pool, value);
            RaiseError(MSG_BAD_PARAMETER);
        }
    }
    p.value = value;
    p.valueLength = hostType == HOST_CHARS ? dataLength : bytes;
    return true;
}

}  // namespace
}  // namespace vx

using namespace vx;

extern "C" int16_t DBSETPARAM(Statement *s, uint16_t, uint16_t param, uint16_t hostType, uint16_t,
                              uint32_t size, uint32_t, const void *data, uint16_t dataLength) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (param < 1 || param > s->paramCount || !s->params) return RC_BAD_NUMBER;
    if (!data) dataLength = 0;
    // The value goes into the array every statement sharing it reads.
    ShareParameterArray(*s);
    ParamDef &p = s->params[param - 1];
    FreeValue(*s, p);
    // Join indexes whose keys read parameters are built again.
    NoteParameterChange();
    return WithTrap(s, [&]() -> int16_t {
        return StoreValue(*s, p, hostType, size, data, dataLength) ? 0 : -3;
    });
}
