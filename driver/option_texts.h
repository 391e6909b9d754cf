// The table options of a connection as the option commands set and read
// them (see driver/option_texts.cpp).
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "zorer01.h"

namespace vx {

// Option 16408: the driver's default table options into the connection.
void CopyDriverDefaults(Connection &c);

// Option 16405: the texts of `block` into the connection's table options
// (kinds OPTION_KIND_OPEN and OPTION_KIND_SAVE, from the driver's defaults;
// an open block may store them as the new defaults), a table's parse string
// (OPTION_KIND_PARSE) or a field definition (OPTION_KIND_FIELD) of the
// prepared statement `s`. Raises.
void SetOptionTexts(Connection &c, Statement *s, const DBOPTIONTEXTS &block);

// Option 16424: the connection's delimiter plus READ_DEFAULTS_OEM and
// READ_DEFAULTS_HEADER_LINE as they apply.
int32_t ReadConnectionOptions(const Connection &c);

}  // namespace vx
