// Scope guards: when each cleanup runs, also for a guard that lives inside
// a destructor running while another error unwinds.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/scope_guard.h"

namespace vx {
namespace {

struct Runs {
    int exit = 0;
    int failure = 0;
};

// A scope with both guards, left normally or by a raise.
void Guarded(Runs &runs, bool raise) {
    ScopeExit exit([&] { ++runs.exit; });
    ScopeFailure failure([&] { ++runs.failure; });
    if (raise) throw std::runtime_error("raised");
}

TEST(ScopeGuards, ExitAlwaysRunsFailureOnlyOnARaise) {
    struct Case {
        bool raise;
        int exit, failure;
    };
    for (const Case &c : {Case{false, 1, 0}, Case{true, 1, 1}}) {
        Runs runs;
        try {
            Guarded(runs, c.raise);
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(runs.exit, c.exit) << c.raise;
        EXPECT_EQ(runs.failure, c.failure) << c.raise;
    }
}

// Runs a guarded scope that ends normally from its destructor.
struct CleansUpOnTheWayOut {
    Runs &runs;
    ~CleansUpOnTheWayOut() { Guarded(runs, false); }
};

TEST(ScopeGuards, AScopeEndingNormallyDuringAnotherRaiseIsNoFailure) {
    Runs runs;
    try {
        CleansUpOnTheWayOut cleanup{runs};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(runs.exit, 1);
    EXPECT_EQ(runs.failure, 0);
}

}  // namespace
}  // namespace vx
