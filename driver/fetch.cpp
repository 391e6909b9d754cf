// DBFETCH: executing a statement at its first fetch and moving its cursor.
#include "driver/fetch.h"

#include <functional>
#include <new>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "driver/driver.h"
#include "driver/transfer.h"
#include "exec/build_result.h"
#include "exec/derived_table.h"
#include "exec/group.h"
#include "exec/group_file.h"
#include "exec/position.h"
#include "exec/subquery.h"
#include "exec/union_result.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "files/file_name.h"
#include "resources/strings.h"
#include "storage/field_losses.h"
#include "storage/row_store.h"
#include "storage/table_def.h"
#include "storage/table_io.h"

namespace vx {

namespace {

bool IsMember(const Statement &s, StatementFlag flag) { return (s.flags & flag) != 0; }

constexpr int kSubqueryWalkLimit = 64;

// The tables of the statement, of its UNION members and of the subqueries
// of their WHERE and HAVING conditions: each member's own tables in FROM
// order, then those of its subqueries. `afterTables`, when given, is called
// for each statement once its own tables are visited, before its subqueries.
// `derived`: the tables of the statements of derived tables too, after the
// member's own (which keep their numbers in FROM order), before its
// subqueries'. Without it, a derived table stands for them: its statement
// is executed (and checked) on its own.
using StatementVisit = void (*)(Statement &);
void VisitTables(Statement &m, const std::function<void(TableDef &)> &visit, int depth,
                 StatementVisit afterTables = nullptr, bool derived = false);

// The statements that `program` runs as subqueries.
void VisitSubqueryTables(const ExprProgram *program, const std::function<void(TableDef &)> &visit,
                         int depth, StatementVisit afterTables, bool derived) {
    if (!program) return;
    for (const uint8_t *pc = CodeOf(program); *pc != OP_END; pc = NextInstruction(pc)) {
        if (Statement *q = SubqueryOf(pc)) VisitTables(*q, visit, depth + 1, afterTables, derived);
    }
}

void VisitTables(Statement &m, const std::function<void(TableDef &)> &visit, int depth,
                 StatementVisit afterTables, bool derived) {
    for (Statement *member = &m; member; member = member->nextMember) {
        for (TableDef *t = member->tables; t; t = t->nextTable) visit(*t);
        if (afterTables) afterTables(*member);
        // Subqueries nest far less deep; the bound only guards against a
        // program that would name its own statement.
        if (depth > kSubqueryWalkLimit) continue;
        for (TableDef *t = member->tables; derived && t; t = t->nextTable)
            if (t->derivedFrom) VisitTables(*t->derivedFrom, visit, depth + 1, afterTables, derived);
        VisitSubqueryTables(member->whereProgram, visit, depth, afterTables, derived);
        VisitSubqueryTables(member->havingProgram, visit, depth, afterTables, derived);
        for (uint16_t c = 0; member->columns && c < member->columnCount; ++c)
            VisitSubqueryTables(member->columns[c].program, visit, depth, afterTables, derived);
    }
}

// Runs the statements of the derived tables (of the statement, its members
// and its subqueries) and writes their rows, before the files are checked.
void FillDerivedTables(Statement &s) {
    VisitTables(
        s,
        [](TableDef &t) {
            if (t.derivedFrom) FillDerivedTable(t, ExecuteStatement);
        },
        0);
}

// A table file deleted or moved since the statement was prepared would
// still be read through its open handle: refuse it when execution starts.
// Each file is also checked for changes since the last execution, and this
// execution reads it up to its present end (storage/table_io.h). The
// tables of the UNION members and of the subqueries are checked with it;
// each statement then chooses its row layout from the sizes seen
// (storage/row_store.h).
void CheckTableFiles(Statement &s) {
    VisitTables(
        s,
        [](TableDef &t) {
            if (t.path && !FileExists(t.path)) RaiseErrorText(MSG_CANNOT_OPEN, t.path);
            if (uint16_t id = BeginTableRead(t)) RaiseErrorText(id, t.path);
        },
        0, ChooseRowLayout);
}

// After a failed fetch: the group files of the chain and its union-result
// file are dropped, so that a statement still to be executed starts afresh.
void DropResultFiles(Statement &s) {
    for (Statement *m = &s; m; m = m->nextMember) DropGroupFile(*m);
    DropUnionFile(s);
}

// Cuts the result back to the rows that are known good after an error.
void CutBack(Statement &s, bool targetKnown, uint32_t target, int32_t fetched) {
    uint32_t n = s.rowsFound - static_cast<uint32_t>(fetched);
    if ((targetKnown && n >= target) || IsMember(s, SF_EXECUTE)) n = 0;
    s.rowCount = static_cast<int32_t>(n);
    s.rowsFound = n;
    s.candidatesUsed = n;
    s.candidateCursor = n;
    s.candidateCount = n;
    // A current row beyond the cut no longer holds its records.
    if (s.currentRow > n) s.currentRow = 0;
}

void FillBoundColumns(Statement &s) {
    for (uint16_t col = 1; col <= s.columnCount; ++col) {
        ResultColumn &c = s.columns[col - 1];
        if (!c.boundBuffer) continue;
        int32_t scratch = 0;
        TransferColumn(s, col, c.boundSize, 0, c.boundBuffer, c.boundLength ? c.boundLength : &scratch);
    }
    s.readColumn = 0;
    s.readOffset = 0;
}

// ---- LIMIT and OFFSET -----------------------------------------------------------------
//
// A limited statement shows the host rows offset + 1 to offset + limit of
// its result as rows 1 to limit: the orientations are worked out on those
// numbers and mapped onto the result, and no row beyond the last one shown
// is ever looked for, so a scan stops there.

uint32_t ShownRow(const Statement &s, uint32_t resultRow) {
    return resultRow > s.rowOffset ? resultRow - s.rowOffset : 0;
}

// The result row of shown row `shown` (1 to rowLimit), or 0 when there is none.
uint32_t ResultRow(const Statement &s, uint32_t shown) {
    if (shown < 1 || shown > s.rowLimit) return 0;
    const uint64_t row = static_cast<uint64_t>(shown) + s.rowOffset;
    return row <= UINT32_MAX ? static_cast<uint32_t>(row) : 0;
}

// The number of the last row shown, making it known: the result is
// positioned on offset + limit, or read to its end when it is shorter.
uint32_t LastShownRow(Statement &s) {
    if (s.rowLimit == 0) return 0;
    const uint32_t last = ResultRow(s, s.rowLimit);
    if (last != 0 && PositionRow(s, last, false)) return s.rowLimit;
    if (last == 0) PositionRow(s, kLastRowNumber, false);
    return s.rowCount > 0 ? ShownRows(s, static_cast<uint32_t>(s.rowCount)) : 0;
}

int16_t FetchLimited(Statement &s, uint16_t orientation, int32_t row, bool &targetKnown,
                     uint32_t &target) {
    uint32_t shown = 0;
    if (orientation == FETCH_LAST) {
        shown = LastShownRow(s);
    } else {
        const int32_t count =
            s.rowCount < 0 ? -1 : static_cast<int32_t>(ShownRows(s, static_cast<uint32_t>(s.rowCount)));
        if (!ComputeTargetRow(orientation, ShownRow(s, s.currentRow), count, row, shown))
            return RC_BAD_ORIENTATION;
    }
    if (static_cast<int32_t>(shown) < 1) return RC_NO_ROW;
    target = ResultRow(s, shown);
    targetKnown = true;
    if (target == 0) {
        // Past the last row shown, as past the end of a result.
        s.currentRow = 0;
        return RC_NO_ROW;
    }
    return PositionRow(s, target, false) ? 0 : RC_NO_ROW;
}

int16_t FetchPrepared(Statement &s, uint16_t orientation, int32_t row, int32_t *fetched) {
    bool targetKnown = false;
    uint32_t target = 0;
    try {
        if (IsMember(s, SF_EXECUTE)) ExecuteStatement(s);
        if (s.limited) {
            const int16_t rc = FetchLimited(s, orientation, row, targetKnown, target);
            if (rc != 0) return rc;
        } else if (orientation == FETCH_LAST) {
            // Positioning past every row reads the whole result and makes
            // the count known: it names the last row.
            PositionRow(s, kLastRowNumber, false);
            target = static_cast<uint32_t>(s.rowCount);
            targetKnown = true;
            if (static_cast<int32_t>(target) < 1) return RC_NO_ROW;
            if (!PositionRow(s, target, false)) return RC_NO_ROW;
        } else {
            if (!ComputeTargetRow(orientation, s.currentRow, s.rowCount, row, target))
                return RC_BAD_ORIENTATION;
            targetKnown = true;
            if (static_cast<int32_t>(target) < 1) return RC_NO_ROW;
            if (!PositionRow(s, target, false)) return RC_NO_ROW;
        }
        *fetched = 1;
        FillBoundColumns(s);
        return 0;
    } catch (const DriverError &e) {
        DropResultFiles(s);
        if (e.id() == MSG_ABORTED) {
            ClearPendingError();
            return RC_ESCAPE;
        }
        CutBack(s, targetKnown, target, *fetched);
        RecordPendingError(&s);
    } catch (const std::bad_alloc &) {
        DropResultFiles(s);
        CutBack(s, targetKnown, target, *fetched);
        ClearPendingError();
        AddErrorRecord(&s, kRecordedErrorClass, MSG_NO_MEMORY, nullptr);
    }
    return RC_ERROR_RECORDED;
}

}  // namespace

void ForEachExecutedTable(Statement &s, const std::function<void(TableDef &)> &visit) {
    VisitTables(s, visit, 0, nullptr, true);
}

uint32_t ShownRows(const Statement &s, uint32_t resultRows) {
    if (!s.limited) return resultRows;
    const uint32_t past = resultRows > s.rowOffset ? resultRows - s.rowOffset : 0;
    return past < s.rowLimit ? past : s.rowLimit;
}

bool ComputeTargetRow(uint16_t orientation, uint32_t currentRow, int32_t rowCount, int32_t row,
                      uint32_t &target) {
    switch (orientation) {
    case FETCH_NEXT: target = currentRow + 1; return true;
    case FETCH_FIRST: target = 1; return true;
    case FETCH_LAST: target = static_cast<uint32_t>(rowCount); return true;
    case FETCH_PRIOR: target = currentRow - 1; return true;
    case FETCH_ABSOLUTE: target = static_cast<uint32_t>(row); return true;
    case FETCH_RELATIVE: target = currentRow + static_cast<uint32_t>(row); return true;
    default: return false;
    }
}

void ExecuteStatement(Statement &s) {
    StartExecution();
    // The loss counts describe what this execution reads. A grouped result
    // already built (the grouping step leaves the statement to be executed
    // on at its next fetch) is read on, not anew: its counts stay. The
    // statements of derived tables count theirs as they run, first.
    const bool anew = !(IsMember(s, SF_MATERIALISED) && !s.nextMember);
    if (anew) FillDerivedTables(s);
    CheckTableFiles(s);
    if (anew) VisitTables(s, ClearLosses, 0);

    for (Statement *m = &s; m; m = m->nextMember) {
        if (!IsMember(*m, SF_SUBQUERIES) || IsMember(*m, SF_CORRELATED)) continue;
        if (m->groupByText) m->flags |= SF_GROUPING;
        ScopeExit clear([m] { m->flags &= ~SF_GROUPING; });
        PrepareSubqueries(*m);
    }

    if (!(IsMember(s, SF_MATERIALISED) && !s.nextMember)) {
        s.materialisedRows = 0;
        for (Statement *m = &s; m; m = m->nextMember) {
            GroupRows(*m);
            if (m->havingProgram && IsMember(*m, SF_SUBQUERIES) && !IsMember(*m, SF_CORRELATED))
                PrepareSubqueries(*m);
            m->flags &= ~SF_SUBQUERIES;
        }
        // A plain aggregate result is complete: grouping produced it.
        if (!s.nextMember && !IsMember(s, SF_DISTINCT) && !s.orderByText && s.aggregateCount > 0)
            return;
    }

    if (s.orderByText || IsMember(s, SF_DISTINCT) || s.nextMember) {
        if (s.nextMember && s.materialisedRows == 0) s.flags |= SF_BUILD_UNION;
        BuildResult(s, BUILD_RESULT);
    }
    s.flags &= ~(SF_EXECUTE | SF_BUILD_UNION);
}

}  // namespace vx

using namespace vx;

extern "C" int16_t DBFETCH(Statement *s, uint16_t orientation, uint16_t, uint16_t, int32_t row,
                           int32_t *fetched) {
    DriverLock lock;
    if (!IsLiveStatement(s) || !fetched) return RC_BAD_POINTER;
    *fetched = 0;
    if (s->state == STMT_TYPE_INFO) {
        uint32_t target;
        if (!ComputeTargetRow(orientation, s->currentRow, s->rowCount, row, target))
            return RC_BAD_ORIENTATION;
        if (target > static_cast<uint32_t>(s->rowCount)) return RC_NO_ROW;
        s->currentRow = target;
        *fetched = 1;
        return 0;
    }
    ConfinementScope confined(ConfinementOf(s));
    ConventionsScope conventions(*s->connection);
    return FetchPrepared(*s, orientation, row, fetched);
}
