// The value that crosses the host boundary: Empty, Null, Boolean, 32-bit
// integer, double, text, object (possibly Nothing) and array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/text.h"

namespace rgl {

class HostObject;
using Object = std::shared_ptr<HostObject>;
struct Array;

struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
};
struct NullValue {
    bool operator==(const NullValue&) const = default;
};

class Variant {
public:
    enum class Type { vtEmpty, vtNull, vtBoolean, vtLong, vtDouble, vtString, vtObject, vtArray };

    Variant() = default;
    Variant(bool b) : v_(b) {}
    Variant(int32_t i) : v_(i) {}
    Variant(double d) : v_(d) {}
    Variant(Text t) : v_(std::move(t)) {}
    Variant(TextView t) : v_(Text(t)) {}
    Variant(const char16_t* t) : v_(Text(t)) {}
    Variant(Object o) : v_(std::move(o)) {}
    Variant(std::shared_ptr<Array> a) : v_(std::move(a)) {}
    Variant(NullValue) : v_(NullValue{}) {}

    static Variant null() { return Variant(NullValue{}); }
    static Variant nothing() { return Variant(Object{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_empty() const { return type() == Type::vtEmpty; }
    bool is_null() const { return type() == Type::vtNull; }
    bool is_object() const { return type() == Type::vtObject; }
    bool is_nothing() const { return is_object() && !std::get<Object>(v_); }
    bool is_array() const { return type() == Type::vtArray; }
    bool is_numeric() const;  // Boolean, integer or double

    // Conversions as the host's language makes them; a conversion that
    // cannot be made (Null to text, "abc" to a number) is a failure.
    Text to_text() const;         // Empty "", True "True", numbers in decimal
    Text concat_text() const;     // as the "&" operator: Null gives ""
    bool to_bool() const;
    int32_t to_int() const;       // rounds half to even; out of range fails
    double to_double() const;
    Object to_object() const;     // an object, Nothing included
    HostObject* object_if() const;  // the object held; null for Nothing and non-objects
    Array& to_array() const;

    // Direct access when the type is known.
    const Text* text_if() const { return std::get_if<Text>(&v_); }
    bool bool_or(bool dflt) const;

    // Same type and same value (objects and arrays by identity); used by
    // the host to record and compare, not by the rule.
    bool same_as(const Variant& other) const;

    // A short description of the value, for messages: "Text \"x\"", "Null".
    std::string describe() const;

private:
    std::variant<EmptyValue, NullValue, bool, int32_t, double, Text, Object, std::shared_ptr<Array>> v_;
};

// A host array: one or more dimensions, each with its lower bound.
struct Array {
    struct Bound {
        int32_t lower = 0;
        std::size_t count = 0;
    };
    std::vector<Bound> bounds;
    std::vector<Variant> items;  // first dimension varies fastest, as in a SAFEARRAY

    static std::shared_ptr<Array> vector(std::vector<Variant> items, int32_t lower = 0);

    // Element `index` of a one-dimensional array. Fails when the array has
    // another number of dimensions or the index lies outside its bounds.
    Variant& at(int32_t index);
};

// The text form of a host value, kept with the value so that it is read in
// place: a text is not copied, any other value is converted once.
class TextOf {
public:
    // As to_text(): Null is a failure.
    explicit TextOf(Variant value);
    // As concat_text(): Null reads "".
    static TextOf concat(Variant value);

    TextView view() const
    {
        if (const Text* t = value_.text_if()) return *t;
        return converted_;
    }
    operator TextView() const { return view(); }

private:
    TextOf() = default;
    Variant value_;
    Text converted_;
};

// Comparisons with the rule's constants, as the host's "=" does.
// Numeric: numbers, Booleans (True is -1), Empty (0) and numeric text are
// accepted; Null is never equal; any other value is a failure.
bool equals(const Variant& v, double n);
// Boolean constants compare numerically: False is 0, True is -1.
bool equals_bool(const Variant& v, bool b);
// Text: the value's text form compared exactly; Null is never equal.
bool equals(const Variant& v, TextView t);
// Two host values: numerically when both are numbers (or Empty), else as
// text; Null is never equal.
bool values_equal(const Variant& a, const Variant& b);

} // namespace rgl
