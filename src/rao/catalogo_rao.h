// The RAO catalogue text read once, as the RAO list shows it and as the
// catalogue check judges it: its priority classes and their indications,
// each with its place in the text, and the places where the list would stop.
// Each row comes interpreted as the list shows it (the class as shown, its
// waiting time, the footnotes its marks call for), so that the list and the
// check read the same rows.
// The layout: one or more `visite` elements, anywhere, in document order;
// the first `visita` of each holds a `priorita` (the class) and zero or more
// `indicazioni`, each with a `diagnosi` (the indication's text).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/text.h"
#include "xml/xml.h"

namespace rgl {

// The most indications the list shows: a catalogue holds some tens, and a
// list of thousands is no longer one a doctor can choose from. Beyond it the
// list shows the first ones and says so.
inline constexpr std::size_t kMaxIndicazioniRAO = 5000;

struct IndicazioneGenerica;

// The footnote marks a row can carry, each explained under the list: a
// generic indication written with its mark, the emergency class.
enum SegnoRAO : unsigned {
    kSegnoNonPreviste = 1u << 0,  // "*" of kNonPreviste
    kSegnoAltro = 1u << 1,        // "**" of kAltro
    kSegnoEmergenza = 1u << 2,    // "***" of the emergency class
};

// One `indicazioni` element: one row of the list.
struct IndicazioneRAO {
    std::size_t posizione = 0;         // the indicazioni element
    std::optional<Text> diagnosi;      // none: no diagnosi element
    std::size_t posizione_diagnosi = 0;
    unsigned segni = 0;                // the SegnoRAO its row carries
    // The generic indications it names without their footnote mark, which
    // the list then does not explain; in the order of kIndicazioniGeneriche.
    std::vector<const IndicazioneGenerica*> senza_segno;
};

// One `visite` element: one priority class.
struct VisiteRAO {
    std::size_t posizione = 0;
    std::size_t visita = 0;                  // how many visita elements it holds
    std::size_t posizione_visita = 0;        // the first one
    std::size_t posizione_seconda_visita = 0;
    std::optional<Text> priorita;            // none: no priorita in the first visita
    std::size_t posizione_priorita = 0;
    // With a priorita: the class as the list's rows show it (the emergency
    // class with its footnote mark), and its maximum waiting time (empty
    // for a text that is not a class).
    Text classe;
    Text attesa;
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
CatalogoRAO LeggiCatalogoRAO(TextView testo);
// The same from a text already loaded, or refused (then its error() tells why).
CatalogoRAO LeggiCatalogoRAO(const XmlDocument& documento);

// Whether the RAO list can be filled from it: a visite without visita, a
// visita without priorita or an indicazioni without diagnosi stops the list
// as it is filled, and then it shows no list at all.
bool ListaCompilabile(const CatalogoRAO& catalogo);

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
