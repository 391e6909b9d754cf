// DBFETCH: fetch orientations, the target row they choose, and the
// execution steps the first fetch of a statement runs.
//
// The first fetch after prepare (or after an option that resets the
// statement) executes it: it prepares subqueries, groups rows, and builds
// the ordered, distinct or union result; every fetch then positions with
// PositionRow (exec/position.h) and fills the bound columns. Errors cut the
// result back to the rows known good and are recorded on the statement;
// Escape during a scan returns 2 and records nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/statement.h"
#include "zorer01.h"  // FETCH_... and RC_...

namespace vx {

// The target row of an orientation in 32-bit arithmetic (for FETCH_LAST the
// row count, which the caller has made known first); false for an
// orientation outside 1..6.
bool ComputeTargetRow(uint16_t orientation, uint32_t currentRow, int32_t rowCount, int32_t row,
                      uint32_t &target);

// How many of `resultRows` rows of the result the host sees: all, or for a
// statement with LIMIT and OFFSET those between the offset and the limit.
uint32_t ShownRows(const Statement &s, uint32_t resultRows);

// Calls `visit` for every table an execution of `s` starts reading: the
// statement's and its UNION members' tables in FROM order, each member's
// followed by those its derived tables' statements read, then by those of
// the subqueries of its WHERE and HAVING conditions.
void ForEachExecutedTable(Statement &s, const std::function<void(TableDef &)> &visit);

// Runs the execution steps of the first fetch (the statement must have
// SF_EXECUTE set). Raises.
void ExecuteStatement(Statement &s);

}  // namespace vx
