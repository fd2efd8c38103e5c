// The host's objects, reached by member name through late binding. Names
// are matched without regard to case, as IDispatch does. A missing member
// or a failing call raises Failure.
#pragma once

#include <initializer_list>
#include <span>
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

// The object a value holds; Nothing and non-objects fail.
HostObject& object_ref(const Variant& v);

// Shorthands used throughout the rule.
Variant get(const Variant& obj, TextView member);
void put(const Variant& obj, TextView member, const Variant& value);
Variant call(const Variant& obj, TextView member, std::initializer_list<Variant> args = {});
std::vector<Variant> enumerate(const Variant& obj);

} // namespace rgl
