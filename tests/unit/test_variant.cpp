/*
 * Tests rgl::Variant. It checks, at compile time, which C++ types a Variant may be built from. It
 * checks conversion to text, number and Boolean, and the failures on Null, Nothing and unparsable
 * text. It also covers comparisons with constants, value semantics under copy, move and assignment
 * across every kind, array indexing with bounds and dimensions, and TextOf. Failures are expected
 * as the Failure exception.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "core/failure.h"
#include "core/host_object.h"
#include "core/variant.h"

using namespace rgl;

// A narrow literal or a raw pointer would convert to a Boolean True: the
// value is refused where it is written, not found wrong at run time.
static_assert(!std::is_constructible_v<Variant, const char*>);
static_assert(!std::is_constructible_v<Variant, char*>);
static_assert(!std::is_constructible_v<Variant, HostObject*>);
static_assert(!std::is_constructible_v<Variant, const void*>);
// UTF-16 literals and pointers are accepted, unlike narrow ones.
static_assert(std::is_constructible_v<Variant, const char16_t*>);
// A character is not a value: Variant('U') would be the number 85.
static_assert(!std::is_constructible_v<Variant, char>);
static_assert(!std::is_constructible_v<Variant, char8_t>);
static_assert(!std::is_constructible_v<Variant, char16_t>);
static_assert(!std::is_constructible_v<Variant, char32_t>);
static_assert(!std::is_constructible_v<Variant, wchar_t>);
// Integers and Booleans are accepted as values.
static_assert(std::is_constructible_v<Variant, int32_t>);
static_assert(std::is_constructible_v<Variant, char16_t*>);
static_assert(std::is_constructible_v<Variant, bool>);

TEST(Variant, TextConversion)
{
    // Empty converts to empty text, and Booleans convert to "True" and "False".
    EXPECT_EQ(Variant().to_text(), u"");
    EXPECT_EQ(Variant(true).to_text(), u"True");
    EXPECT_EQ(Variant(false).to_text(), u"False");
    EXPECT_EQ(Variant(int32_t{83}).to_text(), u"83");
    EXPECT_EQ(Variant(2.5).to_text(), u"2.5");
    EXPECT_EQ(Variant(u"050").to_text(), u"050");
    // to_text fails on both Null and Nothing, while concat_text gives empty text for Null.
    EXPECT_THROW(Variant::null().to_text(), Failure);
    EXPECT_EQ(Variant::null().concat_text(), u"");  // "&" treats Null as empty text
    EXPECT_THROW(Variant::nothing().to_text(), Failure);
}

TEST(Variant, NumericConversion)
{
    EXPECT_EQ(Variant().to_int(), 0);
    // True converts to -1. Text is trimmed before it is read as a number.
    EXPECT_EQ(Variant(true).to_int(), -1);
    EXPECT_EQ(Variant(u" 3 ").to_int(), 3);
    EXPECT_EQ(Variant(2.5).to_int(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).to_int(), 4);
    EXPECT_THROW(Variant(u"abc").to_int(), Failure);
    // A value outside the 32-bit range fails rather than wrapping.
    EXPECT_THROW(Variant(1e12).to_int(), Failure);
    EXPECT_THROW(Variant::null().to_double(), Failure);
    // to_bool reads the text "True" but fails on a word it does not know.
    EXPECT_TRUE(Variant(u"True").to_bool());
    EXPECT_FALSE(Variant(int32_t{0}).to_bool());
    EXPECT_THROW(Variant(u"forse").to_bool(), Failure);
}

// The comparisons the rule makes with its constants.
TEST(Variant, ComparisonsWithConstants)
{
    // equals() against a number compares numeric text by value after trimming. Empty equals 0 and
    // False equals 0, while Null equals no number.
    struct Numeric {
        Variant v;
        double n;
        bool equal;
    } numeric[] = {
        {int32_t{2}, 2, true},   {2.0, 2, true},           {u"2", 2, true},   {u" 3", 3, true},
        {int32_t{1}, 2, false},  {Variant(), 0, true},     {true, -1, true},  {false, 0, true},
        {Variant::null(), 0, false},
    };
    for (const auto& c : numeric) EXPECT_EQ(equals(c.v, c.n), c.equal) << c.v.describe();
    EXPECT_THROW(equals(Variant(u"due"), 2.0), Failure);
    EXPECT_THROW(equals(Variant::nothing(), 2.0), Failure);

    EXPECT_TRUE(equals_bool(false, false));
    EXPECT_TRUE(equals_bool(Variant(), false));  // Empty is False
    EXPECT_TRUE(equals_bool(int32_t{-1}, true));
    // equals_bool matches True only against -1, so 1 is not True.
    EXPECT_FALSE(equals_bool(int32_t{1}, true));  // True is -1, not any non-zero value
    EXPECT_FALSE(equals_bool(Variant::null(), false));

    struct Texts {
        Variant v;
        TextView t;
        // Text comparison is exact, so a trailing space or a change of case makes two values
        // unequal. The number 2 matches "2", and Null matches no text, not even empty text.
        bool equal;
    } texts[] = {
        {u"050", u"050", true}, {u"050 ", u"050", false}, {Variant(), u"", true}, {int32_t{2}, u"2", true},
        {u"no", u"NO", false},  {Variant::null(), u"", false},
    };
    for (const auto& c : texts) EXPECT_EQ(equals(c.v, c.t), c.equal) << c.v.describe();

    EXPECT_TRUE(values_equal(u"89.7", u"89.7"));
    EXPECT_TRUE(values_equal(int32_t{2}, 2.0));
    // Two texts are compared as text, so "89.7" and "89.70" differ. Null is not equal even to
    // Null.
    EXPECT_FALSE(values_equal(u"89.7", u"89.70"));
    EXPECT_FALSE(values_equal(Variant::null(), Variant::null()));
}

// Every kind of value survives being copied, moved and assigned, into a
// value of every other kind; texts longer than the inline buffer included.
TEST(Variant, CopiesMovesAndAssignmentsKeepTheValue)
{
    // The smallest HostObject possible, so that an object Variant can be built.
    struct Dummy : HostObject {
        Variant get(TextView) override { return {}; }
        void put(TextView, const Variant&) override {}
        Variant call(TextView, std::span<Variant>) override { return {}; }
        std::vector<Variant> enumerate() override { return {}; }
    };
    const Object object = std::make_shared<Dummy>();
    const std::vector<Variant> values = {
        Variant(), Variant::null(), Variant(true), Variant(int32_t{-7}), Variant(2.5), Variant(u"ab"),
        Variant(u"a text longer than any inline buffer"), Variant(object), Variant::nothing(),
        Variant(Array::vector({Variant(u"x"), Variant(int32_t{1})})),
    };
    for (const Variant& from : values) {
        const Variant copy(from);
        EXPECT_TRUE(copy.same_as(from)) << from.describe();
        Variant source(from);
        const Variant moved(std::move(source));
        EXPECT_TRUE(moved.same_as(from)) << from.describe();
        // Each of the 10 kinds is copy-assigned and move-assigned over each of the 10 kinds, which
        // makes 100 pairs. Every result must be same_as the source.
        for (const Variant& to : values) {
            Variant a(to);
            a = from;
            EXPECT_TRUE(a.same_as(from)) << to.describe() << " = " << from.describe();
            Variant b(to);
            Variant c(from);
            b = std::move(c);
            EXPECT_TRUE(b.same_as(from)) << to.describe() << " = move " << from.describe();
        }
        Variant self(from);
        const Variant& alias = self;
        // Assigning through an alias of itself must leave the value whole.
        self = alias;
        EXPECT_TRUE(self.same_as(from)) << "self-assignment of " << from.describe();
    }
}

// An array's element assigned to the value that holds the array: the
// element outlives the array it came from.
TEST(Variant, TakesAnElementOfTheArrayItHolds)
{
    Variant v(Array::vector({Variant(u"a text longer than any inline buffer"), Variant(int32_t{1})}));
    // The element is a reference into the array that v owns. The assignment must take the element
    // before v's old array is released.
    v = v.to_array().at(0);
    EXPECT_EQ(v.to_text(), u"a text longer than any inline buffer");
    Variant w(Array::vector({Variant(u"another text longer than the inline buffer")}));
    w = std::move(w.to_array().at(0));
    EXPECT_EQ(w.to_text(), u"another text longer than the inline buffer");
}

TEST(Variant, ArrayAccessChecksDimensionsAndBounds)
{
    // Array::vector starts at index 0, so 1 is the last element and both 2 and -1 are out of
    // range.
    auto a = Array::vector({Variant(u"line"), Variant(false)});
    EXPECT_EQ(a->at(1).to_text(), u"False");
    EXPECT_THROW(a->at(2), Failure);
    EXPECT_THROW(a->at(-1), Failure);

    // With a lower bound of 1, index 1 is the first element and 0 is out of range.
    auto shifted = Array::vector({Variant(u"x"), Variant(true)}, 1);  // any lower bound
    EXPECT_EQ(shifted->at(1).to_text(), u"x");
    EXPECT_THROW(shifted->at(0), Failure);

    Array two;
    two.bounds = {{0, 2}, {0, 2}};
    two.items.resize(4);
    // A single index into a two-dimensional array fails even when it is in range.
    EXPECT_THROW(two.at(0), Failure);

    // Elements are handed out by reference: writes land in the array.
    a->at(1) = true;
    EXPECT_TRUE(a->items[1].same_as(Variant(true)));
}

TEST(Variant, TextOfReadsAsToTextAndConcatText)
{
    struct Case {
        Variant value;
        TextView text;
    } cases[] = {
        {Variant(u"89.7"), u"89.7"},
        {Variant(u"una descrizione lunga"), u"una descrizione lunga"},
        {Variant(), u""},
        {Variant(int32_t{3}), u"3"},
        {Variant(1.5), u"1.5"},
        {Variant(false), u"False"},
    };
    for (const auto& c : cases) {
        // TextOf gives the same text as to_text, and TextOf::concat the same as concat_text. The
        // two differ only on Null, where concat gives empty text and the constructor fails.
        EXPECT_EQ(TextOf(c.value).view(), c.text) << c.value.describe();
        EXPECT_EQ(TextOf::concat(c.value).view(), c.text) << c.value.describe();
        // A move must keep the text, both for short text and for text longer than the inline
        // buffer.
        TextOf moved = TextOf(c.value);
        TextOf kept = std::move(moved);
        EXPECT_EQ(kept.view(), c.text) << c.value.describe();
    }
    EXPECT_EQ(TextOf::concat(Variant::null()).view(), u"");
    EXPECT_THROW(TextOf(Variant::null()), Failure);
    EXPECT_THROW(TextOf(Variant::nothing()), Failure);
}
