// Dialog exchange values: the rule's forms take no arguments, so the check
// that opens one hands it data, and takes the answer back, through these.
// One set per thread.
#pragma once

#include "core/variant.h"

namespace rgl {

struct ModMain {
    bool gAnnulla = false;      // True unless the doctor confirmed the dialog
    Variant gRisultato;         // the text the confirmed dialog produced
    Variant gRegole;            // clsRegole of the open RAO list
    Variant gDescrizione;       // caption of the RAO list
    Variant gRAO;               // RAO catalogue text
    Variant gPrioritaScelta;    // priority of the chosen indication
};

ModMain& modMain();

} // namespace rgl
