// The dialogs the checks open, as the checks use them: the host's task
// dialog (Framework.TaskDialog) and the rule's own forms whose answer
// becomes a fixed note of the line.
#pragma once

#include <cstdint>
#include <functional>

#include "core/form.h"
#include "core/ui.h"
#include "core/variant.h"

namespace rgl {

// Common buttons of the host's task dialog, by their flag in CommonButtons
// and DefaultButton; DialogResult reports a common button by its flag too.
enum TaskDialogCommonButton : int32_t {
    tdOK = 1,
    tdYes = 2,
    tdNo = 4,
    tdCancel = 8,
    tdRetry = 16,
    tdClose = 32,
};

// One showing of the host's task dialog. Every fetch of
// Framework.TaskDialog gives a fresh dialog, so a showing keeps its holder:
// the settings go on the holder's TaskDialog1, and Show is called on the
// same holder. The outcome is read from Framework afresh each time.
class TaskDialog {
public:
    explicit TaskDialog(const Variant& clsRegole);

    // TaskDialog1: WindowTitle, CommonButtons, AddButton, ...
    const Variant& settings() const { return settings_; }
    // Shows the dialog modally; returns once the doctor closed it.
    void show() const;

    bool cancelled() const;     // Framework.DialogCancel
    Variant result() const;     // Framework.DialogResult: the button chosen
    bool verification() const;  // Framework.DialogResult3: the box ticked

private:
    Variant clsRegole_;
    Variant holder_;
    Variant settings_;
};

// Shows `form`. Cancelled, the line is refused and the answer is false.
// Confirmed, `prima` runs (when given), then the form's text (gRisultato)
// is appended to the line's fixed note with AddNotaPrescrizioneFissa, which
// takes it by reference: what the host writes back is kept in gRisultato.
bool NotaFissaDaForm(Ui& ui, Form& form, const Variant& Prestazione, Variant& Rifiuto,
                     const std::function<void()>& prima = {});

} // namespace rgl
