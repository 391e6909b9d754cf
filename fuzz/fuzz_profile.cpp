// Fuzz target: the bytes of the profiles. The input is VXX.INI, then a line
// "=====" and WIN.INI (all VXX.INI when there is no such line); a connection
// made with them runs statements whose results depend on the settings
// (character set, header line, delimiter, sizing, guessing, date order and
// separators, decimal and thousands characters, collation, drives).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/harness.h"

namespace {

const char *const kQueries[] = {
    "SELECT * FROM A.TXT ORDER BY 2",
    "SELECT * FROM C.TXT",
    "SELECT NAME, QTY * 2, DAY FROM A.TXT WHERE DAY > {d '1992-01-01'} ORDER BY NAME DESC",
    "SELECT COUNT(*) FROM Z:\\A.TXT",
};

constexpr std::string_view kSplit = "\n=====\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    vxfuzz::InputScope scope;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find(kSplit);
    const std::string_view vxx = input.substr(0, split);
    const std::string_view win =
        split == std::string_view::npos ? std::string_view() : input.substr(split + kSplit.size());
    const vxfuzz::Workspace &w = vxfuzz::Work();
    vxfuzz::WriteFile(w.profile, "VXX.INI", vxx);
    vxfuzz::WriteFile(w.profile, "WIN.INI", win);
    VxSetProfileDirectory(w.profile.c_str());
    {
        vxfuzz::Session session;
        for (const char *q : kQueries) {
            if (Statement *s = session.Prepare(q)) {
                vxfuzz::ReadEverything(session.c(), s);
                vxfuzz::CheckCode("DBENDSTMT", DBENDSTMT(s, 0), {0});
            }
        }
        session.Close();
    }
    vxfuzz::WriteDefaultProfile();
    return 0;
}
