// The condition commands of DBSETOPTION: replace or add a WHERE or HAVING
// condition, and the candidate re-check an added condition sets up. The
// statement resets they and the other option commands use are
// storage/statement_reset.h.
#pragma once

#include "storage/statement.h"
#include "storage/statement_reset.h"  // ResetStatement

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

// Gives the UNION members of `s` and the subqueries of their programs, at
// any depth, the parameter array `s` holds now (compiling a later `?` may
// have moved it while they kept the old one).
void ShareParameterArray(Statement &s);

}  // namespace vx
