#include "common/text_encoding.h"

namespace vx {
namespace {
bool g_utf8Texts = false;
}  // namespace

bool Utf8Texts() { return g_utf8Texts; }

Utf8TextsScope::Utf8TextsScope(bool on) : saved_(g_utf8Texts) { g_utf8Texts = on; }
Utf8TextsScope::~Utf8TextsScope() { g_utf8Texts = saved_; }

size_t TextPrefixBytes(const char *text, size_t n, size_t chars) {
    if (!g_utf8Texts) return chars < n ? chars : n;
    size_t i = 0;
    for (; i < n && chars > 0; --chars) {
        ++i;
        while (i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

size_t TextCharCount(const char *text, size_t n) {
    if (!g_utf8Texts) return n;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace vx
