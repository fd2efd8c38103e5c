// The doctor's side of the rule on Windows: the platform's message box,
// owned by the host's active window, and the rule's own forms.
#pragma once

#include "core/ui.h"

namespace rgl::win {

class WinUi final : public Ui {
public:
    int message_box(TextView text, int style, TextView title) override;
    // The rule's forms have no Win32 renderer yet: the form is loaded and
    // closed at once, unconfirmed, which the rule takes as a cancel.
    void show_modal(Form& form) override;
};

} // namespace rgl::win
