// The DLL as a COM server: its own handle and path, and the count of live
// objects and server locks that keep it loaded.
#pragma once

#include <windows.h>

#include <string>

namespace rgl::win {

HMODULE this_module();
std::wstring module_path();

// Every object the DLL hands out, and every LockServer(TRUE), counts.
void module_add_ref() noexcept;
void module_release() noexcept;
bool module_in_use() noexcept;

} // namespace rgl::win
