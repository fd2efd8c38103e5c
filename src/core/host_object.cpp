#include "core/host_object.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/failure.h"

namespace rgl {

void no_object(const Variant& v)
{
    if (!v.is_object()) v.to_object();  // the type mismatch
    fail("object variable not set (Nothing)");
}

Variant call(const Variant& obj, TextView member, std::initializer_list<Variant> args)
{
    // The host may write to its arguments: it gets copies, on the stack
    // for the few arguments the rule passes.
    constexpr std::size_t kInPlace = 4;
    if (args.size() <= kInPlace) {
        std::array<Variant, kInPlace> a;
        std::copy(args.begin(), args.end(), a.begin());
        return object_ref(obj).call(member, std::span<Variant>(a.data(), args.size()));
    }
    std::vector<Variant> a(args);
    return object_ref(obj).call(member, a);
}

std::vector<Variant> enumerate(const Variant& obj) { return object_ref(obj).enumerate(); }

} // namespace rgl
