#include "common/text_encoding.h"

#include <cassert>

namespace vx {

bool detail::utf8Texts = false;

Utf8TextsScope::Utf8TextsScope(bool on) : saved_(detail::utf8Texts), set_(on) { detail::utf8Texts = on; }
Utf8TextsScope::~Utf8TextsScope() {
    assert(detail::utf8Texts == set_);
    detail::utf8Texts = saved_;
}

size_t Utf8PrefixBytes(const char *text, size_t n, size_t chars) {
    size_t i = 0;
    for (; i < n && chars > 0; --chars) {
        ++i;
        while (i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

size_t TextCharCount(const char *text, size_t n) {
    if (!detail::utf8Texts) return n;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace vx
