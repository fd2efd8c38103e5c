/*
 * Implements the COM object Regola on top of the portable Regola rule, with IDispatch delegated to
 * _Regola's type info from the DLL's type library. CreateRegola builds an object around the shared
 * type info, which regola_type_info loads once under a lock. Each object counts toward
 * module_in_use from construction to destruction. Evento converts clsRegole and Param, runs the
 * rule, writes Param back and records the event in a trace when one is on.
 */
#include "win/regola_object.h"

#include <oleauto.h>

#include <utility>

#include "core/trace_schema.h"
#include "plugin/regola.h"
#include "rglTorvaR83.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/param_array.h"
#include "win/trace.h"
#include "win/win_ui.h"

namespace rgl::win {

namespace {

// A null BSTR becomes an empty view.
TextView view(BSTR b)
{
    return b ? TextView(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : TextView();
}

HRESULT give(TextView text, BSTR* out)
{
    if (!out) return E_POINTER;
    // Inside boundary because making the BSTR may throw, and no exception may leave a COM method.
    return boundary([&] {
        *out = Bstr(text).detach();
        return S_OK;
    });
}

HRESULT give(long value, LONG* out)
{
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Members are initialized in declaration order, so ui_ exists before regola_ receives it.
class RegolaObject final : public ComObject<RegolaObject, _Regola> {
public:
    explicit RegolaObject(ComPtr<ITypeInfo> type_info)
        : type_info_(std::move(type_info)), regola_(ui_)
    {
        module_add_ref();
    }
    ~RegolaObject() { module_release(); }

    // IDispatch, from the type library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *out = ComPtr<ITypeInfo>(type_info_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return type_info_->GetIDsOfNames(names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* arg_error) override
    {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        // The type info calls through this vtable, so the pointer must be the _Regola one.
        return type_info_->Invoke(static_cast<_Regola*>(this), id, flags, params, result, excep, arg_error);
    }

    // _Regola: identity
    HRESULT STDMETHODCALLTYPE get_ID(LONG* value) override { return give(regola_.ID(), value); }
    HRESULT STDMETHODCALLTYPE get_Descrizione(BSTR* value) override { return give(regola_.Descrizione(), value); }
    HRESULT STDMETHODCALLTYPE get_Help(BSTR* value) override { return give(regola_.Help(), value); }
    HRESULT STDMETHODCALLTYPE get_CodiceRegioneASL(BSTR* value) override
    {
        return give(regola_.CodiceRegioneASL(), value);
    }
    HRESULT STDMETHODCALLTYPE get_Opzioni(BSTR* value) override { return give(regola_.Opzioni(), value); }
    HRESULT STDMETHODCALLTYPE get_Default(LONG* value) override { return give(regola_.Default(), value); }
    HRESULT STDMETHODCALLTYPE Versione(BSTR* value) override { return give(regola_.Versione(), value); }

    // _Regola: the event entry point. The host is told nothing, whatever
    // happens inside.
    HRESULT STDMETHODCALLTYPE Evento(BSTR TipoEvento, LONG Impostazione, VARIANT* clsRegole, VARIANT* Param) override
    {
        std::unique_ptr<EventTrace> trace;
        boundary([&] {
            const Variant regole = argument(clsRegole);
            ParamArray param(Param);
            // Param is recorded before the rule changes it.
            trace = EventTrace::start(view(TipoEvento), Impostazione, regole, param.value());
            regola_.Evento(view(TipoEvento), Impostazione, regole, param.value());
            // Write-back comes before finish, so the trace records Param exactly as the caller
            // will see it.
            param.write_back();
            if (trace) trace->finish(param.value(), trace_schema::kReturned);
            // Clearing the trace here marks success; a throw skips this line and leaves it for the
            // failure record below.
            trace.reset();
            return S_OK;
        });
        // Still here only when the event threw: it ended in failure.
        if (trace) trace->finish(Variant(), trace_schema::kFailed);
        return S_OK;
    }

private:
    ComPtr<ITypeInfo> type_info_;
    WinUi ui_;
    Regola regola_;
};

// _Regola's type information, read from the embedded type library once
// per process and shared by every object. Held as a plain pointer: it is
// given back when the DLL can unload, never by a destructor at exit.
SRWLOCK g_type_lock = SRWLOCK_INIT;
// Null until the first object is made, and again after release_type_info.
ITypeInfo* g_type_info = nullptr;

ComPtr<ITypeInfo> regola_type_info()
{
    const ExclusiveLock lock(g_type_lock);
    if (!g_type_info) {
        ComPtr<ITypeLib> library;
        // The type library is read from this DLL's own file; REGKIND_NONE leaves the registry
        // untouched.
        check(LoadTypeLibEx(module_path().c_str(), REGKIND_NONE, library.put()), "loading the type library");
        ComPtr<ITypeInfo> type_info;
        check(library->GetTypeInfoOfGuid(IID__Regola, type_info.put()), "reading the type library");
        g_type_info = type_info.detach();
    }
    // Each caller gets its own reference; the global keeps one more.
    return ComPtr<ITypeInfo>::copy(g_type_info);
}

} // namespace

HRESULT CreateRegola(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    return boundary([&] {
        // attach takes the new object's first reference without adding one. QueryInterface adds
        // the caller's reference, and leaving the scope drops the first, so a refused interface
        // destroys the object.
        auto object = ComPtr<_Regola>::attach(new RegolaObject(regola_type_info()));
        return object->QueryInterface(iid, out);
    });
}

void release_type_info() noexcept
{
    ITypeInfo* info;
    {
        const ExclusiveLock lock(g_type_lock);
        // Taken out under the lock and released outside it, so Release never runs while the lock
        // is held.
        info = std::exchange(g_type_info, nullptr);
    }
    if (info) info->Release();
}

} // namespace rgl::win
