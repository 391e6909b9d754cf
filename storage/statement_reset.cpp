// The statement resets of each caller. See storage/statement_reset.h.
#include "storage/statement_reset.h"

#include "storage/scratch_file.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// Only nextPos moves here; currentPos and the cached block stay as they are. A statement without
// tables passes straight through.
void RestartScans(Statement &m) {
    for (TableDef *t = m.tables; t; t = t->nextTable) t->nextPos = t->dataStart;
}

void ClearCounters(Statement &m) {
    m.rowsFound = 0;
    m.candidatesUsed = 0;
    m.candidateCursor = 0;
    m.candidateCount = 0;
}

void MarkToExecute(Statement &m) {
    // The mask is applied after the OR, so one flag is set, one is cleared and the others, such as
    // the UNION and ownership flags, survive.
    m.flags = (m.flags | SF_EXECUTE) & ~SF_MATERIALISED;
}

}  // namespace

void ResetStatement(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        RestartScans(*m);
        m->rowCount = -1;
        ClearCounters(*m);
        m->currentRow = 0;
        m->groupCount = 0;
        MarkToExecute(*m);
    }
}

void ResetForReopen(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        // Only the group file goes here; materialisedRows and the union file are left alone, and
        // nextPos is not touched.
        DropScratchFile(m->groupFile);
        m->rowCount = -1;
        m->groupCount = 0;
        ClearCounters(*m);
        m->currentRow = 0;
        MarkToExecute(*m);
    }
}

void ResetForDistinctToggle(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) {
        m->flags |= SF_EXECUTE;
        // SF_DISTINCT must already hold its new value when this runs. The continue passes to the
        // next member, since each one is judged by its own flag.
        if (m->flags & SF_DISTINCT) continue;  // turned on: the rows found stay
        // SF_MATERIALISED is not cleared in this routine, so a row count that describes the group
        // file's records stays valid.
        if (!(m->flags & SF_MATERIALISED)) m->rowCount = -1;
        ClearCounters(*m);
        m->currentRow = 0;
    }
}

void ResetForExists(Statement *s) {
    // A null pointer is accepted and resets nothing.
    for (; s; s = s->nextMember) {
        RestartScans(*s);
        s->currentRow = 0;
        s->rowCount = -1;
        ClearCounters(*s);
        s->materialisedRows = 0;
        MarkToExecute(*s);
    }
}

void ResetSubqueryForRun(Statement &q) {
    for (Statement *m = &q; m; m = m->nextMember) {
        RestartScans(*m);
        m->rowCount = -1;
        MarkToExecute(*m);
        m->currentRow = 0;
        ClearCounters(*m);
        m->groupCount = 0;
        m->groupCursor = 0;
        m->materialisedRows = 0;
    }
}

void ResetScan(Statement &s) {
    s.currentRow = 0;
    s.rowCount = -1;
    ClearCounters(s);
    s.materialisedRows = 0;
    RestartScans(s);
}

}  // namespace vx
