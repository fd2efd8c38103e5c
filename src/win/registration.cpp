#include "win/registration.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "rglTorvaR83.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/module.h"

namespace rgl::win {

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

void check_win32(LONG rc, const std::wstring& key)
{
    if (rc != ERROR_SUCCESS)
        throw HResultFailure(HRESULT_FROM_WIN32(rc), "registry key " + to_utf8(std::u16string(key.begin(), key.end())) +
                                                         ": " + hex(HRESULT_FROM_WIN32(rc)));
}

std::wstring text_of(REFGUID guid)
{
    wchar_t buf[40] = {};
    StringFromGUID2(guid, buf, 40);
    return buf;
}

// HKCR\<key>, value `name` (nullptr: the default value) = `value`.
void set(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    UniqueKey k;
    const std::wstring path = kClasses + key;
    check_win32(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                nullptr, k.put(), nullptr),
                path);
    check_win32(RegSetValueExW(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                path);
}

void remove(const std::wstring& key)
{
    const std::wstring path = kClasses + key;
    const LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc != ERROR_FILE_NOT_FOUND) check_win32(rc, path);
}

ComPtr<ITypeLib> own_type_library(const std::wstring& path)
{
    ComPtr<ITypeLib> library;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()), "loading the type library");
    return library;
}

std::wstring class_key() { return L"CLSID\\" + text_of(CLSID_Regola); }

} // namespace

void register_server()
{
    std::wstring path = module_path();
    try {
        // The type library and, through it, the interface _Regola.
        check(RegisterTypeLib(own_type_library(path).get(), path.data(), nullptr), "registering the type library");

        const std::wstring cls = class_key();
        set(cls, nullptr, L"Regola");
        set(cls + L"\\InprocServer32", nullptr, path);
        set(cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        set(cls + L"\\ProgID", nullptr, kProgId);
        set(cls + L"\\TypeLib", nullptr, text_of(LIBID_rglTorvaR83));
        set(kProgId, nullptr, kProgId);
        set(std::wstring(kProgId) + L"\\CLSID", nullptr, text_of(CLSID_Regola));
    } catch (...) {
        try {
            unregister_server();
        } catch (...) {
        }
        throw;
    }
}

void unregister_server()
{
    remove(kProgId);
    remove(class_key());

    ComPtr<ITypeLib> library = own_type_library(module_path());
    TLIBATTR* attr = nullptr;
    check(library->GetLibAttr(&attr), "reading the type library");
    // Not registered is fine: there is nothing to remove.
    UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    library->ReleaseTLibAttr(attr);
    // The interface key goes with the type library; in case it stayed behind.
    remove(L"Interface\\" + text_of(IID__Regola));
}

} // namespace rgl::win
