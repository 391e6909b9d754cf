// Row positioning: the lazy nested-loop join that moves a statement's cursor.
//
// A result row is never held as values. The join scan runs over the
// statement's tables in FROM order (the first table is the outermost loop),
// filters every combination of records with the WHERE program, and stores
// each row it finds only by its identity: one record offset per table, in
// the connection's row store. Making row n current either continues the
// scan until n rows are known or reads row n's records again from their
// stored offsets; afterwards the tables' field buffers hold exactly the
// records of row n and column values are computed from them.
//
// The scan advances only as far as it is asked: row 1 of a large join reads
// just enough records to find one row. `rowCount` starts at -1; while the
// scan has not ended, every combination the filter rejects lowers a known
// count by one, so a count once known is an upper bound that reaches the
// exact number when the scan ends.
//
// Outer joins: a table with TF_OUTER that has no record matching the
// current outer records is tried once more standing on its null-extended
// row (currentPos = POS_EXHAUSTED), so the outer records give one row whose
// fields of that table are null.
//
// Grouped (SF_MATERIALISED) statements step through their groups with
// LoadGroup (exec/group.h), and a union result reads its rows from the
// union-result file (exec/union_result.h ReadUnionRow).
//
// Errors: read and store errors, Escape (MSG_ABORTED from NextRecord) and
// evaluator errors are raised through; the statement keeps the rows found
// so far.
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "storage/statement_reset.h"
#include "storage/table_def.h"

namespace vx {

// ---- results of RowFilter --------------------------------------------------

enum FilterResult : int {
    FILTER_PASSED = 0,
    FILTER_NO_VALUE = 1,          // the evaluator gave no value
    FILTER_REJECTED = 2,
    FILTER_REJECTED_MATCHED = 3,  // rejected, but every outer-join comparison held
};

// ---- modes of LoadRow -------------------------------------------------------

enum LoadMode : int {
    LOAD_ALL = 1,         // read every table's record
    LOAD_OUTER_ONLY = 2,  // read all but the last table's record
};

// Row number that positions past every row: reads the whole result.
inline constexpr uint32_t kLastRowNumber = 0xFFFFFFFFu;

// ---- positioning ----------------------------------------------------------------

// Makes row n (from 1) current: 1 when it exists, 0 when it does not.
// `direct` bypasses the union-result file (a member positioned for it).
int PositionRow(Statement &s, uint32_t n, bool direct);

// Loads stored row r into the tables (mode LOAD_ALL or LOAD_OUTER_ONLY; the
// last table is then only marked TF_REREAD). false for a removed row.
bool LoadRow(Statement &s, uint32_t r, LoadMode mode);

// Runs the statement's filter over the current records: FILTER_...
// `proven`, when given, is the filter with a conjunct the join scan has
// proved true for the current records replaced by true (JoinScan::Proven):
// it gives what the filter gives, without comparing those keys again.
FilterResult RowFilter(Statement &s, ExprProgram *proven = nullptr);

// The services positioning calls and the row store's slots (StoreRow,
// WriteRowSlot) are in exec/row_services.h. ResetScan
// (storage/statement_reset.h) sets a statement back to "nothing scanned".

}  // namespace vx
