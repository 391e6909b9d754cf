// The option commands of DBSETOPTION and DBGETOPTION, and the seam through
// which option 16407 runs a setup dialog.
//
// DBSETOPTION changes a prepared statement without preparing it again
// (sort order, condition, reopening its files, DISTINCT), hands table
// references and field names to the host as texts, sets the connection's
// table options from texts or from the driver's defaults, deletes a file,
// reports truncated fields, converts date escapes in place and runs the
// setup dialogs. Codes without a command are accepted and ignored.
#pragma once

#include <cstdint>

#include "dialogs/setup_dialogs.h"
#include "exec/conditions.h"  // ShareParameterArray
#include "storage/statement_reset.h"  // ResetStatement
#include "storage/statement.h"
#include "zorer01.h"

namespace vx {

// ---- option codes ------------------------------------------------------------

inline constexpr uint16_t OPT_ORDER_BY = 16387;       // text or null: replace the sort order
inline constexpr uint16_t OPT_ORDER_BY_ALSO = 16388;  // the same
inline constexpr uint16_t OPT_SET_CONDITION = 16389;  // text or null: replace the condition
inline constexpr uint16_t OPT_ADD_CONDITION = 16390;  // text or null: AND a condition
inline constexpr uint16_t OPT_REOPEN = 16391;         // reopen the table files
inline constexpr uint16_t OPT_ASKED_MINUS_ONE = 16392;  // DBGETOPTION answers -1
inline constexpr uint16_t OPT_TABLE_REFERENCES = 16393; // DBTEXTRESULT: references as text
inline constexpr uint16_t OPT_COLUMN_FLAGS = 16401;   // uint16_t *: column number -> its item flags
inline constexpr uint16_t OPT_SET_SECOND = 16403;     // uint16_t[2]: the second becomes 1
inline constexpr uint16_t OPT_ACCEPTED = 16404;       // number: no effect
inline constexpr uint16_t OPT_OPTION_TEXTS = 16405;   // DBOPTIONTEXTS
inline constexpr uint16_t OPT_DIALOG = 16407;         // DBDIALOGBLOCK
inline constexpr uint16_t OPT_RESET_DEFAULTS = 16408; // the driver's defaults into the connection
inline constexpr uint16_t OPT_FIELD_NAMES = 16422;    // DBTEXTRESULT: field names of a table
inline constexpr uint16_t OPT_READ_DEFAULTS = 16424;  // int32_t *: the connection's options
inline constexpr uint16_t OPT_DELETE_FILE = 16426;    // text: delete a file
inline constexpr uint16_t OPT_TRUNCATED = 16428;      // report truncated fields
inline constexpr uint16_t OPT_DATE_ESCAPES = 16433;   // text: convert date escapes in place
inline constexpr uint16_t OPT_TOGGLE_DISTINCT = 16448;

// Kinds of the option-text block and of the dialog block.
inline constexpr uint16_t OPTION_KIND_OPEN = 0;
inline constexpr uint16_t OPTION_KIND_SAVE = 2;
inline constexpr uint16_t OPTION_KIND_PARSE = 4;
inline constexpr uint16_t OPTION_KIND_FIELD = 5;

// Entries of the option-text block's array.
inline constexpr unsigned kOptionTextCount = 7;

// Parts of the value of option 16424.
inline constexpr int32_t kReadDefaultsOem = 65536;
inline constexpr int32_t kReadDefaultsHeaderLine = 16777216;

// The truncated-field list stays below this many characters.
inline constexpr size_t kTruncatedListLimit = 253;

// ---- shared by the option commands -------------------------------------------------

// Raises MSG_BAD_PARAMETER.
[[noreturn]] void BadParameter();

// The statement of a statement command: statement commands work on prepared
// queries only (the type-information statement has neither tables nor
// conditions, and its row count must stay); otherwise MSG_BAD_PARAMETER.
Statement &NeedStatement(Statement *s);

// ---- the dialog seam ---------------------------------------------------------------

// Shows the dialog of TheDialogContext().block->kind modally; raises (1208
// for a kind without a dialog or a dialog that cannot be shown). The driver
// registers RunSetupDialog when it loads (tests may put another in its
// place); while none is registered, option 16407 raises MSG_NO_DIALOGS.
using SetupDialogRunner = void (*)();
void SetSetupDialogRunner(SetupDialogRunner runner);

}  // namespace vx
