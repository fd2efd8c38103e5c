#include "win/form_window.h"

#include <memory>
#include <string>

#include "core/failure.h"
#include "oncology/frm_quesiti.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"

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
    if (value < static_cast<INT_PTR>(FormKind::Tempistica) || value > static_cast<INT_PTR>(FormKind::ListaRAO))
        return FormKind::None;
    return static_cast<FormKind>(value);
}

void show_form_dialog(Form& form, HWND owner)
{
    std::unique_ptr<FormDialog> dialog;
    if (auto* t = dynamic_cast<frmTempistica*>(&form))
        dialog = make_tempistica_dialog(*t);
    else if (auto* q = dynamic_cast<frmQuesiti*>(&form))
        dialog = make_quesiti_dialog(*q);
    else if (auto* r = dynamic_cast<frmListaRAO*>(&form))
        dialog = make_lista_rao_dialog(*r);

    form.load();
    if (!dialog) {
        // A form with no dialog of its own: closed unconfirmed.
        if (form.loaded()) form.close();
        return;
    }
    const bool shown = dialog->run(owner);
    if (form.loaded()) {
        // The window went without the form unloading (its owner was
        // destroyed, or it never came up): the doctor did not confirm.
        form.close();
        if (!shown) fail("the form " + std::string(form.name()) + " could not be shown");
    }
}

} // namespace rgl::win
