// Evento's Param as the caller passed it: a compiled host passes its
// Variant array by reference (VT_BYREF|VT_ARRAY|VT_VARIANT), a script
// client passes a variable by reference (VT_BYREF|VT_VARIANT) that holds the
// array, itself by value or by reference. Either way the rule works on a
// copy, and the elements it changed go back into the caller's own array.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <vector>

#include "core/variant.h"

namespace rgl::win {

class ParamArray {
public:
    // A value that cannot be converted leaves Empty, on which the rule's
    // array access fails: the event does nothing.
    explicit ParamArray(VARIANT* param);

    Variant& value() { return value_; }

    // Writes back the elements whose value changed, in place: the caller's
    // array is never resized, replaced or destroyed.
    void write_back();

private:
    SAFEARRAY* target_ = nullptr;  // the caller's array of VARIANT, if any
    Variant value_;
    std::vector<Variant> before_;
};

// The argument a VARIANT* parameter points at, references followed; Empty
// when it cannot be converted.
Variant argument(const VARIANT* v);

} // namespace rgl::win
