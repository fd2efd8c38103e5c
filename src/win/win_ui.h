// The doctor's side of the rule on Windows: the platform's message box and
// the rule's own forms as dialogs, both modal and owned by the host's
// active window.
#pragma once

#include "core/ui.h"

namespace rgl::win {

class WinUi final : public Ui {
public:
    int message_box(TextView text, int style, TextView title) override;
    void show_modal(Form& form) override;
};

} // namespace rgl::win
