// Oncology control visits: the staging questionnaire frmQuesiti is
// required, and its answers become a fixed note of the line.
#pragma once

#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// For a service whose prescription code contains "89.01.F_" (any case):
// shows frmQuesiti; a confirmed answer is appended to the fixed note, a
// cancelled one refuses the line.
void ControlloQuesitiOncologici(Ui& ui, const Variant& Prestazione, Variant& Rifiuto);

} // namespace rgl
