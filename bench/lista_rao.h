// The RAO list model filled from a catalogue of a given size: a catalogue
// text as the archive gives it, and the list's load on it. Header only and
// free of any OS header, so that the Linux benchmark and a timing under Wine
// (the DLL's reader) measure the same work.
#pragma once

#include "core/text.h"
#include "rao/frm_lista_rao.h"

namespace rgl::bench {

// A catalogue of `indicazioni` indications spread over the five classes, in
// the archive's layout, with the generic indications the footnotes explain.
inline Text catalogo_rao(int indicazioni)
{
    static constexpr const char16_t* kClassi[] = {u"emergenza", u"u", u"b", u"d", u"p"};
    Text xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rao codice=\"RAO.P12\" descrizione=\"Prima visita\">\n";
    const int per_classe = (indicazioni + 4) / 5;
    int fatte = 0;
    for (const char16_t* classe : kClassi) {
        xml += u"  <visite>\n    <visita>\n      <priorita>";
        xml += classe;
        xml += u"</priorita>\n";
        for (int k = 0; k < per_classe && fatte < indicazioni; ++k, ++fatte) {
            xml += u"      <indicazioni><diagnosi>";
            if (k == 0 && classe[0] == u'u')
                xml += u"INDICAZIONI CLINICHE NON PREVISTE*";
            else if (k == 1 && classe[0] == u'b')
                xml += u"Altro (10%)**";
            else
                xml += u"Indicazione clinica " + number_text(fatte) + u": dolore, febbre e sintomi d'allarme";
            xml += u"</diagnosi></indicazioni>\n";
        }
        xml += u"    </visita>\n  </visite>\n";
    }
    return xml + u"</rao>\n";
}

// The list loaded on the catalogue, as when the doctor opens it: the grid's
// rows and the footnotes filled. Answers the number of rows.
inline std::size_t riempi_lista_rao(const Text& catalogo)
{
    frmListaRAO form({Variant(), Variant(u"PRIMA VISITA CARDIOLOGICA"), Variant(catalogo)});
    form.load();
    const std::size_t righe = form.rows().size();
    form.close();
    return righe;
}

} // namespace rgl::bench
