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

// The calling thread's values.
ModMain& modMain();

// Where the threads' values are kept: a C++ thread_local unless the program
// puts in a store of its own before the rule first runs. The Windows DLL
// does: it frees each thread's values as the thread ends, itself, since a
// thread_local's destructor in a DLL runs at a point where it can hang.
using ModMainStore = ModMain& (*)();
void set_modmain_store(ModMainStore store) noexcept;

} // namespace rgl
