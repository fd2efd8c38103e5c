#include "oncology/quesiti_oncologici.h"

#include <vector>

#include "core/host_object.h"
#include "core/modmain.h"
#include "oncology/frm_quesiti.h"

namespace rgl {

void ControlloQuesitiOncologici(Ui& ui, const Variant& Prestazione, Variant& Rifiuto)
{
    if (!contains_nocase(get(Prestazione, u"CodicePrescrizione").concat_text(), u"89.01.F_")) return;
    frmQuesiti form;
    ui.show_modal(form);
    ModMain& m = modMain();
    if (m.gAnnulla) {
        Rifiuto = true;
        return;
    }
    std::vector<Variant> args{m.gRisultato};  // by reference
    object_ref(Prestazione).call(u"AddNotaPrescrizioneFissa", args);
    m.gRisultato = args[0];
}

} // namespace rgl
