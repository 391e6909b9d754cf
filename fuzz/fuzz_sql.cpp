// Fuzz target: statement text through DBPREPARE, then every row, column and
// fetch orientation of what prepared, over the harness's small tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    vxfuzz::InputScope scope;
    vxfuzz::Session session;
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (Statement *s = session.Prepare(text)) {
        vxfuzz::ReadEverything(session.c(), s);
        vxfuzz::DrainErrors(session.c(), s);
        // Half the statements are ended by DBCLOSE instead.
        if (size % 2 == 0) vxfuzz::CheckCode("DBENDSTMT", DBENDSTMT(s, 0), {0});
    }
    session.Close();
    return 0;
}
