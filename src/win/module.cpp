/*
 * Locates this DLL and counts the objects and server locks that keep it in use. The counter's
 * address finds the module's handle, and the handle gives the file path.
 */
#include "win/module.h"

#include <atomic>
#include <vector>

#include "win/com.h"

namespace rgl::win {

namespace {

// Zero means no object or lock is live. DllCanUnloadNow reads it through module_in_use.
std::atomic<long> g_uses{0};

} // namespace

HMODULE this_module()
{
    HMODULE module = nullptr;
    // Any address inside the DLL names the module that holds it. The unchanged refcount means the
    // handle needs no FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_uses), &module);
    return module;
}

std::wstring module_path()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(this_module(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) check(HRESULT_FROM_WIN32(GetLastError()), "GetModuleFileNameW");
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call is repeated.
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

void module_add_ref() noexcept { ++g_uses; }
void module_release() noexcept { --g_uses; }
bool module_in_use() noexcept { return g_uses.load() != 0; }

} // namespace rgl::win
