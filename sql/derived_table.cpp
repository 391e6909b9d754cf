// Derived tables (see derived_table.h).
#include "sql/derived_table.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/scope_guard.h"
#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/lexer.h"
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
                           uint16_t paramsBefore) {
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
    const bool own = inner->paramCount != s.paramCount;
    s.params = inner->params;
    s.paramCount = inner->paramCount;
    if (own && writtenBefore != readBefore) RaiseErrorText(MSG_SQL_SYNTAX, "?");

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

}  // namespace vx
