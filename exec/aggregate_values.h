// Aggregate values: an aggregate's kind and its numbers as the aggregate
// area holds them (8 bytes of a double in host order), shared by the
// grouping pass and the group file.
#pragma once

#include <cstdint>
#include <cstring>

#include "expr/program.h"

namespace vx {

inline bool IsDistinct(const AggregateDef &a) { return (a.kind & AGG_DISTINCT) != 0; }
inline bool IsCount(const AggregateDef &a) { return (a.kind & AGG_COUNT) != 0; }

inline double ReadNumber(const uint8_t *p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}
inline void StoreNumber(uint8_t *p, double d) { std::memcpy(p, &d, sizeof d); }

}  // namespace vx
