// UNION results: the union-result file of a UNION chain.
//
// A statement with UNION is a chain of member statements (nextMember), each
// with its own tables, filter and columns. BuildResult (exec/build_result.h)
// reads the rows of every member into one sort, ordered by the chain's
// ORDER BY keys, then by all result columns, then by member ordinal; the
// consumer here walks the sorted records, drops the duplicates the chain
// asks to drop, and appends one UnionRow per remaining record to the
// union-result file of the chain's first statement. Positioning then serves
// result row n from UnionRow n - 1 (exec/position.h): the member is
// positioned to its own row and becomes the head's resultSource.
//
// Duplicates. A record is a duplicate when its ORDER BY keys and all its
// column values equal those of the previous kept record byte for byte. The
// parser marks a member SF_UNION when it, or any member after it, was
// joined by UNION (without ALL): everything up to the last UNION is one
// distinct set. So a duplicate is dropped when its member has SF_UNION, or
// its member's nextMember has SF_UNION, or it comes from the same member as
// the previous kept record and that member is SELECT DISTINCT.
//
// EXCEPT and INTERSECT (a member's setOperator) count instead: the records
// of one value (equal ORDER BY keys and column values) are counted by
// member, a SELECT DISTINCT member's count is at most 1, and the chain's
// count is worked out with INTERSECT binding first and UNION and EXCEPT from
// left to right (UNION ALL adds, UNION gives 1 when any, EXCEPT ALL
// subtracts, EXCEPT gives 1 when the left has it and the right not,
// INTERSECT ALL takes the smaller, INTERSECT 1 when both have it). That
// many UnionRows of the value's first record are written. A chain of
// UNION and UNION ALL alone is read as described above.
//
// UnionRow (kUnionRowSize bytes, little-endian): the member statement's
// handle (4 bytes), the row number inside that member (4 bytes).
//
// The file is made with the scratch-file facility (name in the head's pool)
// and lives until the statement is ended or its result dropped. Creation
// errors raise with the file name, reads and writes without argument text.
#pragma once

#include <cstdint>
#include <memory>

#include "exec/build_result.h"
#include "exec/carried_values.h"
#include "storage/sort.h"
#include "storage/statement.h"

namespace vx {

inline constexpr uint32_t kUnionRowSize = 8;

// Whether a member of the chain joins it by EXCEPT or INTERSECT: then no
// member's rows tell alone whether the chain has any.
bool HasSetOperators(const Statement &head);

// Creates the head's union-result file (dropping one left from before, and
// its carried values); materialisedRows = 0.
void CreateUnionFile(Statement &head);

// The union build's consumer: drops duplicates and appends the UnionRows;
// materialisedRows ends as the number of result rows. With `carried`, the
// payload after each kept record is appended to it as well, and it becomes
// the head's carriedUnion (exec/carried_values.h).
void UnionRecords(Statement &head, ExternalSort &sort, const SortKeys &keys,
                  std::unique_ptr<CarriedValues> carried = nullptr);

// Reads UnionRow n (from 1) of the head's file.
void ReadUnionRow(Statement &head, uint32_t n, Statement *&member, uint32_t &row);

// Closes and deletes the head's union-result file and its carried values
// (nothing when none).
void DropUnionFile(Statement &head);

}  // namespace vx
