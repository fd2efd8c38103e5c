// The value that crosses the host boundary: Empty, Null, Boolean, 32-bit
// integer, double, text, object (possibly Nothing) and array.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/text.h"

namespace rgl {

class HostObject;
using Object = std::shared_ptr<HostObject>;
struct Array;

struct NullValue {
    bool operator==(const NullValue&) const = default;
};

// A tagged union rather than std::variant: the rule makes, moves and drops
// values at every host call, and here each of those is a test of the tag,
// inline, where a std::variant goes through a shared table of functions.
class Variant {
public:
    // The kinds that own something (text, object, array) come last, text
    // first among them: clear() and take() tell them apart by comparing
    // with vtString, one test of the tag instead of a switch.
    enum class Type { vtEmpty, vtNull, vtBoolean, vtLong, vtDouble, vtString, vtObject, vtArray };
    static_assert(Type::vtEmpty < Type::vtString && Type::vtNull < Type::vtString &&
                      Type::vtBoolean < Type::vtString && Type::vtLong < Type::vtString &&
                      Type::vtDouble < Type::vtString,
                  "the kinds that own nothing come before vtString");
    static_assert(Type::vtString < Type::vtObject && Type::vtString < Type::vtArray,
                  "text is the first kind that owns something; objects and arrays follow it");

    Variant() noexcept {}
    Variant(bool b) noexcept : type_(Type::vtBoolean) { s_.b = b; }
    Variant(int32_t i) noexcept : type_(Type::vtLong) { s_.i = i; }
    Variant(double d) noexcept : type_(Type::vtDouble) { s_.d = d; }
    Variant(Text t) noexcept : type_(Type::vtString) { new (&s_.t) Text(std::move(t)); }
    Variant(TextView t) : Variant(Text(t)) {}
    Variant(const char16_t* t) : Variant(Text(t)) {}
    Variant(char16_t* t) : Variant(Text(t)) {}
    // Any other pointer would become a Boolean True: a narrow literal
    // ("abc", where u"abc" was meant) or a raw HostObject* (where an Object
    // was meant) does not compile.
    template <class T>
    Variant(T*) = delete;
    // A character would become its code as a number ('U' is 85): a text
    // is what was meant, u"U".
    Variant(char) = delete;
    Variant(char8_t) = delete;
    Variant(char16_t) = delete;
    Variant(char32_t) = delete;
    Variant(wchar_t) = delete;
    Variant(Object o) noexcept : type_(Type::vtObject) { new (&s_.o) Object(std::move(o)); }
    Variant(std::shared_ptr<Array> a) noexcept : type_(Type::vtArray) { new (&s_.a) ArrayPtr(std::move(a)); }
    Variant(NullValue) noexcept : type_(Type::vtNull) {}

    Variant(const Variant& o) { copy(o); }
    Variant(Variant&& o) noexcept { take(o); }
    // Through a temporary: the value assigned may live inside this one (an
    // element of the array it holds).
    Variant& operator=(const Variant& o)
    {
        if (this != &o) {
            Variant t(o);
            clear();
            take(t);
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept
    {
        if (this != &o) {
            Variant t(std::move(o));
            clear();
            take(t);
        }
        return *this;
    }
    ~Variant() { clear(); }

    static Variant null() { return Variant(NullValue{}); }
    static Variant nothing() { return Variant(Object{}); }

    Type type() const { return type_; }
    bool is_empty() const { return type_ == Type::vtEmpty; }
    bool is_null() const { return type_ == Type::vtNull; }
    bool is_object() const { return type_ == Type::vtObject; }
    bool is_nothing() const { return is_object() && !s_.o; }
    bool is_array() const { return type_ == Type::vtArray; }
    bool is_numeric() const;  // Boolean, integer or double

    // Conversions as the host's language makes them; a conversion that
    // cannot be made (Null to text, "abc" to a number) is a failure.
    Text to_text() const&;        // Empty "", True "True", numbers in decimal
    Text concat_text() const&;    // as the "&" operator: Null gives ""
    // The same for a value about to be dropped (the host's answer, read
    // once): a text is moved out, not copied.
    Text to_text() &&
    {
        if (type_ == Type::vtString) return std::move(s_.t);
        return to_text();
    }
    Text concat_text() &&
    {
        if (type_ == Type::vtString) return std::move(s_.t);
        return concat_text();
    }
    bool to_bool() const;
    int32_t to_int() const;       // rounds half to even; out of range fails
    double to_double() const;
    Object to_object() const;     // an object, Nothing included
    // The object held; null for Nothing and non-objects.
    HostObject* object_if() const { return is_object() ? s_.o.get() : nullptr; }
    Array& to_array() const;

    // Direct access when the type is known.
    const Text* text_if() const { return type_ == Type::vtString ? &s_.t : nullptr; }
    const bool* bool_if() const { return type_ == Type::vtBoolean ? &s_.b : nullptr; }
    const int32_t* int_if() const { return type_ == Type::vtLong ? &s_.i : nullptr; }
    bool bool_or(bool dflt) const;

    // Same type and same value (objects and arrays by identity); used by
    // the host to record and compare, not by the rule.
    bool same_as(const Variant& other) const;

    // A short description of the value, for messages: "Text \"x\"", "Null".
    std::string describe() const;

private:
    using ArrayPtr = std::shared_ptr<Array>;

    // Drops the value held; Empty afterwards. Only a text, an object and
    // an array own anything. A text is dropped here, inline: most values
    // dropped are texts the host answered, or texts moved from, which
    // free nothing.
    void clear() noexcept
    {
        if (type_ == Type::vtString)
            s_.t.~Text();
        else if (type_ > Type::vtString)
            release();
        type_ = Type::vtEmpty;
    }
    // Takes o's value into this Empty one; o keeps its type, its value
    // moved from, as a moved std::variant does.
    void take(Variant& o) noexcept
    {
        if (o.type_ == Type::vtString)
            new (&s_.t) Text(std::move(o.s_.t));  // the usual case: a text the host answered
        else if (o.type_ > Type::vtString)
            take_owned(o);
        else
            copy_plain(o);
        type_ = o.type_;
    }
    // Copies o's value into this Empty one.
    void copy(const Variant& o)
    {
        if (o.type_ >= Type::vtString)
            copy_owned(o);
        else
            copy_plain(o);
        type_ = o.type_;
    }
    void copy_plain(const Variant& o) noexcept
    {
        if (o.type_ == Type::vtDouble)
            s_.d = o.s_.d;
        else if (o.type_ == Type::vtLong)
            s_.i = o.s_.i;
        else if (o.type_ == Type::vtBoolean)
            s_.b = o.s_.b;
    }
    void release() noexcept;  // an object or an array
    void take_owned(Variant& o) noexcept;
    void copy_owned(const Variant& o);

    union Storage {
        Storage() noexcept {}
        ~Storage() {}
        bool b;
        int32_t i;
        double d;
        Text t;
        Object o;
        ArrayPtr a;
    } s_;
    Type type_ = Type::vtEmpty;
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
    Variant& at(int32_t index)
    {
        if (bounds.size() == 1) {
            const int64_t pos = int64_t(index) - bounds[0].lower;
            if (pos >= 0 && pos < static_cast<int64_t>(bounds[0].count) && pos < static_cast<int64_t>(items.size()))
                return items[static_cast<std::size_t>(pos)];
        }
        outside(index);
    }

private:
    [[noreturn]] void outside(int32_t index) const;
};

// The text form of a host value, kept with the value so that it is read in
// place: a text is not copied, any other value is converted once.
class TextOf {
public:
    // As to_text(): Null is a failure.
    explicit TextOf(Variant value) : value_(std::move(value))
    {
        if (!value_.text_if()) converted_ = value_.to_text();
    }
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
inline bool equals_bool(const Variant& v, bool b)
{
    if (const bool* p = v.bool_if()) return *p == b;  // the usual case, answered at once
    return equals(v, b ? -1.0 : 0.0);
}
// Text: the value's text form compared exactly; Null is never equal.
bool equals_text_form(const Variant& v, TextView t);  // the values that are not texts
inline bool equals(const Variant& v, TextView t)
{
    if (const Text* s = v.text_if()) return *s == t;  // the usual case, answered at once
    return equals_text_form(v, t);
}

// The host's "<>" with a text: Null is neither equal to a text nor
// different from it, so a Null compared either way answers False.
inline bool differs(const Variant& v, TextView t)
{
    return !v.is_null() && !equals(v, t);
}

// Two host values: numerically when both are numbers (or Empty), else as
// text; Null is never equal.
bool values_equal(const Variant& a, const Variant& b);

} // namespace rgl
