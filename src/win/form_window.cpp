#include "win/form_window.h"

#include "plugin/forms.h"

namespace rgl::win {

FormKind form_kind(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd)) return FormKind::None;
    const auto value = reinterpret_cast<INT_PTR>(GetPropW(hwnd, kFormProperty));
    for (const FormInfo& f : rule_forms())
        if (value == static_cast<INT_PTR>(f.kind)) return f.kind;
    return FormKind::None;
}

} // namespace rgl::win
