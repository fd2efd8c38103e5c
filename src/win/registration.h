// Self-registration, machine-wide (HKEY_CLASSES_ROOT, that is
// HKLM\Software\Classes): the class with its in-process server and
// threading model, the ProgID, the type library and its interface.
#pragma once

namespace rgl::win {

inline constexpr wchar_t kProgId[] = L"rglTorvaR83.Regola";

// Writes every key; a failure takes back what was written and raises.
void register_server();
// Removes every key register_server writes; keys already gone are fine.
void unregister_server();

} // namespace rgl::win
