// Fixed-width integers in byte strings: little-endian (file records,
// program operands) and big-endian (sort keys, whose bytes compare in
// numeric order).
#pragma once

#include <cstdint>

namespace vx {

inline uint16_t GetLittle16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLittle32(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void PutLittle16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLittle32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetBig32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void PutBig32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline uint64_t GetBig64(const uint8_t *p) {
    return (uint64_t{GetBig32(p)} << 32) | GetBig32(p + 4);
}
inline void PutBig64(uint8_t *p, uint64_t v) {
    PutBig32(p, static_cast<uint32_t>(v >> 32));
    PutBig32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace vx
