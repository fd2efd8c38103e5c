/*
 * Builds the fake host objects for the Windows tests: VARIANT makers, show to render a VARIANT in
 * messages, and FakeObject, an IDispatch whose named members hold values, methods or failures and
 * which logs each access. GetIDsOfNames maps a name to its 1-based position in members_, and
 * Invoke dispatches on that id. DISPID_NEWENUM gives a FakeEnum over copies of the object's items.
 * A global count of live enumerators and RefWatch's before/after reference counts let a test check
 * that the code under test releases what it takes.
 */
#include "fake_host.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace rgl::test {

namespace {

// Raised by each FakeEnum constructor and lowered by its destructor. live_enumerators reports it.
int g_live_enumerators = 0;

// Lossy: every character at or above 0x80 becomes '?'. It is used only for log entries and
// messages.
std::string narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

// Compares case-insensitively, one character at a time. The names match only if both end at the
// same position.
bool same_name(const std::wstring& a, const wchar_t* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return i == a.size() && !b[i];
}

class FakeEnum final : public win::ComObject<FakeEnum, IEnumVARIANT> {
public:
    // The items are copied when the enumerator is made, so later changes to the object's items do
    // not reach an enumeration already running.
    explicit FakeEnum(const std::vector<UniqueVariant>& items)
    {
        for (const UniqueVariant& i : items) {
            UniqueVariant copy;
            VariantCopy(copy.get(), const_cast<VARIANT*>(i.get()));
            items_.push_back(std::move(copy));
        }
        ++g_live_enumerators;
    }
    ~FakeEnum() { --g_live_enumerators; }
    // Copies up to count items from next_ onward. Asked for 3 with 2 left, it sets fetched to 2
    // and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override
    {
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            VariantInit(&out[n]);
            VariantCopy(&out[n], items_[next_].get());
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        // Never past the end, even when next_ + count would wrap (i686).
        const std::size_t left = items_.size() - next_;
        // For example, with 5 items, next_ at 4 and a skip of 3, next_ stops at 5 and the call
        // returns S_FALSE.
        next_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    std::vector<UniqueVariant> items_;
    std::size_t next_ = 0;
};

} // namespace

UniqueVariant vEmpty() { return UniqueVariant(); }

UniqueVariant vNull()
{
    UniqueVariant v;
    V_VT(v.get()) = VT_NULL;
    return v;
}

UniqueVariant vBool(bool b)
{
    UniqueVariant v;
    V_VT(v.get()) = VT_BOOL;
    V_BOOL(v.get()) = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

UniqueVariant vI4(LONG n)
{
    UniqueVariant v;
    V_VT(v.get()) = VT_I4;
    V_I4(v.get()) = n;
    return v;
}

UniqueVariant vR8(double d)
{
    UniqueVariant v;
    V_VT(v.get()) = VT_R8;
    V_R8(v.get()) = d;
    return v;
}

UniqueVariant vStr(const wchar_t* s)
{
    UniqueVariant v;
    V_BSTR(v.get()) = SysAllocString(s);
    V_VT(v.get()) = VT_BSTR;
    return v;
}

// The VARIANT takes its own reference, so the caller keeps the one it holds.
UniqueVariant vDisp(IDispatch* d)
{
    UniqueVariant v;
    if (d) d->AddRef();
    V_VT(v.get()) = VT_DISPATCH;
    V_DISPATCH(v.get()) = d;
    return v;
}

// The items go in at indices lower, lower + 1, and so on. The caller owns the returned array.
SAFEARRAY* make_array(std::initializer_list<const VARIANT*> items, LONG lower)
{
    SAFEARRAYBOUND bound{static_cast<ULONG>(items.size()), lower};
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &bound);
    LONG i = lower;
    for (const VARIANT* item : items) {
        SafeArrayPutElement(sa, &i, const_cast<VARIANT*>(item));
        ++i;
    }
    return sa;
}

std::string show(const VARIANT& v)
{
    switch (V_VT(&v)) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    // VARIANT_TRUE prints as -1.
    case VT_BOOL: return "BOOL " + std::to_string(V_BOOL(&v));
    case VT_I2: return "I2 " + std::to_string(V_I2(&v));
    case VT_I4: return "I4 " + std::to_string(V_I4(&v));
    case VT_R8: return "R8 " + std::to_string(V_R8(&v));
    case VT_BSTR: return "BSTR " + narrow(V_BSTR(&v) ? V_BSTR(&v) : L"");
    case VT_DISPATCH: return V_DISPATCH(&v) ? "DISPATCH" : "NOTHING";
    default: return "VT " + std::to_string(V_VT(&v));
    }
}

ComPtr<FakeObject> FakeObject::make(std::string name) { return ComPtr<FakeObject>::attach(new FakeObject(std::move(name))); }

// Finds a member by name regardless of case, or appends an empty one. Because of this, prop,
// method and failing on the same name all act on one member. A member's DISPID is its position, so
// order of appending fixes the ids.
FakeObject::Member& FakeObject::member(const std::wstring& name)
{
    for (Member& m : members_)
        if (same_name(m.name, name.c_str())) return m;
    members_.push_back(Member{name, UniqueVariant(), nullptr, L""});
    return members_.back();
}

FakeObject& FakeObject::prop(const std::wstring& name, UniqueVariant value)
{
    member(name).value = std::move(value);
    return *this;
}

FakeObject& FakeObject::method(const std::wstring& name, Method m)
{
    member(name).method = std::move(m);
    return *this;
}

FakeObject& FakeObject::failing(const std::wstring& name, const std::wstring& description)
{
    member(name).failure = description;
    return *this;
}

FakeObject& FakeObject::items(std::vector<UniqueVariant> items)
{
    items_ = std::move(items);
    collection_ = true;
    return *this;
}

// Throws out_of_range for a name never set. The reference returned points into members_.
const VARIANT& FakeObject::value(const std::wstring& name) const
{
    for (const Member& m : members_)
        if (same_name(m.name, name.c_str())) return *m.value;
    throw std::out_of_range(narrow(name));
}

bool FakeObject::touched(const std::string& entry) const
{
    return std::find(log_.begin(), log_.end(), entry) != log_.end();
}

HRESULT FakeObject::GetTypeInfoCount(UINT* n)
{
    *n = 0;
    return S_OK;
}

HRESULT FakeObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Only single-name lookups are accepted. The id is the index plus 1, so the second member gets 2
// and 0 is never handed out.
HRESULT FakeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (count != 1) return E_INVALIDARG;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (same_name(members_[i].name, names[0])) {
            ids[0] = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT FakeObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT*)
{
    // The enumerator id is checked before any member id, and it is only answered for objects given
    // items.
    if (id == DISPID_NEWENUM) {
        if (!collection_) return DISP_E_MEMBERNOTFOUND;
        log_.push_back("enum");
        V_VT(result) = VT_UNKNOWN;
        V_UNKNOWN(result) = new FakeEnum(items_);
        return S_OK;
    }
    // Ids outside 1 to members_.size() name no member.
    if (id < 1 || static_cast<std::size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    Member& m = members_[static_cast<std::size_t>(id - 1)];
    const std::string name = narrow(m.name);

    // A failure set on a member outranks everything else. It is reported as DISP_E_EXCEPTION, and
    // the EXCEPINFO is filled in when the caller passes one.
    if (!m.failure.empty()) {
        log_.push_back("fail " + name);
        if (excep) {
            *excep = EXCEPINFO();
            excep->bstrSource = SysAllocString(L"FakeHost");
            excep->bstrDescription = SysAllocString(m.failure.c_str());
            excep->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // A put must carry exactly one argument, named DISPID_PROPERTYPUT. VariantCopyInd stores a
        // by-reference argument's target rather than the reference.
        if (params->cArgs != 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_BADPARAMCOUNT;
        log_.push_back("put " + name);
        return VariantCopyInd(m.value.put(), &params->rgvarg[0]);
    }
    if (m.method) {
        // A member holding a method answers only DISPATCH_METHOD, so a property get on it fails.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        log_.push_back("call " + name);
        std::vector<VARIANT*> args;
        // rgvarg holds the arguments last first, so they are reversed back into source order.
        for (UINT i = params->cArgs; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
        // When the caller passes no result, the method writes into this scratch variant instead.
        UniqueVariant ignored;
        return m.method(args, result ? result : ignored.get());
    }
    // A get must carry no arguments.
    if (!(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0) return DISP_E_MEMBERNOTFOUND;
    log_.push_back("get " + name);
    return result ? VariantCopy(result, m.value.get()) : S_OK;
}

int live_enumerators() { return g_live_enumerators; }

// Records each object's reference count at construction, as the baseline that changes compares
// against.
RefWatch::RefWatch(std::vector<FakeObject*> objects)
{
    for (FakeObject* o : objects) counts_.emplace_back(o, o->refs());
}

// Lists each object whose count differs as "name before -> after", separated by commas. The string
// is empty when nothing changed.
std::string RefWatch::changes() const
{
    std::string out;
    for (const auto& [o, before] : counts_)
        if (o->refs() != before)
            out += (out.empty() ? "" : ", ") + o->name() + " " + std::to_string(before) + " -> " +
                   std::to_string(o->refs());
    return out;
}

} // namespace rgl::test
