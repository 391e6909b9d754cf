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

// The option codes (OPT_...), the kinds of the option blocks (OPTION_KIND_...)
// and the parts of option 16424's value (READ_DEFAULTS_...) are declared in
// zorer01.h.

// Entries of the option-text block's array.
inline constexpr unsigned kOptionTextCount = 7;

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
