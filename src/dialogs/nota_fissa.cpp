/*
 * Shows a note form modally and, once the doctor confirms, files its note on the line through the
 * host.
 */
#include "dialogs/nota_fissa.h"

#include <array>

#include "core/host_object.h"

namespace rgl {

std::optional<Variant> NotaFissaDaForm(Ui& ui, FormNota& form, const Variant& Prestazione, Variant& Rifiuto,
                                       const std::function<void()>& prima)
{
    ui.show_modal(form);
    // Every way out other than confirming counts as a refusal: Rifiuto is set and nothing is
    // filed.
    if (!form.esito().confermato) {
        Rifiuto = true;
        return std::nullopt;
    }
    if (prima) prima();
    std::array<Variant, 1> args{Variant(form.esito().nota)};
    object_ref(Prestazione).call(u"AddNotaPrescrizioneFissa", args);
    return std::move(args[0]);
}

} // namespace rgl
