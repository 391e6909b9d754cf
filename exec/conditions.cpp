// The condition commands of DBSETOPTION.
//
// The condition commands compile a new WHERE (or, for a grouped statement,
// HAVING) condition. Replacing it resets the statement. Adding one to an
// existing condition does not: the rows already found satisfied the old
// condition, so they become candidates that positioning tests again against
// old AND new (exec/position.h), after the row store has been marked so
// that candidates not yet tested when a re-check was under way stay
// reachable (storage/row_store.h ROW_SKIP, ROW_LINK). A condition that
// brings what the rows found cannot have been filtered with (new
// aggregates, subqueries to prepare, another outer-join side) resets the
// statement instead.
#include "exec/conditions.h"

#include <cstring>
#include <string>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/row_services.h"
#include "expr/compiler.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/select_parser.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace vx {

namespace {

// Room a condition's program gets beyond twice its text's length.
constexpr size_t kConditionProgramExtra = 511;
// Programs are addressed with 16-bit lengths.
constexpr size_t kProgramSizeMax = 0xFFFF;

}  // namespace

namespace {

// ---- statements -----------------------------------------------------------------------

// Ends every subquery the program names.
void EndProgramSubqueries(const ExprProgram *program) {
    for (const uint8_t *at : Instructions(program))
        if (Statement *sub = SubqueryOf(at)) EndParsedStatement(sub);
}

bool HasSubqueries(const uint8_t *code) {
    for (const uint8_t *at : Instructions(code))
        if (*at == OP_EXISTS || *at == OP_SUBQUERY || *at == OP_SCALAR_SUBQUERY) return true;
    return false;
}

// Every statement that shares the parameter array of `root` (its UNION
// members, the subqueries of their programs and the statements of their
// derived tables, at any depth) is given the
// array `root` has now: compiling a condition may have moved it.
void ShareParams(Statement &m, ParamDef *params, uint16_t count);

void ShareParamsOfProgram(const ExprProgram *program, ParamDef *params, uint16_t count) {
    for (const uint8_t *at : Instructions(program))
        if (Statement *sub = SubqueryOf(at)) ShareParams(*sub, params, count);
}

void ShareParams(Statement &s, ParamDef *params, uint16_t count) {
    for (Statement *m = &s; m; m = m->nextMember) {
        m->params = params;
        if (m->paramCount < count) m->paramCount = count;
        for (uint16_t k = 0; k < m->columnCount; ++k) ShareParamsOfProgram(m->columns[k].program, params, count);
        ShareParamsOfProgram(m->whereProgram, params, count);
        ShareParamsOfProgram(m->havingProgram, params, count);
        for (uint16_t k = 0; m->aggregates && k < m->aggregateCount; ++k)
            ShareParamsOfProgram(m->aggregates[k].argument, params, count);
        for (TableDef *t = m->tables; t; t = t->nextTable)
            if (t->derivedFrom) ShareParams(*t->derivedFrom, params, count);
    }
}

// After a compilation that may have moved the parameter array.
void SyncParams(Statement &s, const ParamDef *before) {
    if (s.params != before) ShareParams(s, s.params, s.paramCount);
}

// ---- conditions -------------------------------------------------------------------------

struct ConditionTarget {
    ExprProgram **slot;
    StatementFlag ownsFlag;
    CompileFlags compileFlags;
    bool where;
};

ConditionTarget TargetOf(Statement &s) {
    if (s.groupByText) return {&s.havingProgram, SF_OWNS_HAVING, 0, false};
    return {&s.whereProgram, SF_OWNS_WHERE, EXPR_WHERE, true};
}

// Frees a condition program the statement owns, with its subqueries.
void DropCondition(Statement &s, const ConditionTarget &target) {
    ExprProgram *&slot = *target.slot;
    if (slot && (s.flags & target.ownsFlag)) {
        EndProgramSubqueries(slot);
        PoolFree(s.pool, slot);
    }
    slot = nullptr;
    s.flags &= ~target.ownsFlag;
}

// Compiles `text` as a condition into `block` behind its first `keep`
// bytes (a program without its OP_END), growing the block first. Returns
// the length of the new code without its OP_END. On failure the block
// holds its first `keep` bytes followed by OP_END, and the statement has
// the parameters it had.
size_t CompileBehind(Statement &s, const ConditionTarget &target, uint8_t *&block, size_t keep,
                     const char *text) {
    size_t size = keep + 2 * std::strlen(text) + kConditionProgramExtra;
    if (size > kProgramSizeMax) size = kProgramSizeMax;
    // One byte stays free behind the compiled code for the OP_AND that joins it.
    if (size < keep + 2) RaiseErrorText(MSG_TOKEN_TOO_LONG, text);
    void *grown = block;
    if (!PoolResize(s.pool, &grown, static_cast<uint32_t>(size))) RaiseError(MSG_NO_MEMORY);
    block = static_cast<uint8_t *>(grown);
    block[keep] = OP_END;

    std::string copy = text;  // a subquery's closing parenthesis is written over
    char *cursor = copy.data();
    const uint16_t paramsBefore = s.paramCount;
    uint16_t width = 0;
    char type = 0;
    uint8_t *code = block + keep;
    ScopeFailure undo([&] {
        block[keep] = OP_END;
        s.paramCount = paramsBefore;
    });
    const uint16_t length = CompileExpression(target.compileFlags, TheExprGrammar(), width, type,
                                              code, size - keep - 1, cursor, &s);
    if (type != TYPE_LOGICAL) {
        EndProgramSubqueries(AsProgram(code));
        RaiseError(MSG_WHERE_NOT_LOGICAL);
    }
    return length - 1u;
}

// Outer-join sides of the tables under the statement's WHERE program;
// true when any table changed.
bool RefreshOuterJoins(Statement &s) {
    if (s.tableCount < 2) return false;
    bool changed = false;
    for (TableDef *t = s.tables; t; t = t->nextTable) {
        const bool outer = s.whereProgram && IsOuterJoinedTable(s.whereProgram, t);
        const TableFlags flags = outer ? t->flags | TF_OUTER : t->flags & ~TF_OUTER;
        changed = changed || flags != t->flags;
        t->flags = flags;
    }
    return changed;
}

// Shrinks a condition block to its code; a failure leaves the grown block
// and is raised once the statement is consistent again.
bool ShrinkCondition(Statement &s, ExprProgram *&slot, size_t length) {
    void *block = slot;
    if (!PoolResize(s.pool, &block, static_cast<uint32_t>(length))) return false;
    slot = static_cast<ExprProgram *>(block);
    return true;
}

}  // namespace

// A new condition in place of the old one (null text: none).
void ReplaceCondition(Statement &s, const char *text) {
    const ConditionTarget target = TargetOf(s);
    // The conditions of JOIN ... ON belong to the FROM list: a new WHERE
    // condition stands beside them, and no condition leaves them alone.
    std::string withJoins;
    if (target.where && s.joinCondition) {
        withJoins = text ? std::string(s.joinCondition) + " AND (" + text + ")" : s.joinCondition;
        text = withJoins.c_str();
    }
    if (!text) {
        DropCondition(s, target);
        if (target.where) RefreshOuterJoins(s);
        ResetStatement(s);
        return;
    }
    // Compiled aside first: a text that does not compile leaves the old
    // condition in force.
    auto *block = static_cast<uint8_t *>(PoolAlloc(s.pool, 1));
    if (!block) RaiseError(MSG_NO_MEMORY);
    block[0] = OP_END;
    ParamDef *const paramsBefore = s.params;
    size_t length;
    {
        ScopeFailure undo([&] {
            PoolFree(s.pool, block);
            SyncParams(s, paramsBefore);
        });
        length = CompileBehind(s, target, block, 0, text);
    }
    DropCondition(s, target);
    *target.slot = AsProgram(block);
    s.flags |= target.ownsFlag;
    SyncParams(s, paramsBefore);
    const bool shrunk = ShrinkCondition(s, *target.slot, length + 1);
    if (target.where) RefreshOuterJoins(s);
    ResetStatement(s);
    if (!shrunk) RaiseError(MSG_SYS_NO_MEMORY);
}

namespace {

// Marks the row store so that a re-check from candidate 1 passes over the
// candidates a re-check under way has already consumed.
void MarkConsumedCandidates(Statement &s) {
    const uint32_t found = s.rowsFound;
    const uint32_t used = s.candidatesUsed;
    if (used <= found) return;
    const uint32_t stride = s.tableCount ? s.tableCount : 1;
    const uint32_t first = found * stride;  // first slot of row found + 1
    if (used == found + 1) {
        WriteRowSlot(s, first, ROW_SKIP);
    } else {
        WriteRowSlot(s, first, ROW_LINK);
        WriteRowSlot(s, first + 1, static_cast<int32_t>(used));
    }
}

}  // namespace

// The old condition AND a new one.
void AddCondition(Statement &s, const char *text) {
    const ConditionTarget target = TargetOf(s);
    if (!text) {
        ResetStatement(s);
        return;
    }
    ExprProgram *&slot = *target.slot;
    if (!slot) {
        ReplaceCondition(s, text);
        return;
    }
    const uint16_t aggregatesBefore = s.aggregateCount;
    auto *block = reinterpret_cast<uint8_t *>(slot);
    const size_t keep = ProgramLength(block) - 1;
    ParamDef *const paramsBefore = s.params;
    size_t length;
    {
        ScopeFailure undo([&] {
            slot = AsProgram(block);  // grown, perhaps moved; the old code as it was
            SyncParams(s, paramsBefore);
        });
        length = CompileBehind(s, target, block, keep, text);
    }
    slot = AsProgram(block);
    s.flags |= target.ownsFlag;
    SyncParams(s, paramsBefore);
    block[keep + length] = OP_AND;
    block[keep + length + 1] = OP_END;
    const bool shrunk = ShrinkCondition(s, slot, keep + length + 2);

    // Rows found so far were filtered without what the new code brings.
    const bool mustReset = s.aggregateCount != aggregatesBefore ||
                           HasSubqueries(CodeOf(slot) + keep) ||
                           (target.where && RefreshOuterJoins(s));
    if (mustReset) {
        ResetStatement(s);
    } else {
        MarkConsumedCandidates(s);
        s.rowsFound = 0;
        s.candidatesUsed = 0;
        s.candidateCursor = 0;
        s.currentRow = 0;
    }
    if (!shrunk) RaiseError(MSG_SYS_NO_MEMORY);
}

void ShareParameterArray(Statement &s) { ShareParams(s, s.params, s.paramCount); }

}  // namespace vx
