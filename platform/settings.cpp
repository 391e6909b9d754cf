// The driver-wide settings record.
#include "platform/settings.h"

#include <algorithm>
#include <thread>

namespace vx {

uint16_t DefaultThreads() {
    // 0 when the machine does not tell.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<uint16_t>(std::clamp<unsigned>(cores, 1, kDefaultThreadsMost));
}

DriverSettings &Settings() {
    static DriverSettings settings;
    return settings;
}

}  // namespace vx
