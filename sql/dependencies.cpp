// Column dependency queries: ColumnTable, ProgramUsesField, ColumnDependencies.
#include "sql/dependencies.h"

#include <cstring>

#include "expr/handles.h"

namespace vx {
namespace {

// Finds the table behind a result column and tells whether other parts of the statement use the
// same field. Column numbers start at 1, and one out of range gives null here, which callers treat
// as not plain. ColumnDependencies starts from ColumnTable, then gathers bits from the WHERE
// program, the ORDER BY text and the columns.
const ResultColumn *ColumnAt(const Statement &s, uint16_t column) {
    if (column < 1 || column > s.columnCount || !s.columns) return nullptr;
    return &s.columns[column - 1];
}

bool IsPlain(const ResultColumn &c) { return !c.program && c.table; }

// The table of the first OP_FIELD of a program, or null.
TableDef *FirstFieldTable(const ExprProgram *program) {
    for (const uint8_t *at : Instructions(program))
        if (*at == OP_FIELD) return TableFromHandle(ReadRef(at + 1));
    return nullptr;
}

}  // namespace

bool IsPlainFieldColumn(const Statement &statement, uint16_t column) {
    const ResultColumn *c = ColumnAt(statement, column);
    return c && IsPlain(*c);
}

// Falls back in steps: the column's own table, the first field's table in its program, then the
// statement's table list, which also serves an invalid column number.
TableDef *ColumnTable(const Statement &statement, uint16_t column) {
    if (const ResultColumn *c = ColumnAt(statement, column)) {
        if (IsPlain(*c)) return c->table;
        if (TableDef *t = FirstFieldTable(c->program)) return t;
    }
    return statement.tables;
}

bool ProgramUsesField(const ExprProgram *program, const TableDef *table, uint16_t fieldIndex) {
    if (!table) return false;
    for (const uint8_t *at : Instructions(program)) {
        if (*at != OP_FIELD) continue;
        // The field index follows the table reference in the instruction. Both must match, since
        // different tables can use equal indexes.
        if (ReadWord(at + 1 + kRefSize) == fieldIndex && TableFromHandle(ReadRef(at + 1)) == table)
            return true;
    }
    return false;
}

DependencyFlags ColumnDependencies(const Statement &statement, uint16_t column) {
    const TableDef *table = ColumnTable(statement, column);
    DependencyFlags bits = 0;
    if (!table || !table->parseString || statement.whereProgram || statement.orderByText)
        bits |= DEP_NOT_PLAIN;

    const ResultColumn *own = ColumnAt(statement, column);
    const bool plain = own && IsPlain(*own);
    // The 0 for a column that is not plain is never compared: DEP_SHARED is then already set,
    // which skips the program search below, and the last branch requires plain.
    const uint16_t field = plain ? own->fieldIndex : 0;
    if (!plain) {
        bits |= DEP_SHARED;
    } else if (ProgramUsesField(statement.whereProgram, table, field)) {
        bits |= DEP_SHARED;
    } else if (statement.orderByText && field < table->fieldCount &&
               std::strstr(statement.orderByText, table->fields[field].name)) {
        // A plain substring search: a short name inside a longer word counts.
        bits |= DEP_SHARED;
    }

    // The queried column is visited too, so its own program also sets DEP_NOT_PLAIN.
    for (uint16_t k = 1; k <= statement.columnCount && statement.columns; ++k) {
        const ResultColumn &other = statement.columns[k - 1];
        if (other.program) {
            bits |= DEP_NOT_PLAIN;
            if (!(bits & DEP_SHARED) && ProgramUsesField(other.program, table, field))
                bits |= DEP_SHARED;
        } else if (plain && k != column && other.table == table && other.fieldIndex == field) {
            bits |= DEP_SHARED;
        }
    }
    return bits;
}

}  // namespace vx
