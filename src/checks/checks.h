// Prescription checks driven by the catalogue flags of a line (Flag03):
// specialist-only and residents-only services, one per prescription, and
// the checks that compare lines (inclusions, lines that may be associated).
#pragma once

#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// The fields of a catalogue flag text (Flag03), by position. Field 5 is
// not read.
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

// Field `posizione` of a catalogue flag text, fields separated by "|" and
// counted from 0; a missing field reads as "". Each ", " becomes "," and
// blanks around the field are removed. A Null flag text is a failure.
Text CampoFlag(const Variant& flag, int posizione);
Text CampoFlag(const Variant& flag, Flag03 campo);

// Descrizione of the line, two line breaks, then the message.
Text TestoMessaggio(const Variant& Prestazione, TextView messaggio);

// Code `codice` is in the comma-separated list `lista`.
bool InLista(TextView codice, TextView lista);

void ControlloSpecialista(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);
void ControlloResidenti(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);
void ControlloQuantita(const Variant& Prestazione);

void ControlloInclusioni(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);
void ControlloAssociabili(const Variant& PrestazioneA, const Variant& PrestazioneB, Variant& Associabili);

} // namespace rgl
