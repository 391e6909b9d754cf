// vxsql: the command-line host of the text-file driver.
//
//   vxsql --info            connect and print what the driver says of itself:
//                           its information answers, capabilities and the
//                           type-information result.
//
// Options: --driver PATH (the module to load; default: the one built with
// this tree, or $VXSQL_DRIVER), --profile DIR (where VXX.INI and WIN.INI
// live). Driver errors print as "<id>: <text>" on standard error, exit 1.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text.h"

namespace {

struct Options {
    bool info = false;
    std::string driver;
    std::string profile;
};

void Usage(FILE *to) {
    std::fputs("usage: vxsql [--driver PATH] [--profile DIR] --info\n", to);
}

int PrintErrors(const vxhost::Session &session, Statement *s) {
    for (const auto &e : session.Errors(s))
        std::fprintf(stderr, "%d: %s\n", e.code, vxhost::AnsiToUtf8(e.text).c_str());
    return 1;
}

// Prints the information answers, the capabilities and the type-information rows.
int RunInfo(const vxhost::Session &session) {
    using vxhost::DriverApi;
    const DriverApi &api = session.api();
    Connection *c = session.connection();
    std::printf("Information\n");
    for (uint16_t type : {1, 21}) {
        char buffer[512] = {};
        int16_t length = 0;
        api.DBGETINFO(c, type, buffer, &length);
        std::printf("  type %-3u %s\n", type, vxhost::AnsiToUtf8(std::string(buffer, length)).c_str());
    }
    std::printf("Capabilities\n");
    for (uint16_t type : {2, 3, 9})
        std::printf("  type %-3u %d\n", type, api.DBGETCAPABILITY(c, type, 0));
    for (uint32_t item : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 15u, 26u}) {
        int32_t v = api.DBGETCAPABILITY(c, 12, item);
        if (v >= 32 && v < 127 && item <= 6)
            std::printf("  type 12  item %-3u %d '%c'\n", item, v, static_cast<char>(v));
        else
            std::printf("  type 12  item %-3u %d\n", item, v);
    }
    Statement *s = nullptr;
    if (int16_t rc = api.DBGETTYPEINFO(c, 0, &s); rc != 0) {
        std::fprintf(stderr, "DBGETTYPEINFO returned %d\n", rc);
        return 1;
    }
    int16_t columns = api.DBNUMCOLS(s);
    std::printf("Type information (%d columns)\n", columns);
    int32_t fetched = 0;
    while (api.DBFETCH(s, 1, 0, 0, 0, &fetched) == 0 && fetched == 1) {
        for (uint16_t col = 1; col <= columns; ++col) {
            unsigned char buffer[256] = {};
            int32_t length = sizeof buffer;
            if (api.DBGETDATA(s, col, buffer, &length) != 0) {
                api.DBENDSTMT(s, 0);
                return PrintErrors(session, nullptr);
            }
            std::string shown;
            if (length == 2) {
                int16_t v;
                std::memcpy(&v, buffer, 2);
                shown = std::to_string(v);
            } else if (length == 4 && col == 3) {
                int32_t v;
                std::memcpy(&v, buffer, 4);
                shown = std::to_string(v);
            } else {
                shown = vxhost::AnsiToUtf8(std::string(reinterpret_cast<char *>(buffer), length));
            }
            std::printf("  column %-2u %s\n", col, shown.c_str());
        }
    }
    api.DBENDSTMT(s, 0);
    return 0;
}

}  // namespace

using vxhost::DriverApi;

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--info") o.info = true;
        else if (a == "--driver" && i + 1 < argc) o.driver = argv[++i];
        else if (a == "--profile" && i + 1 < argc) o.profile = argv[++i];
        else if (a == "-h" || a == "--help") { Usage(stdout); return 0; }
        else { Usage(stderr); return 2; }
    }
    if (!o.info) { Usage(stderr); return 2; }
    try {
        vxhost::DriverLibrary lib(o.driver.empty() ? vxhost::DriverLibrary::DefaultPath() : o.driver);
        if (!o.profile.empty()) lib.api().VxSetProfileDirectory(o.profile.c_str());
        vxhost::Session session(lib);
        return RunInfo(session);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vxsql: %s\n", e.what());
        return 1;
    }
}
