// The condition commands of DBSETOPTION (replace or add a WHERE or HAVING
// condition, and the candidate re-check an added condition sets up) and the
// statement resets they share with the other option commands.
#pragma once

#include "storage/statement.h"

namespace vx {

// A new condition in place of the old one (null text: none); the statement
// is reset. A text that does not compile leaves the old condition in force.
// Raises.
void ReplaceCondition(Statement &s, const char *text);

// The old condition AND a new one (null text: only a reset). The rows found
// so far become candidates that positioning tests again; a condition with
// new aggregates, subqueries or another outer-join side resets the
// statement instead. Raises.
void AddCondition(Statement &s, const char *text);

// Sets the row counters of one statement (not its UNION members) and its
// current row to 0.
void ClearCounters(Statement &m);

// Makes the statement and its UNION members execute again at the next
// fetch: scans restart, counters and the current row are 0, the row count
// is unknown, nothing is materialised.
void ResetStatement(Statement &s);

// Gives the UNION members of `s` and the subqueries of their programs, at
// any depth, the parameter array `s` holds now (compiling a later `?` may
// have moved it while they kept the old one).
void ShareParameterArray(Statement &s);

}  // namespace vx
