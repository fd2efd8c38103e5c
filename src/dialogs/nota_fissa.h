// The rule's forms whose confirmed answer is a text that becomes a fixed
// note of the line (the timing dialog, the oncology questionnaire), and how
// a check shows one and files its note.
#pragma once

#include <functional>
#include <optional>

#include "core/form.h"
#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// What one showing of such a form answered.
struct EsitoNota {
    bool confermato = false;  // OK; every other way out leaves it false
    Text nota;                // the note, when confirmed
};

class FormNota : public Form {
public:
    // The answer of the latest showing: unconfirmed and without a note from
    // its load until the doctor confirms.
    const EsitoNota& esito() const { return esito_; }

protected:
    // The load handler's first word: a showing starts unconfirmed, whatever
    // an earlier one answered.
    void esito_da_capo() { esito_ = EsitoNota{}; }
    void conferma(Text nota) { esito_ = EsitoNota{true, std::move(nota)}; }

private:
    EsitoNota esito_;
};

// Shows `form`. Cancelled, the line is refused and the answer is nullopt.
// Confirmed, `prima` runs (when given), then the form's note is appended to
// the line's fixed note with AddNotaPrescrizioneFissa, which takes it by
// reference: the answer is the note as the host left it.
std::optional<Variant> NotaFissaDaForm(Ui& ui, FormNota& form, const Variant& Prestazione, Variant& Rifiuto,
                                       const std::function<void()>& prima = {});

} // namespace rgl
