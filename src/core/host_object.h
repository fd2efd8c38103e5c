// The host's objects, reached by member name through late binding. Names
// are matched without regard to case, as IDispatch does. A missing member
// or a failing call raises Failure.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "core/variant.h"

namespace rgl {

class HostObject {
public:
    virtual ~HostObject() = default;

    // Property get without arguments.
    virtual Variant get(TextView member) = 0;
    // Property put.
    virtual void put(TextView member, const Variant& value) = 0;
    // Method call, or property get with arguments. Arguments are passed by
    // reference: the host may write them back.
    virtual Variant call(TextView member, std::span<Variant> args) = 0;
    // The object's own enumerator (For Each).
    virtual std::vector<Variant> enumerate() = 0;
};

// Why a value holds no object: Nothing, or not an object at all.
[[noreturn]] void no_object(const Variant& v);

// The object a value holds; Nothing and non-objects fail.
inline HostObject& object_ref(const Variant& v)
{
    // The value keeps the object alive while it is used.
    if (HostObject* o = v.object_if()) return *o;
    no_object(v);
}

// Shorthands used throughout the rule; the first two are made at every step
// of every check, so they are inline.
inline Variant get(const Variant& obj, TextView member) { return object_ref(obj).get(member); }
inline void put(const Variant& obj, TextView member, const Variant& value) { object_ref(obj).put(member, value); }
Variant call(const Variant& obj, TextView member, std::initializer_list<Variant> args = {});
std::vector<Variant> enumerate(const Variant& obj);

// The same, with the member named by a literal, as the rule names them: its
// length is known when compiled, not counted at every call.
template <std::size_t N>
inline Variant get(const Variant& obj, const char16_t (&member)[N])
{
    return get(obj, TextView(member, N - 1));
}
template <std::size_t N>
inline void put(const Variant& obj, const char16_t (&member)[N], const Variant& value)
{
    put(obj, TextView(member, N - 1), value);
}
template <std::size_t N>
inline Variant call(const Variant& obj, const char16_t (&member)[N], std::initializer_list<Variant> args = {})
{
    return call(obj, TextView(member, N - 1), args);
}

// A method call whose arguments are made in place, once, instead of being
// copied from a list: for the calls the rule makes at every event.
template <std::size_t N, class... A>
    requires(sizeof...(A) > 0)
inline Variant call(const Variant& obj, const char16_t (&member)[N], A&&... args)
{
    Variant a[] = {Variant(std::forward<A>(args))...};
    return object_ref(obj).call(TextView(member, N - 1), std::span<Variant>(a));
}

} // namespace rgl
