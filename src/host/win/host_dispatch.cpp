#include "host/win/host_dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/failure.h"
#include "win/convert.h"
#include "win/dispatch_object.h"

namespace rgl::win {

namespace {

// Answers QueryInterface only on our own objects, so that an IDispatch a
// client passes back is known as one of the host's.
// {6F0B3C52-8E4D-4B7A-9C21-3D5E7A1B9F40}
const IID kHostDispatchIid = {0x6f0b3c52, 0x8e4d, 0x4b7a, {0x9c, 0x21, 0x3d, 0x5e, 0x7a, 0x1b, 0x9f, 0x40}};

// The form the automation is playing, and the thread playing it.
struct Turn {
    std::mutex mutex;
    std::condition_variable ended;
    HWND form = nullptr;
    DWORD thread = 0;
};
Turn& turn()
{
    static Turn t;
    return t;
}

// A doctor that never finishes must not hold the rule for ever: a host
// call that has waited this long is refused, and the event fails with it.
constexpr auto kTurnTimeout = std::chrono::seconds(30);
std::atomic<bool> g_turn_overrun{false};

// Before a host call: once the form being played has gone, the call waits
// for the doctor to be done with it.
void after_form_turn()
{
    Turn& t = turn();
    std::unique_lock<std::mutex> lock(t.mutex);
    const bool ended = t.ended.wait_for(lock, kTurnTimeout, [&] {
        return !t.form || t.thread == GetCurrentThreadId() || IsWindow(t.form);
    });
    if (!ended) {
        g_turn_overrun = true;
        fail("the doctor's turn at the rule's form did not end within 30 s: the host call is refused");
    }
}

// A host call: after the form's turn, under the host call lock.
class HostCall {
public:
    HostCall() : lock_((after_form_turn(), host_call_lock())) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

TextView view(const OLECHAR* s)
{
    const auto* p = reinterpret_cast<const char16_t*>(s);
    return p ? TextView(p) : TextView();
}

Text lower_ascii(TextView name)
{
    Text out(name);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// Member names and their DISPIDs, one table for every host object: a name
// in any case gives the same DISPID, and the DISPID remembers the spelling
// it was last asked by, which is the name the host object is called with.
// A name the object does not have gets a DISPID too: the object itself then
// refuses the call, and the trace records it, as when it is called directly.
class MemberNames {
public:
    DISPID id_of(TextView name)
    {
        if (lower_ascii(name) == u"_newenum") return DISPID_NEWENUM;
        auto [it, added] = ids_.try_emplace(lower_ascii(name), static_cast<DISPID>(spellings_.size() + 1));
        if (added)
            spellings_.emplace_back(name);
        else
            spellings_[static_cast<std::size_t>(it->second - 1)] = Text(name);
        return it->second;
    }
    const Text* spelling(DISPID id) const
    {
        if (id < 1 || static_cast<std::size_t>(id) > spellings_.size()) return nullptr;
        return &spellings_[static_cast<std::size_t>(id - 1)];
    }

private:
    std::map<Text, DISPID> ids_;
    std::vector<Text> spellings_;
};

MemberNames& member_names()
{
    static MemberNames names;
    return names;
}

// A failing host call as Automation reports it; the client reads the
// description.
HRESULT host_exception(EXCEPINFO* excep, const std::string& message)
{
    if (excep) {
        *excep = EXCEPINFO{};
        excep->bstrSource = Bstr(u"regola-host").detach();
        excep->bstrDescription = Bstr(from_utf8(message)).detach();
        excep->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
}

// For Each over a collection: the items as the collection gave them when
// _NewEnum was called.
class ItemEnumerator final : public ComObject<ItemEnumerator, IEnumVARIANT> {
public:
    using Items = std::shared_ptr<const std::vector<UniqueVariant>>;
    ItemEnumerator(Items items, std::size_t next) : items_(std::move(items)), next_(next) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG got = 0;
        for (; got < count && next_ < items_->size(); ++got, ++next_) {
            VariantInit(&out[got]);
            // VariantCopy takes its source as non-const, and only reads it.
            const HRESULT hr = VariantCopy(&out[got], const_cast<VARIANT*>((*items_)[next_].get()));
            if (FAILED(hr)) {
                for (ULONG i = 0; i < got; ++i) VariantClear(&out[i]);
                return hr;
            }
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const std::size_t left = items_->size() - next_;
        next_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return boundary([&] {
            *out = new ItemEnumerator(items_, next_);
            return S_OK;
        });
    }

private:
    Items items_;
    std::size_t next_;
};

class HostDispatch;

// The IDispatch of every host object that a client holds, so that the same
// object is always the same IDispatch.
std::unordered_map<HostObject*, HostDispatch*>& live()
{
    static std::unordered_map<HostObject*, HostDispatch*> objects;
    return objects;
}

class HostDispatch final : public ComObject<HostDispatch, IDispatch> {
public:
    explicit HostDispatch(Object object) : object_(std::move(object)) { live()[object_.get()] = this; }
    ~HostDispatch() { live().erase(object_.get()); }

    const Object& object() const { return object_; }
    static bool also_answers(REFIID iid) { return iid == kHostDispatchIid; }

    // Members are known by name only: there is no type information.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override
    {
        if (out) *out = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (count == 0) return S_OK;
        if (!names || !ids) return E_POINTER;
        return boundary([&] {
            const HostCall call;
            ids[0] = member_names().id_of(view(names[0]));
            // The host's members have no named arguments.
            for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        });
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* arg_error) override
    {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (result) VariantInit(result);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return boundary([&] {
            const HostCall call;
            return invoke(id, flags, params ? *params : none, result, excep, arg_error);
        });
    }

private:
    HRESULT invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error)
    {
        if (id == DISPID_NEWENUM) return new_enum(params, result, excep);
        const Text* name = member_names().spelling(id);
        if (!name) return DISP_E_MEMBERNOTFOUND;

        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (put) {
            if (params.cArgs != 1 || params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_BADPARAMCOUNT;
        } else if (params.cNamedArgs != 0) {
            return DISP_E_NONAMEDARGS;
        } else if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
            return E_INVALIDARG;
        }

        // The arguments in call order (rgvarg holds them in reverse).
        const UINT n = params.cArgs;
        std::vector<Variant> args(n);
        for (UINT i = 0; i < n; ++i) {
            try {
                args[i] = inward(from_variant(params.rgvarg[n - 1 - i]));
            } catch (const Failure&) {
                if (arg_error) *arg_error = n - 1 - i;
                return DISP_E_TYPEMISMATCH;
            }
        }

        try {
            if (put) {
                object_->put(*name, args[0]);
                return S_OK;
            }
            Variant value;
            // A property read with arguments is a call, as the host's
            // objects take it; a name used as a method is always a call.
            if ((flags & DISPATCH_METHOD) || n > 0) {
                const std::vector<Variant> before = args;
                value = object_->call(*name, args);
                write_back(params, before, args);
            } else {
                value = object_->get(*name);
            }
            if (result) *result = to_variant(outward(value)).release();
            return S_OK;
        } catch (const Failure& f) {
            return host_exception(excep, f.what());
        }
    }

    HRESULT new_enum(const DISPPARAMS& params, VARIANT* result, EXCEPINFO* excep)
    {
        if (params.cArgs != 0) return DISP_E_BADPARAMCOUNT;
        if (!result) return E_POINTER;
        auto items = std::make_shared<std::vector<UniqueVariant>>();
        try {
            for (const Variant& item : object_->enumerate()) items->push_back(to_variant(outward(item)));
        } catch (const Failure& f) {
            return host_exception(excep, f.what());
        }
        V_VT(result) = VT_UNKNOWN;
        V_UNKNOWN(result) = new ItemEnumerator(std::move(items), 0);
        return S_OK;
    }

    // Arguments the host object changed go back into the caller's
    // variables, which a Basic client passes as references to VARIANTs.
    static void write_back(DISPPARAMS& params, const std::vector<Variant>& before, const std::vector<Variant>& after)
    {
        const UINT n = params.cArgs;
        for (UINT i = 0; i < n; ++i) {
            VARIANTARG& slot = params.rgvarg[n - 1 - i];
            if (after[i].same_as(before[i]) || V_VT(&slot) != (VT_BYREF | VT_VARIANT) || !V_VARIANTREF(&slot)) continue;
            UniqueVariant value = to_variant(outward(after[i]));
            check(VariantClear(V_VARIANTREF(&slot)), "VariantClear");
            *V_VARIANTREF(&slot) = value.release();
        }
    }

    Object object_;
};

Variant map_array(const Variant& value, Variant (*each)(const Variant&))
{
    const Array& a = value.to_array();
    auto out = std::make_shared<Array>();
    out->bounds = a.bounds;
    out->items.reserve(a.items.size());
    for (const Variant& item : a.items) out->items.push_back(each(item));
    return Variant(out);
}

} // namespace

std::recursive_mutex& host_call_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

FormTurn::FormTurn(HWND form) : lock_(host_call_lock())
{
    Turn& t = turn();
    const std::lock_guard<std::mutex> lock(t.mutex);
    t.form = form;
    t.thread = GetCurrentThreadId();
}

FormTurn::~FormTurn()
{
    Turn& t = turn();
    {
        const std::lock_guard<std::mutex> lock(t.mutex);
        t.form = nullptr;
        t.thread = 0;
    }
    t.ended.notify_all();
}

ComPtr<IDispatch> host_dispatch(const Object& object)
{
    if (!object) return nullptr;
    const auto it = live().find(object.get());
    if (it != live().end()) return ComPtr<IDispatch>::copy(it->second);
    return ComPtr<IDispatch>::attach(new HostDispatch(object));
}

Variant outward(const Variant& value)
{
    if (value.is_array()) return map_array(value, outward);
    if (!value.is_object() || value.is_nothing() || dispatch_of(value)) return value;
    return Variant(Object(std::make_shared<DispatchObject>(host_dispatch(value.to_object()))));
}

Variant inward(const Variant& value)
{
    if (value.is_array()) return map_array(value, inward);
    IDispatch* d = dispatch_of(value);
    if (!d) return value;
    ComPtr<IDispatch> ours;
    if (FAILED(d->QueryInterface(kHostDispatchIid, ours.put_void())) || !ours) return value;
    return Variant(static_cast<HostDispatch*>(ours.get())->object());
}

std::size_t host_dispatches_alive() { return live().size(); }

bool take_turn_overrun() { return g_turn_overrun.exchange(false); }

} // namespace rgl::win
