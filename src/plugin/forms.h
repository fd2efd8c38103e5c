// The registry of the rule's forms: each one's kind, name and schema, in
// one table that everything naming a form reads (the scenario reader, the
// Win32 renderer and the window property it sets, the form proxy, the
// replacement hosts).
//
// The table needs the three form classes, which live in the rule's own
// folders (priority, oncology, rao) above core; core therefore holds only
// the kind and the shape of an entry (core/form.h), and the table lives
// here, in the folder that already sees all three.
#pragma once

#include <span>
#include <string_view>

#include "core/form.h"

namespace rgl {

// frmTempistica, frmQuesiti, frmListaRAO, in that order.
std::span<const FormInfo> rule_forms();

// The entry of a kind, of a name ("frmQuesiti", exactly), of a form (by its
// name, so a form that shows one of the rule's, a proxy of a window, is
// found too); nullptr when it is none of the rule's forms.
const FormInfo* find_rule_form(FormKind kind);
const FormInfo* find_rule_form(std::string_view name);
const FormInfo* find_rule_form(const Form& form);
// The kind of a form: None for one that is not of the rule.
FormKind rule_form_kind(const Form& form);

} // namespace rgl
