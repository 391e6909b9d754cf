// The type-information result: one constant row describing the character
// type, delivered through a statement of its own kind (STMT_TYPE_INFO).
#pragma once

#include <cstdint>

#include "storage/statement.h"

namespace vx {

inline constexpr uint16_t kTypeInfoColumns = 11;
inline constexpr int32_t kTypeInfoRows = 1;

// Delivers column `column` (1..11) of the current type-information row into
// the host's buffer, as DBGETDATA does for this statement.
void DeliverTypeInfoColumn(const Statement *s, uint16_t column, void *buffer, int32_t *length);

}  // namespace vx
