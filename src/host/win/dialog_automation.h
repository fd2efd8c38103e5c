// The doctor at the screen of the Windows replacement host. While the rule
// runs an event on the host's thread (blocked in the dialog it shows), a
// second thread answers the dialogs of this process, reading each one as a
// person would, through the scripted doctor. It sleeps until a window is
// about to be activated on the host's thread (a CBT hook there starts or
// wakes it), so an event that shows no dialog costs nothing more than the
// rule:
//   - a message box: its title, text, buttons, icon and default button give
//     the text, style and title the rule asked for; the doctor's answer is
//     the button pressed;
//   - one of the rule's own forms: the doctor plays the scenario's actions
//     on it through a proxy of the live window;
//   - any other dialog is closed with its close box and reported.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui.h"
#include "win/handle.h"

namespace rgl::win {

// A message box as it shows on screen.
struct MessageBoxView {
    Text title;
    Text text;
    int style = 0; // buttons + icon + default button, as MessageBox numbers them
    std::vector<int> buttons; // the ids present, in the order of the style
};

// The message box in `window`; nothing when the window is another dialog.
std::optional<MessageBoxView> read_message_box(HWND window);

// Whether this process can show windows at all: false without a desktop
// (no display under Wine, a service's window station), where no dialog of
// the rule could ever be answered.
bool desktop_available();

class DialogWatch {
public:
    // Starts watching the dialogs that the calling thread shows; `doctor`
    // is consulted under host_call_lock().
    explicit DialogWatch(Ui& doctor);
    ~DialogWatch();
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    // Stops watching. What could not be answered as the script says, one
    // line each (a dialog this build cannot play, a failure of the watch).
    std::vector<std::string> stop();

    // A window is about to be activated on the watched thread (the hook
    // calls this there): starts the answering thread if need be, wakes it.
    void wake() noexcept;

private:
    void run();
    void answer(HWND window);

    bool wait(DWORD ms);  // false once stopped

    Ui& doctor_;
    std::atomic<bool> stop_{false};
    // Set by stop(), and by the hook as a window is about to be activated.
    UniqueKernelHandle wake_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueHook hook_;
    std::vector<std::string> problems_; // the watch's own until stop() joins it
    std::thread thread_;
};

} // namespace rgl::win
