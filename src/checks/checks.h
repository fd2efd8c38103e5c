// Prescription checks driven by the catalogue flags of a line (Flag03):
// specialist-only and residents-only services, one per prescription, and
// the checks that compare lines (inclusions, lines that may be associated).
#pragma once

#include "core/flag03.h"
#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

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
