// Row services: what positioning calls in the layers around it, and the
// row store's slots that hold each found row's identity.
//
// Every read of a record, every run of a filter program and every access to
// the row store that the execution makes goes through ThePositionServices(),
// so tests can count reads, run tables held in memory or make a call fail.
//
// A found row is stored only by its identity: one slot per table in the
// connection's row store (the group number of a grouped row in the first
// slot), in the statement's layout (storage/row_store.h ChooseRowLayout):
// slot (r - 1) * tables + t is table t of row r.
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// What positioning calls in the layers around it. The defaults are the
// driver's own routines; tests replace entries (to count reads, to run
// tables held in memory, to make a call fail) and restore them.
struct PositionServices {
    // Address of row-store entry `index` of the statement; `reading` false
    // marks its page changed and the caller writes the entry through it.
    int32_t *(*entryAddress)(Statement &s, uint32_t index, bool reading);
    // Runs a filter program into `out` (at least 2 bytes for a logical:
    // truth byte, then the outer-join matched byte); the evaluator's result
    // (0 NULL, -1 unknown, else the byte count).
    int16_t (*evaluate)(Statement &s, ExprProgram *program, void *out);
    // Reads the record at `offset` (0: none there).
    uint64_t (*readRecord)(TableDef &t, uint64_t offset);
    // The next record of a scan; true at the end of the table.
    bool (*nextRecord)(TableDef &t);
};

PositionServices &ThePositionServices();
// The services as the driver runs them.
PositionServices DefaultPositionServices();

// ---- row-store slots --------------------------------------------------------------

// The first slot of row r (from 1); a result too large for the slots'
// numbering raises MSG_RESULT_TOO_LARGE.
uint32_t FirstEntry(const Statement &s, uint32_t r);

// Reads one slot of the row store in the statement's layout.
int64_t ReadEntry(Statement &s, uint32_t slot);

// Writes one slot of the row store in the statement's layout (a record
// offset, a group number or a marker).
void WriteRowSlot(Statement &s, uint32_t slot, int64_t value);

// Stores the tables' current positions as the identity of row r.
void StoreRow(Statement &s, uint32_t r);

}  // namespace vx
