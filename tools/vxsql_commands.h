// vxsql's backslash commands: one table (kCommands in vxsql_commands.cpp)
// of names, argument forms, one-line summaries and handlers, from which
// \help is printed. A line that begins with a backslash when no statement
// is being typed is a command; "help" leads to \help. A line that begins
// with a period is a dot command (kDotCommands): .tables, .schema NAME,
// .mode, .headers, .read, .output, .timer, .help, .quit and .exit run \ls,
// \describe, \mode, \headers, \read, \output, \timer, \help and \q; any other
// is an unknown command. \q (\quit, .quit, .exit) leaves from the middle of
// a statement too (RunScript).
//
// To add a command, write its handler (it may live in a file of its own)
// and add one line to kCommands. A handler gets the text after the command
// name, trimmed, and answers Done, Failed (its error is printed; a script
// stops) or Quit.
//
// \order, \where, \and and \distinct run the last query again with every
// such command given since it was typed; a new query starts without them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/vxsql_shell.h"

namespace vxsql {

enum class CommandResult {
    NotCommand,  // the line is no command: part of a statement
    Done,        // the command ran
    Failed,      // the command failed (its error is printed)
    Quit,        // leave vxsql
    Rerun,       // run the last query again (a handler's helper may answer it)
};

struct Command {
    const char *name;       // without the backslash
    const char *arguments;  // as \help shows them
    const char *summary;    // one line for \help
    CommandResult (*run)(Shell &shell, const std::string &arguments);
};

// Every command, in the order \help lists them.
const std::vector<Command> &Commands();
// The list \help prints: each command with its arguments and summary.
void PrintCommandList(std::FILE *to);

// Runs the command on `line` (trimmed), or answers NotCommand.
CommandResult RunCommand(Shell &shell, const std::string &line);

// The value of a --param option: N=VALUE (N a parameter number from 1)
// sets parameter N, anything else is the value of the next parameter.
void AddParameterOption(std::vector<std::string> &params, const std::string &arg);

// Applies the statement commands given for `query` to its new statement,
// in the order given. False, with the errors printed, when one fails.
bool ApplyStatementOptions(const vxhost::Session &session, Statement *s, const std::string &query);

// The table options as \options shows them: charset=... header=...
// delimiter=... scan=N guess=on|off.
std::string TableSettingsText(const TableSettings &t);

// Handlers defined in other files (add their declarations here).

}  // namespace vxsql
