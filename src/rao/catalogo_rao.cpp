#include "rao/catalogo_rao.h"

#include <algorithm>
#include <vector>

namespace rgl {

namespace {

constexpr TextView kEmergenza = u"emergenza";
// The emergency class as the list's rows show it, with its footnote mark.
constexpr TextView kEmergenzaConSegno = u"EMERGENZA***";

// A text that names a generic indication with its mark names it without
// too: a row is looked at twice only when it names one.
constexpr bool segno_dopo_etichetta()
{
    for (const IndicazioneGenerica& g : kIndicazioniGeneriche)
        if (!g.con_segno.starts_with(g.etichetta)) return false;
    return true;
}
static_assert(segno_dopo_etichetta());

// The footnote mark of a generic indication.
unsigned segno_di(const IndicazioneGenerica& g)
{
    if (g.etichetta == kNonPreviste.etichetta) return kSegnoNonPreviste;
    if (g.etichetta == kAltro.etichetta) return kSegnoAltro;
    return 0;
}

// The generic indications in lower case, as each diagnosi is searched for
// them (contains_nocase, with the diagnosi lowered once for all of them):
// label and label with mark.
struct GenericaMinuscola {
    Text etichetta;
    Text con_segno;
};
const std::vector<GenericaMinuscola>& generiche_minuscole()
{
    static const std::vector<GenericaMinuscola> minuscole = [] {
        std::vector<GenericaMinuscola> out;
        for (const IndicazioneGenerica& g : kIndicazioniGeneriche) out.push_back({lower(g.etichetta), lower(g.con_segno)});
        return out;
    }();
    return minuscole;
}

IndicazioneRAO leggi_indicazione(const XmlElement& indicazione, bool emergenza)
{
    IndicazioneRAO out;
    out.posizione = indicazione.offset();
    if (emergenza) out.segni |= kSegnoEmergenza;
    const XmlElement diagnosi = indicazione.child(u"diagnosi");
    if (!diagnosi) return out;
    out.diagnosi = diagnosi.text();
    out.posizione_diagnosi = diagnosi.offset();
    const Text minuscola = lower(*out.diagnosi);
    const auto& minuscole = generiche_minuscole();
    for (std::size_t k = 0; k < minuscole.size(); ++k) {
        if (minuscola.find(minuscole[k].etichetta) == Text::npos) continue;
        if (minuscola.find(minuscole[k].con_segno) != Text::npos)
            out.segni |= segno_di(kIndicazioniGeneriche[k]);
        else
            out.senza_segno.push_back(&kIndicazioniGeneriche[k]);
    }
    return out;
}

// Maximum waiting time of a class (compared without regard to case); empty
// for any other text.
Text AttesaMassima(TextView classe)
{
    const Text c = lower(classe);
    if (c == kEmergenza) return u"INVIO AL PS";
    if (c == u"u") return u"24 ore";
    if (c == u"b") return u"10 gg";
    if (c == u"d") return u"30 gg";
    if (c == u"p") return u"90 gg";
    return Text();
}

// "emergenza", in any case: the indication goes to the emergency department.
bool ClasseEmergenza(TextView classe) { return equals_nocase(classe, kEmergenza); }

} // namespace

CatalogoRAO LeggiCatalogoRAO(TextView testo)
{
    XmlDocument documento;
    documento.load(testo);
    return LeggiCatalogoRAO(documento);
}

CatalogoRAO LeggiCatalogoRAO(const XmlDocument& documento)
{
    CatalogoRAO out;
    const XmlElement radice = documento.root();
    if (!radice) {
        const XmlLoadError& e = documento.error();
        out.esito = e.kind == XmlLoadError::Kind::too_deep ? CatalogoRAO::Esito::troppo_annidato
                                                           : CatalogoRAO::Esito::non_leggibile;
        out.posizione_errore = e.offset;
        out.errore = e;
        return out;
    }
    out.posizione_radice = radice.offset();
    std::size_t lette = 0;
    for (const XmlElement& visite : documento.elements(u"visite")) {
        VisiteRAO v;
        v.posizione = visite.offset();
        const std::vector<XmlElement> visita = visite.children(u"visita");
        v.visita = visita.size();
        if (visita.size() > 1) v.posizione_seconda_visita = visita[1].offset();
        if (!visita.empty()) {
            const XmlElement& prima = visita.front();
            v.posizione_visita = prima.offset();
            bool emergenza = false;
            if (const XmlElement priorita = prima.child(u"priorita")) {
                v.priorita = priorita.text();
                v.posizione_priorita = priorita.offset();
                emergenza = ClasseEmergenza(*v.priorita);
                v.classe = emergenza ? Text(kEmergenzaConSegno) : *v.priorita;
                v.attesa = AttesaMassima(*v.priorita);
            }
            const std::vector<XmlElement> indicazioni = prima.children(u"indicazioni");
            v.indicazioni.reserve(std::min(indicazioni.size(), kMaxIndicazioniRAO - lette));
            for (const XmlElement& indicazione : indicazioni) {
                if (lette == kMaxIndicazioniRAO) {
                    out.troncato = true;
                    out.posizione_troncamento = indicazione.offset();
                    break;
                }
                v.indicazioni.push_back(leggi_indicazione(indicazione, emergenza));
                ++lette;
            }
        }
        out.visite.push_back(std::move(v));
        if (out.troncato) break;
    }
    return out;
}

bool ListaCompilabile(const CatalogoRAO& catalogo)
{
    for (const VisiteRAO& visite : catalogo.visite) {
        if (visite.visita == 0 || !visite.priorita) return false;
        for (const IndicazioneRAO& indicazione : visite.indicazioni)
            if (!indicazione.diagnosi) return false;
    }
    return true;
}

bool ClassePrescrivibile(TextView classe)
{
    const Text c = upper(classe);
    return c == u"U" || c == u"B" || c == u"D" || c == u"P";
}

} // namespace rgl
