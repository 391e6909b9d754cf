// The compiled expression format, run-time values, and the records a
// Statement keeps for its aggregates and bind parameters.
//
// An ExprProgram is a flat byte string of stack-machine instructions: one
// opcode byte, then its operand bytes, ending with OP_END. Numbers inside
// instructions are little-endian and unaligned; a word is 16 bits; a
// reference to a TableDef or a Statement is a 4-byte handle (expr/handles.h);
// doubles are 8-byte IEEE values. The compiler (expr/compiler.h) writes
// programs, the evaluator (expr/evaluator.h) runs them, and several other
// parts only walk them (Instructions): to find subqueries, field and
// aggregate references, or to simulate the stack.
//
// The instruction set is declared once, in VX_OPCODES below: the Opcode enum,
// the instruction lengths, the stack effects and the disassembler all come
// from that one list.
//
// A program is owned by whatever record holds it and lives in that
// Statement's Pool. It is written once, then only read; every walk relies on
// the final OP_END.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "common/bytes.h"
#include "common/flags.h"
#include "storage/statement.h"

namespace vx {

// ---- the instruction set -----------------------------------------------------

// How an instruction changes the value stack.
enum class StackKind : uint8_t {
    None,        // OP_END, unassigned opcodes
    Push,        // adds one value
    Combine,     // removes k + 1 values and pushes one (k fixed: 0 replaces the top)
    ByteMinus1,  // Combine with k = the operand byte - 1
    Word,        // Combine with k = the operand word
    Marker,      // outer-join marker: handled by whoever simulates the stack
    PopTop,      // OP_KEY_PART: removes the top value
};

// X(name, opcode, length, stack kind, k, operands, meaning)
// A length of 0 marks OP_STR_CONST, which runs to its NUL (2 + characters).
#define VX_OPCODES(X)                                                                          \
    X(OP_END, 0, 1, None, 0, "", "end of program")                                             \
    X(OP_DATE_CONST, 1, 9, Push, 0, "double day number", "date constant")                      \
    X(OP_NUM_CONST, 2, 9, Push, 0, "double", "numeric constant")                               \
    X(OP_STR_CONST, 3, 0, Push, 0, "characters, NUL", "character constant")                    \
    X(OP_BOOL_CONST, 4, 2, Push, 0, "byte 0/1", "logical constant")                            \
    X(OP_NULL, 5, 1, Push, 0, "", "the keyword NULL")                                          \
    X(OP_FIELD, 6, 7, Push, 0, "table(4), field word", "field of the table's current record")  \
    X(OP_NEG, 7, 1, Combine, 0, "", "unary minus")                                             \
    X(OP_NOT, 8, 1, Combine, 0, "", "logical NOT")                                             \
    X(OP_MOD, 9, 1, Combine, 1, "", "MOD function")                                            \
    X(OP_POWER, 10, 1, Combine, 1, "", "** and ^")                                             \
    X(OP_ADD, 11, 1, Combine, 1, "", "numeric and date +")                                     \
    X(OP_SUB, 12, 1, Combine, 1, "", "numeric and date -")                                     \
    X(OP_MUL, 13, 1, Combine, 1, "", "*")                                                      \
    X(OP_DIV, 14, 1, Combine, 1, "", "/")                                                      \
    X(OP_CONCAT, 15, 1, Combine, 1, "", "character +")                                         \
    X(OP_CONCAT_TRIM, 16, 1, Combine, 1, "", "character - (left's trailing blanks to the end)") \
    X(OP_GT, 17, 1, Combine, 1, "", ">")                                                       \
    X(OP_GE, 18, 1, Combine, 1, "", ">=, !<")                                                  \
    X(OP_LT, 19, 1, Combine, 1, "", "<")                                                       \
    X(OP_LE, 20, 1, Combine, 1, "", "<=, !>")                                                  \
    X(OP_EQ, 21, 1, Combine, 1, "", "=, *=, =*")                                               \
    X(OP_NE, 22, 1, Combine, 1, "", "#, <>, !=")                                               \
    X(OP_OJ_RIGHT, 23, 1, Marker, 0, "", "outer-join marker of *=: tests the right operand")   \
    X(OP_OJ_LEFT, 24, 1, Marker, 0, "", "outer-join marker of =*: tests the left operand")     \
    X(OP_LIKE, 25, 1, Combine, 1, "", "LIKE")                                                  \
    X(OP_IS_NULL, 27, 1, Combine, 0, "", "IS NULL")                                            \
    X(OP_AND, 28, 1, Combine, 1, "", "AND")                                                    \
    X(OP_OR, 29, 1, Combine, 1, "", "OR")                                                      \
    X(OP_RTRIM, 30, 1, Combine, 0, "", "RTRIM, TRIM")                                          \
    X(OP_LTRIM, 31, 1, Combine, 0, "", "LTRIM")                                                \
    X(OP_UPPER, 32, 1, Combine, 0, "", "UPPER")                                                \
    X(OP_LOWER, 33, 1, Combine, 0, "", "LOWER")                                                \
    X(OP_SUBSTR, 34, 2, ByteMinus1, 0, "argument count byte", "SUBSTR")                        \
    X(OP_SPACE, 35, 1, Combine, 0, "", "SPACE")                                                \
    X(OP_LEFT, 36, 1, Combine, 1, "", "LEFT")                                                  \
    X(OP_RIGHT, 37, 1, Combine, 1, "", "RIGHT")                                                \
    X(OP_LEN, 38, 1, Combine, 0, "", "LEN")                                                    \
    X(OP_MONTH, 39, 1, Combine, 0, "", "MONTH")                                                \
    X(OP_DAY, 40, 1, Combine, 0, "", "DAY")                                                    \
    X(OP_YEAR, 41, 1, Combine, 0, "", "YEAR")                                                  \
    X(OP_DTOC, 42, 2, ByteMinus1, 0, "argument count byte", "DTOC")                            \
    X(OP_CTOD, 43, 2, ByteMinus1, 0, "argument count byte", "CTOD")                            \
    X(OP_KEY_PART, 44, 3, PopTop, 0, "end offset word", "top value becomes one sort-key part") \
    X(OP_BETWEEN, 45, 1, Combine, 2, "", "BETWEEN")                                            \
    X(OP_STR, 46, 2, ByteMinus1, 0, "argument count byte", "STR")                              \
    X(OP_DTOS, 47, 1, Combine, 0, "", "DTOS")                                                  \
    X(OP_VAL, 48, 1, Combine, 0, "", "VAL")                                                    \
    X(OP_IIF, 49, 1, Combine, 2, "", "IIF")                                                    \
    X(OP_AGGREGATE, 51, 3, Push, 0, "aggregate index word", "current value of an aggregate")   \
    X(OP_IN_LIST, 52, 3, Word, 0, "list count word", "IN over a value list")                   \
    X(OP_EXISTS, 53, 5, Push, 0, "statement(4)", "EXISTS with a subquery")                     \
    X(OP_ANY, 54, 4, Word, 0, "list count word, comparison byte", "ANY over a value list")     \
    X(OP_ALL, 55, 4, Word, 0, "list count word, comparison byte", "ALL over a value list")     \
    X(OP_SUBQUERY, 56, 5, Combine, 0, "statement(4)", "top value against a subquery; runs the next instruction") \
    X(OP_PARAM, 57, 3, Push, 0, "parameter index word", "value of a bind parameter")           \
    X(OP_OUTER_FIELD, 58, 12, Push, 0, "statement(4), OP_FIELD", "field of an enclosing query") \
    X(OP_ABS, 60, 1, Combine, 0, "", "ABS")                                                    \
    X(OP_ROUND, 61, 2, ByteMinus1, 0, "argument count byte", "ROUND")                          \
    X(OP_COALESCE, 62, 2, ByteMinus1, 0, "argument count byte", "COALESCE")                    \
    X(OP_NULLIF, 63, 1, Combine, 1, "", "NULLIF")                                              \
    X(OP_CAST, 64, 6, Combine, 0, "kind byte, size word, precision word", "CAST(x AS type)")  \
    X(OP_CASE, 65, 3, ByteMinus1, 0, "value count byte, CASE_ flags byte", "CASE ... END") \
    X(OP_SCALAR_SUBQUERY, 66, 5, Push, 0, "statement(4)", "first column of a subquery's one row (null without one)")

enum Opcode : uint8_t {
#define VX_OPCODE_ENUM(name, op, len, kind, k, operands, meaning) name = op,
    VX_OPCODES(VX_OPCODE_ENUM)
#undef VX_OPCODE_ENUM
};

inline constexpr uint8_t kLastOpcode = OP_SCALAR_SUBQUERY;

// The flags byte of OP_CASE: the first value is the subject compared with
// each WHEN value (CASE x WHEN ...); the last value is the ELSE value.
inline constexpr uint8_t CASE_SIMPLE = 0x01;
inline constexpr uint8_t CASE_ELSE = 0x02;

// The kind byte of OP_CAST; its size word is CHAR's width or NUMERIC's
// decimals, its precision word NUMERIC's digits in all (0: not given, any
// number fits).
enum CastKind : uint8_t { CAST_CHAR = 1, CAST_INTEGER = 2, CAST_NUMERIC = 3, CAST_REAL = 4, CAST_DATE = 5 };

struct OpcodeInfo {
    const char *name;   // null for an unassigned opcode
    uint8_t length;     // whole instruction; 0 for OP_STR_CONST (runs to its NUL)
    StackKind stack;
    uint8_t k;          // for StackKind::Combine
    const char *operands;
    const char *meaning;
};

// The description of any opcode byte; unassigned ones (26, 50, 59, above 66)
// have length 1, no name and no stack effect.
const OpcodeInfo &InfoOf(uint8_t opcode);

// Sizes of the fixed parts of instructions.
inline constexpr size_t kRefSize = 4;                    // a TableDef or Statement handle
inline constexpr size_t kFieldInstrSize = 7;             // OP_FIELD
inline constexpr size_t kOuterFieldInstrSize = 12;       // OP_OUTER_FIELD
inline constexpr size_t kDoubleInstrSize = 9;            // OP_NUM_CONST, OP_DATE_CONST

// ---- programs ----------------------------------------------------------------

// A program is its byte string; the record is only its first byte, so a
// pointer to an ExprProgram is a pointer to the instructions.
struct ExprProgram {
    uint8_t firstByte;
};

inline const uint8_t *CodeOf(const ExprProgram *program) {
    return reinterpret_cast<const uint8_t *>(program);
}
inline ExprProgram *AsProgram(uint8_t *code) { return reinterpret_cast<ExprProgram *>(code); }
inline const ExprProgram *AsProgram(const uint8_t *code) {
    return reinterpret_cast<const ExprProgram *>(code);
}

// The position after the instruction at `at`.
const uint8_t *NextInstruction(const uint8_t *at);
inline uint8_t *NextInstruction(uint8_t *at) {
    return const_cast<uint8_t *>(NextInstruction(static_cast<const uint8_t *>(at)));
}
// The instructions of a program in order, its OP_END left out; each step
// is an instruction's address, whose first byte is its opcode:
//
//     for (const uint8_t *at : Instructions(program)) if (*at == OP_FIELD) ...
//
// A null program has none. Instructions(code, stop) walks the code from
// `code` up to `stop` (an instruction boundary of the same program) instead
// of up to OP_END.
class Instructions {
public:
    class Iterator {
    public:
        Iterator(const uint8_t *at, const uint8_t *stop) : at_(at), stop_(stop) {}
        const uint8_t *operator*() const { return at_; }
        Iterator &operator++() {
            at_ = NextInstruction(at_);
            return *this;
        }
        bool operator==(std::default_sentinel_t) const {
            return !at_ || (stop_ ? at_ >= stop_ : *at_ == OP_END);
        }

    private:
        const uint8_t *at_;
        const uint8_t *stop_;
    };

    explicit Instructions(const ExprProgram *program)
        : at_(program ? reinterpret_cast<const uint8_t *>(program) : nullptr) {}
    explicit Instructions(const uint8_t *code, const uint8_t *stop = nullptr) : at_(code), stop_(stop) {}
    Iterator begin() const { return Iterator(at_, stop_); }
    std::default_sentinel_t end() const { return {}; }

private:
    const uint8_t *at_;
    const uint8_t *stop_ = nullptr;
};

// Bytes of a whole program, its OP_END included.
size_t ProgramLength(const uint8_t *code);

// Stack effect of the instruction at `at`: the values it removes and the
// values it pushes (OP_OJ_* markers and OP_END: 0 and 0).
struct StackEffect {
    uint16_t pops;
    uint16_t pushes;
};
StackEffect StackEffectOf(const uint8_t *at);

// The values a program leaves on the stack as the evaluator runs it (the
// comparison after an OP_SUBQUERY is run by it and has no effect of its
// own); -1 when an instruction would take more values than are there.
int StackHeightAfter(const uint8_t *code);

// Little-endian operand access.
inline uint16_t ReadWord(const uint8_t *p) { return GetLittle16(p); }
inline uint32_t ReadRef(const uint8_t *p) { return GetLittle32(p); }
inline double ReadDouble(const uint8_t *p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}
inline void WriteWord(uint8_t *p, uint16_t v) { PutLittle16(p, v); }
inline void WriteRef(uint8_t *p, uint32_t v) { PutLittle32(p, v); }
inline void WriteDouble(uint8_t *p, double d) { std::memcpy(p, &d, sizeof d); }

// Writes the 7-byte OP_FIELD of field `index` of `table` (owned by the
// statement `owner`) at `at`; returns the position after it. Raises
// MSG_NO_MEMORY when the handle registry cannot grow.
uint8_t *WriteFieldInstruction(uint8_t *at, TableDef *table, uint16_t index, Statement *owner);

// One line per instruction, "; "-separated, for tests and debugging:
// "OP_FIELD EMP.2; OP_NUM_CONST 1; OP_EQ". Tables are named by their alias,
// else by their path; with `lengths` each instruction ends in "/length".
std::string Disassemble(const uint8_t *code, bool lengths = false);
inline std::string Disassemble(const ExprProgram *program, bool lengths = false) {
    return Disassemble(CodeOf(program), lengths);
}

// ---- run-time values ---------------------------------------------------------

// Type bits of a value's tag.
inline constexpr uint8_t VT_CHAR = 0x00;
inline constexpr uint8_t VT_NUMBER = 0x08;
inline constexpr uint8_t VT_LOGICAL = 0x10;
inline constexpr uint8_t VT_DATE = 0x20;
// State bits: a value with one set has no data and no type bits.
inline constexpr uint8_t VS_UNKNOWN = 0x01;   // the referenced table's record is not read yet
inline constexpr uint8_t VS_NULL = 0x02;      // no value
inline constexpr uint8_t VS_NULL_ROW = 0x03;  // null-extended row of an outer join
inline constexpr uint8_t VS_MASK = 0x03;

// A value as the evaluator hands it to its helpers and hooks: the tag and,
// for a value without a state bit, its data (characters followed by a NUL,
// an 8-byte double, or one logical byte) and length (characters for VT_CHAR).
struct Value {
    uint8_t tag;
    const uint8_t *data;
    uint32_t length;
};

inline uint8_t TypeOf(const Value &v) { return static_cast<uint8_t>(v.tag & ~VS_MASK); }
inline bool IsNullValue(const Value &v) { return (v.tag & VS_MASK) != 0; }

// Longest character value, and the output size that holds any result.
inline constexpr size_t kMaxCharValue = 512;
inline constexpr size_t kResultBufferSize = kMaxCharValue + 1;

// ---- compile-time type letters -----------------------------------------------

inline constexpr char TYPE_CHAR = 'C';
inline constexpr char TYPE_NUMBER = 'N';
inline constexpr char TYPE_DATE = 'D';
inline constexpr char TYPE_LOGICAL = 'L';
inline constexpr char TYPE_FLOAT = 'F';      // treated like N
inline constexpr char TYPE_ANY = 'A';        // NULL, ANY/ALL results: matches every letter
inline constexpr char TYPE_PARAM = '6';      // bind parameter of unknown type
inline constexpr char TYPE_OMITTED = '\xFF'; // argument position left empty

// A width not determined at compile time (sign bit set).
inline constexpr uint16_t kWidthUnknown = 0x8000;

// ---- aggregates and parameters -----------------------------------------------

// Aggregate kinds (AggregateDef::kind): one function, DISTINCT beside it.
enum class AggregateFlag : uint16_t {
    Distinct = 0x0001,
    Count = 0x0010,
    Sum = 0x0020,
    Avg = 0x0040,
    Min = 0x0080,
    Max = 0x0100,
};
template <>
inline constexpr bool kFlagEnum<AggregateFlag> = true;
using AggregateKind = Flags<AggregateFlag>;

inline constexpr AggregateFlag AGG_DISTINCT = AggregateFlag::Distinct;
inline constexpr AggregateFlag AGG_COUNT = AggregateFlag::Count;
inline constexpr AggregateFlag AGG_SUM = AggregateFlag::Sum;
inline constexpr AggregateFlag AGG_AVG = AggregateFlag::Avg;
inline constexpr AggregateFlag AGG_MIN = AggregateFlag::Min;
inline constexpr AggregateFlag AGG_MAX = AggregateFlag::Max;

// One aggregate of a statement, in creation order; OP_AGGREGATE indexes the
// statement's array. Everything lives in the statement's Pool.
struct AggregateDef {
    ExprProgram *argument;  // for COUNT(*) the character constant "A"
    uint8_t *accumulator;   // `width` bytes: a double for N and D
    AggregateKind kind;     // AGG_...
    uint32_t slotOffset;    // sum of (width + 4) over the earlier aggregates
    uint16_t width;         // result width (8 for numbers and dates)
    uint32_t count;         // values accumulated so far
    char type;              // N for COUNT, else the argument's letter
};

// One bind parameter, in order of appearance. The compiler sets `type` and
// `width` from the operand the parameter meets; DBSETPARAM stores the value
// (in the statement's pool) and its length in bytes. The evaluator reads at
// most `valueLength` bytes of it.
struct ParamDef {
    char type;             // C, N, F, D or L
    uint16_t width;
    void *value;           // null while the host has set none
    uint32_t valueLength;  // bytes at `value`
};

// The ParamDef array grows in steps of this many entries.
inline constexpr uint16_t kParamGrowth = 10;

// ---- the grammar descriptor --------------------------------------------------

// Operator flags: the low four bits are the precedence (lower binds tighter).
inline constexpr uint8_t OPF_PRECEDENCE = 0x0F;
inline constexpr uint8_t OPF_MULTIWORD_POSTFIX = 0x10;  // postfix operator of several words
inline constexpr uint8_t OPF_OJ_LEFT = 0x20;            // OP_OJ_LEFT before the opcode (=*)
inline constexpr uint8_t OPF_OJ_RIGHT = 0x40;           // OP_OJ_RIGHT before the opcode (*=)
inline constexpr uint8_t OPF_NEGATED = 0x80;            // OP_NOT after the instruction

struct OperatorDef {
    char result;     // result type letter
    char left;       // left (or only) operand's letter
    char right;      // right operand's letter; 0 for prefix and postfix operators
    uint8_t opcode;  // 0 for the prefix plus (skipped)
    uint8_t flags;
    const char *name;  // the words, separated by single blanks
};

struct FunctionDef {
    char result;
    uint8_t opcode;    // 0 for DATE (replaced by a date constant)
    uint8_t argCount;  // the maximum
    const char *name;
    const char *signature;  // see expr/compiler.h
};

struct ExprGrammar {
    uint16_t tokenMode;    // ordinary reads (TOKEN_EXPRESSION)
    uint16_t operandMode;  // operand reads (TOKEN_OPERAND)
    uint16_t functionCount;
    uint16_t prefixCount;
    uint16_t operatorCount;
    const FunctionDef *functions;
    const OperatorDef *operators;
};

// The driver's one grammar: 26 functions, 41 operators (3 prefix).
const ExprGrammar &TheExprGrammar();

}  // namespace vx
