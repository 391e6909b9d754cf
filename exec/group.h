// Grouping and aggregates: GroupRows, the group file and the group breaks.
//
// Aggregates (COUNT, SUM, AVG, MIN, MAX, each optionally DISTINCT) are
// computed before the first row of a result is fetched:
//   - without GROUP BY and without a DISTINCT aggregate, one scan of the
//     statement's rows accumulates every aggregate;
//   - with GROUP BY, or with a DISTINCT aggregate, the rows go through the
//     external sort ordered by the GROUP BY expressions (the grouping pass of
//     BuildResult, exec/build_result.h) and GroupRecords consumes the sorted
//     records: each run of equal keys is one group, whose aggregate values
//     and the identity of its last row are written as one record to the
//     statement's group file.
// A grouped statement (SF_MATERIALISED) then consists of its group records:
// positioning (exec/position.h) steps through them with LoadGroup, applying
// HAVING, and a later ORDER BY or DISTINCT sorts them like ordinary rows.
//
// The group file's records are described in exec/group_file.h.
//
// DISTINCT aggregates. The first one has its argument among the sort keys,
// so within a group equal argument values are adjacent and counted once.
// Every later one needs the records in another order: while the first pass
// consumes the sort, each record is also fed into a sort of its own per
// later DISTINCT aggregate (GROUP BY keys, that argument, identity), and the
// later passes run over those, updating only that aggregate's slot of each
// group record. This works whether or not the grouping pass fitted in memory.
//
// Without GROUP BY the result is one row when every result column is
// computed and no field reference comes before its first aggregate;
// otherwise every row scanned is a result row, showing its own fields beside
// the aggregates of the whole scan. AVG over no values there raises
// MSG_AVG_EMPTY_GROUP; inside a group it is simply null.
//
// Errors raise: the group file's (exec/group_file.h), the evaluator's and
// the sort's errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "exec/build_result.h"
#include "exec/carried_values.h"
#include "storage/sort.h"
#include "storage/statement.h"

namespace vx {

// Computes the groups and aggregates of `s` (one statement or one UNION
// member) at the start of an execution. Nothing happens for a statement
// without aggregates and without GROUP BY.
void GroupRows(Statement &s);

// The grouping pass's consumer (called by exec/build_result.h): the
// group-break procedure over the sorted records. When the sort carries
// payloads of `layout` (exec/carried_values.h), the payload of each group's
// last row becomes the group's carried values (Statement::carriedGroups).
void GroupRecords(Statement &s, ExternalSort &sort, const SortKeys &keys,
                  const CarriedLayout &layout = CarriedLayout{});

// Groups in memory. A grouping pass without DISTINCT aggregates whose
// GROUP BY keys all compare bytewise in ascending order gives the same
// groups without sorting every row: each record, taken in scan order, is
// accumulated straight into its group's state, found by its key bytes in a
// hash table, which is just what the group breaks over the sorted records
// do, since within a group the sort gives the records in identity order,
// the scan order. The hash table holds the groups that fit the budget
// (counted as the bytes the table, the group states and the rows kept
// take); once it is full no group is made any more, and the records of
// every group not in it go through the external sort instead (with their
// payloads when `layout` has a width), their groups made by the group
// breaks over the sorted records as in the sorted pass (sorted narrow: of
// each text key only the bytes the keys in memory use, with the records
// whose keys need more sorted whole beside them and merged in key order).
// While nearly every
// group has one row, each keeps that row's record; when memory fills so
// (keys nearly all different, where memory would save little), those
// groups leave it, their rows going to the sort. Once many groups have
// more rows, no rows are kept and memory holds groups only. So each group's aggregates are
// accumulated in file order, all in memory or all from the sort, and the
// table is read once. At the end the groups are written in key order, the
// groups in memory between those from the sort, each with the identity of
// its last record, so the group file is byte for byte the sorted pass's.
// Carried values (exec/carried_values.h): the groups from the sort carry
// their last rows' payloads; a group in memory that kept its one row
// carries that row's payload (any other is read back from its last
// record). Take refuses a record when the identities do not arrive in
// ascending order (the caller then runs the sort from the first row).
class MemoryGroups {
public:
    // Whether the grouping pass of `s` with `keys` can run in memory.
    static bool Serves(const Statement &s, const SortKeys &keys);
    MemoryGroups(Statement &s, const SortKeys &keys, size_t budget, const CarriedLayout &layout);
    ~MemoryGroups();
    MemoryGroups(const MemoryGroups &) = delete;
    MemoryGroups &operator=(const MemoryGroups &) = delete;
    // Takes one record of the grouping pass, with room for its payload
    // after it (which `capture` writes when the record goes to the sort);
    // false when it cannot (nothing more may then be taken, and Finish must
    // not be called).
    bool Take(uint8_t *record, RowCapture &capture);
    // Writes the group records in key order and sets the counters as
    // GroupRecords does; the groups from the sort carry their values.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Adds one value of aggregate a, in the form the evaluator gives it: an
// 8-byte double for N, F and D, one byte for L, `length` characters for C.
void Accumulate(Statement &s, uint16_t a, const uint8_t *value, uint32_t length);

}  // namespace vx
