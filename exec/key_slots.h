// An open-addressed index of keys kept elsewhere (the groups in memory,
// the distinct records in memory): each slot holds the high half of its
// key's hash and the key's number + 1; 0 is an empty slot. The caller keeps
// the keys, says how to reach one by its number, and makes the slots (a
// power of two of them) grow before they fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace vx {

struct KeySlots {
    std::vector<uint64_t> slots;

    static uint64_t Hash(const uint8_t *key, size_t length) {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char *>(key), length));
    }
    // The slot of `key` (`length` bytes hashing to `hash`): the one that
    // holds it, or the empty one where it would go. keyOf(number) is the
    // kept key of that number.
    template <class KeyOf>
    size_t Find(const uint8_t *key, size_t length, uint64_t hash, KeyOf keyOf) const {
        const size_t mask = slots.size() - 1;
        const uint32_t high = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint64_t e = slots[i];
            if (e == 0) return i;
            if (static_cast<uint32_t>(e >> 32) == high &&
                std::memcmp(keyOf(static_cast<uint32_t>(e) - 1), key, length) == 0)
                return i;
        }
    }
    bool Holds(size_t at) const { return slots[at] != 0; }
    uint32_t NumberAt(size_t at) const { return static_cast<uint32_t>(slots[at]) - 1; }
    void Set(size_t at, uint64_t hash, uint32_t number) { slots[at] = (hash >> 32 << 32) | (uint64_t{number} + 1); }
    // `count` slots over the kept keys numbered 0 to `kept` - 1.
    template <class KeyOf>
    void Rehash(size_t count, uint32_t kept, size_t length, KeyOf keyOf) {
        slots.assign(count, 0);
        for (uint32_t k = 0; k < kept; ++k) {
            const uint8_t *key = keyOf(k);
            const uint64_t hash = Hash(key, length);
            Set(Find(key, length, hash, keyOf), hash, k);
        }
    }
};

}  // namespace vx
