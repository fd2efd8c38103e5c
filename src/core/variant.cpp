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

bool Variant::is_numeric() const
{
    auto t = type();
    return t == Type::vtBoolean || t == Type::vtLong || t == Type::vtDouble;
}

Text Variant::to_text() const
{
    switch (type()) {
    case Type::vtEmpty: return Text();
    case Type::vtBoolean: return std::get<bool>(v_) ? u"True" : u"False";
    case Type::vtLong: return number_text(std::get<int32_t>(v_));
    case Type::vtDouble: return number_text(std::get<double>(v_));
    case Type::vtString: return std::get<Text>(v_);
    case Type::vtNull: fail("invalid use of Null");
    default: mismatch(*this, "text");
    }
}

Text Variant::concat_text() const { return is_null() ? Text() : to_text(); }

double Variant::to_double() const
{
    switch (type()) {
    case Type::vtEmpty: return 0;
    case Type::vtBoolean: return std::get<bool>(v_) ? -1 : 0;
    case Type::vtLong: return std::get<int32_t>(v_);
    case Type::vtDouble: return std::get<double>(v_);
    case Type::vtString: {
        double d = 0;
        if (parse_number(std::get<Text>(v_), d)) return d;
        mismatch(*this, "a number");
    }
    case Type::vtNull: fail("invalid use of Null");
    default: mismatch(*this, "a number");
    }
}

int32_t Variant::to_int() const
{
    if (type() == Type::vtLong) return std::get<int32_t>(v_);
    double d = std::nearbyint(to_double());  // the default rounding mode rounds half to even
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
        fail("overflow: " + describe() + " does not fit a 32-bit integer");
    return static_cast<int32_t>(d);
}

bool Variant::to_bool() const
{
    if (type() == Type::vtString) {
        const Text& t = std::get<Text>(v_);
        if (equals_nocase(t, u"true")) return true;
        if (equals_nocase(t, u"false")) return false;
    }
    return to_double() != 0;
}

Object Variant::to_object() const
{
    if (!is_object()) mismatch(*this, "an object");
    return std::get<Object>(v_);
}

HostObject* Variant::object_if() const
{
    if (const Object* o = std::get_if<Object>(&v_)) return o->get();
    return nullptr;
}

Array& Variant::to_array() const
{
    if (!is_array() || !std::get<std::shared_ptr<Array>>(v_)) mismatch(*this, "an array");
    return *std::get<std::shared_ptr<Array>>(v_);
}

bool Variant::bool_or(bool dflt) const
{
    if (auto b = std::get_if<bool>(&v_)) return *b;
    return dflt;
}

bool Variant::same_as(const Variant& o) const
{
    if (type() != o.type()) return false;
    return v_ == o.v_;
}

std::string Variant::describe() const
{
    switch (type()) {
    case Type::vtEmpty:
    case Type::vtNull: return type_name(type());
    case Type::vtBoolean: return std::get<bool>(v_) ? "Boolean True" : "Boolean False";
    case Type::vtLong:
    case Type::vtDouble: return std::string(type_name(type())) + " " + to_utf8(to_text());
    case Type::vtString: return "Text \"" + to_utf8(std::get<Text>(v_)) + "\"";
    case Type::vtObject: return is_nothing() ? "Nothing" : "Object";
    case Type::vtArray: return "Array";
    }
    return "?";
}

std::shared_ptr<Array> Array::vector(std::vector<Variant> items, int32_t lower)
{
    auto a = std::make_shared<Array>();
    a->bounds.push_back({lower, items.size()});
    a->items = std::move(items);
    return a;
}

Variant& Array::at(int32_t index)
{
    if (bounds.size() != 1)
        fail("subscript out of range: the array has " + std::to_string(bounds.size()) + " dimensions, not 1");
    int64_t pos = int64_t(index) - bounds[0].lower;
    if (pos < 0 || pos >= static_cast<int64_t>(bounds[0].count) || pos >= static_cast<int64_t>(items.size()))
        fail("subscript out of range: index " + std::to_string(index));
    return items[static_cast<std::size_t>(pos)];
}

TextOf::TextOf(Variant value) : value_(std::move(value))
{
    if (!value_.text_if()) converted_ = value_.to_text();
}

TextOf TextOf::concat(Variant value)
{
    if (value.is_null()) return TextOf();
    return TextOf(std::move(value));
}

bool equals(const Variant& v, double n)
{
    if (v.is_null()) return false;
    return v.to_double() == n;
}

bool equals_bool(const Variant& v, bool b) { return equals(v, b ? -1.0 : 0.0); }

bool equals(const Variant& v, TextView t)
{
    if (v.is_null()) return false;
    if (const Text* s = v.text_if()) return *s == t;
    return v.to_text() == t;
}

bool values_equal(const Variant& a, const Variant& b)
{
    if (a.is_null() || b.is_null()) return false;
    if ((a.is_numeric() || a.is_empty()) && (b.is_numeric() || b.is_empty())) return a.to_double() == b.to_double();
    const Text* ta = a.text_if();
    const Text* tb = b.text_if();
    if (ta && tb) return *ta == *tb;
    return a.to_text() == b.to_text();
}

} // namespace rgl
