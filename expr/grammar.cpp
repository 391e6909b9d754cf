// The expression vocabulary: the operator and function tables that drive
// the compiler (expr/compiler.cpp), in the order the compiler searches them.
#include "expr/lexer.h"
#include "expr/program.h"

namespace vx {
namespace {

constexpr uint8_t kCoalesceArguments = 16;

// Precedence in the low four bits of the flags: a lower number binds tighter.
constexpr OperatorDef kOperators[] = {
    // The prefix operators come first.
    {'N', 'N', 0, 0, 1, "+"},  // skipped
    {'N', 'N', 0, OP_NEG, 1, "-"},
    {'L', 'L', 0, OP_NOT, 5, "NOT"},
    // Infix and postfix operators; rows of one name are overloads.
    {'N', 'N', 'N', OP_POWER, 1, "**"},
    {'N', 'N', 'N', OP_POWER, 1, "^"},
    {'N', 'N', 'N', OP_MUL, 2, "*"},
    {'N', 'N', 'N', OP_DIV, 2, "/"},
    {'N', 'N', 'N', OP_ADD, 3, "+"},
    {'D', 'D', 'N', OP_ADD, 3, "+"},
    {'D', 'N', 'D', OP_ADD, 3, "+"},
    {'N', 'N', 'N', OP_SUB, 3, "-"},
    {'D', 'D', 'N', OP_SUB, 3, "-"},
    {'N', 'D', 'D', OP_SUB, 3, "-"},
    {'C', 'C', 'C', OP_CONCAT, 3, "+"},
    {'C', 'C', 'C', OP_CONCAT_TRIM, 3, "-"},
    {'L', 'A', 'A', OP_GT, 4, ">"},
    {'L', 'A', 'A', OP_GE, 4, ">="},
    {'L', 'A', 'A', OP_GE, 4, "!<"},
    {'L', 'A', 'A', OP_LT, 4, "<"},
    {'L', 'A', 'A', OP_LE, 4, "<="},
    {'L', 'A', 'A', OP_LE, 4, "!>"},
    {'L', 'A', 'A', OP_EQ, 4, "="},
    {'L', 'A', 'A', OP_NE, 4, "#"},
    {'L', 'A', 'A', OP_NE, 4, "<>"},
    {'L', 'A', 'A', OP_NE, 4, "!="},
    {'L', 'A', 'A', OP_EQ, 4 | OPF_OJ_RIGHT, "*="},
    {'L', 'A', 'A', OP_EQ, 4 | OPF_OJ_LEFT, "=*"},
    {'L', 'C', 'C', OP_LIKE, 4, "LIKE"},
    {'L', 'C', 'C', OP_LIKE, 4 | OPF_NEGATED, "NOT LIKE"},
    {'L', 'A', 'A', OP_BETWEEN, 4, "BETWEEN"},
    {'L', 'A', 'A', OP_BETWEEN, 4 | OPF_NEGATED, "NOT BETWEEN"},
    {'L', 'A', 0, OP_IS_NULL, 4 | OPF_MULTIWORD_POSTFIX, "IS NULL"},
    {'L', 'A', 0, OP_IS_NULL, 4 | OPF_MULTIWORD_POSTFIX | OPF_NEGATED, "IS NOT NULL"},
    {'L', 'L', 'L', OP_AND, 6, "AND"},
    {'L', 'L', 'L', OP_OR, 7, "OR"},
    {'L', 'A', 'A', OP_IN_LIST, 4, "IN"},
    {'L', 'A', 'A', OP_IN_LIST, 4 | OPF_NEGATED, "NOT IN"},
    {'A', 'A', 'A', OP_ANY, 3, "ANY"},
    {'A', 'A', 'A', OP_ANY, 3 | OPF_NEGATED, "NOT ANY"},
    {'A', 'A', 'A', OP_ALL, 3, "ALL"},
    {'A', 'A', 'A', OP_ALL, 3 | OPF_NEGATED, "NOT ALL"},
};

// Signatures: an optional '5' and a width byte (the result's starting
// width); then per argument an optional 'O' (may be left out), the type
// letter and an optional width digit 1, 2 or 3 (expr/compiler.cpp).
constexpr FunctionDef kFunctions[] = {
    {'C', OP_RTRIM, 1, "RTRIM", "C1"},
    {'C', OP_RTRIM, 1, "TRIM", "C1"},
    {'C', OP_LTRIM, 1, "LTRIM", "C1"},
    {'C', OP_UPPER, 1, "UPPER", "C1"},
    {'C', OP_LOWER, 1, "LOWER", "C1"},
    {'C', OP_LEFT, 2, "LEFT", "C1N3"},
    {'C', OP_RIGHT, 2, "RIGHT", "C1N3"},
    {'C', OP_SUBSTR, 3, "SUBSTR", "C1N2ON3"},
    {'C', OP_SPACE, 1, "SPACE", "N3"},
    {'N', OP_LEN, 1, "LEN", "C"},
    {'N', OP_MOD, 2, "MOD", "NN"},
    {'D', 0, 0, "DATE", ""},
    {'D', OP_CTOD, 3, "CTOD", "CONOC"},
    {'C', OP_DTOC, 3, "DTOC", "5\x0A" "DONOC"},
    {'C', OP_DTOS, 1, "DTOS", "5\x08" "D"},
    {'C', OP_STR, 3, "STR", "5\x0A" "NON1ON"},
    {'N', OP_MONTH, 1, "MONTH", "D"},
    {'N', OP_DAY, 1, "DAY", "D"},
    {'N', OP_YEAR, 1, "YEAR", "D"},
    {'N', OP_VAL, 1, "VAL", "C1"},
    {'A', OP_IIF, 3, "IIF", "LAA"},
    {'L', OP_EXISTS, 1, "EXISTS", ""},
    {'N', OP_ABS, 1, "ABS", "N"},
    {'N', OP_ROUND, 2, "ROUND", "NON"},
    // Two to kCoalesceArguments values of one type; the result is the first
    // that is not NULL.
    {'A', OP_COALESCE, kCoalesceArguments, "COALESCE", "AAOAOAOAOAOAOAOAOAOAOAOAOAOAOA"},
    {'A', OP_NULLIF, 2, "NULLIF", "AA"},
};

constexpr uint16_t kPrefixOperators = 3;
static_assert(sizeof kOperators / sizeof kOperators[0] == 41);
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 26);

constexpr ExprGrammar kGrammar = {
    TOKEN_EXPRESSION,
    TOKEN_OPERAND,
    sizeof kFunctions / sizeof kFunctions[0],
    kPrefixOperators,
    sizeof kOperators / sizeof kOperators[0],
    kFunctions,
    kOperators,
};

}  // namespace

const ExprGrammar &TheExprGrammar() { return kGrammar; }

}  // namespace vx
