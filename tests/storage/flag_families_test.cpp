// The flag families of the records: each holds only its own flags, takes no
// plain integer, and keeps the size of the integer it replaced. Everything
// here is checked when test_storage is compiled; nothing runs.
#include <cstdint>
#include <type_traits>

#include "files/file_name.h"
#include "platform/settings.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {
namespace {

template <class Field, class Value>
constexpr bool kSettable = std::is_assignable_v<Field &, Value> && requires(Field f, Value v) { f |= v; };

// A flag of one family cannot be set on a record of another.
static_assert(kSettable<TableFlags, TableFlag>);
static_assert(!kSettable<StatementFlags, TableFlag>);
static_assert(!kSettable<TableFlags, StatementFlag>);
static_assert(!kSettable<TableFlags, ConnectionFlag>);  // a table's charset comes through ConnectionCharset
static_assert(!kSettable<ConnectionFlags, TableFlag>);
static_assert(!kSettable<ColumnFlags, StatementFlag>);
static_assert(!kSettable<OpenFlags, TableFlag>);

// No plain integer becomes flags, nor flags a plain integer.
static_assert(!kSettable<StatementFlags, uint16_t> && !kSettable<StatementFlags, int>);
static_assert(!kSettable<TableFlags, uint8_t> && !kSettable<ConnectionFlags, uint8_t>);
static_assert(!kSettable<ColumnFlags, uint16_t>);
static_assert(!std::is_convertible_v<StatementFlags, uint16_t>);
static_assert(!std::is_assignable_v<StatementState &, uint16_t>);
static_assert(!std::is_invocable_v<decltype(FileOpen), char *, int, uint16_t *>);
static_assert(std::is_invocable_v<decltype(FileOpen), char *, OpenFlags, uint16_t *>);

// The records keep their layout: each set is the size of its old integer.
static_assert(sizeof(decltype(TableDef::flags)) == 1);
static_assert(sizeof(decltype(Connection::flags)) == 1);
static_assert(sizeof(decltype(DriverDefaults::defaultFlags)) == 1);
static_assert(sizeof(decltype(Statement::flags)) == 2);
static_assert(sizeof(decltype(Statement::state)) == 2);
static_assert(sizeof(decltype(ResultColumn::itemFlags)) == 2);
static_assert(TableFlags(TF_OUTER).bits() == 0x10 && StatementFlags(SF_SUBQUERIES).bits() == 0x8000);
static_assert(ConnectionFlags(CF_UTF8).bits() == 0x10 && ColumnFlags(COL_STAR).bits() == 4);

}  // namespace
}  // namespace vx
