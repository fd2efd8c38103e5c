/*
 * Writes and removes the COM server's registry entries under HKEY_LOCAL_MACHINE\Software\Classes,
 * from the rows and keys of registry_rows.h. register_server fills in the DLL's path and writes
 * row by row. If any write fails, it removes every listed key and rethrows.
 */
#include "win/registration.h"

#include <windows.h>

#include <string>

#include "registry_rows.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/module.h"

namespace rgl::win {

namespace {

// Prefix under HKLM; HKCR shows these keys merged with the per-user ones.
constexpr wchar_t kClasses[] = L"Software\\Classes\\";

void check_win32(LONG rc, const std::wstring& key)
{
    // Fails with the Win32 code as an HRESULT, naming the key path in the message.
    if (rc != ERROR_SUCCESS)
        throw HResultFailure(HRESULT_FROM_WIN32(rc), "registry key " + to_utf8(from_wide(key)) +
                                                         ": " + hex(HRESULT_FROM_WIN32(rc)));
}

// HKCR\<key>, value `name` (nullptr: the default value) = `value`.
void set(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    UniqueKey k;
    const std::wstring path = kClasses + key;
    check_win32(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                nullptr, k.put(), nullptr),
                path);
    // The size counts the terminating null, as REG_SZ data expects.
    check_win32(RegSetValueExW(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                path);
}

void remove(const std::wstring& key)
{
    const std::wstring path = kClasses + key;
    const LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    // A key that is already gone counts as removed; any other error raises.
    if (rc != ERROR_FILE_NOT_FOUND) check_win32(rc, path);
}

// The row's data, [DLL] replaced by the DLL's path.
std::wstring data_of(const RegistryRow& row, const std::wstring& dll)
{
    std::wstring data = row.data;
    // The search resumes after the inserted path, so a path that itself contains "[DLL]" is not
    // replaced again.
    for (size_t at = data.find(L"[DLL]"); at != std::wstring::npos; at = data.find(L"[DLL]", at + dll.size()))
        data.replace(at, 5, dll);
    return data;
}

} // namespace

void register_server()
{
    const std::wstring dll = module_path();
    try {
        for (const RegistryRow& row : kRegistryRows)
            set(row.key, row.name, data_of(row, dll));
    } catch (...) {
        // The rollback's own failure is swallowed, so the original failure is what propagates.
        try {
            unregister_server();
        } catch (...) {
        }
        throw;
    }
}

void unregister_server()
{
    for (const wchar_t* key : kRegistryKeys)
        remove(key);
}

} // namespace rgl::win
