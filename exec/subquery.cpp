// Subqueries: preparation, search, and the installation of the execution
// routines into their seams. See exec/subquery.h.
#include "exec/subquery.h"

#include <cstring>
#include <unordered_map>

#include "common/text.h"
#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/build_result.h"
#include "exec/group.h"
#include "exec/join_index.h"
#include "exec/position.h"
#include "exec/union_result.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/subquery_hooks.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/statement_reset.h"
#include "storage/table_def.h"

namespace vx {

namespace {

// The sort key that orders a subquery's result by its first column.
constexpr const char kFirstColumnKey[] = "1";
// Subqueries inside subqueries looked through when deciding what a
// subquery depends on.
constexpr int kMaxSubqueryDepth = 32;

void ClearFlag(Statement &s, StatementFlag flag) { s.flags &= ~flag; }

// Executions of statements, counted: a subquery sorted during the current
// one and not depending on the row of the statement that refreshes it need
// not be sorted again for that statement's next row.
uint64_t g_execution = 1;
std::unordered_map<const Statement *, uint64_t> &PreparedIn() {
    static std::unordered_map<const Statement *, uint64_t> prepared;
    return prepared;
}

void PrepareProgram(const ExprProgram *program);

bool EnclosesFromOutside(const Statement *r, const Statement &q) {
    for (const Statement *p = q.parent; p; p = p->parent)
        if (p == r) return true;
    return false;
}

bool ReadsOutside(const Statement &n, const Statement &q, int depth);

// Whether `program`, or a subquery it runs, reads the current row of a
// statement that encloses q from outside.
bool ProgramReadsOutside(const ExprProgram *program, const Statement &q, int depth) {
    for (const uint8_t *pc : Instructions(program)) {
        if (*pc == OP_OUTER_FIELD) {
            if (EnclosesFromOutside(StatementFromHandle(ReadRef(pc + 1)), q)) return true;
        } else if (const Statement *n = SubqueryOf(pc)) {
            if (ReadsOutside(*n, q, depth + 1)) return true;
        }
    }
    return false;
}

bool ReadsOutside(const Statement &n, const Statement &q, int depth) {
    if (depth > kMaxSubqueryDepth) return true;  // too deep to tell: prepare it every time
    for (const Statement *m = &n; m; m = m->nextMember) {
        if (ProgramReadsOutside(m->whereProgram, q, depth) || ProgramReadsOutside(m->havingProgram, q, depth))
            return true;
        for (uint16_t c = 0; c < m->columnCount; ++c)
            if (ProgramReadsOutside(m->columns[c].program, q, depth)) return true;
    }
    return false;
}

// The subqueries nested in q (WHERE and HAVING of every member) are
// prepared before q runs. Those that depend only on q's own rows are
// refreshed by the evaluator (q is correlated) and left alone here; those
// that depend on nothing around q are prepared once; those that read the
// row of a statement enclosing q must be prepared again every time q runs.
void PrepareNested(Statement &q) {
    for (Statement *m = &q; m; m = m->nextMember) {
        if (!(m->flags & SF_SUBQUERIES) || (m->flags & SF_CORRELATED)) continue;
        const bool outside = ProgramReadsOutside(m->whereProgram, q, 0) ||
                             ProgramReadsOutside(m->havingProgram, q, 0);
        PrepareProgram(m->whereProgram);
        PrepareProgram(m->havingProgram);
        if (!outside) ClearFlag(*m, SF_SUBQUERIES);
    }
}

// Runs a subquery compared by value afresh and sorts it on its first column.
void PrepareByValue(Statement &q) {
    PreparedIn().erase(&q);
    ResetSubqueryForRun(q);
    for (Statement *m = &q; m; m = m->nextMember) GroupRows(*m);
    if (static_cast<uint32_t>(q.rowCount) <= 1 && !q.nextMember) {
        PreparedIn()[&q] = g_execution;
        return;
    }
    if (!q.orderByText || CompareTexts(q.orderByText, kFirstColumnKey) != 0) {
        char *key = PoolCopyText(q.pool, kFirstColumnKey);
        if (!key) RaiseError(MSG_SYS_NO_MEMORY);
        q.orderByText = key;
    }
    if (q.nextMember) q.flags |= SF_BUILD_UNION;
    {
        ScopeExit clear([&q] { ClearFlag(q, SF_BUILD_UNION); });
        BuildResult(q, BUILD_RESULT);
    }
    PreparedIn()[&q] = g_execution;
}

void PrepareProgram(const ExprProgram *program) {
    for (const uint8_t *pc : Instructions(program)) {
        Statement *q = SubqueryOf(pc);
        if (!q) continue;
        PrepareNested(*q);
        if (*pc == OP_SUBQUERY) PrepareByValue(*q);
    }
}

// Whether `program` runs subquery q itself.
bool RunsSubquery(const ExprProgram *program, const Statement &q) {
    for (const uint8_t *pc : Instructions(program))
        if (*pc == OP_SUBQUERY && SubqueryOf(pc) == &q) return true;
    return false;
}

bool ReadsRowOf(const Statement &q, const Statement *r, int depth);

bool ProgramReadsRowOf(const ExprProgram *program, const Statement *r, int depth) {
    for (const uint8_t *pc : Instructions(program)) {
        if (*pc == OP_OUTER_FIELD && StatementFromHandle(ReadRef(pc + 1)) == r) return true;
        if (const Statement *n = SubqueryOf(pc))
            if (ReadsRowOf(*n, r, depth + 1)) return true;
    }
    return false;
}

// Whether q, or a subquery inside it, reads the current row of `r`.
bool ReadsRowOf(const Statement &q, const Statement *r, int depth) {
    if (depth > kMaxSubqueryDepth) return true;
    for (const Statement *m = &q; m; m = m->nextMember) {
        if (ProgramReadsRowOf(m->whereProgram, r, depth) || ProgramReadsRowOf(m->havingProgram, r, depth))
            return true;
        for (uint16_t c = 0; c < m->columnCount; ++c)
            if (ProgramReadsRowOf(m->columns[c].program, r, depth)) return true;
    }
    return false;
}

// Whether q, which reads the row of a statement around it, is kept fresh
// before it is searched: the evaluator prepares the subqueries of a
// correlated statement's filter before it runs OP_SUBQUERY there (only in a
// statement with a WHERE program); and the subqueries of a subquery's filter
// that read rows from further out are prepared every time that subquery
// runs (PrepareNested).
bool KeptFresh(const Statement &q) {
    const Statement *s = q.parent;
    if (!s) return false;
    const bool inFilter = RunsSubquery(s->whereProgram, q) || RunsSubquery(s->havingProgram, q);
    if (!inFilter) return false;
    if (!ReadsRowOf(q, s, 0)) return s->parent != nullptr;
    if (!(s->flags & SF_CORRELATED) || !s->whereProgram) return false;
    const ExprProgram *program =
        (s->groupByText && !(s->flags & SF_GROUPING)) ? s->havingProgram : s->whereProgram;
    return RunsSubquery(program, q);
}

// ---- comparing a subquery row with the tested value ------------------------------

struct RowComparison {
    bool exists = false;  // the row could be positioned
    bool null = false;    // its value is null (ordered before every value)
    int order = 0;        // sign of v - x
};

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

RowComparison CompareRow(Statement &q, uint32_t r, const Value &x) {
    RowComparison out;
    if (r == 0 || !PositionRow(q, r, false)) return out;
    out.exists = true;
    Statement &source = (q.materialisedRows != 0 && q.resultSource) ? *q.resultSource : q;
    if (source.columnCount == 0) RaiseError(MSG_SUBQUERY_COLUMNS);
    const ResultColumn &column = source.columns[0];
    uint8_t fieldCode[kFieldInstrSize + 1];
    size_t length = 0;
    const uint8_t *code = ColumnCode(source, column, fieldCode, length);
    uint8_t value[kResultBufferSize];
    const int16_t n = EvaluateExpression(&source, AsProgram(code), value);
    if (n <= 0 || IsNullValue(x)) {
        out.null = true;
        out.order = -1;
        return out;
    }
    switch (column.type) {
        case 'N':
        case 'F':
        case 'D': {
            const uint8_t type = TypeOf(x);
            if ((type != VT_NUMBER && type != VT_DATE) || n < 8) {
                out.null = true;
                out.order = -1;
                return out;
            }
            double v, t;
            std::memcpy(&v, value, sizeof v);
            std::memcpy(&t, x.data, sizeof t);
            out.order = Sign(v - t);
            return out;
        }
        case 'L': {
            const int t = TypeOf(x) == VT_LOGICAL ? (x.data[0] != 0) : 0;
            out.order = (value[0] != 0) - t;
            return out;
        }
        default: {
            if (static_cast<size_t>(n) > kMaxCharValue) RaiseError(MSG_EVAL_STACK_OVERFLOW);
            if (TypeOf(x) != VT_CHAR) {
                out.null = true;
                out.order = -1;
                return out;
            }
            const int c = CompareText(reinterpret_cast<const char *>(value), static_cast<size_t>(n),
                                      reinterpret_cast<const char *>(x.data), x.length);
            out.order = c < 0 ? -1 : c > 0 ? 1 : 0;
            return out;
        }
    }
}

// Bisection over the sorted rows 1..rowCount: true when a row equals x.
bool FindEqual(Statement &q, const Value &x) {
    if (q.rowCount <= 0) return false;
    uint32_t lo = 1, hi = static_cast<uint32_t>(q.rowCount);
    while (lo <= hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const RowComparison c = CompareRow(q, mid, x);
        if (!c.exists) return false;
        if (c.order == 0) return true;
        if (c.order > 0) {
            if (mid == 1) return false;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return false;
}

// x `comparison` v, from the sign of v - x.
bool Holds(uint8_t comparison, int order) {
    switch (comparison) {
        case OP_GT: return order < 0;
        case OP_GE: return order <= 0;
        case OP_LT: return order > 0;
        case OP_LE: return order >= 0;
        case OP_EQ: return order == 0;
        case OP_NE: return order != 0;
        default: return false;
    }
}

bool SearchAny(Statement &q, const Value &x, uint8_t comparison) {
    if (comparison == OP_EQ) return FindEqual(q, x);
    // Nulls come first: the lowest value is the first row that is not null.
    uint32_t first = 1;
    RowComparison low = CompareRow(q, first, x);
    while (low.exists && low.null) low = CompareRow(q, ++first, x);
    if (!low.exists) return false;
    const uint32_t lastRow = q.rowCount > 0 ? static_cast<uint32_t>(q.rowCount) : first;
    switch (comparison) {
        case OP_GT:
        case OP_GE:
            return Holds(comparison, low.order);
        case OP_LT:
        case OP_LE:
            return Holds(comparison, CompareRow(q, lastRow, x).order);
        case OP_NE: {
            if (low.order != 0) return true;
            const RowComparison high = CompareRow(q, lastRow, x);
            return high.exists && !high.null && high.order != 0;
        }
        default:
            return false;
    }
}

bool SearchAll(Statement &q, const Value &x, uint8_t comparison) {
    const RowComparison low = CompareRow(q, 1, x);
    if (!low.exists) return true;  // every one of no values
    if (low.null) return false;    // a null among the values: never true
    if (comparison == OP_NE) return !FindEqual(q, x);
    const uint32_t lastRow = q.rowCount > 0 ? static_cast<uint32_t>(q.rowCount) : 1;
    switch (comparison) {
        case OP_GT:
        case OP_GE:
            return Holds(comparison, CompareRow(q, lastRow, x).order);
        case OP_LT:
        case OP_LE:
            return Holds(comparison, low.order);
        case OP_EQ:
            return low.order == 0 && CompareRow(q, lastRow, x).order == 0;
        default:
            return false;
    }
}

// ---- the hooks of the evaluator -----------------------------------------------------

int SearchHook(Statement *q, const Value &x, uint8_t kind, uint8_t comparison) {
    if (!q) RaiseErrorText(MSG_SQL_SYNTAX, "SELECT");
    return SearchSubquery(*q, x, kind, comparison);
}

bool FirstRowHook(Statement *q) {
    if (!q) RaiseErrorText(MSG_SQL_SYNTAX, "SELECT");
    return FirstSubqueryRow(*q);
}

// A subquery used as a value runs afresh for every use, unless it reads no
// row around it and ran in this execution already; more than one row is an
// error, as for a subquery compared by value.
int16_t ValueHook(Statement *q, void *output, uint8_t &tag) {
    if (!q) RaiseErrorText(MSG_SQL_SYNTAX, "SELECT");
    auto at = PreparedIn().find(q);
    if (at == PreparedIn().end() || at->second != g_execution || ReadsOutside(*q, *q, 0)) {
        PrepareNested(*q);
        PrepareByValue(*q);
    }
    if (q->rowCount > 1) RaiseError(MSG_SUBQUERY_ROWS);
    tag = VS_NULL;
    if (!PositionRow(*q, 1, false)) return 0;
    Statement &source = (q->materialisedRows != 0 && q->resultSource) ? *q->resultSource : *q;
    if (source.columnCount == 0) RaiseError(MSG_SUBQUERY_COLUMNS);
    uint8_t fieldCode[kFieldInstrSize + 1];
    size_t length = 0;
    const uint8_t *code = ColumnCode(source, source.columns[0], fieldCode, length);
    return EvaluateExpressionTag(&source, AsProgram(code), output, tag);
}

// Before an OP_SUBQUERY of a correlated statement runs: its filter's
// subqueries are prepared for its current row, except those that read
// neither that row nor one around it and were sorted in this execution.
void RefreshHook(Statement *s) {
    if (!s) return;
    const ExprProgram *program =
        (s->groupByText && !(s->flags & SF_GROUPING)) ? s->havingProgram : s->whereProgram;
    for (const uint8_t *pc : Instructions(program)) {
        Statement *q = SubqueryOf(pc);
        if (!q) continue;
        if (*pc == OP_SUBQUERY) {
            auto at = PreparedIn().find(q);
            if (at != PreparedIn().end() && at->second == g_execution && !ReadsRowOf(*q, s, 0) &&
                !ReadsOutside(*q, *s, 0))
                continue;
        }
        PrepareNested(*q);
        if (*pc == OP_SUBQUERY) PrepareByValue(*q);
    }
}

}  // namespace

void PrepareSubqueries(Statement &s) {
    const ExprProgram *program =
        (s.groupByText && !(s.flags & SF_GROUPING)) ? s.havingProgram : s.whereProgram;
    PrepareProgram(program);
}

int SearchSubquery(Statement &q, const Value &x, uint8_t kind, uint8_t comparison) {
    // A subquery that was never prepared (one outside WHERE and HAVING) is
    // prepared on its first use; one that reads the row of a statement
    // around it is prepared for every search unless it is kept fresh
    // otherwise (a correlated HAVING without WHERE is not).
    const bool unprepared = q.rowCount == -1 && q.rowsFound == 0 && (q.flags & SF_EXECUTE);
    if (unprepared || (ReadsOutside(q, q, 0) && !KeptFresh(q))) {
        PrepareNested(q);
        PrepareByValue(q);
    }
    bool holds = false;
    if (kind == OP_IN_LIST) {
        holds = FindEqual(q, x);
    } else if (kind == OP_ALL) {
        holds = SearchAll(q, x, comparison);
    } else {
        holds = SearchAny(q, x, comparison);
    }
    return holds ? 0 : 1;
}

bool ReadsEnclosingRow(const Statement &q) { return ReadsOutside(q, q, 0); }

bool FirstSubqueryRow(Statement &q) {
    PrepareNested(q);
    if (HasSetOperators(q)) {
        PrepareByValue(q);
        return PositionRow(q, 1, false) == 1;
    }
    for (Statement *m = &q; m; m = m->nextMember)
        if (m->flags & SF_EXECUTE) GroupRows(*m);
    for (Statement *m = &q; m; m = m->nextMember)
        if (PositionRow(*m, 1, true)) return true;
    return false;
}

void StartExecution() {
    ++g_execution;
    // Table files may have changed since the last execution.
    InvalidateJoinIndexes();
}

void InstallSubqueryRunner() {
    SubqueryHooks hooks = TheSubqueryHooks();
    hooks.firstRow = &FirstRowHook;
    hooks.refresh = &RefreshHook;
    hooks.search = &SearchHook;
    hooks.value = &ValueHook;
    SetSubqueryHooks(hooks);
}

}  // namespace vx
