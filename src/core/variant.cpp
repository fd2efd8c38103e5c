/*
 * Implements Variant's out-of-line parts: ownership of objects and arrays, the host-style
 * conversions, and the descriptions failure messages quote. Every conversion that cannot be made
 * ends in fail(), naming the value through describe(). Array's helpers and the comparisons with
 * the rule's constants follow, keeping the host's rules: Null never equal, True as -1, mixed
 * values by text form.
 */
#include "core/variant.h"

#include <cmath>
#include <limits>

#include "core/failure.h"

namespace rgl {

namespace {

const char* type_name(Variant::Type t)
{
    switch (t) {
    case Variant::Type::vtEmpty: return "Empty";
    case Variant::Type::vtNull: return "Null";
    case Variant::Type::vtBoolean: return "Boolean";
    case Variant::Type::vtLong: return "Integer";
    case Variant::Type::vtDouble: return "Double";
    case Variant::Type::vtString: return "Text";
    case Variant::Type::vtObject: return "Object";
    case Variant::Type::vtArray: return "Array";
    }
    return "?";
}

[[noreturn]] void mismatch(const Variant& v, const char* to)
{
    fail("type mismatch: cannot convert " + v.describe() + " to " + to);
}

} // namespace

// An object or an array; clear() drops a text itself.
void Variant::release() noexcept
{
    switch (type_) {
    case Type::vtObject: s_.o.~Object(); break;
    case Type::vtArray: s_.a.~ArrayPtr(); break;
    default: break;
    }
}

// An object or an array; take() moves a text itself.
void Variant::take_owned(Variant& o) noexcept
{
    switch (o.type_) {
    // o keeps its tag over an emptied pointer: a moved-from object reads as Nothing, a moved-from
    // array is refused by to_array.
    case Type::vtObject: new (&s_.o) Object(std::move(o.s_.o)); break;
    case Type::vtArray: new (&s_.a) ArrayPtr(std::move(o.s_.a)); break;
    default: break;
    }
}

void Variant::copy_owned(const Variant& o)
{
    switch (o.type_) {
    case Type::vtString: new (&s_.t) Text(o.s_.t); break;
    // Copies share: a copied object or array refers to the same target, so changes made through
    // to_array show through every copy.
    case Type::vtObject: new (&s_.o) Object(o.s_.o); break;
    case Type::vtArray: new (&s_.a) ArrayPtr(o.s_.a); break;
    default: break;
    }
}

bool Variant::is_numeric() const
{
    auto t = type();
    return t == Type::vtBoolean || t == Type::vtLong || t == Type::vtDouble;
}

Text Variant::to_text() const&
{
    switch (type()) {
    case Type::vtEmpty: return Text();
    case Type::vtBoolean: return s_.b ? u"True" : u"False";
    // The integer goes through number_text as a double: 200 gives "200".
    case Type::vtLong: return number_text(s_.i);
    case Type::vtDouble: return number_text(s_.d);
    case Type::vtString: return s_.t;
    case Type::vtNull: fail("invalid use of Null");
    default: mismatch(*this, "text");
    }
}

Text Variant::concat_text() const& { return is_null() ? Text() : to_text(); }

double Variant::to_double() const
{
    switch (type()) {
    case Type::vtEmpty: return 0;
    case Type::vtBoolean: return s_.b ? -1 : 0;
    case Type::vtLong: return s_.i;
    case Type::vtDouble: return s_.d;
    case Type::vtString: {
        double d = 0;
        // Text goes through parse_number: " 12 " gives 12, while "abc" or "" fails.
        if (parse_number(s_.t, d)) return d;
        mismatch(*this, "a number");
    }
    case Type::vtNull: fail("invalid use of Null");
    default: mismatch(*this, "a number");
    }
}

int32_t Variant::to_int() const
{
    if (type() == Type::vtLong) return s_.i;
    // Example: 2.5 gives 2 and 3.5 gives 4; the negated range test also fails NaN.
    double d = std::nearbyint(to_double());  // the default rounding mode rounds half to even
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
        fail("overflow: " + describe() + " does not fit a 32-bit integer");
    return static_cast<int32_t>(d);
}

bool Variant::to_bool() const
{
    // Only "true" and "false", in any case, are read as words; other text must be a number,
    // nonzero meaning true.
    if (type() == Type::vtString) {
        const Text& t = s_.t;
        if (equals_nocase(t, u"true")) return true;
        if (equals_nocase(t, u"false")) return false;
    }
    return to_double() != 0;
}

Object Variant::to_object() const
{
    if (!is_object()) mismatch(*this, "an object");
    return s_.o;
}

Array& Variant::to_array() const
{
    // An array tag over a null pointer, as a move leaves it, is refused too.
    if (!is_array() || !s_.a) mismatch(*this, "an array");
    return *s_.a;
}

bool Variant::bool_or(bool dflt) const
{
    // No conversion: a number or a text gives dflt.
    if (const bool* b = bool_if()) return *b;
    return dflt;
}

bool Variant::same_as(const Variant& o) const
{
    // Strict: Integer 1 and Double 1.0 differ; two Nothings are the same.
    if (type_ != o.type_) return false;
    switch (type_) {
    case Type::vtBoolean: return s_.b == o.s_.b;
    case Type::vtLong: return s_.i == o.s_.i;
    case Type::vtDouble: return s_.d == o.s_.d;
    case Type::vtString: return s_.t == o.s_.t;
    case Type::vtObject: return s_.o == o.s_.o;
    case Type::vtArray: return s_.a == o.s_.a;
    default: return true;  // Empty, Null
    }
}

std::string Variant::describe() const
{
    switch (type()) {
    case Type::vtEmpty:
    case Type::vtNull: return type_name(type());
    case Type::vtBoolean: return s_.b ? "Boolean True" : "Boolean False";
    case Type::vtLong:
    case Type::vtDouble: return std::string(type_name(type())) + " " + to_utf8(to_text());
    case Type::vtString: return "Text \"" + to_utf8(s_.t) + "\"";
    case Type::vtObject: return is_nothing() ? "Nothing" : "Object";
    case Type::vtArray: return "Array";
    }
    return "?";
}

std::shared_ptr<Array> Array::vector(std::vector<Variant> items, int32_t lower)
{
    auto a = std::make_shared<Array>();
    // Bounds are set before the move, while items.size() is still the count.
    a->bounds.push_back({lower, items.size()});
    a->items = std::move(items);
    return a;
}

void Array::outside(int32_t index) const
{
    if (bounds.size() != 1)
        fail("subscript out of range: the array has " + std::to_string(bounds.size()) + " dimensions, not 1");
    fail("subscript out of range: index " + std::to_string(index));
}

TextOf TextOf::concat(Variant value)
{
    if (value.is_null()) return TextOf();
    return TextOf(std::move(value));
}

bool equals(const Variant& v, double n)
{
    if (const int32_t* i = v.int_if()) return *i == n;
    if (v.is_null()) return false;
    // Text "3" equals 3 and True equals -1; non-numeric text fails rather than answering false.
    return v.to_double() == n;
}

bool equals_text_form(const Variant& v, TextView t)
{
    if (v.is_null()) return false;
    // Integer 5 matches u"5", True matches u"True"; an object fails in to_text.
    return v.to_text() == t;
}

bool values_equal(const Variant& a, const Variant& b)
{
    // Two texts (codes) or two integers (types), the usual cases, are told
    // at once.
    const Text* ta = a.text_if();
    const Text* tb = b.text_if();
    if (ta && tb) return *ta == *tb;
    if (const int32_t* ia = a.int_if())
        if (const int32_t* ib = b.int_if()) return *ia == *ib;
    if (a.is_null() || b.is_null()) return false;
    // Empty counts as 0: Empty equals Integer 0 and Boolean False.
    if ((a.is_numeric() || a.is_empty()) && (b.is_numeric() || b.is_empty())) return a.to_double() == b.to_double();
    // Text "5" equals Integer 5 but Text "5.0" does not; an object fails.
    return a.to_text() == b.to_text();
}

} // namespace rgl
