// vxsql's \dialog command: the driver's setup dialogs for the connection or
// for columns of the last query (option 16407).
//
//   \dialog open           the open options of the connection
//   \dialog save           its save options
//   \dialog parse [N]      the parse line of the table behind column N (default 1)
//   \dialog field N [M..]  the definition of the fields behind columns N, M, ...
//
// After OK the last query runs again with what the user chose: the open and
// save options are the connection's; a field definition runs the very
// statement the dialog changed; a new parse line runs SELECT * over the
// statement's tables as their references now read (option 16393). Without a
// display the driver's 1208 error is printed and the session goes on.
#pragma once

#include <functional>
#include <string>

#include "host/host.h"
#include "tools/vxsql_commands.h"

namespace vxsql {

// Runs `\dialog ARGS`; `prepareLast` prepares the last query with its
// parameters and options (null, with the errors printed, when it cannot),
// `printErrors` prints a statement's errors (null: the connection's).
CommandResult RunDialogCommand(const vxhost::Session &session, const std::string &args,
                               const std::function<Statement *()> &prepareLast,
                               const std::function<void(Statement *)> &printErrors);

// The statement the rerun after a dialog is to run instead of preparing the
// query again (its parameters and options already given), or null. The
// caller ends it.
Statement *TakeDialogStatement();

}  // namespace vxsql
