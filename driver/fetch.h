// Fetch orientations and the target row they choose.
#pragma once

#include <cstdint>

namespace vx {

inline constexpr uint16_t FETCH_NEXT = 1;
inline constexpr uint16_t FETCH_FIRST = 2;
inline constexpr uint16_t FETCH_LAST = 3;
inline constexpr uint16_t FETCH_PRIOR = 4;
inline constexpr uint16_t FETCH_ABSOLUTE = 5;
inline constexpr uint16_t FETCH_RELATIVE = 6;

// The target row of an orientation in 32-bit arithmetic (for FETCH_LAST the
// row count, which the caller has made known first); false for an
// orientation outside 1..6.
bool ComputeTargetRow(uint16_t orientation, uint32_t currentRow, int32_t rowCount, int32_t row,
                      uint32_t &target);

}  // namespace vx
