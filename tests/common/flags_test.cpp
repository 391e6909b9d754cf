// Flag sets: the operators give the bits of plain integers, a set keeps the
// size of its bits, and nothing but a flag of its own family (or a literal
// 0) turns into a set. Most checks run at compile time.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "common/flags.h"

namespace vx {

enum class Colour : uint8_t { Red = 0x01, Green = 0x02, Blue = 0x80 };
enum class Shape : uint16_t { Round = 0x01, Square = 0x0100 };
enum class Plain : uint8_t { One = 0x01 };  // not opted in
template <>
inline constexpr bool kFlagEnum<Colour> = true;
template <>
inline constexpr bool kFlagEnum<Shape> = true;

namespace {

using Colours = Flags<Colour>;
using Shapes = Flags<Shape>;

// The same size and the same bits as the integers they replace.
static_assert(sizeof(Colours) == 1 && sizeof(Shapes) == 2);
static_assert(std::is_trivially_copyable_v<Colours>);
static_assert((Colour::Red | Colour::Blue).bits() == 0x81);
static_assert((~Colours(Colour::Red)).bits() == 0xFE);
static_assert((~Shapes(Shape::Square)).bits() == 0xFEFF);
static_assert(((Colour::Red | Colour::Green) & Colour::Green) == Colour::Green);
static_assert(Colours::FromBits(0x82) == (Colour::Green | Colour::Blue));
static_assert(Colours().bits() == 0 && Colours(0).bits() == 0);

// Only a flag of the family, a set of it or a literal 0 becomes a set.
static_assert(std::is_assignable_v<Colours &, Colour>);
static_assert(std::is_assignable_v<Colours &, Colours>);
static_assert(!std::is_assignable_v<Colours &, Shape>);
static_assert(!std::is_assignable_v<Colours &, Shapes>);
static_assert(!std::is_assignable_v<Colours &, int>);
static_assert(!std::is_assignable_v<Colours &, uint8_t>);
static_assert(!std::is_constructible_v<Colours, uint8_t>);
// ... and a set gives no integer back but through bits().
static_assert(!std::is_convertible_v<Colours, int>);
static_assert(!std::is_convertible_v<Colours, bool>);
static_assert(std::is_constructible_v<bool, Colours>);  // if (flags & F)

template <class A, class B>
concept CanOr = requires(A a, B b) { a | b; };
template <class A, class B>
concept CanOrAssign = requires(A a, B b) { a |= b; };
static_assert(CanOr<Colour, Colour> && CanOr<Colours, Colour> && CanOr<Colour, Colours>);
static_assert(!CanOr<Colour, Shape> && !CanOr<Colours, Shape> && !CanOr<Colours, int>);
static_assert(CanOrAssign<Colours &, Colour> && !CanOrAssign<Colours &, Shape>);
static_assert(!CanOrAssign<Colours &, int> && !CanOrAssign<Colours &, unsigned>);
static_assert(!FlagEnum<Plain> && !CanOr<Plain, Plain>);

TEST(Flags, SetClearAndTestAsWithIntegers) {
    Colours c;
    EXPECT_FALSE(c);
    c |= Colour::Red;
    c |= Colour::Blue;
    EXPECT_EQ(c.bits(), 0x81);
    EXPECT_TRUE(c & Colour::Blue);
    EXPECT_FALSE(c & Colour::Green);
    EXPECT_TRUE((c & Colour::Red) != 0);
    EXPECT_TRUE(c.has(Colour::Red | Colour::Blue));
    EXPECT_FALSE(c.has(Colour::Red | Colour::Green));  // every flag asked for
    c &= ~Colour::Red;
    EXPECT_EQ(c, Colour::Blue);
    c &= ~Colour::Blue;
    EXPECT_EQ(c, Colours());
    EXPECT_TRUE(c.has(Colours()));  // the empty set is in every set
}

}  // namespace
}  // namespace vx
