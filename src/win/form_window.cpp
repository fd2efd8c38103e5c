/*
 * Maps a form kind to its form name and reads a window's kind back from its form property;
 * anything that is not a live, marked rule form reads as None.
 */
#include "win/form_window.h"

#include <string>

#include "core/failure.h"

namespace rgl::win {

std::string_view form_name(FormKind kind)
{
    switch (kind) {
    case FormKind::Tempistica: return "frmTempistica";
    case FormKind::Quesiti: return "frmQuesiti";
    case FormKind::ListaRAO: return "frmListaRAO";
    case FormKind::None: break;
    }
    return "";
}

FormKind form_kind(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd)) return FormKind::None;
    const auto value = reinterpret_cast<INT_PTR>(GetPropW(hwnd, kFormProperty));
    // A window without the property reads as 0, which is below Tempistica and so gives None.
    if (value < static_cast<INT_PTR>(FormKind::Tempistica) || value > static_cast<INT_PTR>(FormKind::ListaRAO))
        return FormKind::None;
    return static_cast<FormKind>(value);
}

} // namespace rgl::win
