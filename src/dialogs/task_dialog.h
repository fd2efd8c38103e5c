// The host's task dialog (Framework.TaskDialog) as the checks use it, and
// the flags of its common buttons, which the replacement hosts read too.
#pragma once

#include <cstdint>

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

} // namespace rgl
