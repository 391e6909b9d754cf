// vxsql's interactive commands for parameters and the driver's option
// commands. A line that begins with a backslash (when no statement is being
// typed) is a command:
//
//   \param N VALUE    value of the N-th ? parameter for the queries that follow
//   \param            list the values;  \noparams  forget them
//   \order [LIST]     sort the last query by LIST (none: its own order)
//   \where [COND]     replace its condition (none: no condition)
//   \and COND         narrow its condition by COND
//   \distinct         toggle DISTINCT
//   \plain            the last query as written again
//   \refs             its table references as text
//   \fields [N]       the field names of its N-th table (default 1)
//   \truncated        the fields whose values were cut by their definitions
//   \set KEY=VALUE... the connection's table options: charset=ansi|ibmpc,
//                     format=delimited|fixed, delimiter=C|tab, header=on|off,
//                     scan=N, guess=on|off, and the word default to store
//                     them as the driver's defaults
//   \options          the connection's table options;  \reset  the defaults again
//   \delete FILE      delete a file (a DOS name)
//   \help             this list
//
// \order, \where, \and and \distinct run the last query again with every
// such command given since it was typed; a new query starts without them.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace vxsql {

enum class CommandResult {
    NotCommand,  // the line is no command: part of a query
    Done,        // the command ran (its output or errors are printed)
    Rerun,       // run the last query again
};

// Runs the command on `line`. `params` are the parameter values (UTF-8) the
// queries use; `lastQuery` the last query typed (UTF-8, may be empty).
CommandResult RunCommand(const vxhost::Session &session, const std::string &line,
                         std::vector<std::string> &params, const std::string &lastQuery);

// The value of a --param option: N=VALUE (N a parameter number from 1)
// sets parameter N, anything else is the value of the next parameter.
void AddParameterOption(std::vector<std::string> &params, const std::string &arg);

// Applies the statement commands given for `query` to its new statement,
// in the order given. False, with the errors printed, when one fails.
bool ApplyStatementOptions(const vxhost::Session &session, Statement *s, const std::string &query);

}  // namespace vxsql
