#include "win/win_ui.h"

#include <windows.h>

#include <string>

#include "core/form.h"
#include "win/form_dialog.h"
#include "win/form_window.h"
#include "win/trace.h"

namespace rgl::win {

int WinUi::message_box(TextView text, int style, TextView title)
{
    // The style value goes to the platform as given: the rule's values are
    // the platform's own (64 information, 292 question with No as default).
    const int answer =
        MessageBoxW(GetActiveWindow(), wide(text).c_str(), wide(title).c_str(), static_cast<UINT>(style));
    if (EventTrace* t = EventTrace::current()) t->message_box(text, style, title, answer);
    return answer;
}

void WinUi::show_modal(Form& form)
{
    if (EventTrace* t = EventTrace::current()) t->form_shown(form.name());
    show_form_dialog(form, GetActiveWindow());
    if (EventTrace* t = EventTrace::current()) t->form_closed();
}

} // namespace rgl::win
