/*
 * Runs the questionnaire only for prescription codes containing "89.01.F_" in any case;
 * NotaFissaDaForm shows frmQuesiti and turns its answer into the note or a refusal.
 */
#include "oncology/quesiti_oncologici.h"

#include "core/host_object.h"
#include "dialogs/nota_fissa.h"
#include "oncology/frm_quesiti.h"

namespace rgl {

void ControlloQuesitiOncologici(Ui& ui, const Variant& Prestazione, Variant& Rifiuto)
{
    if (!contains_nocase(TextOf::concat(get(Prestazione, u"CodicePrescrizione")), u"89.01.F_")) return;
    frmQuesiti form;
    NotaFissaDaForm(ui, form, Prestazione, Rifiuto);
}

} // namespace rgl
