// The four entry points of the in-process server and its class factory.
#include <windows.h>
#include <olectl.h>

#include "rglTorvaR83.h"
#include "win/com.h"
#include "win/module.h"
#include "win/regola_object.h"
#include "win/registration.h"
#include "win/trace.h"

namespace rgl::win {

namespace {

class RegolaFactory final : public ComObject<RegolaFactory, IClassFactory> {
public:
    RegolaFactory() { module_add_ref(); }
    ~RegolaFactory() { module_release(); }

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
};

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

// The DLL's own end: what it keeps across calls is freed when a FreeLibrary
// unloads it; at process exit nothing is freed, as the memory goes anyway
// and other DLLs may already be gone.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    using namespace rgl::win;
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        release_type_info();
        release_trace_file();
    }
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    if (rgl::win::module_in_use()) return S_FALSE;
    rgl::win::release_type_info();
    rgl::win::release_trace_file();
    return S_OK;
}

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
