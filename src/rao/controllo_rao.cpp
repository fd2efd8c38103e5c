#include "rao/controllo_rao.h"

#include "core/host_object.h"
#include "core/identity.h"
#include "rao/catalogo_rao.h"
#include "rao/frm_lista_rao.h"

namespace rgl {

namespace {

// Users whose monitoring codes still reach the archive with carets where
// the current form has full stops.
constexpr TextView kUtentiConversione[] = {u"ZZZQQQ70A01Z000Z", u"YYYWWW71B02Z000Y"};

// Generic indications never become the diagnosis: the doctor has to
// describe the clinical condition.
// `s` is the choice trimmed, in upper case.
bool indicazione_generica(TextView s)
{
    if (s == kAltreCondizioni) return true;
    for (const IndicazioneGenerica& g : kIndicazioniGeneriche)
        if (starts_with(s, upper(g.etichetta))) return true;
    return false;
}

} // namespace

bool ControlloRAO(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    const Variant codice_fiscale = get(get(clsRegole, u"Utente"), u"codicefiscale");
    bool converti = false;
    for (TextView cf : kUtentiConversione) converti = converti || equals(codice_fiscale, cf);

    Text codice = get(Prestazione, u"Monitoraggio").concat_text();
    if (converti) codice = replace_all(codice, u"^", u".");

    const Variant rao = call(get(get(clsRegole, u"Archivio"), u"RAO"), u"getRAO", std::move(codice), kCodiceRegioneASL);
    if (rao.is_nothing()) return false;

    // The list, and with it the rule set it holds, lasts only while it is open.
    const frmListaRAO::Esito esito = [&] {
        frmListaRAO form({clsRegole, get(Prestazione, u"Descrizione"), get(rao, u"RAO")});
        ui.show_modal(form);
        return form.esito();
    }();

    if (!esito.confermato) {
        Rifiuto = true;
        return true;
    }
    if (esito.indicazione.empty()) return false;  // "Ignora"

    if (!indicazione_generica(upper(trim(esito.indicazione)))) put(Prestazione, u"Diagnosi", esito.indicazione);
    // The catalogue spells the classes in lower case; the line holds "U",
    // "B", "D" or "P".
    put(Prestazione, u"Priorita", upper(esito.priorita));
    put(Prestazione, u"IgnoraPriorita", true);
    return true;
}

} // namespace rgl
