// Host objects for the Windows tests: plain IDispatch objects with members
// by name, as the host's are, that count their references and log what the
// rule did to them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "win/com.h"

namespace rgl::test {

using win::ComPtr;
using win::UniqueVariant;

// VARIANT makers.
UniqueVariant vEmpty();
UniqueVariant vNull();
UniqueVariant vBool(bool b);
UniqueVariant vI4(LONG n);
UniqueVariant vR8(double d);
UniqueVariant vStr(const wchar_t* s);
UniqueVariant vDisp(IDispatch* d);  // takes a reference of its own
// A SAFEARRAY of VARIANT with the given lower bound, elements copied.
SAFEARRAY* make_array(std::initializer_list<const VARIANT*> items, LONG lower = 0);
// The text form of a VARIANT, for expectations: "I4 2", "BOOL -1",
// "BSTR abc", "DISPATCH", "EMPTY", "NULL".
std::string show(const VARIANT& v);

// A member's behaviour: its arguments in call order (each as it came, by
// reference or not) and where the result goes.
using Method = std::function<HRESULT(std::span<VARIANT*> args, VARIANT* result)>;

class FakeObject final : public win::ComObject<FakeObject, IDispatch> {
public:
    static ComPtr<FakeObject> make(std::string name);

    // A property with a value; puts replace it.
    FakeObject& prop(const std::wstring& member, UniqueVariant value);
    FakeObject& method(const std::wstring& member, Method m);
    // Invoke answers DISP_E_EXCEPTION with this description.
    FakeObject& failing(const std::wstring& member, const std::wstring& description);
    // A collection: _NewEnum gives an enumerator over these.
    FakeObject& items(std::vector<UniqueVariant> items);

    const VARIANT& value(const std::wstring& member) const;
    ULONG refs() const { return references(); }
    // "get Tipo", "put MassimaQtPerRicetta", "call Execute", "enum".
    const std::vector<std::string>& log() const { return log_; }
    bool touched(const std::string& entry) const;
    const std::string& name() const { return name_; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* arg_error) override;

private:
    friend win::ComObject<FakeObject, IDispatch>;
    explicit FakeObject(std::string name) : name_(std::move(name)) {}
    ~FakeObject() = default;

    struct Member {
        std::wstring name;
        UniqueVariant value;
        Method method;
        std::wstring failure;
    };
    Member& member(const std::wstring& name);

    std::string name_;
    std::vector<Member> members_;  // DISPID = position + 1
    std::vector<UniqueVariant> items_;
    bool collection_ = false;
    std::vector<std::string> log_;
};

// Enumerators given out and not yet released.
int live_enumerators();

// Reference counts of a set of objects, taken now and compared later.
class RefWatch {
public:
    explicit RefWatch(std::vector<FakeObject*> objects);
    // "" when every count is back where it was; else "Utente 2 -> 3, ...".
    std::string changes() const;

private:
    std::vector<std::pair<FakeObject*, ULONG>> counts_;
};

} // namespace rgl::test
