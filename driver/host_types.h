// The host's type codes: what DBDESCRIBECOL reports as a column's type codes
// and what DBSETPARAM accepts as the type of a value.
#pragma once

#include <cstdint>

namespace vx {

// Forms of host data (DBDESCRIBECOL's type code B, DBSETPARAM's host type).
inline constexpr int16_t HOST_CHARS = 2;      // characters, no terminating zero
inline constexpr int16_t HOST_PACKED = 3;     // packed decimal (platform/packed.h)
inline constexpr int16_t HOST_INT16 = 5;      // 16-bit integer (logical values)
inline constexpr int16_t HOST_DOUBLE = 7;     // 8-byte double
inline constexpr int16_t HOST_TIMESTAMP = 8;  // "YYYY-MM-DD 00:00:00.000000"

// DBDESCRIBECOL's type code A of dates and logicals (the others equal code B).
inline constexpr int16_t HOST_DATE_A = 111;
inline constexpr int16_t HOST_LOGICAL_A = 110;

}  // namespace vx
