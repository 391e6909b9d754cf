// vxsql's \dialog command: the driver's setup dialogs for the connection or
// for columns of the last query (option 16407).
//
//   \dialog open           the open options of the connection
//   \dialog save           its save options
//   \dialog parse [N]      the parse line of the table behind column N (default 1)
//   \dialog field N [M..]  the definition of the fields behind columns N, M, ...
//
// After OK the last query runs again with what the user chose: the open and
// save options are the connection's; a field definition is given again to
// every statement made of the last query (as \order and \where are), so
// \refs and the other commands see it; a new parse line makes SELECT * over
// the statement's tables, as their references now read (option 16393), the
// last query. Without a display the driver's 1208 error is printed and the
// session goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/vxsql_commands.h"

namespace vxsql {

// A field definition as option 16405 (OPTION_KIND_FIELD) takes it: the type ("1"
// character, "2" number, "3" date), the width or the date template, the
// decimals; and the columns it is given for, ended by 0.
struct FieldDefinition {
    std::vector<std::string> texts;  // 1252
    std::vector<uint32_t> columns;
};

// What a dialog leaves for the session: a field definition to give every
// statement made of the last query from now on, or a new last query (UTF-8).
struct DialogOutcome {
    std::optional<FieldDefinition> field;
    std::string query;
};

// Runs `\dialog ARGS`; `prepareLast` prepares the last query with its
// parameters and options (null, with the errors printed, when it cannot),
// `printErrors` prints a statement's errors (null: the connection's).
// Before the define-field dialog opens, vxsql names the columns it
// defines; before the parse-line dialog opens on a delimited table, it says
// why the line is empty and what accepting one does.
CommandResult RunDialogCommand(const vxhost::Session &session, const std::string &args,
                               const std::function<Statement *()> &prepareLast,
                               const std::function<void(Statement *)> &printErrors, DialogOutcome &outcome);

// The statement the rerun after a new parse line is to run instead of
// preparing the query again, or null. The caller ends it.
Statement *TakeDialogStatement();

}  // namespace vxsql
