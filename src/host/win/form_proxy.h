// A rule form on screen, driven from outside as the doctor drives it: each
// Form action becomes what the keyboard and the mouse would send to the
// form's window (a text set into a box fires its change handler, a list's
// entry is chosen with its selection notice, a button is clicked, Esc and
// Enter reach the dialog as its dialog manager sends them, the close box
// closes it), and every property is read back from the window's controls,
// never from the model behind them.
//
// For UI automation from a thread other than the dialog's: the dialog's
// own thread must be running its modal loop, as it is while the rule shows
// the form. Each action returns once the dialog has handled it; when it
// closed the form, loaded() turns false once the window is gone.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

#include "core/form.h"

namespace rgl::win {

// A Form over a live rule form window (see form_window.h for how one is
// recognised); nullptr when `hwnd` is not one. load() does not reload the
// form: the rule has loaded it; it only tells whether it is still shown.
// `lent`, when given, is a lock the caller holds that the form's thread may
// need while it handles an action: it is released while the proxy waits on
// that thread, and taken again before the action returns.
std::unique_ptr<Form> attach_form(HWND hwnd, std::unique_lock<std::recursive_mutex>* lent = nullptr);

// The rule form of this process that is on screen, waiting up to
// `timeout_ms` for one to appear; nullptr when there is none.
HWND find_form_window(DWORD timeout_ms = 0);

} // namespace rgl::win
