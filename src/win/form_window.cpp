#include "win/form_window.h"

#include <memory>
#include <string>

#include "core/failure.h"
#include "oncology/frm_quesiti.h"
#include "plugin/forms.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"

namespace rgl::win {

FormKind form_kind(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd)) return FormKind::None;
    const auto value = reinterpret_cast<INT_PTR>(GetPropW(hwnd, kFormProperty));
    for (const FormInfo& f : rule_forms())
        if (value == static_cast<INT_PTR>(f.kind)) return f.kind;
    return FormKind::None;
}

namespace {

// The dialog of a form of the rule, by its kind; the model must be of the
// form's own class, which the dialog reads beyond the Form interface.
std::unique_ptr<FormDialog> make_dialog(Form& form)
{
    switch (rule_form_kind(form)) {
    case FormKind::Tempistica:
        if (auto* t = dynamic_cast<frmTempistica*>(&form)) return make_tempistica_dialog(*t);
        break;
    case FormKind::Quesiti:
        if (auto* q = dynamic_cast<frmQuesiti*>(&form)) return make_quesiti_dialog(*q);
        break;
    case FormKind::ListaRAO:
        if (auto* r = dynamic_cast<frmListaRAO*>(&form)) return make_lista_rao_dialog(*r);
        break;
    case FormKind::None: break;
    }
    return nullptr;
}

} // namespace

void show_form_dialog(Form& form, HWND owner)
{
    std::unique_ptr<FormDialog> dialog = make_dialog(form);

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
