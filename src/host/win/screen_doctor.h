// The doctor at the screen of the Windows replacement host, for `play`: a
// person answers every dialog with the mouse and the keyboard, and nothing
// answers for them. The rule's own forms and message boxes are the DLL's
// real windows; the host only watches them (a CBT hook on the host's
// thread, where the rule shows them) to tell what opens, what the doctor
// presses and how each dialog is answered. The host's task dialog is shown
// as a real task dialog (common controls 6).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"
#include "host/scenarios/host_objects.h"
#include "host/play/play.h"
#include "host/win/dialog_automation.h"
#include "win/form_window.h"
#include "win/handle.h"

namespace rgl::host {
struct RunOptions;
}

namespace rgl::win {

// A doctor who answers the rule's dialogs on screen: while an event runs,
// the host watches them rather than answer them (see host_com_rule.cpp).
class ScreenWatcher {
public:
    virtual ~ScreenWatcher() = default;
    virtual void event_begins() = 0;
    // What went wrong while watching, one line each.
    virtual std::vector<std::string> event_ends() = 0;
};

class ScreenDoctor final : public Ui, public host::TaskDialogPresenter, public ScreenWatcher {
public:
    explicit ScreenDoctor(host::PlayNarration& narration) : narration_(narration) {}
    ~ScreenDoctor() override;
    ScreenDoctor(const ScreenDoctor&) = delete;
    ScreenDoctor& operator=(const ScreenDoctor&) = delete;

    // A message box and a form of the host's own: shown on screen, told.
    int message_box(TextView text, int style, TextView title) override;
    void show_modal(Form& form) override;
    host::TaskDialogAnswer show_task_dialog(const host::TaskDialogSettings& dialog) override;

    void event_begins() override;
    std::vector<std::string> event_ends() override;

    // From the hook and the watched windows, on the host's thread.
    void activated(HWND window) noexcept;
    void destroying(HWND window) noexcept;
    // True when the message is the doctor's action on a form: what the
    // form does with it is told one level deeper (nested).
    bool message(HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    void nested(bool in) noexcept;

private:
    struct Shown {
        enum class Kind { Box, Form, Other } kind = Kind::Other;
        std::string name;                  // a form's name
        std::optional<MessageBoxView> box; // a message box as it shows
        int answer = 0;                    // the message box's button pressed
        bool closing = false;              // its close box was used
    };
    void form_command(HWND window, Shown& shown, int id);
    void tell_failure(const char* what) noexcept;

    host::PlayNarration& narration_;
    UniqueHook hook_;
    std::map<HWND, Shown> shown_;
    int own_dialogs_ = 0; // the host's own dialogs on screen, which the hook leaves alone
    std::vector<std::string> problems_;
};

// regola-host.exe play FILE: the scenario's steps through the registered
// DLL, a person answering every dialog on screen, each step told on `out`
// as the Linux play tells it. Exit codes as host::play_scenario's.
int command_play_on_screen(const std::string& file, const host::RunOptions& options, std::ostream& out,
                           std::ostream& err);

} // namespace rgl::win
