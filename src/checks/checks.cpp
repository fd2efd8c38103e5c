#include "checks/checks.h"

#include <vector>

#include "core/host_object.h"
#include "core/identity.h"

namespace rgl {

namespace {

constexpr TextView kCrLf = u"\r\n";

Text flag_field(const Variant& line, Flag03 campo) { return CampoFlag(get(line, u"Flag03"), campo); }

// The question boxes: Yes and No, No by default.
constexpr int kDomanda = vbYesNo | vbQuestion | vbDefaultButton2;

// Shows an information box and refuses the line once it is closed.
void rifiuta(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, TextView messaggio)
{
    ui.message_box(TestoMessaggio(Prestazione, messaggio), vbInformation, kTitolo);
    Rifiuto = true;
}

Text doppio_a_capo() { return Text(kCrLf) + Text(kCrLf); }

} // namespace

Text CampoFlag(const Variant& flag, int posizione)
{
    Text testo = flag.to_text();
    if (testo.empty() || posizione < 0) return Text();
    std::size_t start = 0;
    for (int i = 0; i < posizione; ++i) {
        start = testo.find(u'|', start);
        if (start == Text::npos) return Text();
        ++start;
    }
    std::size_t end = testo.find(u'|', start);
    TextView campo = TextView(testo).substr(start, end == Text::npos ? Text::npos : end - start);
    return trim(replace_all(campo, u", ", u","));
}

Text CampoFlag(const Variant& flag, Flag03 campo) { return CampoFlag(flag, static_cast<int>(campo)); }

Text TestoMessaggio(const Variant& Prestazione, TextView messaggio)
{
    return get(Prestazione, u"Descrizione").concat_text() + doppio_a_capo() + Text(messaggio);
}

bool InLista(TextView codice, TextView lista)
{
    return contains(u"," + Text(lista) + u",", u"," + Text(codice) + u",");
}

void ControlloSpecialista(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant&)
{
    if (flag_field(Prestazione, Flag03::SoloSpecialista) == u"NO")
        rifiuta(ui, Prestazione, Rifiuto, u"Prestazione di pertinenza esclusiva del medico specialista");
}

void ControlloResidenti(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    Text campo = flag_field(Prestazione, Flag03::Residenti);
    TextView messaggio;
    if (campo == u"1")
        messaggio = u"Prestazione erogabile solo ai residenti in Regione del Veneto, secondo condizioni di "
                    u"erogabilità DPCM 29 novembre 2001 e successive modifiche e integrazioni";
    else if (campo == u"2")
        messaggio = u"Prestazione con LEA aggiuntivi erogabili solo ai residenti in Regione del Veneto";
    else
        return;
    if (!equals(get(get(clsRegole, u"Paziente"), u"CodiceRegione"), kCodiceRegioneASL))
        rifiuta(ui, Prestazione, Rifiuto, messaggio);
}

void ControlloQuantita(const Variant& Prestazione)
{
    if (flag_field(Prestazione, Flag03::Quantita) == kUnaPerRicetta) put(Prestazione, u"MassimaQtPerRicetta", int32_t{1});
}

void ControlloInclusioni(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    const Text incluse = flag_field(Prestazione, Flag03::Incluse);
    const Text br = doppio_a_capo();
    for (const Variant& riga : enumerate(get(get(clsRegole, u"Prescrizione"), u"Lista"))) {
        if (!equals_bool(get(riga, u"Eliminato"), false)) continue;
        if (!incluse.empty()) {
            // The new service includes services: offer to remove the ones
            // already on the prescription.
            if (!InLista(get(riga, u"CodiceDMR").to_text(), incluse)) continue;
            Text descrizione = get(riga, u"Descrizione").concat_text();
            Text testo = get(Prestazione, u"Descrizione").concat_text() + br + u"include già" + br + descrizione + br +
                         u"attualmente in prescrizione." + br + u"Rimuovere la prestazione " + descrizione + u"?";
            if (ui.message_box(testo, kDomanda, kTitolo) == vbYes)
                put(riga, u"Eliminato", true);
        } else {
            // The new service includes nothing: is it included in a line?
            Text include = flag_field(riga, Flag03::Incluse);
            if (include.empty() || !InLista(get(Prestazione, u"CodiceDMR").to_text(), include)) continue;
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
        Text a0 = flag_field(A, Flag03::Gruppo);
        Text b0 = flag_field(B, Flag03::Gruppo);
        if (a0 != b0 || a0.empty()) {
            if (a0 == u"A*" || b0 == u"A*") Associabili = false;
        } else if (flag_field(A, Flag03::StessaRicetta) != u"0") {
            Associabili = false;
        } else {
            const Variant ricetta_a = get(A, u"CodicePrescrizione");
            if (!values_equal(ricetta_a, get(B, u"CodicePrescrizione"))) Associabili = false;
        }
    }
    // At most one "*" service per prescription.
    if (equals_bool(Associabili, true)) {
        Text a4 = flag_field(A, Flag03::Quantita);
        Text b4 = flag_field(B, Flag03::Quantita);
        if (a4 == kUnaPerRicetta && b4 == kUnaPerRicetta) Associabili = false;
    }
    // A first visit and a control visit never share a prescription.
    if (equals_bool(Associabili, true)) {
        Text a6 = flag_field(A, Flag03::TipoAccesso);
        Text b6 = flag_field(B, Flag03::TipoAccesso);
        if ((a6 == kPrimaVisita && b6 == kAltroAccesso) || (a6 == kAltroAccesso && b6 == kPrimaVisita)) Associabili = false;
    }
}

} // namespace rgl
