/*
 * Turns the Param argument of Evento into a Variant copy the rule can change, and writes the
 * changed elements back into the caller's SAFEARRAY. The constructor snapshots the elements, and
 * write_back compares against that snapshot.
 */
#include "win/param_array.h"

#include "core/failure.h"
#include "win/com.h"
#include "win/convert.h"

namespace rgl::win {

namespace {

// Follows VT_BYREF|VT_VARIANT to the VARIANT that holds the value.
VARIANT* target_of(VARIANT* v)
{
    // At most 8 hops. A longer chain stops at a by-reference VARIANT, which then matches neither
    // array form below.
    for (int hops = 0; v && V_VT(v) == (VT_BYREF | VT_VARIANT) && hops < 8; ++hops) v = V_VARIANTREF(v);
    return v;
}

} // namespace

Variant argument(const VARIANT* v)
{
    if (!v) return Variant();
    try {
        return from_variant(*v);
    } catch (const Failure&) {
        return Variant();
    }
}

ParamArray::ParamArray(VARIANT* param)
{
    VARIANT* v = target_of(param);
    if (!v) return;
    // target_ is set only for an array of VARIANT, by value or by reference. Any other value is
    // still converted, but nothing is written back.
    if (V_VT(v) == (VT_ARRAY | VT_VARIANT)) target_ = V_ARRAY(v);
    if (V_VT(v) == (VT_BYREF | VT_ARRAY | VT_VARIANT) && V_ARRAYREF(v)) target_ = *V_ARRAYREF(v);
    value_ = argument(v);
    // The snapshot that write_back compares with, element by element.
    if (value_.is_array()) before_ = value_.to_array().items;
}

void ParamArray::write_back()
{
    if (!target_ || !value_.is_array()) return;
    const Array& after = value_.to_array();
    if (after.items.size() != before_.size()) return;  // never: the rule does not resize Param
    SafeArrayData data(target_);
    for (std::size_t i = 0; i < after.items.size(); ++i) {
        // Unchanged elements are left untouched, so the caller keeps its own VARIANTs and
        // references.
        if (after.items[i].same_as(before_[i])) continue;
        UniqueVariant value = to_variant(after.items[i]);
        auto* element = static_cast<VARIANT*>(data.at(i));
        // An element that refers to another VARIANT is written through.
        if (V_VT(element) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(element)) element = V_VARIANTREF(element);
        // The old content is freed first. release then hands the new VARIANT's ownership to the
        // caller's element, so it is not freed here.
        check(VariantClear(element), "VariantClear");
        *element = value.release();
    }
}

} // namespace rgl::win
