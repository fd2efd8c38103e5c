// The RAO catalogue text read once, as the RAO list shows it and as the
// catalogue check judges it: its priority classes and their indications,
// each with its place in the text, and the places where the list would stop.
// The layout: one or more `visite` elements, anywhere, in document order;
// the first `visita` of each holds a `priorita` (the class) and zero or more
// `indicazioni`, each with a `diagnosi` (the indication's text).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/text.h"
#include "core/xml.h"

namespace rgl {

// The most indications the list shows: a catalogue holds some tens, and a
// list of thousands is no longer one a doctor can choose from. Beyond it the
// list shows the first ones and says so.
inline constexpr std::size_t kMaxIndicazioniRAO = 5000;

// One `indicazioni` element.
struct IndicazioneRAO {
    std::size_t posizione = 0;         // the indicazioni element
    std::optional<Text> diagnosi;      // none: no diagnosi element
    std::size_t posizione_diagnosi = 0;
};

// One `visite` element: one priority class.
struct VisiteRAO {
    std::size_t posizione = 0;
    std::size_t visita = 0;                  // how many visita elements it holds
    std::size_t posizione_visita = 0;        // the first one
    std::size_t posizione_seconda_visita = 0;
    std::optional<Text> priorita;            // none: no priorita in the first visita
    std::size_t posizione_priorita = 0;
    std::vector<IndicazioneRAO> indicazioni;
};

struct CatalogoRAO {
    enum class Esito { letto, non_leggibile, troppo_annidato };
    Esito esito = Esito::letto;
    std::size_t posizione_errore = 0;  // where the text shows that it cannot be read
    XmlLoadError errore;               // why, as the reader tells it
    std::size_t posizione_radice = 0;  // the root element
    std::vector<VisiteRAO> visite;
    // More than kMaxIndicazioniRAO indications: the ones after are not read.
    bool troncato = false;
    std::size_t posizione_troncamento = 0;  // the first indication left out
};

// Reads the catalogue text. Places are byte offsets into its UTF-8 form.
CatalogoRAO LeggiCatalogoRAO(XmlReaderFactory& xml, TextView testo);

// Whether the RAO list can be filled from it: a visite without visita, a
// visita without priorita or an indicazioni without diagnosi stops the list
// as it is filled, and then it shows no list at all.
bool ListaCompilabile(const CatalogoRAO& catalogo);

// Maximum waiting time of a class (compared without regard to case); empty
// for any other text.
Text AttesaMassima(TextView classe);
// "emergenza", in any case: the indication goes to the emergency department.
bool ClasseEmergenza(TextView classe);
// Only the four priority classes can be prescribed.
bool ClassePrescrivibile(TextView classe);

// The generic indications, written with the footnote mark that the list
// explains under it.
struct IndicazioneGenerica {
    TextView etichetta;   // "INDICAZIONI CLINICHE NON PREVISTE"
    TextView con_segno;   // "INDICAZIONI CLINICHE NON PREVISTE*"
    TextView segno;       // "*"
};
inline constexpr IndicazioneGenerica kNonPreviste{u"INDICAZIONI CLINICHE NON PREVISTE",
                                                  u"INDICAZIONI CLINICHE NON PREVISTE*", u"*"};
inline constexpr IndicazioneGenerica kAltro{u"Altro (10%)", u"Altro (10%)**", u"**"};
inline constexpr IndicazioneGenerica kIndicazioniGeneriche[] = {kNonPreviste, kAltro};
// The generic indication that has no footnote: matched whole, where the
// others are matched by their start.
inline constexpr TextView kAltreCondizioni = u"ALTRE CONDIZIONI CLINICHE";

} // namespace rgl
