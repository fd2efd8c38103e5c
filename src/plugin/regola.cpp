#include "plugin/regola.h"

#include <string>

#include "checks/checks.h"
#include "core/host_object.h"
#include "oncology/quesiti_oncologici.h"
#include "plugin/avvio.h"
#include "priority/accesso_priorita.h"
#include "rgl_version_text.h"

namespace rgl {

namespace {

// Runs one step of the dispatch: whatever fails inside it abandons the
// step, and the dispatch goes on with the next one.
template <class F>
void passo(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

bool attivo(int32_t Impostazione) { return Impostazione == 1 || Impostazione == 3; }

} // namespace

// "01.00.0035" for 1.0.35, spelt by the build (cmake/version.cmake).
Text Regola::Versione() const { return u"" RGL_VERSIONE_TEXT; }

void Regola::Evento(TextView TipoEvento, int32_t Impostazione, const Variant& clsRegole, Variant& Param) noexcept
{
    passo([&] {
        // Event names are matched without regard to case.
        static constexpr TextView kInit = u"init", kBeforeAdd = u"prescrizione.beforeadd",
                                  kRefresh = u"prescrizione.refresh", kAssociabili = u"prescrizione.associabili";
        auto evento = [&](TextView nome) { return equals_nocase(TipoEvento, nome); };
        if (evento(kInit)) {
            passo([&] { ControlloAvvio(clsRegole); });
        } else if (evento(kBeforeAdd)) {
            if (!attivo(Impostazione)) return;
            passo([&] {
                Array& p = Param.to_array();
                ControlliInserimento(ui_, p.at(0), p.at(1), clsRegole);
            });
        } else if (evento(kRefresh)) {
            if (!attivo(Impostazione)) return;
            // Two steps: the access type is refreshed even when the
            // quantity limit failed.
            passo([&] { ControlloQuantita(Param.to_array().at(0)); });
            passo([&] { AggiornaTipoAccesso(Param.to_array().at(0)); });
        } else if (evento(kAssociabili)) {
            if (!attivo(Impostazione)) return;
            passo([&] {
                Array& p = Param.to_array();
                ControlloAssociabili(p.at(0), p.at(1), p.at(2));
            });
        }
    });
}

void ControlliInserimento(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    Variant tipo = get(Prestazione, u"Tipo");
    if (!equals(tipo, 2.0) && !equals(tipo, 3.0)) return;
    // The flag is read afresh before every check: the first refusal ends the sequence.
    auto ancora = [&] { return equals_bool(Rifiuto, false); };
    if (ancora()) {
        Variant attivita = get(get(clsRegole, u"Utente"), u"CodiceAttivita");
        if (equals(attivita, u"F") || equals(attivita, u"P") || equals(attivita, u""))
            ControlloSpecialista(ui, Prestazione, Rifiuto, clsRegole);
    }
    if (ancora()) ControlloResidenti(ui, Prestazione, Rifiuto, clsRegole);
    if (ancora()) ControlloQuesitiOncologici(ui, Prestazione, Rifiuto);
    if (ancora()) ControlloAccessoPriorita(ui, Prestazione, Rifiuto, clsRegole);
    if (ancora()) ControlloInclusioni(ui, Prestazione, Rifiuto, clsRegole);
}

} // namespace rgl
