// The expression compiler: one expression of a statement's text into an
// ExprProgram (expr/program.h), with its result type letter and width.
//
// An operator-precedence parser driven by the grammar descriptor's operator
// and function tables (expr/grammar.cpp). It reads the text through the
// caller's cursor with ReadToken (expr/lexer.h) and writes into the caller's
// buffer, never past `outputSize` bytes. The operands that refer to the
// statement (field names, result-column numbers, aggregates, subqueries,
// bind parameters) are resolved against `statement` and register what the
// statement must keep (AggregateDefs, ParamDefs, subquery statements, flags).
//
// Failures raise (common/trap.h): the messages of the operators, functions
// and operands, the lexer's, and MSG_TOKEN_TOO_LONG when the code would not
// fit the buffer. A failed compilation ends the subquery statements it
// created itself; aggregates and parameters created so far stay in the
// statement.
//
// Signature language of the function table: an optional '5' followed by one
// byte w (the result width starts at w; else it is undetermined), then per
// argument an optional 'O' (the argument may be left out, ending the list),
// the type letter, and an optional width digit:
//   1  the width becomes the argument's constant (type N) or its width;
//   2  with a known constant v and a known width: v above the width raises
//      MSG_STRING_RANGE, else the width becomes width + 1 - v;
//   3  with a known constant v: v above the width raises MSG_STRING_RANGE,
//      else the width becomes v.
// An argument's constant is known only when it compiled to one OP_NUM_CONST.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/flags.h"
#include "expr/program.h"
#include "storage/statement.h"

namespace vx {

// Compile flags: what the expression is for.
enum class CompileFlag : uint8_t {
    OrderKey = 0x01,  // ORDER BY / GROUP BY keys: column numbers, stop at a non-operator
    AggArg = 0x02,    // aggregate arguments: a leftover token is given back
    Where = 0x04,     // WHERE: parameters allowed, aggregates forbidden
    GroupBy = 0x08,   // GROUP BY items: aggregates and column numbers forbidden
};
template <>
inline constexpr bool kFlagEnum<CompileFlag> = true;
using CompileFlags = Flags<CompileFlag>;

inline constexpr CompileFlag EXPR_ORDER_KEY = CompileFlag::OrderKey;
inline constexpr CompileFlag EXPR_AGG_ARG = CompileFlag::AggArg;
inline constexpr CompileFlag EXPR_WHERE = CompileFlag::Where;
inline constexpr CompileFlag EXPR_GROUP_BY = CompileFlag::GroupBy;

// Deepest nesting of levels (parentheses, function arguments, list elements).
inline constexpr unsigned kMaxNesting = 25;
// Per level: operators and operands pending.
inline constexpr unsigned kOperatorStackSize = 16;
inline constexpr unsigned kOperandStackSize = 12;
// Longest program (its length is returned in 16 bits).
inline constexpr size_t kMaxProgramLength = 0xFFFF;
// Buffer of an aggregate argument's program.
inline constexpr size_t kAggregateArgumentSize = 512;

// Compiles the expression at `cursor` into `output` (`outputSize` bytes) and
// returns the bytes written, OP_END included. The cursor is left after the
// expression (with EXPR_ORDER_KEY or EXPR_AGG_ARG, before a token that does
// not continue it). `type` is C, N, D, L or F (an A result is reported as C
// of width 1); `width` the result width.
uint16_t CompileExpression(CompileFlags flags, const ExprGrammar &grammar, uint16_t &width, char &type,
                           uint8_t *output, size_t outputSize, char *&cursor, Statement *statement);

}  // namespace vx
