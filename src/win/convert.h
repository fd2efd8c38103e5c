// VARIANT <-> Variant: the values that cross the boundary between the host
// and the rule.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "core/variant.h"
#include "win/com.h"

namespace rgl::win {

// Whatever a host may send: strings, Booleans, every integer type (outside
// 32 bits they become doubles), floating point, currency and dates (as
// doubles), decimals, Empty, Null, objects (by their IDispatch), arrays of
// any element type, bounds and dimension count, and every by-reference
// form. Anything else is a Failure.
Variant from_variant(const VARIANT& v);

// The VARIANT the host gets for a value: VT_EMPTY, VT_NULL, VT_BOOL, VT_I4,
// VT_R8, VT_BSTR, VT_DISPATCH (Nothing is a null VT_DISPATCH) or a SAFEARRAY
// of VARIANT with the array's bounds. An object that is not the host's own
// cannot be handed to the host: a Failure.
UniqueVariant to_variant(const Variant& value);

// The host's IDispatch behind an object value; null for Nothing and for
// objects that are not the host's.
IDispatch* dispatch_of(const Variant& value);

} // namespace rgl::win
