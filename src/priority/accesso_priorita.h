// Access type and priority of specialist visits: every visit leaves the
// beforeadd sequence with an access type; a first visit gets a priority
// class (from an RAO indication or the priority task dialog), a control
// visit gets the execution-timing note; lines of the same type are aligned.
#pragma once

#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// The beforeadd check. May open the RAO list, the access-type and priority
// task dialogs and frmTempistica; a cancelled dialog refuses the line.
void ControlloAccessoPriorita(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);

// On refresh: a type-2 line is a first visit exactly when its priority is
// "U"; other lines are left alone.
void AggiornaTipoAccesso(const Variant& Prestazione);

// Aligns the line with the lines of its type already on the prescription:
// a line without access type takes the values of the first one that has
// one; a line with an access type gives its values to every one that has
// none. True when values were copied either way.
bool AllineaStessoTipo(const Variant& Prestazione, const Variant& clsRegole);

} // namespace rgl
