// The compiler's working state, shared by the operator-precedence core
// (compiler.cpp) and the statement operands (operands.cpp). Not for use
// outside expr/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expr/compiler.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "storage/statement.h"

namespace vx::detail {

// An operand of a level: its type letter and width.
struct Operand {
    char type;
    uint16_t width;
};

// One nesting level: its operator and operand stacks.
struct Level {
    CompileFlags flags;      // compile flags
    unsigned depth;          // nesting depth: 1 for the whole expression
    const char *start;       // where the level's text starts (argument of 3924)
    uint8_t ops[kOperatorStackSize];          // operator-table indices
    uint16_t listCounts[kOperatorStackSize];  // list operators: number of list values
    bool separatorTaken[kOperatorStackSize];  // BETWEEN: its AND has been met
    unsigned opCount = 0;
    Operand operands[kOperandStackSize];
    unsigned operandCount = 0;
    bool wantConstant = false;  // a function argument or list element
};

class Compiler {
public:
    Compiler(const ExprGrammar &grammar, Statement *statement, uint8_t *output, size_t outputSize,
             char *&cursor);

    // Compiles one level at nesting `depth` (1: the whole expression; deeper
    // than kMaxNesting raises MSG_NESTING_TOO_DEEP); `constant` receives the
    // level's constant value (kWidthUnknown when not a single OP_NUM_CONST)
    // when asked for.
    Operand CompileLevel(CompileFlags flags, unsigned depth, bool wantConstant, uint16_t *constant);

    size_t Written() const { return static_cast<size_t>(pos_ - out_); }
    void EmitEnd();             // OP_END: always fits (room is kept for it)
    void EndCreatedSubqueries();
    const char *Lookahead() const { return look_; }
    const char *LookaheadStart() const { return lookStart_; }
    bool SubqueryPending() const { return subqueryPending_; }

    // ---- emitting ----
    void Need(size_t bytes);
    [[noreturn]] void RaiseTooLarge();
    [[noreturn]] void RaiseSubqueryMisuse();
    void EmitOp(uint8_t opcode);
    void EmitByte(uint8_t b);
    void EmitWord(uint16_t w);
    void EmitRef(uint32_t r);
    void EmitDouble(double d);
    void EmitBytes(const void *bytes, size_t n);

    // ---- reading ----
    void ReadLookahead();
    [[noreturn]] void RaiseWithLevelText(uint16_t id, const Level &level);

    // ---- statement operands (operands.cpp) ----
    Operand FieldOperand(Level &level, const char *token);
    Operand ResultColumnOperand(Level &level, const char *token);
    Operand AggregateOperand(Level &level, AggregateKind kind);
    Operand ExistsOperand(Level &level);
    Statement *OneColumnSubquery();
    Operand SubqueryOperand(Level &level);
    Operand ScalarSubqueryOperand();
    bool ArithmeticAfterSubquery() const;
    Operand ParameterOperand(Level &level);
    void TypeLastParameter(const Operand &from);

private:
    enum class After { Operand, Operator, Omitted };
    After ReadOperand(Level &level, Operand &operand);
    Operand FunctionCall(Level &level, const FunctionDef &function);
    Operand CastCall(Level &level);
    bool StartsCase() const;
    bool AllQuantifies() const;
    Operand CaseExpression(Level &level);
    bool EndsHere() const;
    bool TodayConventions() const;
    enum class Next { Operand, EndCheck, End };
    Next HandleOperator(Level &level);
    int FindOperator();
    void ReadList(Level &level);
    void Reduce(Level &level);
    void ReduceAll(Level &level);
    void PushOperator(Level &level, uint8_t index);
    void PushOperand(Level &level, const Operand &operand);
    CompileFlags NestedFlags(const Level &level) const;

    // Statement operands' helpers (operands.cpp).
    Statement *ParseSubquery(char *selectStart);
    void TakeOverFromSubquery(Statement *sub);

    const ExprGrammar &g_;
    Statement *stmt_;
    uint8_t *out_;
    uint8_t *pos_;
    uint8_t *end_;  // last byte usable before the room kept for OP_END
    char *&cur_;
    const char *exprStart_;
    char token_[kTokenBufferSize];
    char look_[kTokenBufferSize];
    const char *lookStart_ = nullptr;
    bool subqueryPending_ = false;
    unsigned castDepth_ = 0;  // CAST arguments being compiled: AS ends their level
    unsigned caseDepth_ = 0;  // CASE parts being compiled: WHEN, THEN, ELSE, END end their level
    bool ended_ = false;
    std::vector<Statement *> created_;  // subqueries this compilation made
};

// Letters compare with F as N.
inline char NormalType(char t) { return t == TYPE_FLOAT ? TYPE_NUMBER : t; }
inline bool SameType(char a, char b) { return NormalType(a) == NormalType(b); }
inline bool MatchesType(char a, char b) { return a == TYPE_ANY || b == TYPE_ANY || SameType(a, b); }
inline bool IsComparisonOpcode(uint8_t op) { return op >= OP_GT && op <= OP_NE; }

}  // namespace vx::detail
