/*
 * Converts values between COM VARIANTs and the rule's Variant in both directions. from_variant
 * starts from_variant_at, which strips the by-reference and array flags, and value_at, which reads
 * one typed value from memory; the two recurse into each other, and from_safearray sends each
 * array element back through value_at, all under one depth limit. Integers outside 32 bits widen
 * to doubles, and objects are held as DispatchObjects. to_variant builds owned VARIANTs and
 * SAFEARRAYs of VARIANT recursively, and dispatch_of recovers the host's IDispatch from an object
 * value.
 */
#include "win/convert.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/failure.h"
#include "win/dispatch_object.h"

namespace rgl::win {

namespace {

// References to references and arrays of arrays end somewhere; a host that
// nests deeper than this is sending garbage.
constexpr int kMaxDepth = 32;

// Formats the type tag through the HRESULT hex formatter and replaces the first six characters of
// its result with "0x", for the failure messages.
std::string type_name(VARTYPE vt) { return hex(static_cast<HRESULT>(vt)).replace(0, 6, "0x"); }

// Values that fit a signed 32-bit integer stay integers and the rest become doubles: 3000000000
// arrives as 3e9, while -2147483648 stays an integer.
Variant from_integer(long long n)
{
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(n));
    return Variant(static_cast<double>(n));
}

// Only values up to 2147483647 stay integers, so a ULONG of 2147483648 becomes a double.
Variant from_unsigned(unsigned long long n)
{
    if (n <= static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
        return Variant(static_cast<int32_t>(n));
    return Variant(static_cast<double>(n));
}

// A null IDispatch becomes Nothing rather than a failure.
Variant from_dispatch(IDispatch* d)
{
    if (!d) return Variant::nothing();
    return Variant(Object(std::make_shared<DispatchObject>(ComPtr<IDispatch>::copy(d))));
}

// An IUnknown is usable only if it answers QueryInterface for IDispatch. Null is Nothing, and a
// refusal or a null result ends the conversion. The pointer that QueryInterface returns is moved
// into the DispatchObject.
Variant from_unknown(IUnknown* u)
{
    if (!u) return Variant::nothing();
    ComPtr<IDispatch> d;
    if (FAILED(u->QueryInterface(IID_IDispatch, d.put_void())) || !d)
        fail("the host passed an object that cannot be called by name (no IDispatch)");
    return Variant(Object(std::make_shared<DispatchObject>(std::move(d))));
}

// The byte width of one array element for each type value_at can read. from_safearray compares it
// with the SAFEARRAY's cbElements before reading any element. VT_BOOL is 2 because a VARIANT_BOOL
// is a short, and unlisted types give 0.
std::size_t element_size(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
    }
}

// Declared ahead because value_at recurses into it for VT_VARIANT targets and elements.
Variant from_variant_at(const VARIANT& v, int depth);

// The value of the given type that p points at: a by-reference VARIANT's
// target, or an array element.
Variant value_at(VARTYPE type, const void* p, int depth)
{
    // depth grows by one for each reference and each array level, so a chain of VARIANTs referring
    // to VARIANTs stops after 32 levels.
    if (depth > kMaxDepth) fail("the host passed values nested too deeply");
    switch (type) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_BOOL: return Variant(*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE);
    case VT_I1: return from_integer(*static_cast<const signed char*>(p));
    case VT_UI1: return from_integer(*static_cast<const BYTE*>(p));
    case VT_I2: return from_integer(*static_cast<const SHORT*>(p));
    case VT_UI2: return from_integer(*static_cast<const USHORT*>(p));
    case VT_I4: return from_integer(*static_cast<const LONG*>(p));
    case VT_INT: return from_integer(*static_cast<const INT*>(p));
    case VT_UI4: return from_unsigned(*static_cast<const ULONG*>(p));
    case VT_UINT: return from_unsigned(*static_cast<const UINT*>(p));
    case VT_I8: return from_integer(*static_cast<const LONGLONG*>(p));
    case VT_UI8: return from_unsigned(*static_cast<const ULONGLONG*>(p));
    case VT_R4: return Variant(static_cast<double>(*static_cast<const FLOAT*>(p)));
    case VT_R8:
    case VT_DATE: return Variant(*static_cast<const DOUBLE*>(p));
    case VT_CY: {
        DOUBLE d = 0;
        check(VarR8FromCy(*static_cast<const CY*>(p), &d), "currency value");
        return Variant(d);
    }
    case VT_DECIMAL: {
        DOUBLE d = 0;
        // VarR8FromDec takes a non-const pointer, hence the cast.
        check(VarR8FromDec(const_cast<DECIMAL*>(static_cast<const DECIMAL*>(p)), &d), "decimal value");
        return Variant(d);
    }
    case VT_BSTR: {
        BSTR b = *static_cast<const BSTR*>(p);
        // A null BSTR counts as the empty string. SysStringLen gives the length in UTF-16 units,
        // so embedded nulls are kept.
        if (!b) return Variant(Text());
        return Variant(Text(reinterpret_cast<const char16_t*>(b), SysStringLen(b)));
    }
    case VT_DISPATCH: return from_dispatch(*static_cast<IDispatch* const*>(p));
    case VT_UNKNOWN: return from_unknown(*static_cast<IUnknown* const*>(p));
    case VT_VARIANT: return from_variant_at(*static_cast<const VARIANT*>(p), depth + 1);
    default: fail("the host passed a value of type " + type_name(type) + ", which the rule cannot use");
    }
}

Variant from_safearray(SAFEARRAY* sa, VARTYPE element, int depth)
{
    auto out = std::make_shared<Array>();
    if (!sa) return Variant(out);  // an array not dimensioned yet
    if (sa->cbElements != element_size(element))
        fail("the host passed an array of type " + type_name(element) + ", which the rule cannot use");
    const UINT dims = SafeArrayGetDim(sa);
    // With zero dimensions, total stays 0 and the array comes back without bounds or items.
    std::size_t total = dims ? 1 : 0;
    // Each dimension's lower bound and count as the array holds them
    // (rgsabound lists the dimensions last first). Not through
    // SafeArrayGetUBound: lower + count - 1 overflows for an empty
    // dimension whose lower bound is the smallest LONG.
    for (UINT d = 1; d <= dims; ++d) {
        // Reading from the end puts the bounds in declaration order. Example: for a 2-D array
        // declared (1 To 3, 0 To 4), d = 1 reads rgsabound[1] = {lower 1, count 3}, then
        // rgsabound[0] = {lower 0, count 5}, and total is 15.
        const SAFEARRAYBOUND& b = sa->rgsabound[dims - d];
        out->bounds.push_back({static_cast<int32_t>(b.lLbound), static_cast<std::size_t>(b.cElements)});
        total *= out->bounds.back().count;
    }
    // Any dimension with zero elements makes total 0, so the bounds are kept with no items.
    if (total == 0) return Variant(out);
    SafeArrayData data(sa);
    out->items.reserve(total);
    for (std::size_t i = 0; i < total; ++i) out->items.push_back(value_at(element, data.at(i), depth + 1));
    return Variant(out);
}

Variant from_variant_at(const VARIANT& v, int depth)
{
    const VARTYPE vt = V_VT(&v);
    const VARTYPE type = vt & VT_TYPEMASK;
    // Any flag beyond the type, VT_BYREF and VT_ARRAY, such as VT_VECTOR, makes the whole tag
    // unusable.
    if (vt & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY)) fail("the host passed a value of type " + type_name(vt) + ", which the rule cannot use");
    if (vt & VT_ARRAY) {
        // For VT_ARRAY | VT_BYREF the VARIANT holds a pointer to the SAFEARRAY pointer. A null
        // outer pointer is read as an undimensioned array.
        SAFEARRAY* sa = (vt & VT_BYREF) ? (V_ARRAYREF(&v) ? *V_ARRAYREF(&v) : nullptr) : V_ARRAY(&v);
        return from_safearray(sa, type, depth);
    }
    if (vt & VT_BYREF) {
        if (!V_BYREF(&v)) fail("the host passed a reference to nothing");
        return value_at(type, V_BYREF(&v), depth + 1);
    }
    if (type == VT_VARIANT) fail("the host passed a VARIANT by value inside a VARIANT");
    // A DECIMAL fills the whole VARIANT and overlaps the type tag, so it is read from its own
    // address rather than from the value union.
    if (type == VT_DECIMAL) return value_at(type, &V_DECIMAL(&v), depth);
    // Every other by-value type starts at the beginning of the value union, which is where V_UI1
    // points. value_at reads as many bytes as the type needs from there.
    return value_at(type, &V_UI1(&v), depth);
}

} // namespace

Variant from_variant(const VARIANT& v) { return from_variant_at(v, 0); }

// Returns a borrowed pointer without AddRef, so a caller that keeps it adds a reference itself, as
// to_variant does. Non-objects and objects other than a DispatchObject give null.
IDispatch* dispatch_of(const Variant& value)
{
    if (!value.is_object()) return nullptr;
    auto* d = dynamic_cast<DispatchObject*>(value.to_object().get());
    return d ? d->dispatch() : nullptr;
}

UniqueVariant to_variant(const Variant& value)
{
    UniqueVariant out;
    VARIANT* v = out.get();
    switch (value.type()) {
    case Variant::Type::vtEmpty: break;
    case Variant::Type::vtNull: V_VT(v) = VT_NULL; break;
    case Variant::Type::vtBoolean:
        V_VT(v) = VT_BOOL;
        V_BOOL(v) = value.to_bool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case Variant::Type::vtLong:
        V_VT(v) = VT_I4;
        V_I4(v) = value.to_int();
        break;
    case Variant::Type::vtDouble:
        V_VT(v) = VT_R8;
        V_R8(v) = value.to_double();
        break;
    case Variant::Type::vtString:
        // The string is stored before the type tag is set, so a failure while building the Bstr
        // leaves the tag as it was.
        V_BSTR(v) = Bstr(*value.text_if()).detach();
        V_VT(v) = VT_BSTR;
        break;
    case Variant::Type::vtObject: {
        IDispatch* d = dispatch_of(value);
        // Nothing passes as a null VT_DISPATCH. Any other object must wrap a host IDispatch.
        if (!d && !value.is_nothing()) fail("an object that is not the host's cannot be passed to the host");
        // The VARIANT owns the reference added here.
        if (d) d->AddRef();
        V_VT(v) = VT_DISPATCH;
        V_DISPATCH(v) = d;
        break;
    }
    case Variant::Type::vtArray: {
        const Array& a = value.to_array();
        V_VT(v) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(v) = nullptr;
        if (a.bounds.empty()) break;  // an array not dimensioned yet
        std::vector<SAFEARRAYBOUND> bounds;
        std::size_t total = 1;
        for (const Array::Bound& b : a.bounds) {
            // SAFEARRAYBOUND lists the count before the lower bound. The bounds go to
            // SafeArrayCreate in the order the Array keeps them.
            bounds.push_back({static_cast<ULONG>(b.count), static_cast<LONG>(b.lower)});
            total *= b.count;
        }
        // Example: bounds with counts 3 and 5 need exactly 15 items.
        if (total != a.items.size()) fail("an array whose bounds do not match its elements");
        SafeArray sa(SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data()));
        if (!sa.get()) throw std::bad_alloc();
        if (total) {
            SafeArrayData data(sa.get());
            // Each element VARIANT is built recursively and released into its slot, so the array
            // takes over ownership of it.
            for (std::size_t i = 0; i < total; ++i) *static_cast<VARIANT*>(data.at(i)) = to_variant(a.items[i]).release();
        }
        // The array is handed to the VARIANT only once it is filled.
        V_ARRAY(v) = sa.detach();
        break;
    }
    }
    return out;
}

} // namespace rgl::win
