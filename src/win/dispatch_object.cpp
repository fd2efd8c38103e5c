/*
 * Wraps a host COM object's IDispatch so rules can get, put, call and enumerate its members by
 * name. Each call goes through invoke or enumerate, which record the call and its outcome on the
 * current event's trace when there is one and then rethrow any failure. The *_untraced versions do
 * the COM work. id_of finds the member's DISPID afresh on every call, and invoke_untraced passes
 * the arguments to the host by reference. Any argument the host changes is copied back into the
 * caller's span. Host failures become an HResultFailure whose message names the member.
 */
#include "win/dispatch_object.h"

#include <dispex.h>

#include <string>
#include <vector>

#include "core/failure.h"
#include "core/trace_schema.h"
#include "win/convert.h"
#include "win/trace.h"

namespace rgl::win {

namespace {

// "the host's Flag03 failed: Archivio non disponibile (Host), 0x80004005"
[[noreturn]] void host_failed(TextView member, HRESULT hr, ExcepInfo& info)
{
    std::string message = "the host's " + to_utf8(member) + " failed: ";
    // Only DISP_E_EXCEPTION fills the EXCEPINFO, so only then is it described; an empty
    // description falls back to the HRESULT in hex.
    std::string details = hr == DISP_E_EXCEPTION ? info.describe() : std::string();
    message += details.empty() ? hex(hr) : details;
    throw HResultFailure(hr, message);
}

} // namespace

DISPID DispatchObject::id_of(TextView member) const
{
    Bstr name(member);  // null-terminated, as GetIDsOfNames wants it
    LPOLESTR names[] = {name.get()};
    DISPID id = DISPID_UNKNOWN;
    // One name and no named arguments, so exactly one id comes back.
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (hr == E_NOTIMPL) {
        // Some script engines' objects name their members only through
        // IDispatchEx (Wine's VBScript classes, for one).
        if (ComPtr<IDispatchEx> ex = dispatch_.query<IDispatchEx>())
            hr = ex->GetDispID(name.get(), fdexNameCaseInsensitive, &id);
    }
    // An unknown name gets its own message, and invoke traces that HRESULT as a missing member
    // rather than a failure.
    if (hr == DISP_E_UNKNOWNNAME) throw HResultFailure(hr, "the host object has no member " + to_utf8(member));
    if (FAILED(hr)) throw HResultFailure(hr, "looking up the host's " + to_utf8(member) + " failed: " + hex(hr));
    return id;
}

// The verb of a host call as the trace names it.
std::string_view verb_of(WORD flags)
{
    // Only an exact DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYGET is a put or a get; call() passes
    // METHOD | PROPERTYGET and is traced as a call.
    return flags == DISPATCH_PROPERTYPUT ? trace_schema::kPut
                                         : (flags == DISPATCH_PROPERTYGET ? trace_schema::kGet : trace_schema::kCall);
}

Variant DispatchObject::invoke(TextView member, WORD flags, std::span<Variant> args)
{
    EventTrace* trace = EventTrace::current();
    // With no trace the arguments are not copied.
    if (!trace) return invoke_untraced(member, flags, args);
    // The arguments as the rule passed them, before the host writes any back.
    const std::vector<Variant> passed(args.begin(), args.end());
    try {
        Variant result = invoke_untraced(member, flags, args);
        // For a put the outcome traced is the value written, the single argument put() passes;
        // otherwise it is the host's result.
        trace->call(dispatch_.get(), verb_of(flags), member, passed, flags == DISPATCH_PROPERTYPUT ? &passed.at(0) : &result, {}, {});
        return result;
    } catch (const HResultFailure& e) {
        // A missing member is told apart from any other HRESULT failure in the trace.
        trace->call(dispatch_.get(), verb_of(flags), member, passed, nullptr,
                    e.hr() == DISP_E_UNKNOWNNAME ? trace_schema::kMissing : trace_schema::kFailed, e.what());
        throw;
    } catch (const std::exception& e) {
        trace->call(dispatch_.get(), verb_of(flags), member, passed, nullptr, trace_schema::kFailed, e.what());
        throw;
    }
}

Variant DispatchObject::invoke_untraced(TextView member, WORD flags, std::span<Variant> args)
{
    // Nothing is cached: each call looks the name up again.
    const DISPID id = id_of(member);
    const bool put = flags == DISPATCH_PROPERTYPUT;
    const std::size_t n = args.size();

    std::vector<UniqueVariant> values;
    values.reserve(n);
    // Each argument is converted first, so every VARIANT stays alive in values until Invoke
    // returns.
    for (const Variant& a : args) values.push_back(to_variant(a));

    // Arguments go in reverse order. A call passes each one by reference,
    // as a Basic client passes a variable, so the host can write it back;
    // the VARIANTs themselves stay owned by `values`.
    std::vector<VARIANTARG> argv(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Reversed: with args a, b, c, argv holds c, b, a, as DISPPARAMS wants the last argument
        // first.
        VARIANTARG& slot = argv[n - 1 - i];
        if (put) {
            // A put passes the value itself, a shallow copy of the VARIANT whose contents values
            // still owns.
            slot = *values[i];
        } else {
            VariantInit(&slot);
            V_VT(&slot) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&slot) = values[i].get();
        }
    }
    // A property put must name its one argument DISPID_PROPERTYPUT; other calls have no named
    // arguments.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{argv.data(), put ? &named : nullptr, static_cast<UINT>(n), put ? 1u : 0u};

    UniqueVariant result;
    ExcepInfo info;
    UINT arg_error = 0;
    // A put asks for no result.
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, put ? nullptr : result.put(),
                                         info.get(), &arg_error);
    if (FAILED(hr)) host_failed(member, hr, info);
    // A put reads nothing back, so its argument is never written back.
    if (put) return Variant();

    // Written-back arguments come back to the caller's values; an object
    // the host left alone keeps its identity.
    for (std::size_t i = 0; i < n; ++i) {
        const VARIANT& now = *values[i];
        IDispatch* before = dispatch_of(args[i]);
        // If the host hands back the same object, args[i] is left as it was rather than replaced
        // by one converted back.
        if (before && V_VT(&now) == VT_DISPATCH && V_DISPATCH(&now) == before) continue;
        Variant after = from_variant(now);
        // Only values that actually changed are written over the caller's.
        if (!after.same_as(args[i])) args[i] = std::move(after);
    }
    return from_variant(*result);
}

// A get has no arguments.
Variant DispatchObject::get(TextView member) { return invoke(member, DISPATCH_PROPERTYGET, {}); }

void DispatchObject::put(TextView member, const Variant& value)
{
    // The copy lets invoke take a mutable span without touching the caller's value.
    Variant v = value;
    invoke(member, DISPATCH_PROPERTYPUT, std::span<Variant>(&v, 1));
}

Variant DispatchObject::call(TextView member, std::span<Variant> args)
{
    // Both flags, so the host may serve the name either as a method or as a property with
    // arguments.
    return invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

std::vector<Variant> DispatchObject::enumerate()
{
    EventTrace* trace = EventTrace::current();
    if (!trace) return enumerate_untraced();
    try {
        std::vector<Variant> items = enumerate_untraced();
        // The trace gets the items on success and an empty list with the error on failure.
        trace->enumerated(dispatch_.get(), items, {}, {});
        return items;
    } catch (const std::exception& e) {
        trace->enumerated(dispatch_.get(), {}, trace_schema::kFailed, e.what());
        throw;
    }
}

std::vector<Variant> DispatchObject::enumerate_untraced()
{
    UniqueVariant result;
    ExcepInfo info;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // _NewEnum is asked for by its fixed DISPID, as a method or property with no arguments.
    const HRESULT hr = dispatch_->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                         DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, result.put(), info.get(), nullptr);
    if (FAILED(hr)) host_failed(u"_NewEnum", hr, info);

    IUnknown* unknown = nullptr;
    // The enumerator may come as IUnknown or IDispatch; any other type leaves unknown null and
    // fails below.
    if (V_VT(result.get()) == VT_UNKNOWN) unknown = V_UNKNOWN(result.get());
    if (V_VT(result.get()) == VT_DISPATCH) unknown = V_DISPATCH(result.get());
    ComPtr<IEnumVARIANT> items;
    // result keeps its own reference; QueryInterface adds the one items owns.
    if (unknown) unknown->QueryInterface(IID_IEnumVARIANT, items.put_void());
    if (!items) fail("the host's _NewEnum gave no enumerator");

    std::vector<Variant> out;
    for (;;) {
        UniqueVariant item;
        ULONG fetched = 0;
        // One item per call; item is fresh each time round, so each fetched VARIANT is released
        // after conversion.
        const HRESULT next = items->Next(1, item.put(), &fetched);
        if (FAILED(next)) throw HResultFailure(next, "the host's enumerator failed: " + hex(next));
        // S_FALSE, or no item fetched, ends the list; a failed HRESULT has already thrown.
        if (next != S_OK || fetched != 1) break;
        out.push_back(from_variant(*item));
    }
    return out;
}

} // namespace rgl::win
