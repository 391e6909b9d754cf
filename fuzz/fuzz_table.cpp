// Fuzz target: the bytes of a table file under a few fixed statements that
// guess its fields, sort it, group it and outer-join it, with the table read
// as delimited text with and without a header line, as IBM PC text and as
// UTF-8 text (delimited and fixed width).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness.h"

namespace {

const char *const kQueries[] = {
    "SELECT * FROM T.TXT",
    "SELECT * FROM T.TXT (HEADERLINE=0, DELIMITER=\";\", CHARSET=IBMPC) ORDER BY 2 DESC, 1",
    "SELECT DISTINCT * FROM T.TXT (HEADERLINE=0) ORDER BY 1",
    "SELECT X.CAMPO_1, COUNT(*), MAX(X.CAMPO_2) FROM T.TXT (HEADERLINE=0, CHAR(20), NUM(8,2)) X"
    " GROUP BY X.CAMPO_1 ORDER BY 2 DESC",
    "SELECT A.NAME, T.* FROM A.TXT A, T.TXT (HEADERLINE=0, DELIMITER=TAB, NUM(6)) T"
    " WHERE A.ID *= T.CAMPO_1",
    "SELECT * FROM T.TXT (CHARSET=UTF8) ORDER BY 1 DESC LIMIT 50",
    "SELECT * FROM T.TXT (CHARSET=UTF8, HEADERLINE=0, PARSE=\"[  ][     ][ ]\")",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    vxfuzz::InputScope scope;
    vxfuzz::WriteFile(vxfuzz::Work().tables, "T.TXT",
                      std::string_view(reinterpret_cast<const char *>(data), size));
    vxfuzz::Session session;
    for (const char *q : kQueries) {
        if (Statement *s = session.Prepare(q)) {
            vxfuzz::ReadEverything(session.c(), s);
            vxfuzz::CheckCode("DBENDSTMT", DBENDSTMT(s, 0), {0});
        }
    }
    session.Close();
    return 0;
}
