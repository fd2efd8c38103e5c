#include "checks/checks.h"

#include <vector>

#include "core/host_object.h"
#include "core/identity.h"

namespace rgl {

namespace {

// Two line breaks: the blank line between a message's parts.
constexpr const char16_t* kDoppioACapo = u"\r\n\r\n";

// The question boxes: Yes and No, No by default.
constexpr int kDomanda = vbYesNo | vbQuestion | vbDefaultButton2;

// Shows an information box and refuses the line once it is closed.
void rifiuta(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, TextView messaggio)
{
    ui.message_box(TestoMessaggio(Prestazione, messaggio), vbInformation, kTitolo);
    Rifiuto = true;
}

} // namespace

Text TestoMessaggio(const Variant& Prestazione, TextView messaggio)
{
    return get(Prestazione, u"Descrizione").concat_text() + kDoppioACapo + Text(messaggio);
}

bool InLista(TextView codice, TextView lista)
{
    // "," lista "," contains "," codice ",": the code starts where the list
    // or one of its entries starts, and ends where the list or an entry ends.
    // Where it would end is looked at first: an entry of another length is
    // passed over without comparing its characters.
    const std::size_t n = codice.size();
    const std::size_t fine = lista.size();
    for (std::size_t start = 0;;) {
        if (fine - start >= n && (start + n == fine || lista[start + n] == u',')) {
            std::size_t i = 0;
            while (i != n && lista[start + i] == codice[i]) ++i;
            if (i == n) return true;
        }
        while (start != fine && lista[start] != u',') ++start;
        if (start == fine) return false;
        ++start;
    }
}

void ControlloSpecialista(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant&)
{
    if (CampoFlag::della_riga(Prestazione, Flag03::SoloSpecialista) == u"NO")
        rifiuta(ui, Prestazione, Rifiuto, u"Prestazione di pertinenza esclusiva del medico specialista");
}

void ControlloResidenti(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    static constexpr TextView kSoloResidenti =
        u"Prestazione erogabile solo ai residenti in Regione del Veneto, secondo condizioni di "
        u"erogabilità DPCM 29 novembre 2001 e successive modifiche e integrazioni";
    static constexpr TextView kLeaAggiuntivi =
        u"Prestazione con LEA aggiuntivi erogabili solo ai residenti in Regione del Veneto";
    const CampoFlag campo = CampoFlag::della_riga(Prestazione, Flag03::Residenti);
    TextView messaggio;
    if (campo == u"1")
        messaggio = kSoloResidenti;
    else if (campo == u"2")
        messaggio = kLeaAggiuntivi;
    else
        return;
    if (!equals(get(get(clsRegole, u"Paziente"), u"CodiceRegione"), kCodiceRegioneASL))
        rifiuta(ui, Prestazione, Rifiuto, messaggio);
}

void ControlloQuantita(const Variant& Prestazione)
{
    if (CampoFlag::della_riga(Prestazione, Flag03::Quantita) == kUnaPerRicetta)
        put(Prestazione, u"MassimaQtPerRicetta", int32_t{1});
}

void ControlloInclusioni(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    const CampoFlag incluse = CampoFlag::della_riga(Prestazione, Flag03::Incluse);
    const char16_t* const br = kDoppioACapo;
    for (const Variant& riga : enumerate(get(get(clsRegole, u"Prescrizione"), u"Lista"))) {
        if (!equals_bool(get(riga, u"Eliminato"), false)) continue;
        if (!incluse.empty()) {
            // The new service includes services: offer to remove the ones
            // already on the prescription.
            if (!InLista(TextOf(get(riga, u"CodiceDMR")), incluse.text())) continue;
            Text descrizione = get(riga, u"Descrizione").concat_text();
            Text testo = get(Prestazione, u"Descrizione").concat_text() + br + u"include già" + br + descrizione + br +
                         u"attualmente in prescrizione." + br + u"Rimuovere la prestazione " + descrizione + u"?";
            if (ui.message_box(testo, kDomanda, kTitolo) == vbYes)
                put(riga, u"Eliminato", true);
        } else {
            // The new service includes nothing: is it included in a line?
            const CampoFlag include = CampoFlag::della_riga(riga, Flag03::Incluse);
            if (include.empty() || !InLista(TextOf(get(Prestazione, u"CodiceDMR")), include.text())) continue;
            const Text nuova = get(Prestazione, u"Descrizione").concat_text();
            Text testo = nuova + br + u"è già inclusa in" + br + get(riga, u"Descrizione").concat_text() + br +
                         u"Aggiungere ugualmente la prestazione?";
            if (ui.message_box(testo, kDomanda, kTitolo) == vbNo) {
                Rifiuto = true;
                return;
            }
        }
    }
}

void ControlloAssociabili(const Variant& A, const Variant& B, Variant& Associabili)
{
    // Two lines of the same service: a group code "A*" keeps a line apart;
    // equal group codes share a prescription only under one prescription code.
    // Each value is read into its own variable: A is read before B.
    const Variant dmr_a = get(A, u"CodiceDMR");
    if (values_equal(dmr_a, get(B, u"CodiceDMR"))) {
        const CampoFlag a0 = CampoFlag::della_riga(A, Flag03::Gruppo);
        const CampoFlag b0 = CampoFlag::della_riga(B, Flag03::Gruppo);
        if (a0 != b0 || a0.empty()) {
            if (a0 == u"A*" || b0 == u"A*") Associabili = false;
        } else if (CampoFlag::della_riga(A, Flag03::StessaRicetta) != u"0") {
            Associabili = false;
        } else {
            const Variant ricetta_a = get(A, u"CodicePrescrizione");
            if (!values_equal(ricetta_a, get(B, u"CodicePrescrizione"))) Associabili = false;
        }
    }
    // At most one "*" service per prescription.
    if (equals_bool(Associabili, true)) {
        const CampoFlag a4 = CampoFlag::della_riga(A, Flag03::Quantita);
        const CampoFlag b4 = CampoFlag::della_riga(B, Flag03::Quantita);
        if (a4 == kUnaPerRicetta && b4 == kUnaPerRicetta) Associabili = false;
    }
    // A first visit and a control visit never share a prescription.
    if (equals_bool(Associabili, true)) {
        const CampoFlag a6 = CampoFlag::della_riga(A, Flag03::TipoAccesso);
        const CampoFlag b6 = CampoFlag::della_riga(B, Flag03::TipoAccesso);
        if ((a6 == kPrimaVisita && b6 == kAltroAccesso) || (a6 == kAltroAccesso && b6 == kPrimaVisita)) Associabili = false;
    }
}

} // namespace rgl
