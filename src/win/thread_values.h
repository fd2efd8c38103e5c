// The rule's per-thread dialog values (ModMain) inside the DLL: kept in a
// Win32 thread-local slot of the DLL's own, made at each thread's first
// need and freed by DllMain as the thread ends, or, for the threads still
// running, as the DLL is unloaded. Nothing of it runs in the C++ runtime's
// thread-exit machinery, which could hang a host's short-lived apartment
// threads at their end.
#pragma once

namespace rgl::win {

// DLL_PROCESS_ATTACH: takes the slot and puts the store in; false when no
// slot is left.
bool thread_values_attach() noexcept;
// DLL_THREAD_DETACH: the ending thread's values go.
void thread_values_thread_detach() noexcept;
// DLL_PROCESS_DETACH on FreeLibrary: every thread's values go, and the
// slot. When the process is ending nothing is freed: its memory goes with it.
void thread_values_process_detach() noexcept;

} // namespace rgl::win
