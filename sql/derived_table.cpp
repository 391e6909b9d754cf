// Derived tables (see derived_table.h).
#include "sql/derived_table.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/scope_guard.h"
#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/handles.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "platform/codepage.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/select_parser.h"
#include "storage/scratch_file.h"
#include "storage/table_open.h"

namespace vx {

namespace {

constexpr uint16_t kMode = TOKEN_STATEMENT | TOKEN_TRUNCATE;
// The date template of a date column that shows no date field.
constexpr char kDateTemplate[] = "YYYYMMDD";

bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// Words that continue the statement after a table reference: no alias.
bool ContinuesStatement(const char *token) {
    static const char *const kWords[] = {"ALL",   "DISTINCT", "FROM",  "WHERE",  "ORDER", "GROUP",
                                         "HAVING", "UNION",   "ON",    "JOIN",   "INNER", "LEFT",
                                         "RIGHT", "OUTER",    "CROSS", "LIMIT",  "EXCEPT", "INTERSECT"};
    for (const char *word : kWords)
        if (Is(token, word)) return true;
    return false;
}

bool IsAliasToken(const char *token) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    return (IsLetterChar(c) || c == '_' || c == '`' || c == '"') && !ContinuesStatement(token);
}

// The '?' tokens of the text from `from` to `to`.
uint32_t CountParameters(const char *from, const char *to) {
    char token[kTokenBufferSize];
    uint32_t count = 0;
    const char *p = from;
    while (p < to) {
        ReadToken(token, p, kMode);
        if (token[0] == '\0') break;
        if (Is(token, "?")) ++count;
    }
    return count;
}

// The field column k of every member shows, when each shows a field of the
// same definition; else null.
const FieldDef *ShownField(const Statement &inner, uint16_t k) {
    const FieldDef *first = nullptr;
    for (const Statement *m = &inner; m; m = m->nextMember) {
        const ResultColumn &c = m->columns[k];
        if (c.program || !c.table || c.fieldIndex >= c.table->fieldCount) return nullptr;
        const FieldDef &f = c.table->fields[c.fieldIndex];
        if (first && !SameFieldDefinition(*first, f)) return nullptr;
        if (!first) first = &f;
    }
    return first;
}

void NameField(FieldDef &field, const Statement &inner, uint16_t k) {
    const ResultColumn &c = inner.columns[k];
    std::string name;
    if (c.alias)
        name = c.alias;
    else if (!c.program && c.table)
        name = c.table->fields[c.fieldIndex].name;
    else
        name = "EXPR" + std::to_string(k + 1);
    CopyTextMax(field.name, name.c_str(), kFieldNameSize);
    if (Utf8Texts()) field.name[Utf8WholeLength(field.name, std::strlen(field.name))] = 0;
}

// The definition of field k from column k of the inner statement.
void DefineField(FieldDef &field, const Statement &inner, uint16_t k, Pool *pool) {
    NameField(field, inner, k);
    if (const FieldDef *shown = ShownField(inner, k)) {
        field.type = shown->type;
        field.width = shown->width;
        field.decimals = shown->decimals;
        field.bufferSize = shown->bufferSize;
        field.characters = shown->characters;
        if (shown->dateTemplate) {
            field.dateTemplate = static_cast<char *>(PoolAlloc(pool, kDateTemplateSize));
            if (!field.dateTemplate) RaiseError(MSG_NO_MEMORY);
            std::memcpy(field.dateTemplate, shown->dateTemplate, kDateTemplateSize);
        }
        // The derived table takes the values of the fields it shows.
        for (const Statement *m = &inner; m; m = m->nextMember)
            m->columns[k].table->fields[m->columns[k].fieldIndex].taken = true;
        return;
    }
    const ResultColumn &c = inner.columns[k];
    switch (c.type) {
    case 'C': {
        uint16_t width = 0;
        for (const Statement *m = &inner; m; m = m->nextMember)
            if (m->columns[k].width > width) width = m->columns[k].width;
        if (width == 0) width = 1;
        field.type = 'C';
        field.width = width;
        field.bufferSize = static_cast<uint16_t>(width + 1);
        break;
    }
    case 'N':
    case 'F':
        field.type = 'F';
        field.width = c.width;
        field.decimals = c.decimals;
        field.bufferSize = kTypedValueBufferSize;
        break;
    case 'D':
        field.type = 'D';
        field.width = c.width;
        field.decimals = 4;
        field.bufferSize = kTypedValueBufferSize;
        SetDateTemplate(field, kDateTemplate, pool);
        break;
    default:
        RaiseErrorText(MSG_UNKNOWN_DATA_TYPE, field.name);
    }
}

// The parenthesis that closes the one just read at `start`.
char *ClosingParenthesis(char *start) {
    char token[kTokenBufferSize];
    const char *scan = start;
    unsigned depth = 1;
    for (;;) {
        ReadToken(token, scan, kMode);
        if (token[0] == '\0') RaiseError(MSG_MISSING_RIGHT_PAREN);
        if (Is(token, "(")) {
            ++depth;
        } else if (Is(token, ")") && --depth == 0) {
            return const_cast<char *>(scan) - 1;
        }
    }
}

}  // namespace

TableDef &ReadDerivedTable(Statement &s, char *&cursor, const char *statementText,
                           uint16_t paramsBefore, DerivedParameters &parameters) {
    char token[kTokenBufferSize];
    const char *p = cursor;
    ReadToken(token, p, kMode);  // '('
    char *selectStart = const_cast<char *>(p);
    char *close = ClosingParenthesis(selectStart);
    // The parameters written before it, and those read so far (of the
    // derived tables before it: the select list and the ON conditions are
    // compiled after the FROM list).
    const uint32_t writtenBefore = CountParameters(statementText, cursor);
    const uint32_t readBefore = static_cast<uint32_t>(s.paramCount - paramsBefore);

    // The statements around it keep their tables out of its sight.
    std::vector<std::pair<Statement *, TableDef *>> hidden;
    for (Statement *a = &s; a; a = a->parent) hidden.emplace_back(a, a->tables);
    Statement *inner = nullptr;
    char *text = nullptr;
    {
        ScopeExit restore([&] {
            for (auto &[a, tables] : hidden) a->tables = tables;
            *close = ')';
        });
        for (auto &entry : hidden) entry.first->tables = nullptr;
        *close = '\0';
        text = PoolCopyText(s.pool, SkipSpace(selectStart));
        if (!text) RaiseError(MSG_NO_MEMORY);
        char *innerCursor = selectStart;
        inner = ParseSelect(s.connection, innerCursor, UNION_KIND_NONE, &s);
    }
    TableDef *table = nullptr;
    ScopeFailure end([&] {
        bool linked = false;
        for (TableDef *t = s.tables; t; t = t->nextTable) linked = linked || t == table;
        if (!linked) EndParsedStatement(inner);
    });
    // It continued the numbering of the statement's parameters.
    parameters.count = static_cast<uint16_t>(inner->paramCount - s.paramCount);
    parameters.writtenBefore = static_cast<uint16_t>(writtenBefore >= readBefore ? writtenBefore - readBefore : 0);
    s.params = inner->params;
    s.paramCount = inner->paramCount;

    table = NewTableDef(s.pool, inner->columnCount);
    for (uint16_t k = 0; k < inner->columnCount; ++k) DefineField(table->fields[k], *inner, k, s.pool);
    table->delimiter = ',';
    table->flags = TF_RFC4180;
    if (Utf8Texts()) table->flags |= TF_UTF8;
    table->derivedFrom = inner;
    table->derivedText = text;

    // [AS] alias
    p = close + 1;
    ReadToken(token, p, TOKEN_STATEMENT);
    const bool as = Is(token, "AS");
    if (as) ReadToken(token, p, TOKEN_STATEMENT);
    if (!IsAliasToken(token)) RaiseErrorText(MSG_MISSING_CLAUSE, "AS");
    char alias[kTokenBufferSize];
    CopyText(alias, token);

    ScratchFile file;
    CreateScratchFile(file);
    TableFile handle;
    handle.Reset(file.handle);
    LinkTable(s, *table, nullptr, alias, handle);
    cursor = const_cast<char *>(p);
    return *table;
}

namespace {

// Renumbers the parameters of every program of a statement tree, each
// statement and program once.
class Renumbering {
public:
    explicit Renumbering(const std::vector<uint16_t> &to, uint16_t first) : to_(to), first_(first) {}

    void Statement(::Statement &m) {
        for (::Statement *s = &m; s; s = s->nextMember) {
            if (!statements_.insert(s).second) continue;
            for (uint16_t k = 0; s->columns && k < s->columnCount; ++k) Program(s->columns[k].program);
            Program(s->whereProgram);
            Program(s->havingProgram);
            for (uint16_t k = 0; s->aggregates && k < s->aggregateCount; ++k) Program(s->aggregates[k].argument);
            for (TableDef *t = s->tables; t; t = t->nextTable)
                if (t->derivedFrom) Statement(*t->derivedFrom);
        }
    }

private:
    void Program(ExprProgram *program) {
        if (!program || !programs_.insert(program).second) return;
        for (const uint8_t *at : Instructions(program)) {
            if (*at == OP_PARAM) {
                const uint16_t index = ReadWord(at + 1);
                if (index >= first_ && static_cast<size_t>(index - first_) < to_.size())
                    WriteWord(const_cast<uint8_t *>(at + 1), to_[index - first_]);
            } else if (::Statement *sub = SubqueryOf(at)) {
                Statement(*sub);
            }
        }
    }

    const std::vector<uint16_t> &to_;
    const uint16_t first_;
    std::set<const ::Statement *> statements_;
    std::set<const ExprProgram *> programs_;
};

}  // namespace

void NumberParametersAsWritten(Statement &s, uint16_t first, const std::vector<DerivedParameters> &derived) {
    if (s.paramCount <= first || !s.params) return;
    // Read first: the derived tables' parameters, in FROM order; then the
    // others in the order they are written. Derived table i goes before
    // the others from its writtenBefore on.
    const uint16_t count = static_cast<uint16_t>(s.paramCount - first);
    uint32_t derivedTotal = 0;
    for (const DerivedParameters &d : derived) derivedTotal += d.count;
    if (derivedTotal == 0 || derivedTotal > count) return;
    std::vector<uint16_t> to(count);
    uint32_t read = 0;     // the derived tables' parameters, as read
    uint32_t written = 0;  // the place in the order they are written
    uint32_t other = 0;    // the other parameters, as read
    const uint32_t others = count - derivedTotal;
    for (const DerivedParameters &d : derived) {
        for (; other < d.writtenBefore && other < others; ++other) to[derivedTotal + other] = static_cast<uint16_t>(first + written++);
        for (uint16_t j = 0; j < d.count; ++j) to[read++] = static_cast<uint16_t>(first + written++);
    }
    for (; other < others; ++other) to[derivedTotal + other] = static_cast<uint16_t>(first + written++);

    bool moved = false;
    for (uint16_t k = 0; k < count; ++k) moved = moved || to[k] != first + k;
    if (!moved) return;
    Renumbering(to, first).Statement(s);
    std::vector<ParamDef> entries(s.params + first, s.params + first + count);
    for (uint16_t k = 0; k < count; ++k) s.params[to[k]] = entries[k];
}

}  // namespace vx
