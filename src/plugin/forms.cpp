#include "plugin/forms.h"

#include "oncology/frm_quesiti.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"

namespace rgl {

namespace {

// Each schema is made on first use, by its class: the table only points
// at the function.
constexpr FormInfo kRuleForms[] = {
    {FormKind::Tempistica, "frmTempistica", &frmTempistica::Schema},
    {FormKind::Quesiti, "frmQuesiti", &frmQuesiti::Schema},
    {FormKind::ListaRAO, "frmListaRAO", &frmListaRAO::Schema},
};

} // namespace

std::span<const FormInfo> rule_forms() { return kRuleForms; }

const FormInfo* find_rule_form(FormKind kind)
{
    for (const FormInfo& f : kRuleForms)
        if (f.kind == kind) return &f;
    return nullptr;
}

const FormInfo* find_rule_form(std::string_view name)
{
    for (const FormInfo& f : kRuleForms)
        if (f.name == name) return &f;
    return nullptr;
}

const FormInfo* find_rule_form(const Form& form) { return find_rule_form(form.name()); }

FormKind rule_form_kind(const Form& form)
{
    const FormInfo* f = find_rule_form(form);
    return f ? f->kind : FormKind::None;
}

} // namespace rgl
