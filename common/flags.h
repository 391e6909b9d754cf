// Typed flag sets: one enum class per family of flags, one Flags<E> to hold
// a set of them.
//
//     enum class TableFlag : uint8_t { Outer = 0x10, ... };
//     template <> inline constexpr bool kFlagEnum<TableFlag> = true;
//     using TableFlags = Flags<TableFlag>;
//     inline constexpr TableFlag TF_OUTER = TableFlag::Outer;
//
//     table.flags |= TF_OUTER;            // set
//     table.flags &= ~TF_OUTER;           // clear
//     table.flags ^= TF_OUTER;            // toggle
//     if (table.flags & TF_OUTER) ...     // test (a set converts to bool explicitly)
//     table.flags.has(TF_OUTER)           // the same, by name
//     if ((table.flags & TF_OUTER) != 0)  // a literal 0 is the empty set
//
// A set holds exactly the bits of the enum's underlying type, so a record
// keeps its size and layout. A flag of one family never mixes with another
// family or with a plain integer: raw bits come in only through
// Flags<E>::FromBits and go out only through bits(), at the few places that
// hand them to a host, a stored file or an option reply.
#pragma once

#include <cstddef>
#include <type_traits>

namespace vx {

// Opts an enum class into the operators below; specialise it per family.
template <class E>
inline constexpr bool kFlagEnum = false;

template <class E>
concept FlagEnum = std::is_enum_v<E> && kFlagEnum<E>;

template <FlagEnum E>
class Flags {
public:
    using Bits = std::underlying_type_t<E>;

    constexpr Flags() = default;
    constexpr Flags(E flag) : bits_(static_cast<Bits>(flag)) {}  // one flag is a set
    // A literal 0 (and only a literal: it is a null pointer constant) is the
    // empty set, so that `flags = 0` and `(flags & F) != 0` read as before.
    constexpr Flags(std::nullptr_t) {}

    // The set whose bits are `bits` (a host's, a stored file's or an option's).
    static constexpr Flags FromBits(Bits bits) {
        Flags set;
        set.bits_ = bits;
        return set;
    }
    constexpr Bits bits() const { return bits_; }

    // True when every flag of `set` is in this one.
    constexpr bool has(Flags set) const { return (bits_ & set.bits_) == set.bits_; }
    constexpr explicit operator bool() const { return bits_ != 0; }

    constexpr Flags operator|(Flags other) const { return FromBits(bits_ | other.bits_); }
    constexpr Flags operator&(Flags other) const { return FromBits(bits_ & other.bits_); }
    constexpr Flags operator^(Flags other) const { return FromBits(bits_ ^ other.bits_); }
    constexpr Flags operator~() const { return FromBits(static_cast<Bits>(~bits_)); }
    constexpr Flags &operator|=(Flags other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr Flags &operator&=(Flags other) {
        bits_ &= other.bits_;
        return *this;
    }
    constexpr Flags &operator^=(Flags other) {  // toggles
        bits_ ^= other.bits_;
        return *this;
    }
    constexpr bool operator==(const Flags &) const = default;

    // Writes the bits as a number (test messages and traces); any stream.
    template <class Stream>
        requires requires(Stream &out, Bits bits) { out << +bits; }
    friend Stream &operator<<(Stream &out, Flags set) {
        out << +set.bits_;
        return out;
    }

private:
    Bits bits_ = 0;
};

template <FlagEnum E>
constexpr Flags<E> operator|(E a, E b) {
    return Flags<E>(a) | b;
}
template <FlagEnum E>
constexpr Flags<E> operator&(E a, E b) {
    return Flags<E>(a) & b;
}
template <FlagEnum E>
constexpr Flags<E> operator~(E a) {
    return ~Flags<E>(a);
}
// Mixed forms (E | Flags<E>, ...) go through the member operators: a flag
// converts to its set. The flag on the left needs these:
template <FlagEnum E>
constexpr Flags<E> operator|(E a, Flags<E> b) {
    return Flags<E>(a) | b;
}
template <FlagEnum E>
constexpr Flags<E> operator&(E a, Flags<E> b) {
    return Flags<E>(a) & b;
}

}  // namespace vx
