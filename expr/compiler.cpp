// The expression compiler: an operator-precedence parser over ReadToken,
// driven by the operator and function tables of the grammar descriptor.
//
//   expression := operand { operator operand }
//   operand    := prefix-op operand | '(' expression ')' | '(' SELECT ... ')'
//               | function '(' [ argument { ',' argument } ] ')'
//               | aggregate '(' [DISTINCT] ( '*' | expression ) ')'
//               | number | .T. | {date} | NULL | ? | 'text' | [qualifier '.'] name
//   operator   := binary-op | postfix-op (IS [NOT] NULL)
//               | list-op '(' ( expression { ',' expression } | SELECT ... ) ')'
//
// Each nesting level (parentheses, function arguments, list elements) has
// its own operator and operand stacks. An operand is read (step O), then
// the look-ahead token either ends the level or is an operator (step P):
// operators of lower or equal precedence number on the stack are reduced
// (step R: type check, then emit) before it is pushed.
#include "expr/compiler.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "common/text.h"
#include "common/trap.h"
#include "expr/compiler_internal.h"
#include "expr/convert.h"
#include "expr/subquery_hooks.h"
#include "resources/strings.h"

namespace vx {
namespace detail {
namespace {

bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// Only says that the level is over. Whether the end of text, a comma or a parenthesis was allowed
// there is for the caller of CompileLevel to check in look_.
bool EndsLevel(const char *look) { return look[0] == '\0' || Is(look, ",") || Is(look, ")"); }

uint8_t Precedence(const OperatorDef &op) { return op.flags & OPF_PRECEDENCE; }

bool IsListOpcode(uint8_t op) { return op == OP_IN_LIST || op == OP_ANY || op == OP_ALL; }

bool IsMultiWord(const OperatorDef &op) {
    return (op.flags & (OPF_MULTIWORD_POSTFIX | OPF_NEGATED)) != 0;
}

// Compares the first word of `name` with `token`; sets *rest to what follows it.
bool FirstWordIs(const char *name, const char *token, const char **rest) {
    size_t n = 0;
    while (name[n] && name[n] != ' ') ++n;
    // The lengths must agree as well, so a token that is only a prefix of the word does not match.
    // For the name "IS NOT NULL" and the token "IS", *rest becomes "NOT NULL", ready for the next
    // word.
    if (std::strlen(token) != n || std::strncmp(name, token, n) != 0) return false;
    *rest = name[n] ? name + n + 1 : name + n;
    return true;
}

// A comparison that an ANY or ALL can take as its comparison byte.
bool IsPlainComparison(const OperatorDef &op) {
    // An outer-join comparison emits a marker opcode before its own, and that marker would land
    // where the comparison byte of ANY or ALL is expected.
    return IsComparisonOpcode(op.opcode) && (op.flags & (OPF_OJ_LEFT | OPF_OJ_RIGHT)) == 0;
}

// The constant an argument compiled to, as the signature's width digits use
// it: truncated, modulo 65536, as a signed 16-bit number; negative ones and
// anything but one OP_NUM_CONST are undetermined.
uint16_t ConstantOf(const uint8_t *code, size_t length) {
    // There is no constant folding: 2 + 3 compiles to two constants and an operator, is longer
    // than one instruction, and so counts as undetermined.
    if (length != kDoubleInstrSize || code[0] != OP_NUM_CONST) return kWidthUnknown;
    double v = std::trunc(ReadDouble(code + 1));
    if (!std::isfinite(v)) return kWidthUnknown;
    // 65546 becomes 10. 40000 becomes -25536 as a signed 16-bit number and is therefore
    // undetermined.
    double m = std::fmod(v, 65536.0);
    if (m < 0) m += 65536.0;
    auto s = static_cast<int16_t>(static_cast<uint16_t>(m));
    return s < 0 ? kWidthUnknown : static_cast<uint16_t>(s);
}

// The top bit marks a width as undetermined, so usable widths and constants run from 0 to 32767.
// An undetermined width also compares greater than every known one, which FunctionCall relies on.
bool Known(uint16_t w) { return (w & 0x8000) == 0; }

const char *SkipBlanks(const char *p) {
    while (*p && IsBlankChar(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace

// ==== the working state ======================================================

Compiler::Compiler(const ExprGrammar &grammar, Statement *statement, uint8_t *output,
                   size_t outputSize, char *&cursor)
    : g_(grammar), stmt_(statement), out_(output), pos_(output),
      // The length is returned in 16 bits: no program is longer than that.
      end_(output + ((outputSize > kMaxProgramLength ? kMaxProgramLength : outputSize) - 1)),
      cur_(cursor), exprStart_(cursor) {
    token_[0] = look_[0] = '\0';
}

void Compiler::Need(size_t bytes) {
    // end_ points at the last byte of the usable buffer, not past it. A check that passes
    // therefore still leaves one byte for OP_END, which EmitEnd writes without asking.
    if (static_cast<size_t>(end_ - pos_) < bytes) RaiseTooLarge();
}

void Compiler::RaiseTooLarge() {
    // The code would not fit the caller's buffer (or a list count its
    // word): refuse the expression as too large, naming its beginning.
    char head[kTokenBufferSize];
    CopyTextMax(head, SkipBlanks(exprStart_), sizeof head);
    RaiseErrorText(MSG_TOKEN_TOO_LONG, head);
}

void Compiler::RaiseSubqueryMisuse() {
    RaiseErrorText(MSG_INCOMPATIBLE_TYPES, SkipBlanks(exprStart_));
}

// Opcodes have to be emitted through here and not with EmitByte, which is meant for the bytes
// after an opcode and does not test for a pending subquery.
void Compiler::EmitOp(uint8_t opcode) {
    if (subqueryPending_) {
        // OP_SUBQUERY runs the instruction after it: only IN, ANY, ALL or a
        // plain comparison may follow it.
        if (!IsComparisonOpcode(opcode) && !IsListOpcode(opcode)) RaiseSubqueryMisuse();
        subqueryPending_ = false;
    }
    EmitByte(opcode);
}

void Compiler::EmitByte(uint8_t b) {
    Need(1);
    *pos_++ = b;
}

void Compiler::EmitWord(uint16_t w) {
    Need(2);
    WriteWord(pos_, w);
    pos_ += 2;
}

void Compiler::EmitRef(uint32_t r) {
    Need(kRefSize);
    WriteRef(pos_, r);
    pos_ += kRefSize;
}

void Compiler::EmitDouble(double d) {
    Need(8);
    WriteDouble(pos_, d);
    pos_ += 8;
}

void Compiler::EmitBytes(const void *bytes, size_t n) {
    Need(n);
    std::memcpy(pos_, bytes, n);
    pos_ += n;
}

void Compiler::EmitEnd() {
    if (ended_) return;  // a raise after the end was written
    *pos_++ = OP_END;
    ended_ = true;
}

void Compiler::ReadLookahead() {
    // Reading moves cur_ past the token, so its start is kept for CompileExpression, which may
    // have to hand the unread token back to its caller.
    lookStart_ = cur_;
    ReadToken(look_, cur_, g_.tokenMode);
}

void Compiler::RaiseWithLevelText(uint16_t id, const Level &level) {
    RaiseErrorText(id, level.start);
}

// Needed only when compilation fails; after success the subqueries stay in use by the program. The
// newest is ended first, and the list is emptied so that a second call finds nothing to end.
void Compiler::EndCreatedSubqueries() {
    StatementEnder end = TheSubqueryHooks().end;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        if (end) end(*it);
    }
    created_.clear();
}

CompileFlags Compiler::NestedFlags(const Level &level) const {
    // Inside parentheses or arguments a number is a plain value. With the flag kept, the 2 in a
    // call such as F(2, 1) would be followed by a comma and be taken for result column 2.
    return level.flags & ~EXPR_ORDER_KEY;
}

void Compiler::PushOperator(Level &level, uint8_t index) {
    // The three arrays are parallel and share opCount as their index. The count and the separator
    // mark are cleared on each push because the slot may still hold those of an operator already
    // reduced.
    if (level.opCount >= kOperatorStackSize) RaiseError(MSG_NESTING_TOO_DEEP);
    level.ops[level.opCount] = index;
    level.listCounts[level.opCount] = 0;
    level.separatorTaken[level.opCount] = false;
    ++level.opCount;
}

void Compiler::PushOperand(Level &level, const Operand &operand) {
    if (level.operandCount >= kOperandStackSize) RaiseError(MSG_NESTING_TOO_DEEP);
    level.operands[level.operandCount++] = operand;
}

// ==== one level ==============================================================

Operand Compiler::CompileLevel(CompileFlags flags, unsigned depth, bool wantConstant, uint16_t *constant) {
    if (depth > kMaxNesting) RaiseError(MSG_NESTING_TOO_DEEP);
    Level level;
    level.flags = flags;
    level.depth = depth;
    level.start = SkipBlanks(cur_);
    level.wantConstant = wantConstant;
    uint8_t *codeStart = pos_;

    bool readOperand = true;
    for (;;) {
        if (readOperand) {
            Operand operand{};
            After after = ReadOperand(level, operand);
            if (after == After::Omitted) {
                if (constant) *constant = kWidthUnknown;
                return Operand{TYPE_OMITTED, kWidthUnknown};
            }
            if (after == After::Operand) {
                PushOperand(level, operand);
                if (EndsHere()) break;
            }
            // After::Operator: ANY or ALL stands as the look-ahead.
        } else if (EndsHere()) {
            break;
        }
        Next next = HandleOperator(level);
        if (next == Next::End) break;
        readOperand = next == Next::Operand;
    }
    ReduceAll(level);
    if (level.operandCount != 1) RaiseError(MSG_VALUE_EXPECTED);
    if (constant) *constant = ConstantOf(codeStart, static_cast<size_t>(pos_ - codeStart));
    return level.operands[0];
}

// ---- step O: one operand ----------------------------------------------------

Compiler::After Compiler::ReadOperand(Level &level, Operand &operand) {
    for (;;) {
        const char *tokenStart = cur_;
        ReadToken(token_, cur_, g_.operandMode);
        if (token_[0] == '\0' || Is(token_, ",")) RaiseError(MSG_VALUE_EXPECTED);
        if (Is(token_, ")")) {
            // An argument or list element left out; anywhere else (and after
            // a pending operator) a value is missing.
            if (level.wantConstant && level.opCount == 0 && level.operandCount == 0) {
                lookStart_ = tokenStart;
                CopyText(look_, token_);
                return After::Omitted;
            }
            RaiseError(MSG_VALUE_EXPECTED);
        }
        if (Is(token_, "(")) {
            const char *save = cur_;
            char peek[kTokenBufferSize];
            ReadToken(peek, cur_, g_.tokenMode);
            cur_ = const_cast<char *>(save);
            if (Is(peek, "SELECT")) {
                // Today, a subquery that is not the right operand of a
                // comparison is a value: its one row's first column.
                const bool compared =
                    level.opCount > 0 && IsComparisonOpcode(g_.operators[level.ops[level.opCount - 1]].opcode);
                if (TodayConventions() && (!compared || ArithmeticAfterSubquery())) {
                    operand = ScalarSubqueryOperand();
                    ReadLookahead();
                    return After::Operand;
                }
                if (level.opCount == 0) RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
                operand = SubqueryOperand(level);
                ReadLookahead();
                return After::Operand;
            }
            operand = CompileLevel(NestedFlags(level), level.depth + 1, false, nullptr);
            if (!Is(look_, ")")) RaiseError(MSG_MISSING_RIGHT_PAREN);
            ReadLookahead();
            return After::Operand;
        }
        // Prefix operators: + is skipped, a repeat of the pending one cancels it.
        int prefix = -1;
        for (uint16_t i = 0; i < g_.prefixCount; ++i) {
            if (Is(token_, g_.operators[i].name)) prefix = i;
        }
        if (prefix >= 0) {
            if (g_.operators[prefix].opcode == 0) continue;
            if (level.opCount > 0 && level.ops[level.opCount - 1] == prefix) {
                --level.opCount;
            } else {
                PushOperator(level, static_cast<uint8_t>(prefix));
            }
            continue;
        }

        char token[kTokenBufferSize];
        CopyText(token, token_);
        ReadLookahead();
        if (Is(look_, "(")) {
            if (Is(token, "ANY") || Is(token, "ALL")) {
                cur_ = const_cast<char *>(tokenStart);
                ReadLookahead();
                return After::Operator;
            }
            static constexpr struct {
                const char *name;
                AggregateFlag kind;
            } kAggregates[] = {{"COUNT", AGG_COUNT}, {"SUM", AGG_SUM}, {"AVG", AGG_AVG},
                               {"MIN", AGG_MIN},     {"MAX", AGG_MAX}};
            if (Is(token, "CASE") && TodayConventions() && StartsCase()) {
                operand = CaseExpression(level);
                return After::Operand;
            }
            if (Is(token, "CAST") && TodayConventions()) {
                operand = CastCall(level);
                return After::Operand;
            }
            for (const auto &a : kAggregates) {
                if (Is(token, a.name)) {
                    operand = AggregateOperand(level, a.kind);
                    return After::Operand;
                }
            }
            for (uint16_t i = 0; i < g_.functionCount; ++i) {
                if (Is(token, g_.functions[i].name)) {
                    operand = FunctionCall(level, g_.functions[i]);
                    return After::Operand;
                }
            }
            RaiseErrorText(MSG_UNKNOWN_FUNCTION, token);
        }

        if (Is(token, "CASE") && TodayConventions() && StartsCase()) {
            operand = CaseExpression(level);
            return After::Operand;
        }
        const unsigned char c0 = static_cast<unsigned char>(token[0]);
        if (IsDigitChar(c0) || (c0 == '.' && IsDigitChar(static_cast<unsigned char>(token[1])))) {
            if ((level.flags & EXPR_ORDER_KEY) && level.opCount == 0 &&
                (look_[0] == '\0' || Is(look_, ",") || look_[0] == 'D' || look_[0] == 'A')) {
                operand = ResultColumnOperand(level, token);
                return After::Operand;
            }
            EmitOp(OP_NUM_CONST);
            EmitDouble(TextToNumber(token));
            operand = {TYPE_NUMBER, 8};
            return After::Operand;
        }
        if (c0 == '.') {
            size_t n = std::strlen(token);
            uint8_t truth = 0;
            if (n > 3) RaiseErrorText(MSG_BAD_LOGICAL_CONSTANT, token);
            switch (token[1]) {
                case 'T':
                case 'Y':
                    truth = 1;
                    break;
                case 'F':
                case 'N':
                    truth = 0;
                    break;
                default:
                    RaiseErrorText(MSG_BAD_LOGICAL_CONSTANT, token);
            }
            EmitOp(OP_BOOL_CONST);
            EmitByte(truth);
            operand = {TYPE_LOGICAL, static_cast<uint16_t>(n - 2)};
            return After::Operand;
        }
        if (c0 == '{') {
            char text[kTokenBufferSize];
            CopyTextMax(text, token + 1, sizeof text);
            size_t n = std::strlen(text);
            if (n > 0 && text[n - 1] == '}') text[n - 1] = '\0';
            double day = ParseDateText(text, 0, '/');
            EmitOp(OP_DATE_CONST);
            EmitDouble(day);
            operand = {TYPE_DATE, 8};
            return After::Operand;
        }
        if (Is(token, "NULL")) {
            EmitOp(OP_NULL);
            operand = {TYPE_ANY, 0};
            return After::Operand;
        }
        if (c0 == '?') {
            operand = ParameterOperand(level);
            return After::Operand;
        }
        if (c0 == '"' || c0 == '\'') {
            size_t n = std::strlen(token);
            size_t chars = n >= 2 ? n - 2 : 0;
            EmitOp(OP_STR_CONST);
            EmitBytes(token + 1, chars);
            EmitByte(0);
            operand = {TYPE_CHAR, static_cast<uint16_t>(chars)};
            return After::Operand;
        }
        operand = FieldOperand(level, token);
        return After::Operand;
    }
}

// ---- function calls -----------------------------------------------------------

Operand Compiler::FunctionCall(Level &level, const FunctionDef &function) {
    if (function.opcode == OP_EXISTS) return ExistsOperand(level);
    if (function.opcode == 0) {
        // DATE(): today's date as a constant.
        char token[kTokenBufferSize];
        ReadToken(token, cur_, g_.tokenMode);
        if (!Is(token, ")")) RaiseErrorText(MSG_BAD_OPERATOR, token);
        DateAndTime now = TodayDate();
        EmitOp(OP_DATE_CONST);
        EmitDouble(DateToDayNumber(now.year, now.month, now.day));
        ReadLookahead();
        return {TYPE_DATE, 8};
    }

    const char *sig = function.signature;
    uint16_t width = kWidthUnknown;
    if (sig[0] == '5' && sig[1]) {
        width = static_cast<unsigned char>(sig[1]);
        sig += 2;
    }
    const bool isIif = function.opcode == OP_IIF;
    // COALESCE is any of its arguments, NULLIF its first: the arguments
    // share one type, which the result has, with the widest width of
    // COALESCE's arguments or NULLIF's first one's.
    const bool isCoalesce = function.opcode == OP_COALESCE;
    const bool isNullif = function.opcode == OP_NULLIF;
    char resultType = function.result;
    bool optional = false;
    uint8_t given = 0;
    // A NULL text has no width to be out of range of (Today): LEFT(NULL, 1).
    bool nullText = false;
    for (uint8_t i = 0; i < function.argCount; ++i) {
        bool omitted = false;
        Operand arg{TYPE_OMITTED, kWidthUnknown};
        uint16_t constant = kWidthUnknown;
        if (Is(look_, ")")) {
            omitted = true;
        } else {
            if (i > 0 && !Is(look_, ",")) RaiseErrorText(MSG_BAD_ARGUMENT_COUNT, function.name);
            arg = CompileLevel(NestedFlags(level), level.depth + 1, true, &constant);
            omitted = arg.type == TYPE_OMITTED;
        }
        if (*sig == 'O') {
            ++sig;
            optional = true;
            if (omitted) {
                if (!Is(look_, ")")) RaiseErrorText(MSG_BAD_ARGUMENT_COUNT, function.name);
                break;
            }
        }
        if (omitted) RaiseErrorText(MSG_BAD_ARGUMENT_COUNT, function.name);
        const char expected = *sig ? *sig++ : TYPE_ANY;
        if (isIif && i == 1) {
            resultType = arg.type;
            width = arg.width;
        } else if (isIif && i == 2) {
            if (!MatchesType(arg.type, resultType)) RaiseErrorText(MSG_FUNCTION_TYPES, function.name);
            if (arg.width > width) width = arg.width;
        } else if (isCoalesce || isNullif) {
            if (!MatchesType(arg.type, resultType)) RaiseErrorText(MSG_FUNCTION_TYPES, function.name);
            if (resultType == TYPE_ANY) resultType = arg.type;
            if (i == 0 || (isCoalesce && arg.width > width)) width = arg.width;
        } else if (arg.type != TYPE_ANY && !SameType(arg.type, expected)) {
            RaiseErrorText(MSG_BAD_ARGUMENT_TYPE, function.name);
        }
        if (function.opcode == OP_DTOC && i == 1 && Known(constant) && constant >= 10) width = 10;
        if (i == 0 && arg.type == TYPE_ANY && TodayConventions()) nullText = true;
        switch (*sig) {
            case '1':
                ++sig;
                width = SameType(arg.type, TYPE_NUMBER) ? constant : arg.width;
                break;
            case '2':
                ++sig;
                if (Known(constant) && Known(width) && !nullText) {
                    if (constant > width) RaiseErrorText(MSG_STRING_RANGE, function.name);
                    width = static_cast<uint16_t>(width + 1 - constant);
                }
                break;
            case '3':
                ++sig;
                if (Known(constant)) {
                    if (constant > width && !nullText) RaiseErrorText(MSG_STRING_RANGE, function.name);
                    width = constant;
                }
                break;
            default:
                break;
        }
        ++given;
    }
    // The list must close here: a further argument is an invalid operator.
    if (!Is(look_, ")")) {
        ReadLookahead();
        RaiseErrorText(MSG_BAD_OPERATOR, look_);
    }
    if (resultType != TYPE_CHAR) width = 8;
    EmitOp(function.opcode);
    if (optional) EmitByte(given);
    ReadLookahead();
    return {resultType, width};
}

// ---- CAST ------------------------------------------------------------------

bool Compiler::TodayConventions() const {
    return stmt_ && stmt_->connection && stmt_->connection->conventions == Conventions::Today;
}

namespace {

struct CastType {
    const char *name;
    CastKind kind;
    char result;
    char sizes;  // 'W': (width) needed; 'w': (width) may follow; 'P': (precision [, scale]) may follow
};
constexpr CastType kCastTypes[] = {
    {"CHAR", CAST_CHAR, TYPE_CHAR, 'w'},       {"CHARACTER", CAST_CHAR, TYPE_CHAR, 'w'},
    {"VARCHAR", CAST_CHAR, TYPE_CHAR, 'W'},    {"INTEGER", CAST_INTEGER, TYPE_NUMBER, 0},
    {"INT", CAST_INTEGER, TYPE_NUMBER, 0},     {"SMALLINT", CAST_INTEGER, TYPE_NUMBER, 0},
    {"NUMERIC", CAST_NUMERIC, TYPE_NUMBER, 'P'}, {"DECIMAL", CAST_NUMERIC, TYPE_NUMBER, 'P'},
    {"REAL", CAST_REAL, TYPE_NUMBER, 0},       {"FLOAT", CAST_REAL, TYPE_NUMBER, 0},
    {"DOUBLE", CAST_REAL, TYPE_NUMBER, 0},     {"DATE", CAST_DATE, TYPE_DATE, 0},
};

// The values one CASE holds on the stack (its count byte).
constexpr unsigned kMaxCaseValues = 255;

// NUMERIC(p, s) and DECIMAL(p, s): p digits in all, from 1 to this (as a
// NUM(w,d) field's width counts its digits), s at most p.
constexpr uint16_t kMaxCastPrecision = 254;

// A size of a CAST type: a whole number up to `limit`.
uint16_t CastSize(const char *token, uint16_t limit) {
    for (const char *p = token; *p; ++p)
        if (!IsDigitChar(static_cast<unsigned char>(*p))) RaiseErrorText(MSG_BAD_OPERATOR, token);
    const double v = TextToNumber(token);
    if (v > limit) RaiseErrorText(MSG_STRING_RANGE, "CAST");
    return static_cast<uint16_t>(v);
}

}  // namespace

// CAST(x AS type): x converted to CHAR(n) (its first n characters; a
// number as its shortest decimal text, a date as YYYY-MM-DD), INTEGER
// (rounded half away from zero), NUMERIC(p, s) (rounded to s decimals;
// NULL when more than p - s digits stand before the point),
// REAL or DOUBLE [PRECISION], or DATE (a text YYYY-MM-DD). A text that is
// no number or no date gives NULL, as CTOD does. `(` is the look-ahead.
Operand Compiler::CastCall(Level &level) {
    ++castDepth_;
    const Operand arg = CompileLevel(NestedFlags(level), level.depth + 1, false, nullptr);
    --castDepth_;
    if (!Is(look_, "AS")) RaiseErrorText(MSG_BAD_ARGUMENT_COUNT, "CAST");
    char word[kTokenBufferSize];
    ReadToken(word, cur_, g_.tokenMode);
    const CastType *type = nullptr;
    for (const CastType &t : kCastTypes)
        if (Is(word, t.name)) type = &t;
    if (!type) RaiseErrorText(MSG_BAD_OPERATOR, word);
    ReadLookahead();
    if (type->kind == CAST_REAL && Is(word, "DOUBLE") && Is(look_, "PRECISION")) ReadLookahead();
    uint16_t size = type->kind == CAST_CHAR ? 1 : 0;
    uint16_t precision = 0;
    if (type->sizes && Is(look_, "(")) {
        char token[kTokenBufferSize];
        ReadToken(token, cur_, g_.tokenMode);
        const uint16_t first = CastSize(token, type->kind == CAST_CHAR ? kMaxCharValue : kMaxCastPrecision);
        // No type holds no character or no digit.
        if (first == 0) RaiseErrorText(MSG_STRING_RANGE, "CAST");
        if (type->kind == CAST_CHAR) size = first;
        else precision = first;
        ReadToken(token, cur_, g_.tokenMode);
        if (type->sizes == 'P' && Is(token, ",")) {
            ReadToken(token, cur_, g_.tokenMode);
            size = CastSize(token, first);  // the scale: at most the precision
            ReadToken(token, cur_, g_.tokenMode);
        }
        if (!Is(token, ")")) RaiseError(MSG_MISSING_RIGHT_PAREN);
        ReadLookahead();
    } else if (type->sizes == 'W') {
        RaiseErrorText(MSG_MISSING_LEFT_PAREN, type->name);
    }
    if (!Is(look_, ")")) RaiseErrorText(MSG_BAD_OPERATOR, look_);
    // What each type takes: CHAR any value but a logical, the numbers a
    // number or a text, DATE a date or a text.
    const char from = NormalType(arg.type);
    const bool takes = from == TYPE_ANY || from == TYPE_CHAR ||
                       (type->kind == CAST_CHAR ? from == TYPE_NUMBER || from == TYPE_DATE
                        : type->kind == CAST_DATE ? from == TYPE_DATE
                                                  : from == TYPE_NUMBER);
    if (!takes) RaiseErrorText(MSG_BAD_ARGUMENT_TYPE, "CAST");
    EmitOp(OP_CAST);
    EmitByte(type->kind);
    EmitWord(size);
    EmitWord(precision);
    ReadLookahead();
    return {type->result, type->result == TYPE_CHAR ? size : static_cast<uint16_t>(8)};
}

// ---- CASE ------------------------------------------------------------------

namespace {

// Whether `token` is the first word of an operator of the grammar.
bool BeginsOperator(const ExprGrammar &g, const char *token) {
    for (uint16_t i = 0; i < g.operatorCount; ++i) {
        const char *rest = nullptr;
        if (FirstWordIs(g.operators[i].name, token, &rest)) return true;
    }
    return false;
}

}  // namespace

bool Compiler::EndsHere() const {
    if (EndsLevel(look_)) return true;
    if (castDepth_ && Is(look_, "AS")) return true;
    return caseDepth_ && (Is(look_, "WHEN") || Is(look_, "THEN") || Is(look_, "ELSE") || Is(look_, "END"));
}

// Whether the CASE just read begins a CASE expression rather than naming a
// field: WHEN follows it, or an operand does (CASE x WHEN ...). A field
// named CASE is followed by an operator, a comma, a parenthesis that
// closes, AS, ASC or DESC, the outer-join marker or the end, and keeps
// that meaning.
bool Compiler::StartsCase() const {
    if (Is(look_, "WHEN")) return true;
    if (EndsLevel(look_) || Is(look_, "AS") || Is(look_, "FROM") || Is(look_, "ASC") || Is(look_, "DESC") ||
        Is(look_, "(+)"))
        return false;
    return !BeginsOperator(g_, look_);
}

// Whether the ALL just read (after an aggregate's parenthesis) is the
// quantifier of COUNT(ALL x), the default, rather than a field named ALL:
// an operand follows it, not an operator, a comma or the parenthesis.
bool Compiler::AllQuantifies() const {
    char next[kTokenBufferSize];
    const char *scan = cur_;
    ReadToken(next, scan, g_.tokenMode);
    if (next[0] == '\0' || Is(next, ")") || Is(next, ",")) return false;
    return Is(next, "(") || !BeginsOperator(g_, next);
}

// CASE [x] WHEN a THEN v ... [ELSE e] END: the values on the stack, then
// OP_CASE. The look-ahead is the token after CASE.
Operand Compiler::CaseExpression(Level &level) {
    ++caseDepth_;
    const CompileFlags nested = NestedFlags(level);
    const unsigned depth = level.depth + 1;
    uint8_t flags = 0;
    unsigned values = 0;
    Operand subject{TYPE_ANY, 0};
    if (!Is(look_, "WHEN")) {
        cur_ = const_cast<char *>(lookStart_);  // the subject begins with the look-ahead
        subject = CompileLevel(nested, depth, false, nullptr);
        flags |= CASE_SIMPLE;
        ++values;
    }
    char resultType = TYPE_ANY;
    uint16_t width = 0;
    bool first = true;
    auto takeValue = [&](const Operand &v) {
        if (!MatchesType(v.type, resultType)) RaiseErrorText(MSG_FUNCTION_TYPES, "CASE");
        if (resultType == TYPE_ANY) resultType = v.type;
        if (first || v.width > width) width = v.width;
        first = false;
    };
    if (!Is(look_, "WHEN")) RaiseErrorText(MSG_BAD_OPERATOR, look_);
    while (Is(look_, "WHEN")) {
        const Operand when = CompileLevel(nested, depth, false, nullptr);
        const bool fits = flags & CASE_SIMPLE ? MatchesType(when.type, subject.type)
                                              : MatchesType(when.type, TYPE_LOGICAL);
        if (!fits) RaiseErrorText(MSG_FUNCTION_TYPES, "CASE");
        if (!Is(look_, "THEN")) RaiseErrorText(MSG_BAD_OPERATOR, look_);
        takeValue(CompileLevel(nested, depth, false, nullptr));
        values += 2;
        if (values >= kMaxCaseValues) RaiseError(MSG_NESTING_TOO_DEEP);  // room for ELSE
    }
    if (Is(look_, "ELSE")) {
        takeValue(CompileLevel(nested, depth, false, nullptr));
        flags |= CASE_ELSE;
        ++values;
    }
    if (!Is(look_, "END")) RaiseErrorText(MSG_MISSING_CLAUSE, "END");
    --caseDepth_;
    EmitOp(OP_CASE);
    EmitByte(static_cast<uint8_t>(values));
    EmitByte(flags);
    ReadLookahead();
    if (resultType != TYPE_CHAR) width = 8;
    return {resultType, width};
}

// ---- step P: an operator --------------------------------------------------------

int Compiler::FindOperator() {
    // Starts behind the prefix records, so a sign that is both prefix and binary is found here as
    // binary. For names of several words the following tokens are read and compared; on a mismatch
    // the cursor is set back, so that after IS the next record can try NOT NULL where NULL failed.
    // On success the cursor stays behind the last word.
    for (uint16_t i = g_.prefixCount; i < g_.operatorCount; ++i) {
        const OperatorDef &op = g_.operators[i];
        const char *rest = nullptr;
        if (!FirstWordIs(op.name, look_, &rest)) continue;
        if (!IsMultiWord(op) || *rest == '\0') return i;
        char *save = cur_;
        bool all = true;
        while (*rest) {
            char word[kTokenBufferSize];
            ReadToken(word, cur_, g_.tokenMode);
            const char *after = nullptr;
            if (!FirstWordIs(rest, word, &after)) {
                all = false;
                break;
            }
            rest = after;
        }
        if (all) return i;
        cur_ = save;
    }
    return -1;
}

Compiler::Next Compiler::HandleOperator(Level &level) {
    int index = FindOperator();
    if (index < 0) {
        // In an order key a word that is no operator, such as DESC, ends the key and is left for
        // the caller.
        if (level.flags & EXPR_ORDER_KEY) return Next::End;
        RaiseErrorText(MSG_BAD_OPERATOR, look_);
    }
    const OperatorDef &op = g_.operators[index];
    if (op.opcode == OP_AND) {
        // Searched from the innermost operator outwards. In x BETWEEN 1 AND 5 AND y the first AND
        // finds BETWEEN still waiting and is consumed as its separator without being pushed; the
        // second finds separatorTaken set and is handled as a logical AND.
        for (unsigned b = level.opCount; b-- > 0;) {
            const OperatorDef &pending = g_.operators[level.ops[b]];
            if (pending.opcode != OP_BETWEEN || level.separatorTaken[b]) continue;
            // The AND of BETWEEN ... AND: close the low bound.
            while (level.opCount > b + 1) Reduce(level);
            level.separatorTaken[b] = true;
            return Next::Operand;
        }
    }
    // Reducing on equal precedence groups from the left: 10 - 4 - 3 is computed as (10 - 4) - 3 =
    // 3. ANY and ALL need a lower number than the comparisons, or the = in x = ANY (...) would be
    // reduced here before its right side exists.
    while (level.opCount > 0 &&
           Precedence(g_.operators[level.ops[level.opCount - 1]]) <= Precedence(op)) {
        Reduce(level);
    }
    PushOperator(level, static_cast<uint8_t>(index));
    if (IsListOpcode(op.opcode)) {
        ReadList(level);
        return Next::EndCheck;
    }
    if (op.right == 0) {  // postfix: no right operand
        ReadLookahead();
        return Next::EndCheck;
    }
    return Next::Operand;
}

// ---- step L: the list of IN, ANY, ALL ------------------------------------------

void Compiler::ReadList(Level &level) {
    const OperatorDef &op = g_.operators[level.ops[level.opCount - 1]];
    char token[kTokenBufferSize];
    ReadToken(token, cur_, g_.tokenMode);
    if (!Is(token, "(")) RaiseErrorText(MSG_MISSING_LEFT_PAREN, op.name);
    // One token is read ahead to refuse an empty list and to recognise SELECT; the cursor is then
    // set back so that the element or subquery is read in full.
    char *save = cur_;
    ReadToken(token, cur_, g_.tokenMode);
    if (Is(token, ")")) RaiseError(MSG_VALUE_EXPECTED);
    cur_ = save;
    if (level.operandCount == 0) RaiseError(MSG_VALUE_EXPECTED);
    if (Is(token, "SELECT")) {
        // The element count stays at the 0 that PushOperator stored, and Reduce writes that 0
        // after the opcode.
        Operand sub = SubqueryOperand(level);
        ReadLookahead();
        PushOperand(level, sub);
        return;
    }
    // The value left of the operator is already on the operand stack and every element is checked
    // against it. A parameter there is refused because it has no type to offer them.
    const Operand tested = level.operands[level.operandCount - 1];
    if (tested.type == TYPE_PARAM) RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
    Operand last = tested;
    uint32_t count = 0;
    for (;;) {
        uint16_t constant;
        Operand element = CompileLevel(NestedFlags(level), level.depth + 1, true, &constant);
        if (element.type == TYPE_OMITTED) RaiseError(MSG_VALUE_EXPECTED);
        if (element.type == TYPE_PARAM) {
            // Must come directly after the element was compiled, while its parameter is still the
            // last one. The parameter takes type and width from the tested value.
            TypeLastParameter(tested);
            element = tested;
        } else if (!MatchesType(element.type, tested.type)) {
            RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
        }
        last = element;
        if (++count > 0xFFFF) RaiseTooLarge();  // the count word would overflow
        if (!Is(look_, ",")) break;
    }
    if (!Is(look_, ")")) RaiseError(MSG_MISSING_RIGHT_PAREN);
    level.listCounts[level.opCount - 1] = static_cast<uint16_t>(count);
    ReadLookahead();
    // The whole list becomes a single operand, so x IN (1, 2, 3) leaves two operands and a count
    // of 3, and Reduce can treat IN like any other binary operator.
    PushOperand(level, last);
}

// ---- step R: reducing ---------------------------------------------------------------

void Compiler::Reduce(Level &level) {
    const unsigned top = level.opCount - 1;
    uint8_t index = level.ops[top];
    const OperatorDef *op = &g_.operators[index];
    Operand *operands = level.operands;
    unsigned &n = level.operandCount;

    if (op->right != 0) {
        if (n < 2) RaiseError(MSG_VALUE_EXPECTED);
        Operand &right = operands[n - 1];
        Operand &left = operands[n - 2];
        if (op->right == TYPE_ANY) {
            if (right.type == TYPE_PARAM && left.type == TYPE_PARAM) {
                RaiseErrorText(MSG_EXPR_FIELD_NOT_FOUND, "?");
            } else if (right.type == TYPE_PARAM) {
                TypeLastParameter(left);
            } else if (left.type == TYPE_PARAM) {
                TypeLastParameter(right);
            } else if (!MatchesType(left.type, right.type)) {
                RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
            }
        } else {
            // Overloads: the first record of the same name whose letters fit.
            auto fits = [&](const OperatorDef &rec) {
                return (right.type == TYPE_ANY || SameType(right.type, rec.right)) &&
                       (left.type == TYPE_ANY || SameType(left.type, rec.left));
            };
            if (!fits(*op)) {
                bool found = false;
                for (uint16_t j = index + 1; j < g_.operatorCount; ++j) {
                    if (Is(g_.operators[j].name, op->name) && fits(g_.operators[j])) {
                        index = static_cast<uint8_t>(j);
                        level.ops[top] = index;
                        op = &g_.operators[j];
                        found = true;
                        break;
                    }
                }
                if (!found) RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
            }
        }
    } else {
        if (n < 1) RaiseError(MSG_VALUE_EXPECTED);
        const Operand &only = operands[n - 1];
        if (!(only.type == TYPE_ANY || op->left == TYPE_ANY || SameType(only.type, op->left))) {
            RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
        }
    }

    if (op->opcode == OP_BETWEEN) {
        unsigned twoOperand = 0;
        for (unsigned i = 0; i < level.opCount; ++i) {
            if (g_.operators[level.ops[i]].right != 0) ++twoOperand;
        }
        if (n != twoOperand + 2) RaiseError(MSG_BETWEEN_MISSING_AND);
        // The tested value and the low bound: of one type, or (Today) NULL
        // for either, which takes any type as it does everywhere else.
        const char tested = operands[n - 3].type, low = operands[n - 2].type;
        if (!(TodayConventions() ? MatchesType(tested, low) : SameType(tested, low))) {
            RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
        }
        operands[n - 3] = operands[n - 2];
        operands[n - 2] = operands[n - 1];
        --n;
    }

    const bool anyAll = op->opcode == OP_ANY || op->opcode == OP_ALL;
    uint16_t leftWidth = 0;
    if (op->right != 0 && !anyAll) {
        leftWidth = operands[n - 2].width;
        operands[n - 2] = operands[n - 1];
        --n;
    }
    Operand &result = operands[n - 1];
    switch (NormalType(op->result)) {
        case TYPE_NUMBER:
        case TYPE_DATE:
            result.width = 8;
            break;
        case TYPE_CHAR:
            if (op->right != 0) result.width = static_cast<uint16_t>(leftWidth + result.width);
            break;
        default:
            break;  // L and A: the width of the right (or only) operand
    }
    result.type = op->result;

    if (op->flags & OPF_OJ_LEFT) EmitOp(OP_OJ_LEFT);
    if (op->flags & OPF_OJ_RIGHT) EmitOp(OP_OJ_RIGHT);
    if (op->opcode != 0) EmitOp(op->opcode);
    if (IsListOpcode(op->opcode)) EmitWord(level.listCounts[top]);
    --level.opCount;

    if (anyAll) {
        // The comparison below ANY/ALL is its comparison byte: reduce it
        // now, so that nothing else comes between them.
        if (level.opCount == 0 || !IsPlainComparison(g_.operators[level.ops[level.opCount - 1]])) {
            RaiseErrorText(MSG_BAD_OPERATOR, op->name);
        }
        Reduce(level);
        if (op->flags & OPF_NEGATED) EmitOp(OP_NOT);
    } else if (op->flags & OPF_NEGATED) {
        EmitOp(OP_NOT);
    }
}

void Compiler::ReduceAll(Level &level) {
    while (level.opCount > 0) Reduce(level);
}

}  // namespace detail

// ==== the entry point =========================================================

uint16_t CompileExpression(CompileFlags flags, const ExprGrammar &grammar, uint16_t &width, char &type,
                           uint8_t *output, size_t outputSize, char *&cursor, Statement *statement) {
    if (!output || outputSize == 0) RaiseError(MSG_SYS_NO_MEMORY);
    detail::Compiler compiler(grammar, statement, output, outputSize, cursor);
    try {
        detail::Operand result = compiler.CompileLevel(flags, 1, false, nullptr);
        if (compiler.SubqueryPending()) compiler.RaiseSubqueryMisuse();
        compiler.EmitEnd();
        assert(StackHeightAfter(output) == 1);
        if (compiler.Lookahead()[0] != '\0') {
            if (flags & (EXPR_ORDER_KEY | EXPR_AGG_ARG)) {
                cursor = const_cast<char *>(compiler.LookaheadStart());
            } else {
                RaiseErrorText(MSG_BAD_OPERATOR, compiler.Lookahead());
            }
        }
        if (result.type == TYPE_ANY) {
            type = TYPE_CHAR;
            width = 1;
        } else {
            type = result.type;
            width = result.width;
        }
        return static_cast<uint16_t>(compiler.Written());
    } catch (const DriverError &) {
        compiler.EmitEnd();
        compiler.EndCreatedSubqueries();
        throw;
    } catch (const std::bad_alloc &) {
        compiler.EmitEnd();
        compiler.EndCreatedSubqueries();
        RaiseError(MSG_NO_MEMORY);
    }
}

}  // namespace vx
