// Result building: a statement's rows sorted into an ordered, validated result.
//
// BuildResult enumerates a statement's rows with PositionRow, builds one
// SortRecord per row with the statement's key program, sorts the records
// with the external sort (storage/sort.h) and consumes them in order:
//   - ORDER BY: the rows become result rows 1, 2, ... in sorted order;
//   - DISTINCT: the same, a record equal to the previous one before its
//     identity tail being dropped;
//   - the grouping pass of GROUP BY (SF_GROUPING set): the group-break
//     consumer of the grouping code;
//   - a UNION chain (SF_BUILD_UNION set, SF_GROUPING clear): the members are
//     read one after the other into the same sort and the union consumer
//     writes the union-result file.
// Afterwards the row store holds the identities of the result rows in their
// final order, rowCount is exact and positioning serves the rows directly.
//
// The records' layout and their keys come from sql/sort_keys.h.
//
// Check mode (BUILD_CHECK) runs the prepare-time checks of the key lists
// (sql/sort_keys.h CheckSortKeys). Nothing is read or sorted.
//
// Errors raise. Key compilation: MSG_ORDER_BY_SYNTAX (with the item),
// MSG_STRING_TOO_LONG, MSG_SORT_STACK_OVERFLOW, MSG_SYS_NO_MEMORY and the
// compiler's messages. Build: MSG_SORT_MEMORY, MSG_ABORTED, file errors,
// the evaluator's, and MSG_UNION_COLUMNS for union members whose records
// would not line up. Every buffer and scratch file of the call is released
// before the error goes on; the statement keeps its scan state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/sort_keys.h"
#include "storage/sort.h"
#include "storage/statement.h"

namespace vx {

// ---- modes ------------------------------------------------------------------

enum BuildMode : int {
    BUILD_RESULT = 0,  // fetch time: sort and store the result rows
    BUILD_CHECK = 3,   // prepare time: compile and check the key lists
};

// ---- the builder -------------------------------------------------------------------

// BUILD_CHECK or BUILD_RESULT on `statement` (the head of a union chain for
// a union build).
void BuildResult(Statement &statement, BuildMode mode);

// The union member a union record came from, and its row number.
Statement *UnionRecordMember(const SortKeys &keys, const uint8_t *record);
uint32_t UnionRecordRow(const SortKeys &keys, const uint8_t *record);
uint16_t UnionRecordOrdinal(const SortKeys &keys, const uint8_t *record);

}  // namespace vx
