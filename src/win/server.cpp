// The four entry points of the in-process server and its class factory.
#include <windows.h>
#include <olectl.h>

#include <atomic>

#include "rglTorvaR83.h"
#include "win/com.h"
#include "win/module.h"
#include "win/regola_object.h"
#include "win/registration.h"

namespace rgl::win {

namespace {

// COM interfaces have no virtual destructor: an object deletes itself in
// Release, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RegolaFactory final : public IClassFactory {
public:
    RegolaFactory() { module_add_ref(); }
    RegolaFactory(const RegolaFactory&) = delete;
    RegolaFactory& operator=(const RegolaFactory&) = delete;
    virtual ~RegolaFactory() { module_release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateRegola(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            module_add_ref();
        else
            module_release();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

} // namespace

} // namespace rgl::win

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    using namespace rgl::win;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_Regola) return CLASS_E_CLASSNOTAVAILABLE;
    return boundary([&] {
        auto factory = ComPtr<IClassFactory>::attach(new RegolaFactory());
        return factory->QueryInterface(iid, out);
    });
}

STDAPI DllCanUnloadNow() { return rgl::win::module_in_use() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer()
{
    return rgl::win::boundary([] {
        rgl::win::register_server();
        return S_OK;
    });
}

STDAPI DllUnregisterServer()
{
    return rgl::win::boundary([] {
        rgl::win::unregister_server();
        return S_OK;
    });
}
