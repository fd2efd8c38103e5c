#include "rao/catalogo_rao.h"

#include <algorithm>

#include "core/failure.h"

namespace rgl {

namespace {

constexpr TextView kEmergenza = u"emergenza";

IndicazioneRAO leggi_indicazione(const XmlElement& indicazione)
{
    IndicazioneRAO out;
    out.posizione = indicazione.offset();
    if (const auto diagnosi = indicazione.child(u"diagnosi")) {
        out.diagnosi = diagnosi->text();
        out.posizione_diagnosi = diagnosi->offset();
    }
    return out;
}

} // namespace

CatalogoRAO LeggiCatalogoRAO(XmlReaderFactory& xml, TextView testo)
{
    CatalogoRAO out;
    std::unique_ptr<XmlReader> reader = xml.create();
    if (!reader) fail("no reader for the RAO catalogue");
    if (!reader->load(testo)) {
        const XmlLoadError e = reader->error();
        out.esito = e.kind == XmlLoadError::Kind::too_deep ? CatalogoRAO::Esito::troppo_annidato
                                                           : CatalogoRAO::Esito::non_leggibile;
        out.posizione_errore = e.offset;
        out.errore = e;
        return out;
    }
    if (const auto radice = reader->root()) out.posizione_radice = radice->offset();
    std::size_t lette = 0;
    for (const auto& visite : reader->elements(u"visite")) {
        VisiteRAO v;
        v.posizione = visite->offset();
        const auto visita = visite->children(u"visita");
        v.visita = visita.size();
        if (visita.size() > 1) v.posizione_seconda_visita = visita[1]->offset();
        if (!visita.empty()) {
            const XmlElement& prima = *visita.front();
            v.posizione_visita = prima.offset();
            if (const auto priorita = prima.child(u"priorita")) {
                v.priorita = priorita->text();
                v.posizione_priorita = priorita->offset();
            }
            const auto indicazioni = prima.children(u"indicazioni");
            v.indicazioni.reserve(std::min(indicazioni.size(), kMaxIndicazioniRAO - lette));
            for (const auto& indicazione : indicazioni) {
                if (lette == kMaxIndicazioniRAO) {
                    out.troncato = true;
                    out.posizione_troncamento = indicazione->offset();
                    break;
                }
                v.indicazioni.push_back(leggi_indicazione(*indicazione));
                ++lette;
            }
        }
        out.visite.push_back(std::move(v));
        if (out.troncato) break;
    }
    return out;
}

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

bool ClasseEmergenza(TextView classe) { return equals_nocase(classe, kEmergenza); }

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
