// Index joins: the inner tables of a join reached through the key of an
// equality instead of by a full pass for every combination of outer records.
//
// The join scan (exec/position.h) is a nested loop in FROM order. When a
// conjunct `X = Y` of the statement's condition keys a table T after the
// first (exec/join_keys.h: X of T alone, Y of the tables before it), a
// record of T whose X differs from the current Y makes the whole condition
// false: the nested loop would read it, reject it and move on. The scan
// therefore asks this module for T's records: the first
// time it reaches T in an execution, T is read once from its first record to
// its end and an index is built from each record's key X to the offsets of
// the records that have it, in file order; afterwards every pass over T
// computes Y once and steps only through the offsets of that key, reading
// each record at its offset.
//
// What stays as with the nested loop, exactly:
//   - the records visited are a superset of those whose key equals the
//     probe, in file order, and the scan evaluates the condition on every
//     one of them (where exact, without the key's conjunct for a record of
//     the probe's own key: exec/join_keys.h), so the rows found and their
//     order are the same;
//   - keys compare as the evaluator compares: texts blank-padded (trailing
//     spaces take no part), numbers and dates by value (1.70 is 1.7, -0 is
//     0), logicals as 0 and 1, a text never equal to a number, a NULL never
//     equal to anything (such records are never candidates). Under the
//     locale's collation a text holding a character the collation may
//     ignore (control characters, the soft hyphen, the 0x7F-0xA0 range) is
//     a candidate for every probe, and such a probe visits every record;
//   - outer joins: for a table with TF_OUTER only the outer-join conjunct
//     itself serves as key (exec/join_keys.h), so a record that would have
//     decided whether the null row comes is always visited; the null row
//     then comes as before;
//   - while the statement's row count is known (an upper bound lowered by
//     every rejected combination, after a narrowed condition), passes visit
//     every record, so that the count is lowered as before;
//   - Escape is polled for every record the build reads and every record a
//     pass visits; the truncation marks of the fields are those of the
//     reads, and the build reads every record as one nested-loop pass would.
//
// Building is the one place where the scan reads more of a table than the
// requested row needs: the whole of T, once per execution.
//
// Lifetime: the indexes of a statement live in its executionCache. They are
// analysed again when the condition's program changes (a replaced or added
// condition), and built again after InvalidateJoinIndexes, which every
// execution (a first fetch, after a change of condition, of fields, a
// reopen) calls, so a table file changed between executions is read again;
// a new parameter value (NoteParameterChange) rebuilds the indexes whose
// keys read parameters and makes every pass compute its probe again.
//
// Memory: an index holds one 4-byte offset per record and its distinct keys
// (8 bytes, and 8-byte offsets in its spill, for a table read beyond
// kMaxNarrowPosition, files/file_io.h: a wide index, as the row store
// chooses its layout). Beyond Settings().joinIndexMemory bytes it spills: every (key, offset)
// pair goes through the external sort (storage/sort.h) into a scratch file of
// the statement (a vx name, deleted with the statement), and each probe
// finds its key there by bisection. A table of a few keys also gets a copy
// of its keyed records, grouped by key, in a scratch file of the statement
// (exec/record_copy.h), from which the passes read their candidates in
// sequence.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Least budget a setting may give (smaller values are raised to it).
inline constexpr uint32_t kMinJoinIndexMemory = 1024;

// Every index is built again before its next use: a new execution, whose
// table files may have changed.
void InvalidateJoinIndexes();
// A parameter has a new value: indexes whose keys read parameters are built
// again, and every probe is computed again.
void NoteParameterChange();

class JoinIndexSet;

// One run of the join scan over a statement's tables: takes the place of
// NextRecord for every table after the first.
class JoinScan {
public:
    explicit JoinScan(Statement &s);
    // t's scan starts again at its first record for new outer records
    // (the caller has set t.nextPos to t.dataStart).
    void Restart(TableDef &t);
    // The next record of t for the current records of the tables before
    // it, as NextRecord gives it: true at the end of t (nextPos unchanged),
    // else the record is read, currentPos is its offset and nextPos the
    // offset after it. Raises as NextRecord does, MSG_ABORTED on Escape.
    bool Next(TableDef &t);
    // The filter to run for t's record that Next just read, when its index
    // proved the key's equality for it (exec/join_keys.h): the condition
    // with that conjunct replaced by true; for the table before one whose
    // index proves the whole condition, the constant true. Null: the whole
    // condition.
    ExprProgram *Proven(TableDef &t);

private:
    Statement &s_;
    JoinIndexSet *set_;  // null: every table by full passes
};

// ---- for tests -----------------------------------------------------------------

// What the statement's current condition gives: for each table in FROM
// order, 1 when it is reached by an index, 0 when by full passes.
// Analyses the condition when that has not been done.
std::vector<int> IndexedTables(Statement &s);
// Indexes built, and of those spilled, since the process started.
struct JoinIndexCounts {
    uint64_t built = 0;
    uint64_t spilled = 0;
};
JoinIndexCounts TheJoinIndexCounts();

}  // namespace vx
