// Scope guards: a cleanup written once where the state it undoes is set up.
//
//     m.flags |= SF_GROUPING;
//     ScopeExit clear([&] { m.flags &= ~SF_GROUPING; });      // however the scope ends
//     ScopeFailure undo([&] { block[keep] = OP_END; });       // only when a raise leaves it
//
// They replace catch (...) { cleanup; throw; }. A cleanup runs from a
// destructor, also while an error unwinds, so it must not raise.
#pragma once

#include <exception>
#include <utility>

namespace vx {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F cleanup) : cleanup_(std::move(cleanup)) {}
    ~ScopeExit() { cleanup_(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F cleanup_;
};

template <class F>
class ScopeFailure {
public:
    explicit ScopeFailure(F cleanup)
        : cleanup_(std::move(cleanup)), exceptions_(std::uncaught_exceptions()) {}
    ~ScopeFailure() {
        if (std::uncaught_exceptions() > exceptions_) cleanup_();
    }
    ScopeFailure(const ScopeFailure &) = delete;
    ScopeFailure &operator=(const ScopeFailure &) = delete;

private:
    F cleanup_;
    int exceptions_;
};

}  // namespace vx
