// What vxsql says about values the fields of a query could not hold
// (VxGetLosses): values cut to a field's width, values its type could not
// read (NULL instead), and numbers whose thousands separator stands out of
// its groups of three digits.
//
// When values were lost in a field whose width and type were guessed from
// the first FieldSizing records, RunStatement sizes every record and runs
// the statement again before it prints anything, saying so in one line
// (RerunNote). A loss it cannot undo that way (rows already printed, a
// declared field, a statement a dialog made) is a warning naming the table,
// the field, the count and the fix (LossWarnings), and the run ends with
// exit status 3 unless an error made it 1.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace vxsql {

// The exit status of a one-shot or script run that lost values.
inline constexpr int kExitLostValues = 3;

// The fields of the statement's last execution with a count that is not 0.
std::vector<VxFieldLoss> ReadLosses(const vxhost::DriverApi &api, Statement *s);

// Whether sizing every record may undo a loss: a value was cut or not
// read in a field sized from the first records only.
bool SizingMayHelp(const std::vector<VxFieldLoss> &losses);

// The line said before the statement runs again with every record sized.
std::string RerunNote(const std::vector<VxFieldLoss> &losses);

// One "warning: " line for each field that lost values (cut or not read),
// and one "hint: " line for each field whose numbers had thousands
// separators out of groups of three (1,50 read as 150).
std::vector<std::string> LossWarnings(const std::vector<VxFieldLoss> &losses);

// Whether a field lost values (the odd thousands groups are no loss).
bool LostValues(const std::vector<VxFieldLoss> &losses);

}  // namespace vxsql
