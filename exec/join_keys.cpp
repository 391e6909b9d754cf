// Join keys: the tree of the condition's values and the conjuncts that key
// an index. See exec/join_keys.h.
#include "exec/join_keys.h"

#include <algorithm>

#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "storage/table_def.h"

namespace vx {

namespace {

struct Node {
    uint32_t begin = 0, end = 0;  // span of the code
    uint8_t op = OP_END;
    uint8_t marker = 0;           // OP_OJ_RIGHT or OP_OJ_LEFT before the op
    int left = -1, right = -1;    // operand nodes of a two-operand op
    uint64_t tables = 0;          // bit i: a field of table i of the statement
    bool foreign = false;         // a field of no table of the statement
    bool outerField = false;      // a field of an enclosing query
    bool unsafe = false;          // an aggregate or a subquery
};

// The nodes of the program's tree; false when the code is not one value
// (or holds what the walk does not follow).
bool BuildTree(Statement &s, const uint8_t *code, std::vector<Node> &nodes, int &root) {
    std::vector<TableDef *> tables;
    for (TableDef *t = s.tables; t; t = t->nextTable) tables.push_back(t);
    std::vector<int> stack;
    uint8_t marker = 0;
    const uint8_t *at = code;
    for (; *at != OP_END; at = NextInstruction(at)) {
        const uint8_t op = *at;
        if (op == OP_OJ_RIGHT || op == OP_OJ_LEFT) {
            marker = op;
            continue;
        }
        // A subquery operand runs the instruction after it itself.
        if (op == OP_SUBQUERY || op == OP_KEY_PART || InfoOf(op).name == nullptr) return false;
        const StackEffect e = StackEffectOf(at);
        if (e.pushes != 1 || e.pops > stack.size()) return false;
        Node n;
        n.op = op;
        n.marker = marker;
        marker = 0;
        n.begin = static_cast<uint32_t>(at - code);
        n.end = static_cast<uint32_t>(NextInstruction(at) - code);
        for (uint16_t i = 0; i < e.pops; ++i) {
            const Node &child = nodes[stack[stack.size() - e.pops + i]];
            if (i == 0) n.begin = child.begin;
            n.tables |= child.tables;
            n.foreign |= child.foreign;
            n.outerField |= child.outerField;
            n.unsafe |= child.unsafe;
        }
        if (e.pops == 2) {
            n.left = stack[stack.size() - 2];
            n.right = stack[stack.size() - 1];
        }
        stack.resize(stack.size() - e.pops);
        switch (op) {
            case OP_FIELD: {
                TableDef *t = TableFromHandle(ReadRef(at + 1));
                auto found = std::find(tables.begin(), tables.end(), t);
                if (!t || found == tables.end() || found - tables.begin() >= 64)
                    n.foreign = true;
                else
                    n.tables |= uint64_t{1} << (found - tables.begin());
                break;
            }
            case OP_OUTER_FIELD: n.outerField = true; break;
            case OP_AGGREGATE:
            case OP_EXISTS:
            case OP_SCALAR_SUBQUERY: n.unsafe = true; break;
            default: break;
        }
        stack.push_back(static_cast<int>(nodes.size()));
        nodes.push_back(n);
    }
    if (stack.size() != 1 || marker != 0) return false;
    root = stack[0];
    return true;
}

void Conjuncts(const std::vector<Node> &nodes, int at, std::vector<int> &out) {
    const Node &n = nodes[at];
    if (n.op == OP_AND && n.left >= 0 && n.right >= 0) {
        Conjuncts(nodes, n.left, out);
        Conjuncts(nodes, n.right, out);
    } else {
        out.push_back(at);
    }
}

std::vector<uint8_t> SpanProgram(const uint8_t *code, const Node &n) {
    std::vector<uint8_t> program(code + n.begin, code + n.end);
    program.push_back(OP_END);
    return program;
}

// The text width a table-side key can have: the field's width for a plain
// character field, else the longest character value.
uint16_t TextWidthOf(const std::vector<uint8_t> &program) {
    if (program.size() == kFieldInstrSize + 1 && program[0] == OP_FIELD) {
        if (TableDef *t = TableFromHandle(ReadRef(&program[1]))) {
            const uint16_t index = ReadWord(&program[5]);
            if (index < t->fieldCount && t->fields[index].type == 'C' && t->fields[index].width > 0 &&
                t->fields[index].width < kMaxCharValue)
                return t->fields[index].width;
        }
    }
    return static_cast<uint16_t>(kMaxCharValue);
}

// The kind of value a field gives the evaluator: 'N' numbers, 'D' dates,
// 'T' texts; 0 when the span is not one field of a table.
char FieldKind(const uint8_t *code, const Node &n, uint16_t &bufferSize) {
    if (n.op != OP_FIELD || n.end - n.begin != kFieldInstrSize) return 0;
    TableDef *t = TableFromHandle(ReadRef(code + n.begin + 1));
    const uint16_t index = ReadWord(code + n.begin + 5);
    if (!t || index >= t->fieldCount) return 0;
    const FieldDef &f = t->fields[index];
    bufferSize = f.bufferSize;
    if (bufferSize == 0) return 0;
    if (f.type == 'N' || f.type == 'F') return 'N';
    return f.type == 'D' ? 'D' : 'T';
}

// The condition with the conjunct `eq` replaced by a true constant, when a
// candidate of the probe's key makes it true exactly (see
// exec/join_keys.h); else empty.
bool GivesLogical(uint8_t op) {
    switch (op) {
        case OP_GT: case OP_GE: case OP_LT: case OP_LE: case OP_EQ: case OP_NE: case OP_LIKE:
        case OP_IS_NULL: case OP_AND: case OP_OR: case OP_NOT: case OP_BETWEEN: case OP_IN_LIST:
        case OP_ANY: case OP_ALL: case OP_BOOL_CONST: return true;
        default: return false;
    }
}

std::vector<uint8_t> ProvenFilter(const uint8_t *code, const std::vector<Node> &nodes,
                                  const std::vector<int> &conjuncts, const Node &eq) {
    uint16_t leftSize = 0, rightSize = 0;
    const char kind = FieldKind(code, nodes[eq.left], leftSize);
    if (kind == 0 || FieldKind(code, nodes[eq.right], rightSize) != kind) return {};
    // Before the keys are compared, the stack holds the values of the
    // conjuncts before (a logical each, of a byte at most), then the left
    // key: the whole condition must not be able to reach the load limit
    // there, or it would raise where the proven one does not.
    size_t pending = 0;
    for (int c : conjuncts) {
        if (nodes[c].end > eq.begin) continue;
        if (!GivesLogical(nodes[c].op)) return {};
        ++pending;
    }
    if (pending + leftSize + rightSize + 16 >= kFieldLoadLimit) return {};
    std::vector<uint8_t> out(code, code + eq.begin);
    out.push_back(OP_BOOL_CONST);
    out.push_back(1);
    out.insert(out.end(), code + eq.end, code + ProgramLength(code));
    return out;
}

}  // namespace

std::vector<std::optional<JoinKey>> JoinKeysOf(Statement &s, const uint8_t *code) {
    size_t count = 0;
    for (TableDef *t = s.tables; t; t = t->nextTable) ++count;
    std::vector<std::optional<JoinKey>> keys(count);
    std::vector<Node> nodes;
    int root = -1;
    if (count < 2 || count > 64 || !BuildTree(s, code, nodes, root)) return keys;
    std::vector<int> conjuncts;
    Conjuncts(nodes, root, conjuncts);
    size_t k = 0;
    for (TableDef *t = s.tables; t; t = t->nextTable, ++k) {
        if (k == 0) continue;
        const uint64_t self = uint64_t{1} << k;
        const uint64_t before = self - 1;
        const bool outer = (t->flags & TF_OUTER) != 0;
        for (int c : conjuncts) {
            const Node &eq = nodes[c];
            if (eq.op != OP_EQ || eq.left < 0 || eq.right < 0) continue;
            // An optional table is reached only by the outer-join
            // comparison that tests it; the others by plain equalities.
            if (outer != (eq.marker != 0)) continue;
            for (int side = 0; side < 2; ++side) {
                const Node &mine = nodes[side == 0 ? eq.left : eq.right];
                const Node &other = nodes[side == 0 ? eq.right : eq.left];
                if (outer && (eq.marker == OP_OJ_RIGHT) != (side == 1)) continue;
                if (mine.tables != self || mine.foreign || mine.outerField || mine.unsafe) continue;
                if ((other.tables & ~before) || other.foreign || other.unsafe) continue;
                JoinKey key;
                key.tableKey = SpanProgram(code, mine);
                key.textWidth = TextWidthOf(key.tableKey);
                if (!outer && !nodes[root].unsafe)
                    key.provenFilter = ProvenFilter(code, nodes, conjuncts, eq);
                key.probeKey = SpanProgram(code, other);
                key.probeReadsOuter = other.outerField;
                keys[k] = std::move(key);
                break;
            }
            if (keys[k]) break;
        }
    }
    return keys;
}

}  // namespace vx
