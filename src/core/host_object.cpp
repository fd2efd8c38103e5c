#include "core/host_object.h"

#include <vector>

#include "core/failure.h"

namespace rgl {

HostObject& object_ref(const Variant& v)
{
    Object o = v.to_object();
    if (!o) fail("object variable not set (Nothing)");
    return *o;
}

Variant get(const Variant& obj, TextView member) { return object_ref(obj).get(member); }

void put(const Variant& obj, TextView member, const Variant& value) { object_ref(obj).put(member, value); }

Variant call(const Variant& obj, TextView member, std::initializer_list<Variant> args)
{
    std::vector<Variant> a(args);
    return object_ref(obj).call(member, a);
}

std::vector<Variant> enumerate(const Variant& obj) { return object_ref(obj).enumerate(); }

} // namespace rgl
