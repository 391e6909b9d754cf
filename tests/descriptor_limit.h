// DescriptorLimit: sets the process's soft limit on open descriptors for the
// life of the object and puts the old limit back after, for tests that open
// more files than a default limit allows or that run into the limit itself.
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace vxtest {

class DescriptorLimit {
public:
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

    // Sets the soft limit (at most the hard one); false when it cannot.
    bool Set(rlim_t soft) {
        rlimit l = saved_;
        l.rlim_cur = std::min(soft, saved_.rlim_max);
        return l.rlim_cur == soft && ::setrlimit(RLIMIT_NOFILE, &l) == 0;
    }

private:
    rlimit saved_{};
};

}  // namespace vxtest
