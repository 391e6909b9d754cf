// Join keys: which conjunct of a condition keys the index of a table, read
// from the condition's compiled program.
//
// When the condition is a conjunction (ANDs at its top) with a conjunct
// `X = Y` in which X is an expression of one table T after the first (its
// fields, constants and parameters only) and Y an expression of the tables
// before T (or of enclosing queries, constants and parameters), a record of
// T whose X differs from the current Y fails that conjunct, so the whole
// condition is false for it: T can be reached through an index from X to
// its records (exec/join_index.h). For a table with TF_OUTER only the
// outer-join conjunct itself (`*=` or `=*` testing that table) serves as
// key; a table without TF_OUTER uses only a plain `=`. The first conjunct
// that serves is the key.
//
// The condition's program is postfix code; walking it with the stack
// effects of its instructions gives the tree of its values (each value is a
// contiguous span of the code), from which the conjuncts under the top ANDs
// and the two operand spans of each `=` come. An operand span followed by
// OP_END is a program of its own: the evaluator runs it for the key of each
// record (the table's side) and for the probe (the other side).
//
// The proven conjunct: a candidate found under the probe's own key has
// that key, so its `X = Y` is true and the filter need not compare them
// again. Where that is exact the key keeps the condition with the
// conjunct replaced by a true constant, and the scan filters such a
// candidate with it: both sides are fields of one kind of value (texts,
// numbers or dates), the table is no optional one (no outer-join mark),
// the condition holds no aggregate or subquery, and its stack cannot
// reach the field-load limit while comparing the keys (the whole
// condition would raise there). TRUE AND r is r for every r (unknown and
// NULL included), and the conjunct sets no outer-join mark, so the filter
// gives what the whole condition gives. Candidates of a probe that visits
// every record, or that includes the records of any key, or a number key
// that is not a number (NaN equals nothing), are filtered whole.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/statement.h"

namespace vx {

// The key that reaches one table through an index.
struct JoinKey {
    std::vector<uint8_t> tableKey;  // the table's side, a program of its own
    std::vector<uint8_t> probeKey;  // the other side, a program of its own
    bool probeReadsOuter = false;   // the probe reads fields of an enclosing query
    uint16_t textWidth = 0;         // longest text key the table's side gives
    // the condition with the key's conjunct replaced by true; empty: none
    std::vector<uint8_t> provenFilter;
};

// For each table of `s` in FROM order, the key that reaches it through an
// index under the condition `code`, or none (always none for the first).
std::vector<std::optional<JoinKey>> JoinKeysOf(Statement &s, const uint8_t *code);

}  // namespace vx
