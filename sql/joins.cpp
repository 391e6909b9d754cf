// JOIN ... ON read as the comma join it stands for (see joins.h).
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

#include "common/trap.h"
#include "expr/compiler.h"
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

// The tables whose fields `side` reads, found by compiling it alone.
// A side with a subquery is refused.
std::set<const TableDef *> TablesOf(Statement *s, const std::string &side,
                                    const std::string &conjunct) {
    size_t size = side.size() * kOuterFieldInstrSize + 64;
    if (size > 0xFFFF) size = 0xFFFF;
    std::vector<uint8_t> code(size);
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

    std::set<const TableDef *> tables;
    bool subquery = false;
    for (const uint8_t *at = code.data(); *at != OP_END; at = NextInstruction(at)) {
        if (*at == OP_FIELD) {
            tables.insert(TableFromHandle(ReadRef(at + 1)));
        } else if (*at == OP_EXISTS || *at == OP_SUBQUERY) {
            subquery = true;
            if (Statement *sub = StatementFromHandle(ReadRef(at + 1))) EndParsedStatement(sub);
        }
    }
    if (subquery) Refuse(conjunct);
    return tables;
}

// One conjunct of an outer join's condition with its outer-join mark.
std::string MarkedEquality(Statement *s, const JoinClause &join,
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
    const std::set<const TableDef *> leftTables = TablesOf(s, left, conjunct);
    const std::set<const TableDef *> rightTables = TablesOf(s, right, conjunct);
    bool joinedOnRight;
    if (onlyBefore(leftTables) && onlyJoined(rightTables))
        joinedOnRight = true;
    else if (onlyJoined(leftTables) && onlyBefore(rightTables))
        joinedOnRight = false;
    else
        Refuse(conjunct);
    // *= lets its right operand stand on a null row, =* its left one.
    const bool optionalOnRight = join.kind == JOIN_LEFT ? joinedOnRight : !joinedOnRight;
    return left + (optionalOnRight ? " *= " : " =* ") + right;
}

}  // namespace

std::string ReadJoinCondition(char *&cursor) {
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
        if (depth == 0 && !afterPeriod) {
            static const char *const kEnds[] = {",", "WHERE", "GROUP", "HAVING", "ORDER", "UNION"};
            bool ends = false;
            for (const char *word : kEnds) ends = ends || Is(token, word);
            const char *words = at;
            if (ends || StartsLimit(token, next) || ReadJoinWords(words) != JOIN_NONE) break;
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
            std::set<const TableDef *> before;
            for (const TableDef *t = s->tables; t && t != join.table; t = t->nextTable) before.insert(t);
            for (const std::string &conjunct : Conjuncts(join.condition)) {
                if (!condition.empty()) condition += " AND ";
                condition += MarkedEquality(s, join, before, conjunct);
            }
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
