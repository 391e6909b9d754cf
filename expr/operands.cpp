// The operands that refer to the statement being compiled: field names,
// result-column numbers, aggregates, EXISTS and the other subqueries, and
// bind parameters. Each emits its instructions, registers what the
// statement must keep, and returns its type letter and width; the compiler
// goes on with the token after the operand as look-ahead.
#include <cstring>
#include <string>

#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/compiler_internal.h"
#include "expr/handles.h"
#include "expr/subquery_hooks.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/table_def.h"

namespace vx::detail {
namespace {

bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// A back-quoted name loses its quotes.
std::string Unquoted(const char *name) {
    size_t n = std::strlen(name);
    if (n >= 2 && name[0] == '`' && name[n - 1] == '`') return std::string(name + 1, n - 2);
    if (n >= 1 && name[0] == '`') return std::string(name + 1);
    return name;
}

// The name a qualifier is compared with: the alias (without back quotes),
// else the base name of the path.
std::string TableName(const TableDef &table) {
    if (table.alias) return Unquoted(table.alias);
    if (!table.path) return std::string();
    std::string path = table.path;
    char base[kBaseNameSize] = {};
    SplitPath(path.data(), base, nullptr);
    return base;
}

// The statement whose tables a field name of `s` may refer to next.
Statement *Enclosing(Statement *s) { return s->parent; }

// The statement at the top of a chain of subqueries and UNION members: the
// one whose pool outlives them all.
Statement *Root(Statement *s) {
    while (s->parent) s = s->parent;
    return s;
}

// Ends the subqueries of an aggregate argument that never became an
// AggregateDef (the compilation failed before): nothing else owns them.
struct ArgumentSubqueries {
    const uint8_t *code;
    ~ArgumentSubqueries() {
        StatementEnder end = TheSubqueryHooks().end;
        if (!code || !end) return;
        for (const uint8_t *at : Instructions(code)) {
            if (Statement *sub = SubqueryOf(at)) {
                try {
                    end(sub);
                } catch (...) {
                }
            }
        }
    }
};

// Restores the character that a subquery's end mark replaced.
struct RestoreChar {
    char *at;
    char saved;
    ~RestoreChar() { *at = saved; }
};

}  // namespace

// ---- field names --------------------------------------------------------------

Operand Compiler::FieldOperand(Level &, const char *token) {
    std::string qualifier;
    std::string name = Unquoted(token);
    bool qualified = false;
    if (look_[0] == '.') {
        qualified = true;
        qualifier = name;
        if (look_[1]) {
            name = Unquoted(look_ + 1);
        } else {
            char field[kTokenBufferSize];
            ReadToken(field, cur_, g_.operandMode);
            name = Unquoted(field);
        }
        ReadLookahead();
    }

    TableDef *foundTable = nullptr;
    Statement *foundIn = nullptr;
    uint16_t foundIndex = 0;
    // The field named exactly, at the nearest level that has one; under the
    // Today conventions a name that none has exactly at any level takes
    // the one field whose name equals it ignoring case (two at a level are
    // an error naming both).
    const bool today = stmt_->connection && stmt_->connection->conventions == Conventions::Today;
    for (int pass = 0; pass < (today ? 2 : 1) && !foundTable; ++pass) {
        const bool anyCase = pass == 1;
        bool stop = false;
        for (Statement *s = stmt_; s && !stop; s = Enclosing(s)) {
            for (TableDef *t = s->tables; t; t = t->nextTable) {
                if (qualified && TableName(*t) != qualifier) continue;
                for (uint16_t i = 0; i < t->fieldCount; ++i) {
                    const char *fieldName = t->fields[i].name;
                    if (anyCase ? CompareNoCase(name.c_str(), fieldName) != 0 : name != fieldName) continue;
                    if (foundTable && foundIn == s) {
                        if (!anyCase) RaiseErrorText(MSG_DUPLICATE_FIELD, name.c_str());
                        const std::string both = std::string(foundTable->fields[foundIndex].name) + ", " + fieldName;
                        RaiseErrorText(MSG_DUPLICATE_FIELD, both.c_str());
                    }
                    foundTable = t;
                    foundIn = s;
                    foundIndex = i;
                }
                if (qualified) {  // the field must be in the first table of that name
                    stop = true;
                    break;
                }
            }
            if (foundTable) stop = true;
        }
    }
    if (!foundTable) RaiseErrorText(MSG_EXPR_FIELD_NOT_FOUND, name.c_str());

    const FieldDef &field = foundTable->fields[foundIndex];
    if (foundIn != stmt_) {
        EmitOp(OP_OUTER_FIELD);
        EmitRef(StatementHandle(foundIn));
        foundIn->flags |= SF_CORRELATED;
    }
    EmitOp(OP_FIELD);
    EmitRef(TableHandle(foundTable, foundIn));
    EmitWord(foundIndex);
    field.taken = true;
    field.read = true;
    foundTable->readMarked = true;

    uint16_t width = field.width;
    if (field.bufferSize > 0 && static_cast<uint16_t>(field.bufferSize - 1) < width) {
        width = static_cast<uint16_t>(field.bufferSize - 1);
    }
    // An exact number (a derived table's computed number) is a number.
    const char type = field.type == TYPE_FLOAT ? TYPE_NUMBER : field.type;
    if (type == TYPE_DATE || type == TYPE_NUMBER) width = 8;
    return {type, width};
}

// ---- result-column numbers ----------------------------------------------------

Operand Compiler::ResultColumnOperand(Level &level, const char *token) {
    if (level.flags & EXPR_GROUP_BY) RaiseError(MSG_GROUP_BY_CONSTANT);
    uint16_t n = ScanWidth(token);
    if (n == 0 || n > stmt_->columnCount || !stmt_->columns) {
        RaiseErrorText(MSG_ORDER_BY_COLUMN, token);
    }
    const ResultColumn &column = stmt_->columns[n - 1];
    uint16_t width = column.width;
    if (column.program) {
        const uint8_t *code = CodeOf(column.program);
        EmitBytes(code, ProgramLength(code) - 1);
    } else if (column.table) {
        EmitOp(OP_FIELD);
        EmitRef(TableHandle(column.table, stmt_));
        EmitWord(column.fieldIndex);
        if (column.type == TYPE_DATE || column.type == TYPE_NUMBER) width = 8;
    } else {
        RaiseErrorText(MSG_ORDER_BY_COLUMN, token);
    }
    return {column.type, width};
}

// ---- aggregates -----------------------------------------------------------------


Operand Compiler::AggregateOperand(Level &level, AggregateKind kind) {
    if (level.flags & (EXPR_WHERE | EXPR_GROUP_BY)) RaiseError(MSG_AGGREGATE_NOT_ALLOWED);
    Pool *pool = stmt_->pool;
    char token[kTokenBufferSize];

    char *save = cur_;
    ReadToken(token, cur_, TOKEN_STATEMENT);
    if (Is(token, "DISTINCT")) {
        if (kind & (AGG_COUNT | AGG_SUM | AGG_AVG)) {
            kind |= AGG_DISTINCT;
            stmt_->flags |= SF_DISTINCT_AGGREGATE;
        }
    } else if (!(Is(token, "ALL") && TodayConventions() && AllQuantifies())) {
        cur_ = save;
    }

    auto *argument = static_cast<uint8_t *>(PoolAlloc(pool, kAggregateArgumentSize));
    if (!argument) RaiseError(MSG_NO_MEMORY);
    uint16_t length = 0;
    uint16_t width = 0;
    char type = 0;
    bool star = false;
    if (kind & AGG_COUNT) {
        save = cur_;
        ReadToken(token, cur_, TOKEN_STATEMENT);
        if (Is(token, "*")) {
            static constexpr uint8_t kCountStar[] = {OP_STR_CONST, 'A', 0, OP_END};
            std::memcpy(argument, kCountStar, sizeof kCountStar);
            length = sizeof kCountStar;
            type = TYPE_CHAR;
            width = 1;
            star = true;
        } else {
            cur_ = save;
        }
    }
    if (!star) {
        length = CompileExpression(EXPR_AGG_ARG, g_, width, type, argument, kAggregateArgumentSize,
                                   cur_, stmt_);
    }
    ArgumentSubqueries orphans{argument};
    // NULL is of any type under the Today conventions: SUM(NULL) is NULL.
    const bool nullArgument = argument[0] == OP_NULL && argument[1] == OP_END && TodayConventions();
    if ((kind & (AGG_SUM | AGG_AVG)) && !SameType(type, TYPE_NUMBER) && !nullArgument) {
        RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
    }
    for (const uint8_t *at : Instructions(argument)) {
        if (*at == OP_AGGREGATE) RaiseWithLevelText(MSG_NESTED_AGGREGATE, level);
    }
    ReadToken(token, cur_, g_.tokenMode);
    if (!Is(token, ")")) RaiseError(MSG_MISSING_RIGHT_PAREN);
    void *block = argument;
    if (!PoolResize(pool, &block, length)) RaiseError(MSG_SYS_NO_MEMORY);
    argument = static_cast<uint8_t *>(block);
    orphans.code = argument;

    // The same aggregate of the same argument is kept once.
    uint16_t index = stmt_->aggregateCount;
    for (uint16_t i = 0; i < stmt_->aggregateCount; ++i) {
        const AggregateDef &a = stmt_->aggregates[i];
        if (a.kind == kind && PoolBlockSize32(pool, a.argument) == length &&
            std::memcmp(CodeOf(a.argument), argument, length) == 0) {
            index = i;
            break;
        }
    }
    if (index == stmt_->aggregateCount) {
        if (stmt_->aggregateCount == 0xFFFF) RaiseError(MSG_NO_MEMORY);
        const uint32_t bytes = static_cast<uint32_t>(sizeof(AggregateDef)) * (stmt_->aggregateCount + 1u);
        if (!stmt_->aggregates) {
            stmt_->aggregates = static_cast<AggregateDef *>(PoolAllocZero(pool, bytes));
            if (!stmt_->aggregates) RaiseError(MSG_NO_MEMORY);
        } else {
            void *array = stmt_->aggregates;
            if (!PoolResize(pool, &array, bytes)) RaiseError(MSG_NO_MEMORY);
            stmt_->aggregates = static_cast<AggregateDef *>(array);
        }
        AggregateDef &a = stmt_->aggregates[stmt_->aggregateCount];
        a = AggregateDef{};
        a.kind = kind;
        a.count = 0;
        a.argument = AsProgram(argument);
        if (kind & AGG_COUNT) {
            a.type = TYPE_NUMBER;
            a.width = 8;
        } else {
            a.type = type;
            // A character value holds at most kMaxCharValue bytes, also
            // when the argument's width is undetermined; the accumulator
            // takes the bytes of `width` characters (TextBytesFor).
            const uint32_t bytes = SameType(type, TYPE_CHAR) ? TextBytesFor(width) : width;
            a.width = (SameType(type, TYPE_CHAR) && bytes > kMaxCharValue)
                          ? static_cast<uint16_t>(kMaxCharValue) : static_cast<uint16_t>(bytes);
        }
        a.accumulator = static_cast<uint8_t *>(PoolAllocZero(pool, a.width ? a.width : 1));
        if (!a.accumulator) RaiseError(MSG_SYS_NO_MEMORY);
        a.slotOffset = stmt_->aggregateSize;
        stmt_->aggregateSize += a.width + 4u;
        ++stmt_->aggregateCount;
        orphans.code = nullptr;  // the AggregateDef owns them now
    } else {
        orphans.code = nullptr;  // an equal argument refers to the same records
        PoolFree(pool, argument);
    }
    EmitOp(OP_AGGREGATE);
    EmitWord(index);
    ReadLookahead();
    const AggregateDef &a = stmt_->aggregates[index];
    // A text's width counts characters; its accumulator may take more bytes.
    uint16_t shown = a.width;
    if (!(a.kind & AGG_COUNT) && SameType(a.type, TYPE_CHAR))
        shown = width > kMaxCharValue ? static_cast<uint16_t>(kMaxCharValue) : width;
    return {a.type, shown};
}

// ---- subqueries -------------------------------------------------------------------

// Finds the parenthesis that closes the subquery starting at `selectStart`
// (its opening one already read), marks the end of its text there, has the
// SELECT parser make a statement of it, and continues after the parenthesis.
Statement *Compiler::ParseSubquery(char *selectStart) {
    char token[kTokenBufferSize];
    char *scan = selectStart;
    unsigned depth = 1;
    char *close = nullptr;
    for (;;) {
        ReadToken(token, scan, TOKEN_STATEMENT | TOKEN_TRUNCATE);
        if (token[0] == '\0') RaiseError(MSG_MISSING_RIGHT_PAREN);
        if (Is(token, "(")) {
            ++depth;
        } else if (Is(token, ")") && --depth == 0) {
            close = scan - 1;
            break;
        }
    }
    SubqueryParser parse = TheSubqueryHooks().parse;
    if (!parse) RaiseErrorText(MSG_SQL_SYNTAX, "SELECT");
    created_.reserve(created_.size() + 1);
    Statement *sub;
    {
        RestoreChar restore{close, *close};
        *close = '\0';
        sub = parse(selectStart, stmt_);
    }
    created_.push_back(sub);
    cur_ = close + 1;
    return sub;
}

void Compiler::TakeOverFromSubquery(Statement *sub) {
    if (sub->flags & SF_CORRELATED) stmt_->flags |= SF_CORRELATED;
    // The subquery continued the numbering of this statement's parameters
    // in the same array, which it may have grown.
    stmt_->params = sub->params;
    stmt_->paramCount = sub->paramCount;
}

Operand Compiler::ExistsOperand(Level &) {
    char token[kTokenBufferSize];
    char *start = cur_;
    ReadToken(token, cur_, TOKEN_STATEMENT);
    if (Is(token, ")")) RaiseError(MSG_VALUE_EXPECTED);
    if (!Is(token, "SELECT")) RaiseErrorText(MSG_BAD_ARGUMENT_COUNT, "EXISTS");
    while (*start && IsBlankChar(static_cast<unsigned char>(*start))) ++start;
    Statement *sub = ParseSubquery(start);
    EmitOp(OP_EXISTS);
    EmitRef(StatementHandle(sub));
    if (sub->flags & SF_SUBQUERIES) stmt_->flags |= SF_SUBQUERIES;
    TakeOverFromSubquery(sub);
    ReadLookahead();
    return {TYPE_LOGICAL, 1};
}

// The subquery whose word SELECT follows the cursor, parsed; it must
// select one column (not `*`), else MSG_SUBQUERY_COLUMNS.
Statement *Compiler::OneColumnSubquery() {
    char token[kTokenBufferSize];
    char *start = cur_;
    while (*start && IsBlankChar(static_cast<unsigned char>(*start))) ++start;
    char *scan = start;
    ReadToken(token, scan, TOKEN_STATEMENT);   // SELECT
    ReadToken(token, scan, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    if (Is(token, "*")) RaiseError(MSG_SUBQUERY_COLUMNS);
    Statement *sub = ParseSubquery(start);
    if (sub->columnCount != 1 || !sub->columns) RaiseError(MSG_SUBQUERY_COLUMNS);
    return sub;
}

// Entered with the cursor before the word SELECT of a subquery that is the
// list of IN, ANY or ALL or the right operand of a comparison.
Operand Compiler::SubqueryOperand(Level &level) {
    Statement *sub = OneColumnSubquery();
    if (level.operandCount == 0) RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
    const Operand tested = level.operands[level.operandCount - 1];
    const ResultColumn &column = sub->columns[0];
    if (!MatchesType(tested.type, column.type)) RaiseWithLevelText(MSG_INCOMPATIBLE_TYPES, level);
    EmitOp(OP_SUBQUERY);
    EmitRef(StatementHandle(sub));
    subqueryPending_ = true;
    stmt_->flags |= SF_SUBQUERIES;
    TakeOverFromSubquery(sub);
    return {column.type, column.width};
}

// Whether an arithmetic operator follows the parenthesis that closes the
// subquery at the cursor: x = (SELECT ...) + 1 compares x with a sum.
bool Compiler::ArithmeticAfterSubquery() const {
    char token[kTokenBufferSize];
    char *scan = cur_;
    unsigned depth = 1;
    for (;;) {
        ReadToken(token, scan, TOKEN_STATEMENT | TOKEN_TRUNCATE);
        if (token[0] == '\0') return false;
        if (Is(token, "(")) {
            ++depth;
        } else if (Is(token, ")") && --depth == 0) {
            break;
        }
    }
    ReadToken(token, scan, g_.tokenMode);
    for (const char *op : {"+", "-", "*", "/", "**", "^"})
        if (Is(token, op)) return true;
    return false;
}

// Entered with the cursor before the word SELECT of a subquery used as a
// value (Today).
Operand Compiler::ScalarSubqueryOperand() {
    Statement *sub = OneColumnSubquery();
    const ResultColumn &column = sub->columns[0];
    EmitOp(OP_SCALAR_SUBQUERY);
    EmitRef(StatementHandle(sub));
    if (sub->flags & SF_SUBQUERIES) stmt_->flags |= SF_SUBQUERIES;
    TakeOverFromSubquery(sub);
    return {column.type, column.width};
}

// ---- bind parameters ----------------------------------------------------------------

Operand Compiler::ParameterOperand(Level &level) {
    if (!(level.flags & EXPR_WHERE)) RaiseError(MSG_PARAMS_IN_SELECT_LIST);
    // The array lives in the pool of the outermost statement, which every
    // statement sharing it lives within.
    Pool *pool = Root(stmt_)->pool;
    const uint16_t count = stmt_->paramCount;
    if (count == 0xFFFF) RaiseError(MSG_NO_MEMORY);
    if (!stmt_->params) {
        stmt_->params = static_cast<ParamDef *>(
            PoolAllocZero(pool, static_cast<uint32_t>(sizeof(ParamDef)) * kParamGrowth));
        if (!stmt_->params) RaiseError(MSG_NO_MEMORY);
    } else if (count % kParamGrowth == 0) {
        void *array = stmt_->params;
        const uint32_t entries = count + kParamGrowth;
        if (!PoolResize(pool, &array, static_cast<uint32_t>(sizeof(ParamDef)) * entries)) {
            RaiseError(MSG_NO_MEMORY);
        }
        stmt_->params = static_cast<ParamDef *>(array);
    }
    stmt_->params[count] = ParamDef{};
    EmitOp(OP_PARAM);
    EmitWord(count);
    stmt_->paramCount = static_cast<uint16_t>(count + 1);
    return {TYPE_PARAM, 1};
}

void Compiler::TypeLastParameter(const Operand &from) {
    if (stmt_->paramCount == 0 || !stmt_->params) return;
    ParamDef &p = stmt_->params[stmt_->paramCount - 1];
    p.type = from.type;
    p.width = from.width;
}

}  // namespace vx::detail
