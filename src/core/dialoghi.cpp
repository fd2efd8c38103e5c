/*
 * Wraps two host interactions: a task dialog whose holder is fetched once in the constructor, so
 * settings and Show reach the same dialog, while outcomes are re-read from Framework on each
 * query; and a modal form whose outcome is read from modMain's shared gAnnulla and gRisultato.
 */
#include "core/dialoghi.h"

#include <array>

#include "core/host_object.h"
#include "core/modmain.h"

namespace rgl {

TaskDialog::TaskDialog(const Variant& clsRegole)
    : clsRegole_(clsRegole),
      holder_(get(get(clsRegole, u"Framework"), u"TaskDialog")),
      settings_(get(holder_, u"TaskDialog1"))
{
}

void TaskDialog::show() const { call(holder_, u"Show", {int32_t{1}}); }

bool TaskDialog::cancelled() const { return get(get(clsRegole_, u"Framework"), u"DialogCancel").to_bool(); }

Variant TaskDialog::result() const { return get(get(clsRegole_, u"Framework"), u"DialogResult"); }

bool TaskDialog::verification() const { return get(get(clsRegole_, u"Framework"), u"DialogResult3").to_bool(); }

bool NotaFissaDaForm(Ui& ui, Form& form, const Variant& Prestazione, Variant& Rifiuto,
                     const std::function<void()>& prima)
{
    ui.show_modal(form);
    ModMain& m = modMain();
    if (m.gAnnulla) {
        Rifiuto = true;
        return false;
    }
    // Runs before gRisultato is copied into the call's arguments, so any change it makes to
    // gRisultato reaches the note.
    if (prima) prima();
    std::array<Variant, 1> args{m.gRisultato};
    object_ref(Prestazione).call(u"AddNotaPrescrizioneFissa", args);
    // Copies back what the host wrote into the by-reference argument.
    m.gRisultato = args[0];
    return true;
}

} // namespace rgl
