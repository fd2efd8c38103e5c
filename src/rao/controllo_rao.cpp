#include "rao/controllo_rao.h"

#include "core/host_object.h"
#include "core/identity.h"
#include "core/modmain.h"
#include "rao/catalogo_rao.h"
#include "rao/frm_lista_rao.h"

namespace rgl {

namespace {

// Users whose monitoring codes still reach the archive with carets where
// the current form has full stops.
constexpr TextView kUtentiConversione[] = {u"ZZZQQQ70A01Z000Z", u"YYYWWW71B02Z000Y"};

// gRegole holds the rule set only while the RAO list is open: emptied on
// every way out, failures included.
struct SvuotaRegole {
    SvuotaRegole() = default;
    SvuotaRegole(const SvuotaRegole&) = delete;
    SvuotaRegole& operator=(const SvuotaRegole&) = delete;
    ~SvuotaRegole() { modMain().gRegole = Variant(); }
};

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
    SvuotaRegole svuota;
    ModMain& m = modMain();

    const Variant codice_fiscale = get(get(clsRegole, u"Utente"), u"codicefiscale");
    bool converti = false;
    for (TextView cf : kUtentiConversione) converti = converti || equals(codice_fiscale, cf);

    Text codice = get(Prestazione, u"Monitoraggio").concat_text();
    if (converti) codice = replace_all(codice, u"^", u".");

    const Variant rao = call(get(get(clsRegole, u"Archivio"), u"RAO"), u"getRAO", {codice, kCodiceRegioneASL});
    if (rao.is_nothing()) return false;

    m.gRegole = clsRegole;
    m.gDescrizione = get(Prestazione, u"Descrizione");
    m.gRAO = get(rao, u"RAO");

    frmListaRAO form;
    ui.show_modal(form);

    if (m.gAnnulla) {
        Rifiuto = true;
        return true;
    }
    const Text scelta = m.gRisultato.concat_text();
    if (scelta.empty()) return false;  // "Ignora"

    if (!indicazione_generica(upper(trim(scelta)))) put(Prestazione, u"Diagnosi", m.gRisultato);
    // The catalogue spells the classes in lower case; the line holds "U",
    // "B", "D" or "P".
    put(Prestazione, u"Priorita", upper(m.gPrioritaScelta.concat_text()));
    put(Prestazione, u"IgnoraPriorita", true);
    return true;
}

} // namespace rgl
