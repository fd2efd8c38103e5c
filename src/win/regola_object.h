// The COM class Regola: rule 83 behind the dual interface _Regola. Its
// IDispatch comes from the embedded type library.
#pragma once

#include <windows.h>

namespace rgl::win {

// A new Regola, with the interface asked for.
HRESULT CreateRegola(REFIID iid, void** out) noexcept;

// Gives back the type information the objects share, read once per
// process; the next object reads it again. For when the DLL can unload.
void release_type_info() noexcept;

} // namespace rgl::win
