// The rule as the Windows replacement host reaches it: the registered DLL,
// created by its ProgID and driven only through IDispatch, as the
// general-practice program drives it. The host's objects go to it as
// IDispatch objects; its dialogs are answered by UI automation, or in play
// by a person on screen while the host watches.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/text.h"
#include "host/scenarios/rule_client.h"
#include "host/win/dialog_automation.h"
#include "host/win/host_dispatch.h"
#include "host/win/screen_doctor.h"
#include "registry_rows.h"
#include "win/com.h"
#include "win/convert.h"
#include "win/dispatch_object.h"

namespace rgl::host {

namespace {

using win::Bstr;
using win::ComPtr;
using win::DispatchObject;
using win::ExcepInfo;
using win::kProgId;
using win::UniqueVariant;

// The host's thread is a single-threaded apartment, as a desktop
// program's user interface thread is.
class Apartment {
public:
    Apartment()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr)) fail("COM cannot be initialised on this thread: " + win::hex(hr));
    }
    ~Apartment() { CoUninitialize(); }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
};

class ComRule final : public RuleClient {
public:
    explicit ComRule(Ui& doctor) : doctor_(doctor)
    {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
        if (FAILED(hr))
            fail("the rule rglTorvaR83.Regola is not registered (regsvr32 rglTorvaR83.dll): " + win::hex(hr));
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, rule_.put_void());
        if (FAILED(hr)) fail("the rule rglTorvaR83.Regola cannot be created: " + win::hex(hr));

        // The identity, read as the host reads it: properties, and the
        // method Versione.
        DispatchObject rule(rule_);
        identity_.id = rule.get(u"ID").to_int();
        identity_.descrizione = rule.get(u"Descrizione").to_text();
        identity_.help = rule.get(u"Help").to_text();
        identity_.codice_regione_asl = rule.get(u"CodiceRegioneASL").to_text();
        identity_.opzioni = rule.get(u"Opzioni").to_text();
        identity_.default_option = rule.get(u"Default").to_int();
        identity_.versione = rule.call(u"Versione", {}).to_text();
    }
    ~ComRule() override { rule_.reset(); }
    ComRule(const ComRule&) = delete;
    ComRule& operator=(const ComRule&) = delete;

    const RuleIdentity& identity() const override { return identity_; }

    void evento(TextView event, int32_t option, const Variant& clsRegole, Variant& param) override
    {
        // As a compiled host passes them: the event's name and option by
        // value, clsRegole by reference, Param() As Variant as its array by
        // reference.
        UniqueVariant regole = win::to_variant(win::outward(clsRegole));
        UniqueVariant array = win::to_variant(win::outward(param));
        if (V_VT(array.get()) != (VT_ARRAY | VT_VARIANT)) fail("Param must be an array");
        Bstr name(event);
        VARIANTARG args[4]; // in reverse order
        V_VT(&args[3]) = VT_BSTR;
        V_BSTR(&args[3]) = name.get();
        V_VT(&args[2]) = VT_I4;
        V_I4(&args[2]) = option;
        V_VT(&args[1]) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&args[1]) = regole.get();
        V_VT(&args[0]) = VT_BYREF | VT_ARRAY | VT_VARIANT;
        V_ARRAYREF(&args[0]) = &V_ARRAY(array.get());
        DISPPARAMS params{args, nullptr, 4, 0};

        const DISPID id = evento_id();
        ExcepInfo info;
        UINT arg_error = 0;
        HRESULT hr;
        std::vector<std::string> problems;
        if (auto* screen = dynamic_cast<win::ScreenWatcher*>(&doctor_)) {
            // A person answers on screen (play): the host only watches.
            screen->event_begins();
            hr = rule_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, info.get(),
                               &arg_error);
            problems = screen->event_ends();
        } else {
            win::DialogWatch watch(doctor_);
            hr = rule_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, info.get(),
                               &arg_error);
            problems = watch.stop();
        }
        if (win::take_turn_overrun())
            fail("a host call waited 30 s for the doctor to be done with the rule's form, and was refused");
        if (FAILED(hr)) fail("Evento failed: " + (hr == DISP_E_EXCEPTION ? info.describe() : win::hex(hr)));

        // The flags the rule wrote, into the host's own array.
        const Variant after = win::inward(win::from_variant(*array));
        Array& target = param.to_array();
        const Array& written = after.to_array();
        if (written.items.size() != target.items.size()) fail("the rule changed the size of Param");
        target.items = written.items;

        // Nothing the rule got from the host outlives the event.
        regole.put();
        array.put();
        if (const std::size_t held = win::host_dispatches_alive())
            problems.push_back("the rule still holds " + std::to_string(held) + " host object" +
                               (held == 1 ? "" : "s") + " after the event");
        if (!problems.empty()) {
            std::string message;
            for (const auto& p : problems) message += (message.empty() ? "" : "; ") + p;
            fail(message);
        }
    }

private:
    DISPID evento_id() const
    {
        Bstr member(u"Evento");
        LPOLESTR names[] = {member.get()};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr = rule_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) fail("the rule has no Evento: " + win::hex(hr));
        return id;
    }

    Apartment apartment_;
    Ui& doctor_;
    ComPtr<IDispatch> rule_;
    RuleIdentity identity_;
};

} // namespace

std::unique_ptr<RuleClient> make_rule_client(Ui& ui) { return std::make_unique<ComRule>(ui); }

std::string rule_unavailable()
{
    // Created once and let go, as the host would at start-up: that finds a
    // class never registered, and one whose DLL has moved since.
    Apartment apartment;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kProgId, &clsid)))
        return "the rule rglTorvaR83.Regola is not registered on this machine: run registra.cmd from the release "
               "folder, at an administrator's prompt, then try again";
    ComPtr<IDispatch> rule;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, rule.put_void());
    if (FAILED(hr))
        return "the rule rglTorvaR83.Regola is registered but cannot be created (" + win::hex(hr) +
               "): is rglTorvaR83.dll still in the folder it was registered from? Run registra.cmd again";
    return {};
}

std::string registered_rule()
{
    Apartment apartment;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kProgId, &clsid)))
        return "rglTorvaR83.Regola is not registered on this machine (registra.cmd or the MSI package registers it)";
    // The DLL a host of this program's architecture loads: InprocServer32 in
    // this program's registry view.
    wchar_t guid[40] = {};
    StringFromGUID2(clsid, guid, 40);
    const std::wstring key = L"CLSID\\" + std::wstring(guid) + L"\\InprocServer32";
    std::wstring path(MAX_PATH, L'\0');
    DWORD bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    LONG rc = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
    if (rc == ERROR_MORE_DATA) {
        path.resize(bytes / sizeof(wchar_t));
        rc = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
    }
    if (rc != ERROR_SUCCESS)
        return "rglTorvaR83.Regola is registered without its DLL (no InprocServer32): registra.cmd registers it again";
    path.resize(bytes / sizeof(wchar_t) - 1);  // without the terminating nul
    const std::string said = "rglTorvaR83.Regola is " + to_utf8(from_wide(path));

    // Its version, from its version resource, as the release names it.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return said + ", a file that is not there or has no version: registra.cmd of the release registers it again";
    char version[32];
    std::snprintf(version, sizeof version, "%u.%02u.%04u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
    return said + ", version " + version;
}

} // namespace rgl::host
