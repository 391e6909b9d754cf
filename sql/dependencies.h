// What a result column depends on: the queries the define-field command and
// dialog ask before they change the field behind a column.
//
// A prepared statement's result column is either a plain field of one of its
// tables or a computed expression. Before the type, width, decimals or date
// template of a field is changed, the caller asks which table the column
// comes from (ColumnTable) and whether the field is used anywhere else in the
// statement (ColumnDependencies), so that a change meant for one column does
// not silently change other columns, the WHERE condition or the sort order.
//
// Nothing here allocates or raises.
#pragma once

#include <cstdint>

#include "common/flags.h"
#include "expr/program.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Answers of ColumnDependencies.
enum class DependencyFlag : uint16_t {
    // The column's table is delimited (has no parse string), or the statement
    // has a WHERE program, an ORDER BY text or a computed result column.
    NotPlain = 0x01,
    // The column's field is used elsewhere in the statement, or the column is
    // not a plain field column (number 0, a computed column, out of range).
    Shared = 0x02,
};
template <>
inline constexpr bool kFlagEnum<DependencyFlag> = true;
using DependencyFlags = Flags<DependencyFlag>;

inline constexpr DependencyFlag DEP_NOT_PLAIN = DependencyFlag::NotPlain;
inline constexpr DependencyFlag DEP_SHARED = DependencyFlag::Shared;

// The table result column `column` (from 1) depends on: a plain field
// column's table; for a computed column the table of the first OP_FIELD of
// its program; otherwise (column 0, out of range, a program without field
// references) the statement's first table. Null only for a statement
// without tables.
TableDef *ColumnTable(const Statement &statement, uint16_t column);

// True when `program` (null: false) holds an OP_FIELD of field `fieldIndex`
// of `table`.
bool ProgramUsesField(const ExprProgram *program, const TableDef *table, uint16_t fieldIndex);

// DEP_NOT_PLAIN and DEP_SHARED as described above, for result column
// `column` (from 1; 0 means no particular column).
DependencyFlags ColumnDependencies(const Statement &statement, uint16_t column);

// Whether result column `column` (from 1) is a plain field column.
bool IsPlainFieldColumn(const Statement &statement, uint16_t column);

}  // namespace vx
