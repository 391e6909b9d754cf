// Row positioning: PositionRow, LoadRow, RowFilter.
//
// The scan is a nested loop written as a small state machine over the
// FROM list: at table t it takes t's next record, runs the filter over
// what is known so far (inner tables stand before their first record, so
// their fields are unknown and only conditions on outer tables can reject),
// moves inward on a pass and back outward at the end of a table. Each row
// found is stored by its record offsets; rows already found are loaded
// again from those offsets, so moving backwards never scans.
#include "exec/position.h"

#include <vector>

#include "common/trap.h"
#include "exec/carried_values.h"
#include "exec/group_file.h"
#include "exec/join_index.h"
#include "exec/row_services.h"
#include "exec/union_result.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "platform/host_hooks.h"
#include "resources/strings.h"
#include "storage/row_store.h"

namespace vx {

namespace {

PositionServices &Services() { return ThePositionServices(); }

bool IsMaterialised(const Statement &s) { return (s.flags & SF_MATERIALISED) != 0; }

TableDef *LastTable(Statement &s) {
    TableDef *t = s.tables;
    while (t && t->nextTable) t = t->nextTable;
    return t;
}

void ClearFlagOnAll(Statement &s, TableFlag flag) {
    for (TableDef *t = s.tables; t; t = t->nextTable) t->flags &= ~flag;
}

void SetCandidateCounters(Statement &s, uint32_t value) {
    s.candidatesUsed = value;
    s.candidateCursor = value;
    s.candidateCount = value;
}

int Succeed(Statement &s, uint32_t n) {
    s.currentRow = n;
    return 1;
}

// Reads a stored record back; the record must still be there (a file cut
// short under the statement is an I/O error, not a silently wrong row).
void ReadStoredRecord(TableDef &t, int64_t offset) {
    if (Services().readRecord(t, static_cast<uint64_t>(offset)) == 0) RaiseError(MSG_IO_ERROR);
}

// The scan positions of every table where the last row found left them, so
// that an interrupted scan (Escape, an error) continues from there. A scan
// call is made for every row of an aggregate scan: the positions of a short
// FROM list stay in place, without an allocation per call.
class ScanMark {
public:
    explicit ScanMark(Statement &s) : s_(s) { Take(); }
    void Take() {
        count_ = 0;
        for (TableDef *t = s_.tables; t; t = t->nextTable) Put(count_++, t->nextPos);
    }
    void Restore() {
        size_t i = 0;
        for (TableDef *t = s_.tables; t && i < count_; t = t->nextTable) t->nextPos = Get(i++);
    }

private:
    static constexpr size_t kInPlace = 8;
    void Put(size_t i, uint64_t position) {
        if (i < kInPlace) {
            inPlace_[i] = position;
            return;
        }
        if (more_.size() <= i - kInPlace) more_.resize(i - kInPlace + 1);
        more_[i - kInPlace] = position;
    }
    uint64_t Get(size_t i) const { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }

    Statement &s_;
    size_t count_ = 0;
    uint64_t inPlace_[kInPlace];
    std::vector<uint64_t> more_;
};

// Tells the host's progress hook how far the outermost table has been read
// and how many rows were found; its size is asked once per scan call.
class ScanProgress {
public:
    explicit ScanProgress(Statement &s) : s_(s) {}
    void Step() {
        if (!ProgressDue() || !s_.tables) return;
        const TableDef &outer = *s_.tables;
        if (!sized_) {
            sized_ = true;
            if (FileSize(outer.handle, &size_) != 0) size_ = 0;
        }
        ProgressReport r{PROGRESS_SCAN, 0, s_.rowsFound, outer.nextPos, size_};
        ReportProgress(r);
    }

private:
    Statement &s_;
    bool sized_ = false;
    uint64_t size_ = 0;
};

// Union row n from the head's carried values: member row `row` becomes
// current as positioning it would leave it, without reading its record or
// its row-store entry (the payload holds the record's offset). Only while
// the member's rows are those the union build stored and none is being
// re-checked; false leaves everything to positioning.
bool LoadCarriedUnionRow(Statement &head, uint32_t n, Statement &member, uint32_t row) {
    CarriedValues *carried = CarriedUnionOf(head);
    if (!carried || member.currentRow == row || row == 0 || row > member.rowsFound ||
        member.candidateCursor < member.candidateCount || member.tableCount != 1 || !member.tables)
        return false;
    uint32_t ordinal = 1;
    for (const Statement *m = &head; m && m != &member; m = m->nextMember) ++ordinal;
    if (ordinal > carried->memberLayouts.size()) return false;
    int64_t entry = 0;
    if (!carried->Load(*member.tables, n, carried->memberLayouts[ordinal - 1], &entry)) return false;
    member.tables->currentPos = entry;
    member.currentRow = row;
    return true;
}

// Steps 8 to 10 of positioning: the join scan from where it stopped.
// A statement without tables (SELECT 1 + 2) has one row, where its
// condition holds.
int ScanTablelessRow(Statement &s, uint32_t n) {
    if (s.rowsFound == 0 && RowFilter(s) == FILTER_PASSED) {
        s.rowsFound = 1;
        StoreRow(s, 1);
        if (n == 1) {
            SetCandidateCounters(s, 1);
            return Succeed(s, 1);
        }
    }
    s.currentRow = 0;
    SetCandidateCounters(s, s.rowsFound);
    s.rowCount = static_cast<int32_t>(s.rowsFound);
    return 0;
}

int ScanForRow(Statement &s, uint32_t n) {
    if (!s.tables) return ScanTablelessRow(s, n);
    TableDef *t;
    if (s.rowsFound == 0) {
        for (TableDef *u = s.tables; u; u = u->nextTable) {
            u->currentPos = POS_BEFORE_FIRST;
            u->flags |= TF_RESTARTED;
        }
        t = s.tables;
        if (t) t->nextPos = t->dataStart;
    } else {
        if (!(s.flags & SF_EXECUTE)) LoadRow(s, s.rowsFound, LOAD_OUTER_ONLY);
        ClearFlagOnAll(s, TF_RESTARTED);
        t = LastTable(s);
    }

    ScanMark mark(s);
    ScanProgress progress(s);
    JoinScan join(s);
    // A raise (Escape, an error) puts the scan back where the last row found
    // left it. A catch rather than a scope guard: an aggregate scan calls
    // this for every row, and the guard asks the thread's exception count
    // twice a call.
    try {
        while (t) {
            progress.Step();
            bool goBack = false;
            if (t->currentPos == POS_EXHAUSTED) {
                goBack = true;
            } else if (join.Next(*t)) {
                if ((t->flags & TF_RESTARTED) && (t->flags & TF_OUTER))
                    t->currentPos = POS_EXHAUSTED;  // the null-extended row, tried once
                else
                    goBack = true;
            }

            if (goBack) {
                if (!t->prevTable) break;
                t->flags |= TF_RESTARTED;
                t->currentPos = POS_BEFORE_FIRST;
                t = t->prevTable;
                continue;
            }

            int f = RowFilter(s, join.Proven(*t));
            if (f == FILTER_REJECTED) continue;
            // With every table on a record the filter has all it needs: no
            // value is no pass, as when candidates are tested again.
            if (f == FILTER_NO_VALUE && !t->nextTable) continue;
            t->flags &= ~TF_RESTARTED;
            if (f == FILTER_REJECTED_MATCHED) continue;

            if (t->nextTable) {
                t = t->nextTable;
                t->nextPos = t->dataStart;
                join.Restart(*t);
                continue;
            }

            ++s.rowsFound;
            StoreRow(s, s.rowsFound);
            mark.Take();
            if (s.rowsFound == n) {
                SetCandidateCounters(s, s.rowsFound);
                return Succeed(s, n);
            }
            ClearFlagOnAll(s, TF_RESTARTED);
        }
    } catch (...) {
        mark.Restore();
        throw;
    }

    // No more rows: the count is known.
    s.currentRow = 0;
    SetCandidateCounters(s, s.rowsFound);
    s.rowCount = static_cast<int32_t>(s.rowsFound);
    return 0;
}

}  // namespace

// ---- the routines -------------------------------------------------------------

bool LoadRow(Statement &s, uint32_t r, LoadMode mode) {
    uint32_t base = FirstEntry(s, r);
    // Beyond the candidates a grouped statement's row r is group r; no
    // entry of it has been written yet.
    if (IsMaterialised(s) && r > s.candidateCount) {
        LoadGroup(s, r);
        return true;
    }
    int64_t first = ReadEntry(s, base);
    if (first == ROW_SKIP) return false;
    if (first == ROW_LINK) {
        uint32_t candidate = static_cast<uint32_t>(ReadEntry(s, base + 1));
        s.candidatesUsed = candidate;
        s.candidateCursor = candidate;
        return false;
    }
    if (IsMaterialised(s)) {
        LoadGroup(s, static_cast<uint32_t>(first));
        return true;
    }
    uint32_t i = 0;
    for (TableDef *t = s.tables; t; t = t->nextTable, ++i) {
        int64_t entry = i == 0 ? first : ReadEntry(s, base + i);
        if (entry == POS_EXHAUSTED) {
            // the table took part in the row with no record
        } else if (entry == t->currentPos && !(t->flags & TF_REREAD)) {
            // its record is in the buffers already
        } else if (mode == LOAD_ALL || (mode == LOAD_OUTER_ONLY && t->nextTable)) {
            CarriedValues *carried = CarriedRowsOf(s);
            if (!carried || !carried->Load(*t, r)) ReadStoredRecord(*t, entry);
        } else {
            t->flags |= TF_REREAD;
        }
        t->currentPos = entry;
    }
    s.currentRow = 0;
    return true;
}

FilterResult RowFilter(Statement &s, ExprProgram *proven) {
    ExprProgram *program =
        (s.groupByText && !(s.flags & SF_GROUPING)) ? s.havingProgram : s.whereProgram;
    if (program && proven) program = proven;
    if (!program) return FILTER_PASSED;
    // A condition that a join index proved whole (its key's conjunct and
    // nothing else) is the constant true.
    const uint8_t *code = CodeOf(program);
    if (proven && code[0] == OP_BOOL_CONST && code[1] == 1 && code[2] == OP_END) return FILTER_PASSED;
    // A logical result takes 2 bytes; the area holds any result. It runs
    // once per combination of records, so only those 2 bytes are cleared.
    unsigned char result[kResultBufferSize];
    result[0] = 0;
    result[1] = 0;
    if (Services().evaluate(s, program, result) <= 0) return FILTER_NO_VALUE;
    if (result[0]) return FILTER_PASSED;
    if (s.rowCount != -1 && !IsMaterialised(s)) --s.rowCount;
    return result[1] ? FILTER_REJECTED_MATCHED : FILTER_REJECTED;
}

int PositionRow(Statement &s, uint32_t n, bool direct) {
    if (n == 0) return 0;
    if (n == s.currentRow) return 1;

    // A union result: the row comes from the member the union file names.
    // A chain with EXCEPT or INTERSECT may have no rows while its head has:
    // once built, its rows are those of its file, none included.
    const bool built = s.materialisedRows != 0 ||
                       (s.nextMember && s.unionFile.handle != 0 && HasSetOperators(s));
    if (built && !direct) {
        if (n > s.materialisedRows) return 0;
        Statement *member = nullptr;
        uint32_t row = 0;
        ReadUnionRow(s, n, member, row);
        // The head is a member too: its currentRow counts union rows, not its own.
        if (member == &s) s.currentRow = 0;
        if (!member || (!LoadCarriedUnionRow(s, n, *member, row) && PositionRow(*member, row, true) != 1))
            RaiseError(MSG_IO_ERROR);
        s.resultSource = member;
        return Succeed(s, n);
    }

    const bool materialised = IsMaterialised(s);
    const bool ordered = s.orderByText != nullptr;
    const bool distinct = (s.flags & SF_DISTINCT) != 0;

    // A plain grouped result: row n is group n.
    if (materialised && !ordered && !s.havingProgram && !distinct) {
        if (n > s.groupCount) return 0;
        LoadRow(s, n, LOAD_ALL);
        return Succeed(s, n);
    }

    if (n <= s.rowsFound) {
        LoadRow(s, n, LOAD_ALL);
        return Succeed(s, n);
    }

    // Rows found before the filter was narrowed are tested again first.
    while (s.candidateCursor < s.candidateCount) {
        ++s.candidatesUsed;
        ++s.candidateCursor;
        if (!LoadRow(s, s.candidateCursor, LOAD_ALL)) continue;
        if (RowFilter(s) != FILTER_PASSED) continue;
        ++s.rowsFound;
        StoreRow(s, s.rowsFound);
        if (s.rowsFound == n) return Succeed(s, n);
    }

    if (materialised && !distinct && !ordered) {
        if (s.groupCursor > s.groupCount) return 0;
    } else if (!materialised || !(s.flags & SF_EXECUTE)) {
        if (n > static_cast<uint32_t>(s.rowCount)) return 0;
    }

    if (materialised) {
        for (;;) {
            ++s.groupCursor;
            if (s.groupCursor > s.groupCount) break;
            LoadRow(s, s.groupCursor, LOAD_ALL);
            if (RowFilter(s) != FILTER_PASSED) continue;
            ++s.rowsFound;
            SetCandidateCounters(s, s.rowsFound);
            StoreRow(s, s.rowsFound);
            if (s.rowsFound == n) return Succeed(s, n);
        }
        s.currentRow = 0;
        SetCandidateCounters(s, s.rowsFound);
        s.rowCount = static_cast<int32_t>(s.rowsFound);
        return 0;
    }

    return ScanForRow(s, n);
}

}  // namespace vx
