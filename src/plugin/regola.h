// Rule 83, "DIV Oravav": its identity as the host lists it, and Evento, the
// one entry point the host calls on prescription events.
#pragma once

#include <cstdint>

#include "core/identity.h"
#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

class Regola {
public:
    explicit Regola(Ui& ui) : ui_(ui) {}

    int32_t ID() const { return kID; }
    Text Descrizione() const { return Text(kDescrizione); }
    Text Help() const { return Text(kHelp); }
    Text CodiceRegioneASL() const { return Text(kCodiceRegioneASL); }
    Text Opzioni() const { return Text(kOpzioni); }
    int32_t Default() const { return kDefault; }
    Text Versione() const;

    // Dispatches one event. Never throws: a failure abandons the step it
    // happened in, and the host is told nothing.
    void Evento(TextView TipoEvento, int32_t Impostazione, const Variant& clsRegole, Variant& Param) noexcept;

private:
    Ui& ui_;
};

// The checks run while a line is being added, in order, each only while the
// refusal flag is still False.
void ControlliInserimento(Ui& ui, const Variant& Prestazione, Variant& Rifiuto, const Variant& clsRegole);

} // namespace rgl
