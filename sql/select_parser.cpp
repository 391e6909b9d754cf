// The SELECT parser (see select_parser.h).
//
// ParseSelect works in the order the statement must be understood, not the
// order it is written: it first skips to FROM and opens the tables, because
// the select-list items can only be resolved against them; then it goes back
// and builds the result columns; then it cuts the text after the FROM list
// into clauses (recursing for UNION members); and only at the end compiles
// WHERE and HAVING and runs the checks, when every table and column exists.
#include "sql/select_parser.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/scope_guard.h"
#include "common/text.h"
#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/handles.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "expr/subquery_hooks.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/derived_table.h"
#include "sql/joins.h"
#include "sql/sort_keys.h"
#include "sql/table_ref.h"
#include "sql/union_columns.h"
#include "storage/row_store.h"
#include "storage/scratch_file.h"
#include "storage/table_io.h"

namespace vx {

// ---- sizes ---------------------------------------------------------------------

namespace {

// Extra bytes of a select-list item's program buffer beyond its text length.
constexpr size_t kItemProgramExtra = 256;
// WHERE and HAVING programs: twice the text's length plus this.
constexpr size_t kConditionProgramExtra = 511;
// The most program bytes one character of text can give: a one-letter
// field name of an enclosing query becomes a 12-byte OP_OUTER_FIELD (a
// one-digit number a 9-byte constant). Buffers are sized so that any
// expression fits, then shrunk to the program; the estimates above are the
// least they get.
constexpr size_t kProgramBytesPerChar = kOuterFieldInstrSize;
// Program lengths are 16-bit.
constexpr size_t kMaxProgramSize = 0xFFFF;

size_t ProgramBufferSize(size_t textLength, size_t estimate) {
    size_t size = textLength * kProgramBytesPerChar + 1;
    if (size < estimate) size = estimate;
    return size < kMaxProgramSize ? size : kMaxProgramSize;
}
// Scratch buffer of one GROUP BY item compiled for the HAVING check.
constexpr size_t kGroupItemProgramSize = 2048;
// Result columns are counted in 16 bits and DBNUMCOLS answers a signed count.
constexpr uint32_t kMaxResultColumns = 0x7FFF;

constexpr uint16_t kStatementMode = TOKEN_STATEMENT | TOKEN_TRUNCATE;

// GROUP BY items are compiled as the keys of the grouping are.
constexpr CompileFlags kGroupItemFlags = EXPR_GROUP_BY | EXPR_ORDER_KEY;

// Subqueries nest at most as deep as parenthesised expressions.
constexpr unsigned kMaxSubqueryDepth = 25;

unsigned g_subqueryDepth = 0;

// Each UNION member is parsed inside the one before it: the chains being
// parsed (with those of the enclosing statements) hold at most this many
// members, so that the recursion stays well inside a thread's stack. Every
// member holds a table file open, and until the driver could open as many
// files as the process may, a longer chain could not be prepared anyway.
constexpr unsigned kMaxUnionDepth = 1024;

unsigned g_unionDepth = 0;

// Groups of joins in parentheses nest at most this deep (each is read
// inside the one around it).
constexpr unsigned kMaxJoinGroupDepth = 1024;

unsigned g_joinGroupDepth = 0;

// Counts one level of a recursion while it lasts.
struct NestingLevel {
    explicit NestingLevel(unsigned &depth) : depth_(depth) { ++depth_; }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;

private:
    unsigned &depth_;
};

// ---- the expression engine ------------------------------------------------------

uint16_t Compile(CompileFlags flags, uint16_t &width, char &type, uint8_t *output, size_t size,
                 char *&cursor, Statement *s) {
    return CompileExpression(flags, TheExprGrammar(), width, type, output, size, cursor, s);
}
uint8_t *Next(uint8_t *at) { return NextInstruction(at); }
size_t LengthOf(const uint8_t *code) { return ProgramLength(code); }

// ---- tokens --------------------------------------------------------------------

bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// Blanks and comments before a token.
char *SkipBlanks(char *p) { return SkipSpace(p); }

// One token read at a position: its text, where it starts (after blanks)
// and where it ends.
struct Token {
    char text[kTokenBufferSize];
    char *start = nullptr;
    char *end = nullptr;
    bool empty() const { return text[0] == '\0'; }
};

void ReadAt(Token &t, char *at) {
    t.start = SkipBlanks(at);
    t.end = t.start;
    ReadToken(t.text, t.end, kStatementMode);
}

// A back-quoted name without its quotes.
std::string Unquoted(const char *token) {
    size_t n = std::strlen(token);
    if (n >= 2 && token[0] == '`' && token[n - 1] == '`') return std::string(token + 1, n - 2);
    return std::string(token);
}

// ---- building the statement ----------------------------------------------------

Statement *NewStatement(Connection *c, UnionKind unionKind, Statement *containing) {
    Pool *pool = PoolCreate();
    if (!pool) RaiseError(MSG_NO_MEMORY);
    auto *s = PoolNew<Statement>(pool);
    if (!s) {
        PoolDestroy(pool);
        RaiseError(MSG_NO_MEMORY);
    }
    s->pool = pool;
    s->connection = c;
    s->state = STMT_PREPARED;
    s->flags = SF_EXECUTE;
    if (unionKind == UNION_KIND_DISTINCT) s->flags |= SF_UNION;
    if (unionKind == UNION_KIND_ALL) s->flags |= SF_UNION_ALL;
    s->rowCount = -1;
    // While a UNION member is parsed, its names resolve against its own
    // tables and then against the queries that enclose the whole chain,
    // never against the members before it: its parent is the chain's
    // enclosing statement until the parse is done (ParseSelect).
    s->parent = unionKind != UNION_KIND_NONE && containing ? containing->parent : containing;
    s->resultSource = s;
    if (containing) {
        s->params = containing->params;
        s->paramCount = containing->paramCount;
    }
    return s;
}

// Adds one cleared result column; the array grows geometrically.
ResultColumn &AddColumn(Statement *s, uint32_t &capacity) {
    if (s->columnCount >= kMaxResultColumns) RaiseError(MSG_NO_MEMORY);
    if (s->columnCount == capacity) {
        uint32_t wanted = capacity ? capacity * 2 : 4;
        if (wanted > kMaxResultColumns) wanted = kMaxResultColumns;
        void *block = s->columns;
        if (!PoolResize(s->pool, &block, wanted * static_cast<uint32_t>(sizeof(ResultColumn))))
            RaiseError(MSG_NO_MEMORY);
        s->columns = static_cast<ResultColumn *>(block);
        capacity = wanted;
    }
    ResultColumn &col = s->columns[s->columnCount++];
    col = ResultColumn{};
    return col;
}

// Compiles `text` into a program of the statement's pool (a buffer of at least
// `bufferSize` bytes, shrunk to its length afterwards). The program is
// stored in `slot` before anything can fail, so that ending the statement
// finds the subqueries it names.
void CompileToSlot(Statement *s, const std::string &text, CompileFlags flags, size_t bufferSize,
                   ExprProgram *&slot, uint16_t &width, char &type, uint16_t shrinkFailure) {
    bufferSize = ProgramBufferSize(text.size(), bufferSize);
    auto *code = static_cast<uint8_t *>(PoolAlloc(s->pool, static_cast<uint32_t>(bufferSize)));
    if (!code) RaiseError(MSG_NO_MEMORY);
    code[0] = OP_END;
    slot = AsProgram(code);
    std::string copy = text;  // a subquery's closing parenthesis is written over
    char *cursor = copy.data();
    uint16_t length = 0;
    try {
        length = Compile(flags, width, type, code, bufferSize, cursor, s);
    } catch (...) {
        // The compiler has ended the subqueries it made; what it wrote is
        // not a whole program.
        code[0] = OP_END;
        throw;
    }
    void *block = code;
    if (!PoolResize(s->pool, &block, length)) RaiseError(shrinkFailure);
    slot = AsProgram(static_cast<uint8_t *>(block));
}

// Ends every subquery statement `code` names.
// Raises nothing: it runs while errors are being handled.
void EndSubqueries(const uint8_t *code) {
    if (!code) return;
    for (const uint8_t *at : Instructions(code))
        if (Statement *sub = SubqueryOf(at)) EndParsedStatement(sub);
}

// ---- the FROM list ---------------------------------------------------------------

TableDef *LastTable(Statement *s) {
    TableDef *last = s->tables;
    while (last && last->nextTable) last = last->nextTable;
    return last;
}

void NameTable(Statement *s, TableDef &table, const char *alias) {
    table.alias = PoolCopyText(s->pool, alias);
    if (!table.alias) RaiseError(MSG_NO_MEMORY);
}

// Where a statement's own text begins (after SELECT) and the parameters
// it had there.
struct StatementStart {
    const char *text;
    uint16_t params;
    std::vector<DerivedParameters> *derived;  // receives each derived table's
};

// Whether a '(' at `after` opens a group of joins (under the Today
// conventions), not a subquery.
bool OpensJoinGroup(Token &t, char *after) {
    ReadAt(t, after);
    return !Is(t.text, "SELECT");
}

// join-list := item { ',' item | join-words item ON condition }
// item      := table-reference | '(' join-list ')'
// read at `p` up to what follows the list (the ')' of a group when
// `grouped`). The tables come into the statement in the order they are
// written and the joins into `joins`, to be read as one comma join.
//
// A group after a comma or an inner join brings its tables and joins
// along: an inner join's conditions only filter, and a group's outer join
// keeps its meaning because its condition may only read the group's own
// tables (the join's scope). An outer join of a group of several tables
// would have to null-extend them together, which one comma join cannot
// say: it is refused. A group of one table is that table.
//
// A '(' before SELECT opens a derived table (sql/derived_table.h), whose
// parameters are noted in the statement's `start`.
//
// CROSS JOIN (Today only) is a comma join. Followed by ON it is read as it
// was before it was a join: CROSS right after a reference without an alias
// names that table, and JOIN ... ON is an inner join.
void ReadJoinList(Statement *s, Token &t, char *&p, bool today, bool grouped,
                  std::vector<JoinClause> &joins, const StatementStart &start) {
    TableDef *const scopeBefore = LastTable(s);
    JoinKind kind = JOIN_NONE;
    bool aliasWritten = false;
    bool conditionRead = false;  // between the last reference and the join words
    for (;;) {
        TableDef *before =
            kind == JOIN_CROSS && !aliasWritten && !conditionRead ? LastTable(s) : nullptr;
        TableDef *table;
        ReadAt(t, p);
        const bool parenthesis = today && Is(t.text, "(");
        if (parenthesis && !OpensJoinGroup(t, t.end)) {
            // A derived table nests like a subquery.
            if (g_subqueryDepth >= kMaxSubqueryDepth) RaiseError(MSG_NESTING_TOO_DEEP);
            NestingLevel level(g_subqueryDepth);
            DerivedParameters parameters{};
            table = &ReadDerivedTable(*s, p, start.text, start.params, parameters);
            start.derived->push_back(parameters);
            aliasWritten = true;  // CROSS after it is no alias
        } else if (parenthesis) {
            ReadAt(t, p);
            p = t.end;
            TableDef *last = LastTable(s);
            const size_t joinsBefore = joins.size();
            if (g_joinGroupDepth >= kMaxJoinGroupDepth) RaiseError(MSG_NESTING_TOO_DEEP);
            {
                NestingLevel level(g_joinGroupDepth);
                ReadJoinList(s, t, p, today, true, joins, start);
            }
            ReadAt(t, p);
            if (!Is(t.text, ")")) RaiseError(MSG_MISSING_RIGHT_PAREN);
            p = t.end;
            table = last ? last->nextTable : s->tables;
            const bool single = joins.size() == joinsBefore && !table->nextTable;
            if (!single && (kind == JOIN_LEFT || kind == JOIN_RIGHT))
                RaiseErrorText(MSG_JOIN_SYNTAX, kind == JOIN_LEFT ? "LEFT JOIN (" : "RIGHT JOIN (");
            aliasWritten = true;  // CROSS after ')' names no table
        } else {
            const char *ref = p;
            table = &ReadTableReference(*s, ref, kind != JOIN_NONE, &aliasWritten, grouped);
            p = const_cast<char *>(ref);
        }
        if (kind == JOIN_CROSS) {
            ReadAt(t, p);
            if (Is(t.text, "ON")) {
                kind = JOIN_INNER;
                if (before) NameTable(s, *before, "CROSS");
            }
        }
        if (kind == JOIN_CROSS) kind = JOIN_NONE;
        conditionRead = kind != JOIN_NONE;
        if (kind != JOIN_NONE) {
            const TableDef *scope = scopeBefore ? scopeBefore->nextTable : s->tables;
            joins.push_back({kind, table, ReadJoinCondition(p, today, grouped), scope});
        }
        ReadAt(t, p);
        if (Is(t.text, ",")) {
            kind = JOIN_NONE;
            p = t.end;
            continue;
        }
        const char *words = t.start;
        kind = ReadJoinWords(words, today);
        if (kind == JOIN_NONE) return;
        p = const_cast<char *>(words);
    }
}

// ---- the select list ------------------------------------------------------------

// One select-list item: its text, how it was written, and the name given
// to it with AS (empty when none).
struct SelectItem {
    std::string text;
    ColumnFlags flags = 0;
    std::string alias;
};

// One token of a select-list item, with its nesting depth.
struct ItemToken {
    std::string text;
    char *start;
    char *end;
    int depth;  // before the token
};

bool IsNameStart(char c) {
    return IsLetterChar(static_cast<unsigned char>(c)) || c == '_' || c == '`';
}

// The name a column is given after AS: a name, or a name in back quotes or
// double quotes (the quotes are not part of it). Empty when `token` is none.
std::string AliasName(const std::string &token) {
    const size_t n = token.size();
    if (n >= 3 && (token[0] == '`' || token[0] == '"') && token[n - 1] == token[0])
        return token.substr(1, n - 2);
    if (n > 0 && IsNameStart(token[0]) && token[0] != '`') return token;
    return {};
}

// Whether the statement's connection reads by the Today conventions: names
// after AS keep the case they are written in (`AS n` heads the column n),
// and a field name that matches no field exactly may match one ignoring
// case.
bool UnderToday(const Statement *s) {
    return s->connection && s->connection->conventions == Conventions::Today;
}

// The name after AS as the statement gives it: upper-cased like every
// token, or, under the Today conventions, in the case it is written in.
std::string WrittenAlias(const std::string &token, const char *start, const char *end, bool keepCase) {
    return AliasName(keepCase ? std::string(start, end) : token);
}

// Splits a trailing `AS name` off an item: the last two tokens outside
// parentheses are AS and the name, and something other than a period
// stands before AS (T.AS is a qualified field named AS). Nothing of this
// form was valid before, so an item without it is read as it always was.
// Returns the number of tokens that remain.
size_t SplitAlias(const std::vector<ItemToken> &tokens, SelectItem &item, bool keepCase) {
    const size_t n = tokens.size();
    if (n < 3) return n;
    const ItemToken &as = tokens[n - 2];
    if (as.text != "AS" || as.depth != 0 || tokens[n - 1].depth != 0 || tokens[n - 3].text == ".")
        return n;
    const ItemToken &name = tokens[n - 1];
    // Statement tokens are read cut to their limit: a longer name is
    // refused rather than kept cut.
    if (static_cast<size_t>(name.end - name.start) > kTokenMaxLength)
        RaiseErrorText(MSG_TOKEN_TOO_LONG, name.text.c_str());
    item.alias = WrittenAlias(name.text, name.start, name.end, keepCase);
    if (item.alias.empty()) RaiseErrorText(MSG_ALIAS_SYNTAX, name.text.c_str());
    return n - 2;
}

// Classifies an item by its tokens: a plain field, a qualified one, a star,
// or an expression.
ColumnFlags ClassifyItem(const std::vector<ItemToken> &tokens, size_t count) {
    ColumnFlags flags = 0;
    bool nameExpected = true;
    bool periodSeen = false;
    for (size_t k = 0; k < count; ++k) {
        const std::string &t = tokens[k].text;
        if (t == "(") {
            // raises the depth
        } else if (t == ")") {
            flags |= COL_EXPRESSION;
        } else if (tokens[k].depth > 0) {
            // Tokens inside parentheses change nothing else.
        } else if (t == "." && !periodSeen) {
            periodSeen = true;
            flags |= COL_QUALIFIED;
            nameExpected = true;
        } else if (t == "*" && nameExpected) {
            flags |= COL_STAR;
            nameExpected = false;
        } else if (!nameExpected) {
            flags |= COL_EXPRESSION;
        } else if (t == "NULL" || !IsNameStart(t[0])) {
            flags |= COL_EXPRESSION;
        } else {
            nameExpected = false;
        }
    }
    return flags;
}

// Cuts the select list at `from` into its items, classifying each. Stops
// at the first FROM outside parentheses; the end of the text before it
// raises MSG_MISSING_CLAUSE with FROM. A statement without tables gives
// the list's `end` instead (then a star is refused with the same error).
std::vector<SelectItem> CutSelectList(char *from, const char *end, bool keepAliasCase) {
    std::vector<SelectItem> items;
    Token t;
    char *p = from;
    for (;;) {
        SelectItem item;
        std::vector<ItemToken> tokens;
        int depth = 0;
        bool last = false;
        for (;;) {
            ReadAt(t, p);
            last = end && (t.empty() || t.start >= end);
            if (last) break;
            if (t.empty()) RaiseErrorText(MSG_MISSING_CLAUSE, "FROM");
            if (depth == 0 && (Is(t.text, ",") || Is(t.text, "FROM"))) break;
            p = t.end;
            tokens.push_back({t.text, t.start, t.end, depth});
            if (Is(t.text, "("))
                ++depth;
            else if (Is(t.text, ")"))
                --depth;
        }
        const size_t count = SplitAlias(tokens, item, keepAliasCase);
        item.flags = ClassifyItem(tokens, count);
        if (count > 0) item.text.assign(tokens[0].start, tokens[count - 1].end);
        // Only `*` and `T.*` are stars: an expression keeps the COL_STAR its
        // classification gives a `*` after a number, NULL or a parenthesis
        // (`2 * A`), and takes a name like any other expression.
        const bool star = (item.flags & COL_STAR) && !(item.flags & COL_EXPRESSION);
        if (!item.alias.empty() && star) RaiseErrorText(MSG_ALIAS_SYNTAX, item.alias.c_str());
        if (end && star) RaiseErrorText(MSG_MISSING_CLAUSE, "FROM");
        items.push_back(std::move(item));
        if (last || Is(t.text, "FROM")) return items;
        p = t.end;  // after the comma
    }
}

// The base name of a table's path (at most 8 characters, no extension).
std::string BaseNameOf(const TableDef &table) {
    char path[kMaxPathName];
    CopyTextMax(path, table.path ? table.path : "", sizeof path);
    char base[kBaseNameSize] = "";
    SplitPath(path, base, nullptr);
    return base;
}

// Adds the columns of a plain item (a field name, q.name, * or q.*).
void AddPlainItem(Statement *s, const SelectItem &item, uint32_t &capacity) {
    std::string text = item.text;
    const char *p = text.c_str();
    char token[kTokenBufferSize];
    std::string qualifier;
    ReadToken(token, p, kStatementMode);
    if (item.flags & COL_QUALIFIED) {
        qualifier = Unquoted(token);
        ReadToken(token, p, kStatementMode);  // the period
        ReadToken(token, p, kStatementMode);
    }
    const std::string column = Unquoted(token);
    const bool star = item.flags.has(COL_STAR);

    // The fields named exactly; under the Today conventions a name that
    // none has exactly takes the one whose name equals it ignoring case.
    struct Match {
        TableDef *table;
        uint16_t index;
    };
    std::vector<Match> matches;
    const bool today = UnderToday(s);
    for (int pass = 0; pass < (today && !star ? 2 : 1) && matches.empty(); ++pass) {
        for (TableDef *table = s->tables; table; table = table->nextTable) {
            if (item.flags & COL_QUALIFIED) {
                const bool named = table->alias ? Unquoted(table->alias) == qualifier
                                                : BaseNameOf(*table) == qualifier;
                if (!named) continue;
            }
            for (uint16_t k = 0; k < table->fieldCount; ++k) {
                const char *name = table->fields[k].name;
                if (!star && (pass == 1 ? CompareNoCase(column.c_str(), name) != 0 : column != name)) continue;
                if (pass == 1 && !matches.empty() && matches.front().table == table) {
                    const std::string both = std::string(table->fields[matches.front().index].name) + ", " + name;
                    RaiseErrorText(MSG_DUPLICATE_FIELD, both.c_str());
                }
                matches.push_back({table, k});
            }
        }
    }

    uint32_t added = 0;
    for (const Match &m : matches) {
        const FieldDef &field = m.table->fields[m.index];
        ResultColumn &col = AddColumn(s, capacity);
        col.table = m.table;
        col.fieldIndex = m.index;
        field.read = true;
        m.table->readMarked = true;
        col.itemFlags = item.flags;
        col.type = field.type;
        col.width = field.width;
        col.decimals = field.decimals;
        if (field.type == TYPE_FLOAT) {
            // An exact number of a derived table is shown as the computed
            // number it was there.
            constexpr uint32_t size = kFieldInstrSize + 1;
            auto *code = static_cast<uint8_t *>(PoolAlloc(s->pool, size));
            if (!code) RaiseError(MSG_NO_MEMORY);
            code[0] = OP_END;
            col.program = AsProgram(code);
            *WriteFieldInstruction(code, m.table, m.index, s) = OP_END;
            field.taken = true;
            col.type = TYPE_NUMBER;
            col.alias = PoolCopyText(s->pool, field.name);  // named like a field
            if (!col.alias) RaiseError(MSG_NO_MEMORY);
        }
        ++added;
    }
    if (added == 0) RaiseErrorText(MSG_FIELD_NOT_FOUND, item.text.c_str());
    if (!star && added > 1) RaiseErrorText(MSG_AMBIGUOUS_FIELD, item.text.c_str());
}

// Gives the column the name written after AS.
void NameColumn(Statement *s, ResultColumn &col, const std::string &alias) {
    if (alias.empty()) return;
    col.alias = PoolCopyText(s->pool, alias.c_str());
    if (!col.alias) RaiseError(MSG_NO_MEMORY);
}

void BuildResultColumns(Statement *s, char *selectStart, const char *selectEnd) {
    const std::vector<SelectItem> items = CutSelectList(selectStart, selectEnd, UnderToday(s));
    uint32_t capacity = 0;
    for (const SelectItem &item : items) {
        const uint16_t first = s->columnCount;
        if (item.flags & COL_EXPRESSION) {
            AddColumn(s, capacity);
            const uint16_t index = static_cast<uint16_t>(s->columnCount - 1);
            uint16_t width = 0;
            char type = 0;
            // The compiler adds no columns, so the array does not move meanwhile.
            CompileToSlot(s, item.text, 0, item.text.size() + kItemProgramExtra,
                          s->columns[index].program, width, type, MSG_NO_MEMORY);
            ResultColumn &col = s->columns[index];
            col.itemFlags = item.flags;
            col.type = type;
            col.width = width;
        } else {
            AddPlainItem(s, item, capacity);
        }
        // A named item is never a star, so it made exactly one column.
        if (s->columnCount > first) NameColumn(s, s->columns[first], item.alias);
    }
}

// ---- clauses ---------------------------------------------------------------------

enum ClauseKind {
    CLAUSE_NONE = -1,
    CLAUSE_WHERE,
    CLAUSE_GROUP,
    CLAUSE_HAVING,
    CLAUSE_ORDER,
    kClauseKinds
};

const char *const kClauseKeywords[kClauseKinds] = {"WHERE", "GROUP", "HAVING", "ORDER"};

// The clause texts of one statement, as cut from its text.
struct Clauses {
    bool given[kClauseKinds] = {};
    bool present[kClauseKinds] = {};
    std::string text[kClauseKinds];
    // The parameters of the derived tables of the FROM list, and those the
    // statement had before its own text.
    std::vector<DerivedParameters> derived;
    uint16_t paramsBefore = 0;
};

void CompileCondition(Statement *s, const std::string &text, CompileFlags flags, ExprProgram *&slot,
                      StatementFlag ownsFlag, uint16_t shrinkFailure) {
    s->flags |= ownsFlag;
    uint16_t width = 0;
    char type = 0;
    CompileToSlot(s, text, flags, 2 * text.size() + kConditionProgramExtra, slot, width, type,
                  shrinkFailure);
    if (type != TYPE_LOGICAL) RaiseError(MSG_WHERE_NOT_LOGICAL);
}

void CompileWhereCondition(Statement *s, Clauses &clauses) {
    if (s->whereProgram) return;
    if (s->joinCondition) {
        std::string &where = clauses.text[CLAUSE_WHERE];
        where = clauses.present[CLAUSE_WHERE] ? std::string(s->joinCondition) + " AND (" + where + ")"
                                              : std::string(s->joinCondition);
        clauses.present[CLAUSE_WHERE] = true;
    }
    if (!clauses.present[CLAUSE_WHERE]) return;
    CompileCondition(s, clauses.text[CLAUSE_WHERE], EXPR_WHERE, s->whereProgram, SF_OWNS_WHERE,
                     MSG_NO_MEMORY);
    clauses.text[CLAUSE_WHERE].clear();
}

// The WHERE condition, compiled once. Its bind parameters are numbered as
// it is compiled, so it is compiled before any UNION member that follows it
// in the text: parameters then count in the order they are written. The
// conditions of JOIN ... ON stand before it. The derived tables' parameters,
// compiled first, then take their places among those of the select list,
// the ON conditions and the WHERE condition.
void CompileWhere(Statement *s, Clauses &clauses) {
    CompileWhereCondition(s, clauses);
    if (clauses.derived.empty()) return;
    NumberParametersAsWritten(*s, clauses.paramsBefore, clauses.derived);
    clauses.derived.clear();
}

// LIMIT n [OFFSET m] at `p` (on the word LIMIT), which must end the text:
// the row limit and offset of the statement's cursor. Only the statement
// the host prepares has a cursor of its own: a subquery's LIMIT is refused.
void ReadLimit(Statement *s, char *p) {
    if (s->parent) RaiseError(MSG_LIMIT_PLACE);
    Token t;
    auto count = [&](char *at) -> uint32_t {
        ReadAt(t, at);
        // Only whole numbers: 5.5, .5 and 1E3 are no row counts.
        for (const char *c = t.text; *c; ++c)
            if (!IsDigitChar(static_cast<unsigned char>(*c)))
                RaiseErrorText(MSG_LIMIT_VALUE, t.text);
        if (t.empty()) RaiseErrorText(MSG_LIMIT_VALUE, "");
        return ScanUnsigned(t.text);
    };
    ReadAt(t, p);  // LIMIT
    s->rowLimit = count(t.end);
    s->limited = true;
    ReadAt(t, t.end);
    if (Is(t.text, "OFFSET")) {
        s->rowOffset = count(t.end);
        ReadAt(t, t.end);
    }
    if (!t.empty()) RaiseError(MSG_LIMIT_PLACE);
}

// Cuts the clauses of `s` from `p` (just after its FROM list) and parses
// its UNION members. For a member, `stop` receives the position where its
// text ends (its chain's ORDER, or the end of the text).
// Where the select list of a statement without FROM ends: at the first
// WHERE, GROUP, HAVING, ORDER, UNION or LIMIT n outside parentheses, or at
// the end of the text.
char *EndOfSelectList(char *p) {
    Token t;
    int depth = 0;
    for (;;) {
        ReadAt(t, p);
        if (t.empty()) return t.start;
        if (depth == 0) {
            if (Is(t.text, "UNION") || StartsSetOperator(t.text, t.end) || StartsLimit(t.text, t.end))
                return t.start;
            for (const char *word : kClauseKeywords)
                if (Is(t.text, word)) return t.start;
        }
        if (Is(t.text, "(")) ++depth;
        else if (Is(t.text, ")")) --depth;
        p = t.end;
    }
}

void CutClauses(Connection *c, Statement *s, UnionKind unionKind, char *p, Clauses &clauses,
                char *&stop) {
    ClauseKind current = CLAUSE_NONE;
    char *textStart = nullptr;
    char *textEnd = nullptr;
    bool orderMet = false;
    int depth = 0;
    auto endClause = [&]() {
        if (current == CLAUSE_NONE) return;
        if (!textStart) RaiseError(MSG_EMPTY_CLAUSE);
        clauses.text[current].assign(textStart, textEnd);
        clauses.present[current] = true;
        current = CLAUSE_NONE;
    };
    auto startClause = [&](ClauseKind kind, char *&at) {
        if (clauses.given[kind]) RaiseErrorText(MSG_DUPLICATE_KEYWORD, kClauseKeywords[kind]);
        if (kind == CLAUSE_GROUP || kind == CLAUSE_ORDER) ExpectWord("BY", at);
        clauses.given[kind] = true;
        current = kind;
        textStart = textEnd = nullptr;
    };

    auto t = std::make_unique<Token>();
    for (;;) {
        ReadAt(*t, p);
        if (t->empty()) {
            endClause();
            stop = t->start;
            return;
        }
        if (depth == 0 && StartsLimit(t->text, t->end)) {
            // LIMIT ends the whole chain: a member hands it back to the
            // chain's first statement.
            endClause();
            stop = t->start;
            if (unionKind == UNION_KIND_NONE) ReadLimit(s, t->start);
            return;
        }
        if (depth == 0) {
            ClauseKind kind = CLAUSE_NONE;
            for (int k = 0; k < kClauseKinds; ++k)
                if (Is(t->text, kClauseKeywords[k])) kind = static_cast<ClauseKind>(k);
            if (kind == CLAUSE_ORDER) {
                orderMet = true;
                endClause();
                if (unionKind != UNION_KIND_NONE) {
                    stop = t->start;  // the chain's ORDER BY belongs to the first statement
                    return;
                }
            }
            if (kind != CLAUSE_NONE) {
                endClause();
                p = t->end;
                startClause(kind, p);
                continue;
            }
            // EXCEPT and INTERSECT (Today only) join members as UNION
            // does; their members are parsed like UNION ALL members.
            const bool unionWord = Is(t->text, "UNION");
            if (unionWord || (c->conventions == Conventions::Today && StartsSetOperator(t->text, t->end))) {
                if (orderMet) RaiseError(MSG_UNION_ORDER_BY_LAST);
                endClause();
                CompileWhere(s, clauses);
                // UNION | EXCEPT | INTERSECT [ALL] SELECT ...
                const bool except = Is(t->text, "EXCEPT");
                const std::string word = t->text;
                char *q = t->end;
                ReadAt(*t, q);
                UnionKind memberKind = unionWord ? UNION_KIND_DISTINCT : UNION_KIND_ALL;
                const bool all = Is(t->text, "ALL");
                if (all) {
                    memberKind = UNION_KIND_ALL;
                    q = t->end;
                }
                const SetOperator op = unionWord ? (all ? SET_UNION_ALL : SET_UNION)
                                       : except  ? (all ? SET_EXCEPT_ALL : SET_EXCEPT)
                                                 : (all ? SET_INTERSECT_ALL : SET_INTERSECT);
                ReadAt(*t, q);
                if (!Is(t->text, "SELECT")) RaiseError(MSG_ONLY_SELECT);
                char *memberCursor = t->start;
                if (g_unionDepth >= kMaxUnionDepth) RaiseErrorText(MSG_TOKEN_TOO_LONG, word.c_str());
                NestingLevel unionDepth(g_unionDepth);
                Statement *m = ParseSelect(c, memberCursor, memberKind, s);
                s->nextMember = m;
                m->setOperator = op;
                if (m->columnCount != s->columnCount) RaiseError(MSG_UNION_COLUMNS);
                if (m->flags & SF_UNION) {
                    s->flags = (s->flags | SF_UNION) & ~SF_UNION_ALL;
                } else if (unionKind == UNION_KIND_NONE) {
                    s->flags |= SF_UNION_ALL;
                }
                s->params = m->params;
                s->paramCount = m->paramCount;
                ReadAt(*t, memberCursor);
                if (t->empty()) {
                    stop = t->start;
                    return;
                }
                orderMet = false;
                p = memberCursor;  // the token is read again by the loop
                continue;
            }
        }
        if (current == CLAUSE_NONE) RaiseErrorText(MSG_EXTRA_CHARACTERS, t->text);
        if (Is(t->text, "("))
            ++depth;
        else if (Is(t->text, ")"))
            --depth;
        if (!textStart) textStart = t->start;
        textEnd = t->end;
        p = t->end;
    }
}

// ---- conditions -------------------------------------------------------------------

// Cuts a GROUP BY list into its items at the commas outside parentheses.
std::vector<std::string> CutGroupItems(const std::string &list) {
    std::vector<std::string> items;
    std::string copy = list;
    char *p = copy.data();
    char *itemStart = p;
    int depth = 0;
    Token t;
    for (;;) {
        ReadAt(t, p);
        if (t.empty() || (depth == 0 && Is(t.text, ","))) {
            items.emplace_back(itemStart, t.start);
            if (t.empty()) return items;
            itemStart = t.end;
        } else if (Is(t.text, "(")) {
            ++depth;
        } else if (Is(t.text, ")")) {
            --depth;
        }
        p = t.end;
    }
}

// HAVING may use fields only inside aggregates or as a whole GROUP BY item:
// every GROUP BY item's code is blotted out of a copy of the HAVING program
// (with one-byte OP_ADDs, so that the walk stays aligned; the copy is never
// run); a field reference left over is not covered.
void CheckHavingFields(Statement *s, const std::string &groupBy) {
    const uint8_t *having = CodeOf(s->havingProgram);
    const size_t havingLength = LengthOf(having);
    std::vector<uint8_t> copy(having, having + havingLength);
    std::vector<uint8_t> item(kGroupItemProgramSize);

    for (const std::string &text : CutGroupItems(groupBy)) {
        std::string itemText = text;
        char *cursor = itemText.data();
        uint16_t width = 0;
        char type = 0;
        item[0] = OP_END;
        const uint16_t length =
            Compile(kGroupItemFlags, width, type, item.data(), item.size(), cursor, s);
        // A subquery in a GROUP BY item belongs to this scratch program only.
        struct EndItemSubqueries {
            const uint8_t *code;
            ~EndItemSubqueries() { EndSubqueries(code); }
        } guard{item.data()};
        if (length < 1) continue;
        const size_t l = length - 1u;  // without OP_END
        if (l == 0) continue;
        for (size_t at = 0; copy[at] != OP_END;) {
            if (at + l <= havingLength - 1 && std::memcmp(&copy[at], item.data(), l) == 0) {
                std::memset(&copy[at], OP_ADD, l);
                at += l;
            } else {
                at = static_cast<size_t>(Next(&copy[at]) - copy.data());
            }
        }
    }
    for (const uint8_t *at : Instructions(copy.data()))
        if (*at == OP_FIELD) RaiseError(MSG_HAVING_FIELDS);
}

// Only column numbers may order a UNION chain.
void CheckUnionOrderBy(const char *orderBy) {
    std::string copy = orderBy;
    char *p = copy.data();
    Token t;
    for (;;) {
        ReadAt(t, p);
        if (t.empty()) return;
        p = t.end;
        if (Is(t.text, ",")) continue;
        const unsigned char c0 = static_cast<unsigned char>(t.text[0]);
        const unsigned char c1 = static_cast<unsigned char>(t.text[1]);
        if (IsDigitChar(c0) || (c0 == '.' && IsDigitChar(c1))) continue;
        RaiseError(MSG_ORDER_BY_POSITION_GROUPED);
    }
}

// The ORDER BY text with every item that is only a column's AS name
// (and perhaps ASC or DESC) written as that column's number. The names
// count before field names: nothing named a column before AS existed.
std::string ResolveOrderAliases(const Statement *s, const std::string &orderBy) {
    bool named = false;
    for (uint16_t c = 0; c < s->columnCount; ++c) named = named || s->columns[c].alias;
    if (!named) return orderBy;
    std::string copy = orderBy;
    std::string out;
    char *p = copy.data();
    char *copied = p;  // what is before this is in `out`
    Token t;
    std::vector<Token> item;
    int depth = 0;
    for (;;) {
        ReadAt(t, p);
        if (t.empty() || (depth == 0 && Is(t.text, ","))) {
            const bool shape = item.size() == 1 ||
                               (item.size() == 2 && (Is(item[1].text, "ASC") || Is(item[1].text, "DESC")));
            const std::string name =
                shape ? WrittenAlias(item[0].text, item[0].start, item[0].end, UnderToday(s)) : std::string();
            for (uint16_t c = 0; !name.empty() && c < s->columnCount; ++c) {
                if (!s->columns[c].alias || name != s->columns[c].alias) continue;
                out.append(copied, item[0].start);
                out += std::to_string(c + 1);
                copied = item[0].end;
                break;
            }
            item.clear();
            if (t.empty()) break;
        } else {
            if (Is(t.text, "("))
                ++depth;
            else if (Is(t.text, ")"))
                --depth;
            item.push_back(t);
        }
        p = t.end;
    }
    out.append(copied);
    return out;
}

char *CopyClause(Statement *s, const std::string &text) {
    char *copy = PoolCopyText(s->pool, text.c_str());
    if (!copy) RaiseError(MSG_NO_MEMORY);
    return copy;
}

void RunPrepareCheck(Statement *s) { CheckSortKeys(*s); }

// Everything after the clauses were cut: conditions, outer joins, checks.
void FinishStatement(Statement *s, Clauses &clauses) {
    if (clauses.present[CLAUSE_GROUP]) s->groupByText = CopyClause(s, clauses.text[CLAUSE_GROUP]);
    if (clauses.present[CLAUSE_ORDER])
        s->orderByText = CopyClause(s, ResolveOrderAliases(s, clauses.text[CLAUSE_ORDER]));

    CompileWhere(s, clauses);
    if (s->tableCount > 1 && s->whereProgram) {
        for (TableDef *t = s->tables; t; t = t->nextTable)
            if (IsOuterJoinedTable(s->whereProgram, t)) t->flags |= TF_OUTER;
    }
    if (s->groupByText) {
        s->flags |= SF_GROUPING;
        s->flags &= ~SF_MATERIALISED;
        RunPrepareCheck(s);
        s->flags &= ~SF_GROUPING;
    }
    if (clauses.present[CLAUSE_HAVING]) {
        if (!s->groupByText) RaiseError(MSG_HAVING_WITHOUT_GROUP);
        CompileCondition(s, clauses.text[CLAUSE_HAVING], 0, s->havingProgram, SF_OWNS_HAVING,
                         MSG_SYS_NO_MEMORY);
        CheckHavingFields(s, s->groupByText);
        clauses.text[CLAUSE_HAVING].clear();
    }
    if (s->orderByText && s->nextMember) CheckUnionOrderBy(s->orderByText);
    RunPrepareCheck(s);
    if (s->nextMember) ReconcileUnionColumns(s);
}


}  // namespace

// ---- entry ---------------------------------------------------------------------------

Statement *ParseSubquery(char *text, Statement *enclosing) {
    if (g_subqueryDepth >= kMaxSubqueryDepth) RaiseError(MSG_NESTING_TOO_DEEP);
    NestingLevel depth(g_subqueryDepth);
    char *cursor = text;
    return ParseSelect(enclosing->connection, cursor, UNION_KIND_NONE, enclosing);
}

void InstallSubqueryParser() {
    SubqueryHooks hooks = TheSubqueryHooks();
    hooks.parse = &ParseSubquery;
    hooks.end = &EndParsedStatement;
    SetSubqueryHooks(hooks);
}

void ExpectWord(const char *word, char *&cursor) {
    char token[kTokenBufferSize];
    ReadToken(token, cursor, kStatementMode);
    if (!Is(token, word)) RaiseErrorText(MSG_MISSING_CLAUSE, word);
}

Statement *ParseSelect(Connection *c, char *&cursor, UnionKind unionKind, Statement *containing) {
    char *p = cursor;
    auto t = std::make_unique<Token>();
    ReadAt(*t, p);
    if (!Is(t->text, "SELECT")) RaiseErrorText(MSG_MISSING_CLAUSE, "SELECT");
    p = t->end;

    Statement *s = NewStatement(c, unionKind, containing);
    // A raise ends the statement and everything it made so far.
    ScopeFailure end([s] { EndParsedStatement(s); });
    const uint16_t paramsBefore = s->paramCount;

    // SELECT [ALL | DISTINCT]
    char *selectStart = p;
    ReadAt(*t, p);
    if (Is(t->text, "ALL")) {
        selectStart = t->end;
    } else if (Is(t->text, "DISTINCT")) {
        s->flags |= SF_DISTINCT;
        selectStart = t->end;
    }
    // The first FROM anywhere starts the FROM list. Under the Today
    // conventions the FROM list starts at the statement's own FROM, past
    // those of subqueries in the select list; a statement without one (no
    // FROM outside parentheses before its end or a UNION) has no tables
    // (SELECT 1 + 2): its select list ends at its first clause.
    p = selectStart;
    bool tables = true;
    const bool today = c->conventions == Conventions::Today;
    int depth = 0;
    for (;;) {
        ReadAt(*t, p);
        if (t->empty() && !today) RaiseErrorText(MSG_MISSING_CLAUSE, "FROM");
        if (t->empty() ||
            (today && depth == 0 && (Is(t->text, "UNION") || StartsSetOperator(t->text, t->end)))) {
            tables = false;
            break;
        }
        p = t->end;
        if (Is(t->text, "FROM") && (!today || depth == 0)) break;
        if (Is(t->text, "(")) ++depth;
        else if (Is(t->text, ")")) --depth;
    }
    // FROM tableref { , tableref | join-words tableref ON condition }
    std::vector<JoinClause> joins;
    char *selectEnd = tables ? nullptr : EndOfSelectList(selectStart);
    if (!tables) {
        if (selectEnd == SkipBlanks(selectStart)) RaiseErrorText(MSG_MISSING_CLAUSE, "FROM");
        p = selectEnd;
    }
    std::vector<DerivedParameters> derived;
    if (tables) ReadJoinList(s, *t, p, today, false, joins, {selectStart, paramsBefore, &derived});
    char *clausesStart = p;

    BuildResultColumns(s, selectStart, selectEnd);
    if (!joins.empty()) {
        const std::string condition = JoinCondition(s, joins);
        s->joinCondition = PoolCopyText(s->pool, condition.c_str());
        if (!s->joinCondition) RaiseError(MSG_NO_MEMORY);
        OrderJoinedTables(s, joins);
    }

    auto clauses = std::make_unique<Clauses>();
    clauses->derived = std::move(derived);
    clauses->paramsBefore = paramsBefore;
    char *stop = nullptr;
    CutClauses(c, s, unionKind, clausesStart, *clauses, stop);
    // The checks of FinishStatement compile the sort keys, whose record
    // length depends on how positions are stored.
    ChooseRowLayout(*s);
    FinishStatement(s, *clauses);

    // The connection's row-store file (made with its first statement),
    // the statement's chunk map, and the row count not known yet.
    PrepareRowStore(s);
    s->parent = containing;
    if (unionKind != UNION_KIND_NONE) cursor = stop;
    return s;
}

// ---- outer joins ----------------------------------------------------------------------

bool IsOuterJoinedTable(const ExprProgram *program, const TableDef *table) {
    if (!program) return false;
    std::vector<bool> stack;
    auto tableOf = &TableFromHandle;
    auto effectOf = &StackEffectOf;
    for (const uint8_t *at : Instructions(program)) {
        switch (*at) {
        case OP_FIELD:
            stack.push_back(tableOf(ReadRef(at + 1)) == table);
            continue;
        case OP_OJ_RIGHT:
            if (!stack.empty() && stack.back()) return true;
            continue;
        case OP_OJ_LEFT:
            if (stack.size() >= 2 && stack[stack.size() - 2]) return true;
            continue;
        default:
            break;
        }
        const StackEffect effect = effectOf(at);
        bool any = false;
        for (uint16_t k = 0; k < effect.pops && !stack.empty(); ++k) {
            any = any || stack.back();
            stack.pop_back();
        }
        for (uint16_t k = 0; k < effect.pushes; ++k) stack.push_back(any);
    }
    return false;
}

// ---- ending ------------------------------------------------------------------------------

void EndParsedStatement(Statement *s) {
    if (!s) return;
    if (s->state != STMT_TYPE_INFO) {
        for (uint16_t i = 0; i < s->columnCount; ++i)
            if (s->columns[i].program) EndSubqueries(CodeOf(s->columns[i].program));
        if (s->flags & SF_OWNS_WHERE) EndSubqueries(CodeOf(s->whereProgram));
        if (s->flags & SF_OWNS_HAVING) EndSubqueries(CodeOf(s->havingProgram));
        // Aggregate arguments are programs of their own.
        for (uint16_t i = 0; s->aggregates && i < s->aggregateCount; ++i)
            if (s->aggregates[i].argument) EndSubqueries(CodeOf(s->aggregates[i].argument));
        for (TableDef *t = s->tables; t; t = t->nextTable) {
            TableFileClose(t->handle);
            t->handle = 0;
            if (t->derivedFrom) EndParsedStatement(t->derivedFrom);
            t->derivedFrom = nullptr;
        }
        ReleaseRowStoreChunks(s);
        delete s->executionCache;
        s->executionCache = nullptr;
        delete s->carriedRows;
        s->carriedRows = nullptr;
        delete s->carriedGroups;
        s->carriedGroups = nullptr;
        delete s->carriedUnion;
        s->carriedUnion = nullptr;
        DropScratchFile(s->groupFile);
        if (s->nextMember) {
            EndParsedStatement(s->nextMember);
            s->nextMember = nullptr;
        }
        DropScratchFile(s->unionFile);
    }
    ReleaseStatementHandles(s);
    PoolDestroy(s->pool);
}

}  // namespace vx
