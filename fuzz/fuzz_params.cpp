// Fuzz target: host values through DBSETPARAM. A statement with a character,
// a numeric, a logical and a date parameter gets values from the input, one
// record each: parameter number, host type, declared size, data length, then
// that many data bytes (a data length of 0 hands a buffer of 8 bytes, as a
// host passing a value of its type's full size would). Every buffer is a
// heap block of exactly the bytes it claims, so a read past it is seen.
// After the values, every row is read; then the statement runs again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/harness.h"

namespace {

const char *const kQuery =
    "SELECT * FROM A.TXT WHERE NAME = ? OR QTY > ? OR OK = ? OR DAY < ? OR ID IN (?, 2)";
// A value record: parameter, host type, size, data length.
constexpr size_t kRecordHead = 4;
constexpr size_t kFullSize = 8;
constexpr int kMaxRecords = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    vxfuzz::InputScope scope;
    vxfuzz::Session session;
    Statement *s = session.Prepare(kQuery);
    if (!s) std::abort();
    size_t at = 0;
    for (int n = 0; n < kMaxRecords && at + kRecordHead <= size; ++n) {
        const uint16_t param = data[at] % 7;  // 0 and 6 are out of range
        const uint16_t hostType = data[at + 1] % 10;
        const uint32_t declared = data[at + 2];
        uint16_t length = data[at + 3];
        at += kRecordHead;
        if (length > size - at) length = static_cast<uint16_t>(size - at);
        const bool nullData = length == 1 && data[at] == 0xFF;
        std::vector<uint8_t> value(length == 0 ? kFullSize : length);
        if (length) std::memcpy(value.data(), data + at, length);
        at += length;
        int16_t rc = DBSETPARAM(s, 0, param, hostType, 0, declared, 0,
                                nullData ? nullptr : value.data(), length);
        vxfuzz::CheckCode("DBSETPARAM", rc, {0, RC_ERROR_RECORDED, RC_NO_MEMORY, RC_BAD_NUMBER});
        if (rc == RC_ERROR_RECORDED) vxfuzz::DrainErrors(session.c(), s);
    }
    vxfuzz::ReadEverything(session.c(), s);
    session.Close();
    return 0;
}
