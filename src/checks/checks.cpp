#include "checks/checks.h"

#include <algorithm>
#include <vector>

#include "core/host_object.h"
#include "core/identity.h"

namespace rgl {

namespace {

// Two line breaks: the blank line between a message's parts.
constexpr const char16_t* kDoppioACapo = u"\r\n\r\n";

// Field `posizione` of a flag text with the blanks around it removed: a
// view into the text, found in one pass over it. `virgola_spazio` tells
// whether the field holds ", ", which the field reader turns into ","
// (removing blanks first or last gives the same field).
struct CampoGrezzo {
    TextView testo;
    bool virgola_spazio = false;
};

CampoGrezzo campo_grezzo(TextView testo, int posizione)
{
    if (posizione < 0) return {};
    const char16_t* p = testo.data();
    const char16_t* const fine_testo = p + testo.size();
    for (int i = 0; i < posizione; ++i) {
        while (p != fine_testo && *p != u'|') ++p;
        if (p == fine_testo) return {};
        ++p;
    }
    CampoGrezzo campo;
    const char16_t* fine = p;
    for (; fine != fine_testo && *fine != u'|'; ++fine)
        if (*fine == u' ' && fine != p && fine[-1] == u',') campo.virgola_spazio = true;
    while (p != fine && *p == u' ') ++p;
    while (fine != p && fine[-1] == u' ') --fine;
    campo.testo = TextView(p, static_cast<std::size_t>(fine - p));
    return campo;
}

// One field of a line's Flag03, read from the host once for each use (the
// host sees every reading), and compared where it lies in the flag text:
// only a field holding ", " is copied, to drop the blank.
class Campo {
public:
    Campo(const Variant& line, Flag03 campo) : flag_(get(line, u"Flag03"))
    {
        TextView testo;
        if (const Text* t = flag_.text_if()) {
            testo = *t;
        } else {
            copia_ = flag_.to_text();
            testo = copia_;
        }
        const CampoGrezzo grezzo = campo_grezzo(testo, static_cast<int>(campo));
        campo_ = grezzo.testo;
        if (grezzo.virgola_spazio) {
            copia_ = replace_all(campo_, u", ", u",");
            campo_ = copia_;
        }
    }
    // campo_ points into the members: a Campo stays where it was made.
    Campo(const Campo&) = delete;
    Campo& operator=(const Campo&) = delete;

    TextView text() const { return campo_; }
    bool empty() const { return campo_.empty(); }
    bool operator==(TextView t) const { return campo_ == t; }
    bool operator==(const Campo& o) const { return campo_ == o.campo_; }

private:
    Variant flag_;
    Text copia_;
    TextView campo_;
};

// The question boxes: Yes and No, No by default.
constexpr int kDomanda = vbYesNo | vbQuestion | vbDefaultButton2;

// Shows an information box and refuses the line once it is closed.
void rifiuta(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, TextView messaggio)
{
    ui.message_box(TestoMessaggio(Prestazione, messaggio), vbInformation, kTitolo);
    Rifiuto = true;
}

} // namespace

Text CampoFlag(const Variant& flag, int posizione)
{
    const Text* testo = flag.text_if();
    Text copia;
    if (!testo) {
        copia = flag.to_text();
        testo = &copia;
    }
    return replace_all(campo_grezzo(*testo, posizione).testo, u", ", u",");
}

Text CampoFlag(const Variant& flag, Flag03 campo) { return CampoFlag(flag, static_cast<int>(campo)); }

Text TestoMessaggio(const Variant& Prestazione, TextView messaggio)
{
    return get(Prestazione, u"Descrizione").concat_text() + kDoppioACapo + Text(messaggio);
}

bool InLista(TextView codice, TextView lista)
{
    // "," lista "," contains "," codice ",": the code starts where the list
    // or one of its entries starts, and ends where the list or an entry ends.
    const std::size_t n = codice.size();
    for (std::size_t start = 0;;) {
        if (lista.size() - start >= n && (n == 0 || lista[start] == codice[0]) &&
            std::equal(codice.begin(), codice.end(), lista.begin() + start) &&
            (start + n == lista.size() || lista[start + n] == u','))
            return true;
        while (start < lista.size() && lista[start] != u',') ++start;
        if (start == lista.size()) return false;
        ++start;
    }
}

void ControlloSpecialista(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant&)
{
    if (Campo(Prestazione, Flag03::SoloSpecialista) == u"NO")
        rifiuta(ui, Prestazione, Rifiuto, u"Prestazione di pertinenza esclusiva del medico specialista");
}

void ControlloResidenti(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    static constexpr TextView kSoloResidenti =
        u"Prestazione erogabile solo ai residenti in Regione del Veneto, secondo condizioni di "
        u"erogabilità DPCM 29 novembre 2001 e successive modifiche e integrazioni";
    static constexpr TextView kLeaAggiuntivi =
        u"Prestazione con LEA aggiuntivi erogabili solo ai residenti in Regione del Veneto";
    const Campo campo(Prestazione, Flag03::Residenti);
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
    if (Campo(Prestazione, Flag03::Quantita) == kUnaPerRicetta) put(Prestazione, u"MassimaQtPerRicetta", int32_t{1});
}

void ControlloInclusioni(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole)
{
    const Campo incluse(Prestazione, Flag03::Incluse);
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
            const Campo include(riga, Flag03::Incluse);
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
        const Campo a0(A, Flag03::Gruppo);
        const Campo b0(B, Flag03::Gruppo);
        if (a0 != b0 || a0.empty()) {
            if (a0 == u"A*" || b0 == u"A*") Associabili = false;
        } else if (Campo(A, Flag03::StessaRicetta) != u"0") {
            Associabili = false;
        } else {
            const Variant ricetta_a = get(A, u"CodicePrescrizione");
            if (!values_equal(ricetta_a, get(B, u"CodicePrescrizione"))) Associabili = false;
        }
    }
    // At most one "*" service per prescription.
    if (equals_bool(Associabili, true)) {
        const Campo a4(A, Flag03::Quantita);
        const Campo b4(B, Flag03::Quantita);
        if (a4 == kUnaPerRicetta && b4 == kUnaPerRicetta) Associabili = false;
    }
    // A first visit and a control visit never share a prescription.
    if (equals_bool(Associabili, true)) {
        const Campo a6(A, Flag03::TipoAccesso);
        const Campo b6(B, Flag03::TipoAccesso);
        if ((a6 == kPrimaVisita && b6 == kAltroAccesso) || (a6 == kAltroAccesso && b6 == kPrimaVisita)) Associabili = false;
    }
}

} // namespace rgl
