#include "platform/unicode_case.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace vx {

std::string Utf8CaseMapped(std::string_view text, bool upper) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
    if (U_FAILURE(status)) return std::string(text);
    const auto convert = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    std::string out(text.size() + 8, '\0');
    for (int pass = 0; pass < 2; ++pass) {
        status = U_ZERO_ERROR;
        const int32_t n = convert(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                  static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return std::string(text);
}

}  // namespace vx
