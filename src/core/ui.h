// How the rule talks to the doctor: the modal message box and its own
// modal forms. Renderers (Win32, scripted, terminal) implement Ui.
#pragma once

#include "core/text.h"

namespace rgl {

class Form;

// Message box styles and answers, as the platform numbers them.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbYesNo = 4,
    vbQuestion = 32,
    vbInformation = 64,
    vbDefaultButton2 = 256,
};
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

class Ui {
public:
    virtual ~Ui() = default;
    // Blocks until the doctor answers; returns the answer (vbOK, vbYes, ...).
    virtual int message_box(TextView text, int style, TextView title) = 0;
    // Loads the form afresh, shows it modally, returns once it is unloaded.
    virtual void show_modal(Form& form) = 0;
};

} // namespace rgl
