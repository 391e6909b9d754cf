// The driver-wide settings record.
#include "platform/settings.h"

namespace vx {

DriverSettings &Settings() {
    static DriverSettings settings;
    return settings;
}

}  // namespace vx
