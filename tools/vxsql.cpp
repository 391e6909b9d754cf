// vxsql: runs SQL over text files through the driver.
#include <cstdio>

#include "host/host.h"

int main() {
    vxhost::DriverLibrary lib(vxhost::DriverLibrary::DefaultPath());
    std::puts("vxsql");
    return 0;
}
