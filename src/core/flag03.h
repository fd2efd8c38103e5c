// The catalogue flags of a prescription line (Flag03): one text of fields
// separated by "|", read by the checks and by the access and priority rules.
#pragma once

#include "core/text.h"
#include "core/variant.h"

namespace rgl {

// The fields of a catalogue flag text, by position. Field 5 is not read.
enum class Flag03 : int {
    Gruppo = 0,          // group code; "A*" keeps a line apart from its service's other lines
    StessaRicetta = 1,   // "0": lines of one group may share a prescription code
    Residenti = 2,       // "1", "2": for residents of the Region only; "N": for everyone
    Incluse = 3,         // the CodiceDMR codes of the services this one includes, comma-separated
    Quantita = 4,        // "*": at most one per prescription
    TipoAccesso = 6,     // "1" first visit, "0" other access
    SoloSpecialista = 7, // "NO": belongs exclusively to the specialist
};

// Values of the flag fields, and of the line's TipoAccesso.
inline constexpr TextView kUnaPerRicetta = u"*";      // Flag03::Quantita
inline constexpr TextView kPrimaVisita = u"1";        // Flag03::TipoAccesso, TipoAccesso
inline constexpr TextView kAltroAccesso = u"0";       // Flag03::TipoAccesso, TipoAccesso

// One field of a catalogue flag text: fields separated by "|", a missing
// field reads as "", each ", " becomes "," and blanks around the field are
// removed. A Null flag text is a failure. The field is read where it lies in
// the flag text, found in one pass over it: only a field holding ", " is
// copied, to drop the blank.
class CampoFlag {
public:
    CampoFlag(Variant flag, Flag03 campo);
    // The field of a line's Flag03, read from the host once for each field
    // (the host sees every reading).
    static CampoFlag della_riga(const Variant& riga, Flag03 campo) { return CampoFlag(riga, campo, DellaRiga{}); }

    // text() points into the members: a CampoFlag stays where it was made.
    CampoFlag(const CampoFlag&) = delete;
    CampoFlag& operator=(const CampoFlag&) = delete;

    TextView text() const { return campo_; }
    bool empty() const { return campo_.empty(); }
    bool operator==(TextView t) const { return campo_ == t; }
    bool operator==(const CampoFlag& o) const { return campo_ == o.campo_; }

private:
    // The host's answer is kept where it lands, not moved into place.
    struct DellaRiga {};
    CampoFlag(const Variant& riga, Flag03 campo, DellaRiga);
    void leggi(Flag03 campo);

    Variant flag_;
    Text copia_;
    TextView campo_;
};

} // namespace rgl
