// Walking, describing and disassembling expression programs.
#include "expr/program.h"

#include <cstdio>

#include "expr/handles.h"
#include "storage/table_def.h"

namespace vx {
namespace {

// Filled at compile time. The first loop gives all 256 slots an unassigned entry with a null name
// and length 1, then VX_OPCODES overwrites the assigned ones. So a byte of any value can index the
// table unchecked, and a walk still advances over an unassigned one.
struct OpcodeTable {
    OpcodeInfo entries[256];
    constexpr OpcodeTable() : entries{} {
        for (auto &e : entries) e = OpcodeInfo{nullptr, 1, StackKind::None, 0, "", "unassigned"};
#define VX_OPCODE_INFO(name, op, len, kind, k, operands, meaning) \
    entries[op] = OpcodeInfo{#name, len, StackKind::kind, k, operands, meaning};
        VX_OPCODES(VX_OPCODE_INFO)
#undef VX_OPCODE_INFO
    }
};

constexpr OpcodeTable kOpcodes;

// An alias is returned as stored, back quotes included. The directory goes before the extension,
// so a period in a directory name cuts nothing: C:\a.b\CUST.DBF gives CUST.
std::string TableName(uint32_t handle) {
    const TableDef *table = TableFromHandle(handle);
    if (!table) return "?";
    if (table->alias) return table->alias;
    if (!table->path) return "?";
    std::string path = table->path;
    size_t slash = path.find_last_of("\\/:");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    size_t dot = path.find('.');
    if (dot != std::string::npos) path = path.substr(0, dot);
    return path;
}

std::string Number(double d) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", d);
    return buffer;
}

}  // namespace

const OpcodeInfo &InfoOf(uint8_t opcode) { return kOpcodes.entries[opcode]; }

// A string constant is the opcode, its text and a zero, so 'A' takes 2 + 1 = 3 bytes. Other
// lengths come from the table.
const uint8_t *NextInstruction(const uint8_t *at) {
    if (*at == OP_STR_CONST) return at + 2 + std::strlen(reinterpret_cast<const char *>(at + 1));
    return at + kOpcodes.entries[*at].length;
}

// The count includes OP_END, so a caller splicing the code into another program must drop one
// byte. Stepping by instruction keeps an operand byte equal to OP_END from ending the walk.
size_t ProgramLength(const uint8_t *code) {
    const uint8_t *at = code;
    while (*at != OP_END) at = NextInstruction(at);
    return static_cast<size_t>(at - code) + 1;
}

// The result is the values popped, then those pushed. A Combine with k = 1 pops 2 and pushes 1; a
// Word operand of 4 pops 5.
StackEffect StackEffectOf(const uint8_t *at) {
    const OpcodeInfo &info = kOpcodes.entries[*at];
    switch (info.stack) {
        case StackKind::None:
        case StackKind::Marker:
            return {0, 0};
        case StackKind::Push:
            return {0, 1};
        case StackKind::Combine:
            return {static_cast<uint16_t>(info.k + 1), 1};
        case StackKind::ByteMinus1:
            return {at[1], 1};  // (byte - 1) + 1 values
        case StackKind::Word:
            return {static_cast<uint16_t>(ReadWord(at + 1) + 1), 1};
        case StackKind::PopTop:
            return {1, 0};
    }
    return {0, 0};
}

int StackHeightAfter(const uint8_t *code) {
    int height = 0;
    bool consumed = false;
    for (const uint8_t *at : Instructions(code)) {
        if (consumed) {
            consumed = false;
            continue;
        }
        const StackEffect effect = StackEffectOf(at);
        if (effect.pops > height) return -1;
        height += effect.pushes - effect.pops;
        consumed = *at == OP_SUBQUERY;
    }
    return height;
}

// Writes no OP_END; the returned position is where the next instruction goes.
uint8_t *WriteFieldInstruction(uint8_t *at, TableDef *table, uint16_t index, Statement *owner) {
    at[0] = OP_FIELD;
    WriteRef(at + 1, TableHandle(table, owner));
    WriteWord(at + 5, index);
    return at + kFieldInstrSize;
}

std::string Disassemble(const uint8_t *code, bool lengths) {
    std::string out;
    const uint8_t *at = code;
    for (;;) {
        const uint8_t op = *at;
        const OpcodeInfo &info = kOpcodes.entries[op];
        if (!out.empty()) out += "; ";
        out += info.name ? info.name : "OP_" + std::to_string(op);
        switch (op) {
            case OP_DATE_CONST:
            case OP_NUM_CONST:
                out += " " + Number(ReadDouble(at + 1));
                break;
            case OP_STR_CONST:
                out += " '" + std::string(reinterpret_cast<const char *>(at + 1)) + "'";
                break;
            case OP_BOOL_CONST:
            case OP_SUBSTR:
            case OP_DTOC:
            case OP_CTOD:
            case OP_STR:
                out += " " + std::to_string(at[1]);
                break;
            case OP_FIELD:
                out += " " + TableName(ReadRef(at + 1)) + "." + std::to_string(ReadWord(at + 5));
                break;
            case OP_OUTER_FIELD:
                // Reads ahead into the OP_FIELD that FieldOperand emits next: opcode and reference
                // take 5 bytes, so the field's own reference starts at 6 and its index at 10.
                out += " " + TableName(ReadRef(at + 6)) + "." + std::to_string(ReadWord(at + 10));
                break;
            case OP_KEY_PART:
            case OP_AGGREGATE:
            case OP_IN_LIST:
            case OP_PARAM:
                out += " " + std::to_string(ReadWord(at + 1));
                break;
            case OP_ANY:
            case OP_ALL: {
                const OpcodeInfo &cmp = kOpcodes.entries[at[3]];
                out += " " + std::to_string(ReadWord(at + 1)) + " " +
                       (cmp.name ? cmp.name : std::to_string(at[3]));
                break;
            }
            default:
                break;
        }
        // Computed before the OP_END test so that the last instruction gets its length printed
        // too.
        const uint8_t *next = NextInstruction(at);
        if (lengths) out += "/" + std::to_string(next - at);
        if (op == OP_END) break;
        at = next;
    }
    return out;
}

}  // namespace vx
