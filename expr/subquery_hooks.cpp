// The registered subquery hooks (see subquery_hooks.h).
#include "expr/subquery_hooks.h"

namespace vx {
namespace {

SubqueryHooks &Hooks() {
    static SubqueryHooks hooks;
    return hooks;
}

}  // namespace

void SetSubqueryHooks(const SubqueryHooks &hooks) { Hooks() = hooks; }

const SubqueryHooks &TheSubqueryHooks() { return Hooks(); }

}  // namespace vx
