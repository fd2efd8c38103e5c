// RAO assignment: a visit with an RAO classification in the host's archive
// is settled by the doctor's choice of a clinical indication in
// frmListaRAO, whose priority class, and for a specific indication its text
// as the diagnosis, go into the line.
#pragma once

#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// True when the line is settled: an indication was chosen, or the doctor
// cancelled (the line is then refused). False when the service has no RAO
// classification or the doctor chose "Ignora": the caller asks for the
// priority in its own way.
bool ControlloRAO(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);

} // namespace rgl
