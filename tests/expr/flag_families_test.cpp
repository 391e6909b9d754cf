// The flag families of the expression engine: compile flags and aggregate
// kinds take only their own flags, never a plain integer. Checked when
// test_expr is compiled; nothing runs.
#include <cstdint>
#include <type_traits>

#include "expr/compiler.h"
#include "expr/program.h"

namespace vx {
namespace {

static_assert(!std::is_invocable_v<decltype(CompileExpression), uint16_t, const ExprGrammar &, uint16_t &,
                                   char &, uint8_t *, size_t, char *&, Statement *>);
static_assert(std::is_invocable_v<decltype(CompileExpression), CompileFlags, const ExprGrammar &, uint16_t &,
                                  char &, uint8_t *, size_t, char *&, Statement *>);
static_assert(!std::is_assignable_v<CompileFlags &, AggregateFlag>);
static_assert(!std::is_assignable_v<AggregateKind &, CompileFlag>);
static_assert(!std::is_assignable_v<AggregateKind &, uint16_t>);
static_assert(!std::is_assignable_v<AggregateKind &, StatementFlag>);
static_assert(sizeof(decltype(AggregateDef::kind)) == 2);
static_assert((AGG_COUNT | AGG_DISTINCT).bits() == 0x0011);

}  // namespace
}  // namespace vx
