// The COM class Regola: rule 83 behind the dual interface _Regola. Its
// IDispatch comes from the embedded type library.
#pragma once

#include <windows.h>

namespace rgl::win {

// A new Regola, with the interface asked for.
HRESULT CreateRegola(REFIID iid, void** out) noexcept;

} // namespace rgl::win
