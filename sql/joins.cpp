// JOIN ... ON read as a comma join (see joins.h).
//
// The condition text is cut with the tokenizer: conjuncts at the ANDs
// outside parentheses, each outer-join equality at its one '=' outside
// parentheses. Which tables a side reads is found by compiling that side
// alone into a scratch program and collecting its field instructions; the
// parameters such a compile counts are given back, and the subqueries it
// makes are ended at once.
#include "sql/joins.h"

#include <cstring>
#include <set>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "resources/strings.h"
#include "sql/select_parser.h"

namespace vx {

namespace {

constexpr uint16_t kTokenMode = TOKEN_STATEMENT | TOKEN_TRUNCATE;

bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// The tokens of a text with their places in it and their nesting depth.
struct Piece {
    std::string text;
    size_t start;
    size_t end;
    int depth;  // before the token
};

std::vector<Piece> Pieces(const std::string &text) {
    std::vector<Piece> out;
    const char *base = text.c_str();
    const char *p = base;
    int depth = 0;
    char token[kTokenBufferSize];
    for (;;) {
        const char *start = SkipSpace(p);
        p = start;
        ReadToken(token, p, kTokenMode);
        if (token[0] == '\0') return out;
        out.push_back({token, static_cast<size_t>(start - base), static_cast<size_t>(p - base), depth});
        if (Is(token, "("))
            ++depth;
        else if (Is(token, ")"))
            --depth;
    }
}

std::string Trimmed(const std::string &text) {
    const std::vector<Piece> pieces = Pieces(text);
    if (pieces.empty()) return {};
    return text.substr(pieces.front().start, pieces.back().end - pieces.front().start);
}

// The text without the parentheses that enclose all of it (any number of
// pairs, peeled in one pass over its tokens).
std::string Unwrapped(const std::string &text) {
    const std::vector<Piece> pieces = Pieces(text);
    if (pieces.empty()) return {};
    // The token each '(' is closed by.
    std::vector<size_t> closing(pieces.size(), 0);
    std::vector<size_t> open;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].text == "(") {
            open.push_back(k);
        } else if (pieces[k].text == ")" && !open.empty()) {
            closing[open.back()] = k;
            open.pop_back();
        }
    }
    size_t first = 0;
    size_t last = pieces.size() - 1;
    while (first < last && pieces[first].text == "(" && closing[first] == last) {
        ++first;
        --last;
    }
    if (first > last) return {};
    return text.substr(pieces[first].start, pieces[last].end - pieces[first].start);
}

// The parts of a condition between its ANDs outside parentheses.
std::vector<std::string> Conjuncts(const std::string &condition) {
    const std::string text = Unwrapped(condition);
    std::vector<std::string> out;
    size_t from = 0;
    for (const Piece &p : Pieces(text)) {
        if (p.depth != 0 || p.text != "AND") continue;
        out.push_back(Unwrapped(text.substr(from, p.start - from)));
        from = p.end;
    }
    out.push_back(Unwrapped(text.substr(from)));
    return out;
}

// Words and operators that make a conjunct more than one equality.
bool IsOtherOperator(const std::string &t) {
    static const char *const kOthers[] = {"OR", "NOT", "AND", "LIKE", "IS", "IN", "BETWEEN",
                                          "ANY", "ALL", "SOME", "EXISTS", "<", ">", "<=", ">=",
                                          "<>", "!=", "!<", "!>", "*=", "=*", "(+)", "!"};
    for (const char *o : kOthers)
        if (t == o) return true;
    return false;
}

[[noreturn]] void Refuse(const std::string &conjunct) {
    RaiseErrorText(MSG_JOIN_CONDITION, conjunct.c_str());
}

// One side of a comparison compiled alone: the tables whose fields it
// reads, and its code. A side with a subquery is refused.
struct CompiledSide {
    std::set<const TableDef *> tables;
    std::vector<uint8_t> code;
};

CompiledSide CompileSide(Statement *s, const std::string &side, const std::string &conjunct) {
    size_t size = side.size() * kOuterFieldInstrSize + 64;
    if (size > 0xFFFF) size = 0xFFFF;
    CompiledSide out;
    std::vector<uint8_t> &code = out.code;
    code.assign(size, 0);
    code[0] = OP_END;
    std::string copy = side;  // a subquery's closing parenthesis is written over
    char *cursor = copy.data();
    uint16_t width = 0;
    char type = 0;
    const uint16_t paramsBefore = s->paramCount;
    struct GiveBackParameters {
        Statement *s;
        uint16_t count;
        ~GiveBackParameters() { s->paramCount = count; }
    } giveBack{s, paramsBefore};
    CompileExpression(EXPR_WHERE, TheExprGrammar(), width, type, code.data(), code.size(), cursor, s);

    bool subquery = false;
    for (const uint8_t *at = code.data(); *at != OP_END; at = NextInstruction(at)) {
        if (*at == OP_FIELD) {
            out.tables.insert(TableFromHandle(ReadRef(at + 1)));
        } else if (*at == OP_EXISTS || *at == OP_SUBQUERY || *at == OP_SCALAR_SUBQUERY) {
            subquery = true;
            if (Statement *sub = StatementFromHandle(ReadRef(at + 1))) EndParsedStatement(sub);
        }
    }
    if (subquery) Refuse(conjunct);
    return out;
}

// Whether the optional side of an outer-join comparison is still the null
// row when its tables stand on their null rows, so that the comparison's
// mark sees it and lets the comparison hold there. A field is, and so is
// what a one-operand function or a concatenation after it keeps of it;
// arithmetic, IIF and functions of several values make a plain NULL of it,
// and the comparison would fail on the null row. Found by running the side
// once with its tables on their null rows, which reads no record. A side
// that reads more than its own fields, or that fails to run, is taken as it
// is written (it fails, if at all, as the query runs).
bool KeepsNullRow(Statement *s, const CompiledSide &side) {
    for (const uint8_t *at = side.code.data(); *at != OP_END; at = NextInstruction(at)) {
        if (*at == OP_OUTER_FIELD || *at == OP_PARAM || *at == OP_AGGREGATE) return true;
    }
    std::vector<std::pair<TableDef *, int32_t>> saved;
    for (const TableDef *t : side.tables) {
        TableDef *table = const_cast<TableDef *>(t);
        saved.emplace_back(table, table->currentPos);
        table->currentPos = POS_EXHAUSTED;
    }
    ScopeExit restore([&saved] {
        for (auto &[table, position] : saved) table->currentPos = position;
    });
    uint8_t out[kResultBufferSize];
    uint8_t tag = 0;
    try {
        EvaluateExpressionTag(s, AsProgram(side.code.data()), out, tag);
    } catch (const DriverError &) {
        ClearPendingError();
        return true;
    }
    return tag == VS_NULL_ROW;
}

// One equality of an outer join's condition, cut at its '=': the side of
// the tables kept whole and the side of the optional table.
struct OuterEquality {
    std::string kept;
    std::string optional;
    bool keepsNullRow;  // the optional side is the null row on it
};

OuterEquality SplitEquality(Statement *s, const JoinClause &join,
                            const std::set<const TableDef *> &before, const std::string &conjunct) {
    const std::vector<Piece> pieces = Pieces(conjunct);
    const Piece *equals = nullptr;
    for (const Piece &p : pieces) {
        // A subquery cannot be one side of an outer-join comparison.
        if (p.text == "SELECT") Refuse(conjunct);
        if (p.depth != 0) continue;
        if (p.text == "=") {
            if (equals) Refuse(conjunct);
            equals = &p;
        } else if (IsOtherOperator(p.text)) {
            Refuse(conjunct);
        }
    }
    if (!equals) Refuse(conjunct);
    const std::string left = Trimmed(conjunct.substr(0, equals->start));
    const std::string right = Trimmed(conjunct.substr(equals->end));
    if (left.empty() || right.empty()) Refuse(conjunct);

    // One side reads the joined table alone, the other only tables before it.
    auto onlyJoined = [&](const std::set<const TableDef *> &t) {
        return t.size() == 1 && *t.begin() == join.table;
    };
    auto onlyBefore = [&](const std::set<const TableDef *> &t) {
        if (t.empty()) return false;
        for (const TableDef *table : t)
            if (!before.count(table)) return false;
        return true;
    };
    const CompiledSide leftSide = CompileSide(s, left, conjunct);
    const CompiledSide rightSide = CompileSide(s, right, conjunct);
    bool joinedOnRight;
    if (onlyBefore(leftSide.tables) && onlyJoined(rightSide.tables))
        joinedOnRight = true;
    else if (onlyJoined(leftSide.tables) && onlyBefore(rightSide.tables))
        joinedOnRight = false;
    else
        Refuse(conjunct);
    // A left join keeps the tables before it, a right join the joined table.
    const bool optionalOnRight = join.kind == JOIN_LEFT ? joinedOnRight : !joinedOnRight;
    const CompiledSide &optionalSide = optionalOnRight ? rightSide : leftSide;
    return {optionalOnRight ? left : right, optionalOnRight ? right : left,
            KeepsNullRow(s, optionalSide)};
}

// An outer join's condition in outer-join comparisons. Each equality is
// written `kept *= optional`, whichever side of its '=' the optional table
// was on: `*=` lets its right operand stand on a null row and is unknown
// while that operand's table is not read yet, whatever the kept side is (a
// NULL kept value too), so the kept rows come through to the optional
// table's turn; `=*` would reject a row whose kept value is NULL before it.
// An equality whose optional side is no null row on the null row (b.W / 10)
// would fail there; it is folded into one that is:
//     IIF(kept2 = optional2, optional1, NULL) *= optional1
// which holds where both equalities hold, fails (and so clears the match)
// where the second does not, and holds on the null row through optional1.
// Without such an equality to lean on, the condition is refused.
std::string OuterCondition(Statement *s, const JoinClause &join) {
    std::set<const TableDef *> before;
    for (const TableDef *t = join.scope ? join.scope : s->tables; t && t != join.table; t = t->nextTable)
        before.insert(t);
    const std::vector<std::string> conjuncts = Conjuncts(join.condition);
    std::vector<OuterEquality> equalities;
    for (const std::string &conjunct : conjuncts)
        equalities.push_back(SplitEquality(s, join, before, conjunct));
    const OuterEquality *anchor = nullptr;
    for (const OuterEquality &e : equalities)
        if (e.keepsNullRow) {
            anchor = &e;
            break;
        }
    std::string condition;
    for (size_t k = 0; k < equalities.size(); ++k) {
        const OuterEquality &e = equalities[k];
        if (!condition.empty()) condition += " AND ";
        if (e.keepsNullRow) {
            condition += e.kept + " *= " + e.optional;
        } else {
            if (!anchor) Refuse(conjuncts[k]);
            condition += "IIF((" + e.kept + ") = (" + e.optional + "), " + anchor->optional +
                         ", NULL) *= " + anchor->optional;
        }
    }
    return condition;
}

}  // namespace

std::string ReadJoinCondition(char *&cursor, bool today, bool grouped) {
    char token[kTokenBufferSize];
    char *p = cursor;
    ReadToken(token, p, kTokenMode);
    if (!Is(token, "ON")) RaiseErrorText(MSG_MISSING_CLAUSE, "ON");
    char *start = nullptr;
    char *end = nullptr;
    int depth = 0;
    bool afterPeriod = false;
    for (;;) {
        char *at = SkipSpace(p);
        char *next = at;
        ReadToken(token, next, kTokenMode);
        if (token[0] == '\0') break;
        if (depth == 0 && grouped && Is(token, ")")) break;
        if (depth == 0 && !afterPeriod) {
            static const char *const kEnds[] = {",", "WHERE", "GROUP", "HAVING", "ORDER", "UNION"};
            bool ends = false;
            for (const char *word : kEnds) ends = ends || Is(token, word);
            const char *words = at;
            ends = ends || (today && StartsSetOperator(token, next));
            if (ends || StartsLimit(token, next) || ReadJoinWords(words, today) != JOIN_NONE) break;
        }
        if (Is(token, "("))
            ++depth;
        else if (Is(token, ")"))
            --depth;
        afterPeriod = Is(token, ".");
        if (!start) start = at;
        end = next;
        p = next;
    }
    if (!start) RaiseError(MSG_EMPTY_CLAUSE);
    cursor = p;
    return std::string(start, end);
}

std::string JoinCondition(Statement *s, const std::vector<JoinClause> &joins) {
    std::string where;
    for (const JoinClause &join : joins) {
        std::string condition;
        if (join.kind == JOIN_INNER) {
            condition = join.condition;
        } else {
            if (join.kind == JOIN_RIGHT && (s->tables == join.table || s->tables->nextTable != join.table))
                RaiseErrorText(MSG_JOIN_SYNTAX, "RIGHT JOIN");
            condition = OuterCondition(s, join);
        }
        if (!where.empty()) where += " AND ";
        where += "(" + condition + ")";
    }
    return where;
}

void OrderJoinedTables(Statement *s, const std::vector<JoinClause> &joins) {
    for (const JoinClause &join : joins) {
        if (join.kind != JOIN_RIGHT) continue;
        // The table is the second of the list (JoinCondition checked it).
        TableDef *first = s->tables;
        TableDef *second = join.table;
        TableDef *third = second->nextTable;
        second->prevTable = nullptr;
        second->nextTable = first;
        first->prevTable = second;
        first->nextTable = third;
        if (third) third->prevTable = first;
        s->tables = second;
    }
}

}  // namespace vx
