/*
 * Plays a scenario with a person at the keyboard as the doctor: the host's own message boxes,
 * forms and task dialogs are really shown and narrated, and so are the dialogs the rule opens by
 * itself. Between event_begins and event_ends a thread-local CBT hook sends each activated or
 * destroyed window to the one ScreenDoctor in g_doctor. activated records a dialog in shown_ and
 * subclasses it, watched passes its commands to message, and destroying narrates its answer or
 * closing. While own_dialogs_ is above zero the host is showing a dialog itself, which it has
 * already narrated, so activated stays silent. Failures inside callbacks are never thrown across
 * Windows; they collect in problems_, which event_ends hands back.
 */
#include "host/win/screen_doctor.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "core/failure.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/scripted_ui.h"
#include "host/scenarios/values.h"
#include "host/win/form_proxy.h"
#include "win/com.h"
#include "win/form_dialog.h"

namespace rgl::win {

namespace {

// What the Windows play says of its own, besides the narration both builds share.
namespace words {
constexpr const char* kIntro =
    "You are the doctor: answer each dialog the rule shows on screen, with the mouse and the keyboard (the "
    "file's answers are not used).";
constexpr const char* kNoMessageBox = "the message box could not be shown: ";
constexpr const char* kNoTaskDialog = "the task dialog could not be shown: ";
constexpr const char* kNoWatch = "the host cannot watch the rule's dialogs on this thread";
constexpr const char* kWatchFailed = "watching the doctor's dialogs failed: ";
constexpr const char* kUnknownError = "an unknown error";
} // namespace words

// Each char16_t of the converted text becomes one wchar_t, which on Windows is the same UTF-16
// unit.
std::wstring wide(const std::string& utf8)
{
    const Text t = from_utf8(utf8);
    return std::wstring(t.begin(), t.end());
}

// Titles longer than the buffer come back cut short. The max guards against a negative count, so
// the Text is never built with a reversed range.
std::string window_text_utf8(HWND window)
{
    wchar_t buffer[512] = {};
    const int n = GetWindowTextW(window, buffer, 512);
    return to_utf8(Text(buffer, buffer + std::max(n, 0)));
}

// A button's caption as read: without the "&" of its accelerator.
std::string caption_of(HWND button)
{
    std::string c = window_text_utf8(button);
    std::string out;
    for (std::size_t i = 0; i < c.size(); ++i) {
        // The character after an "&" is kept, so "&Ignora" reads "Ignora" and "&&" reads as one
        // "&". A lone "&" at the end is kept as it is.
        if (c[i] == '&' && i + 1 < c.size()) ++i;
        out += c[i];
    }
    return out;
}

bool is_dialog(HWND window)
{
    // "#32770" is the system dialog class, which message boxes and the dialog forms use. A longer
    // class name is cut to 15 characters and so never matches.
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"#32770") == 0;
}

// The task dialog's common buttons: the host's flag (also TDCBF_*) and the
// id the dialog gives back.
struct CommonButton {
    int32_t flag;
    int id;
};
// Each pair maps a host flag to the id the task dialog returns; show_task_dialog reads the table
// both ways.
constexpr CommonButton kCommon[] = {{tdOK, IDOK},       {tdYes, IDYES},     {tdNo, IDNO},
                                    {tdCancel, IDCANCEL}, {tdRetry, IDRETRY}, {tdClose, IDCLOSE}};

// For example, tdYes gives IDYES. An id that is not in kCommon is passed through unchanged.
int dialog_id(int32_t host_id)
{
    for (const auto& c : kCommon)
        if (c.flag == host_id) return c.id;
    return host_id; // one of the buttons the rule added
}

// The host's one doctor on screen; the hook runs on the host's thread only.
ScreenDoctor* g_doctor = nullptr;

// Returning CallNextHookEx's result, rather than a nonzero value, lets every activation and
// destruction go ahead.
LRESULT CALLBACK screen_hook(int code, WPARAM wp, LPARAM lp)
{
    if (ScreenDoctor* d = g_doctor) {
        if (code == HCBT_ACTIVATE) d->activated(reinterpret_cast<HWND>(wp));
        if (code == HCBT_DESTROYWND) d->destroying(reinterpret_cast<HWND>(wp));
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// RemoveWindowSubclass has to name the same id that SetWindowSubclass used, together with the same
// procedure.
constexpr UINT_PTR kWatchId = 0x5243; // the subclass's own id

// The subclass is removed at WM_NCDESTROY, the last message a window gets, so no stale subclass is
// left behind.
LRESULT CALLBACK watched(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref)
{
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(window, watched, id);
    } else if (msg == WM_COMMAND || msg == WM_NOTIFY || msg == WM_SYSCOMMAND) {
        // What a form does with the doctor's action (the warning behind
        // "Ignora") is told under it.
        auto* d = reinterpret_cast<ScreenDoctor*>(ref);
        // message only reports whether this was a doctor's action. Any narration produced while
        // the form handles it, such as a host call raising a warning, is then told one level
        // deeper.
        if (d->message(window, msg, wp, lp)) {
            d->nested(true);
            const LRESULT r = DefSubclassProc(window, msg, wp, lp);
            d->nested(false);
            return r;
        }
    }
    return DefSubclassProc(window, msg, wp, lp);
}

struct TaskDialogState {
    const host::TaskDialogView* view;
};

// ref is the address of show_task_dialog's local view. It stays valid because TaskDialogIndirect
// returns only after the dialog closes.
HRESULT CALLBACK task_dialog_events(HWND window, UINT note, WPARAM, LPARAM, LONG_PTR ref)
{
    // The buttons the rule disabled, disabled as the dialog opens.
    if (note == TDN_CREATED) {
        const auto* view = reinterpret_cast<const host::TaskDialogView*>(ref);
        for (const auto* list : {&view->links, &view->common})
            for (const auto& b : *list)
                if (!b.enabled) SendMessageW(window, TDM_ENABLE_BUTTON, static_cast<WPARAM>(dialog_id(b.id)), FALSE);
    }
    return S_OK;
}

} // namespace

// The hook goes first, so no late callback can reach a doctor that is being destroyed.
ScreenDoctor::~ScreenDoctor()
{
    hook_.reset();
    if (g_doctor == this) g_doctor = nullptr;
}

int ScreenDoctor::message_box(TextView text, int style, TextView title)
{
    narration_.dialog_coming();
    narration_.message_box(text, style, title);
    // The box activates while MessageBoxW runs. The counter makes activated skip it, since it has
    // already been narrated above.
    ++own_dialogs_;
    const int answer = MessageBoxW(GetActiveWindow(), wide(text).c_str(), wide(title).c_str(),
                                   static_cast<UINT>(style) | MB_SETFOREGROUND);
    --own_dialogs_;
    // MessageBoxW returns 0 only on failure.
    if (answer == 0) fail(words::kNoMessageBox + hex(HRESULT_FROM_WIN32(GetLastError())));
    narration_.message_box_answer(answer);
    return answer;
}

void ScreenDoctor::show_modal(Form& form)
{
    narration_.dialog_coming();
    const std::string name(form.name());
    narration_.form(name);
    ++own_dialogs_;
    // The counter must be lowered again even when the form throws. Otherwise every later dialog
    // the rule shows would go untold.
    try {
        show_form_dialog(form, GetActiveWindow());
    } catch (...) {
        --own_dialogs_;
        throw;
    }
    --own_dialogs_;
    narration_.form_closed(name);
}

host::TaskDialogAnswer ScreenDoctor::show_task_dialog(const host::TaskDialogSettings& settings)
{
    narration_.dialog_coming();
    const host::TaskDialogView view = host::view_task_dialog(settings);
    narration_.task_dialog(view);

    const std::wstring title = wide(view.title), instruction = wide(view.instruction), content = wide(view.content);
    const std::wstring verification = view.verification ? wide(*view.verification) : std::wstring();
    // All the captions are built before any c_str is taken, because a vector that grows later
    // would move the strings and leave pointers dangling.
    std::vector<std::wstring> captions;
    for (const auto& b : view.links) captions.push_back(wide(b.caption));
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < view.links.size(); ++i) buttons.push_back({view.links[i].id, captions[i].c_str()});
    TASKDIALOG_COMMON_BUTTON_FLAGS common = 0;
    // The host's flags share their values with TDCBF_*, so they can be ORed straight into the
    // common-button mask.
    for (const auto& b : view.common) common |= static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(b.id);

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = GetActiveWindow();
    // The close box and Esc cancel it, as the host's does; links as command
    // links, with their second line under the first.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                     (buttons.empty() ? 0 : TDF_USE_COMMAND_LINKS);
    config.dwCommonButtons = common;
    config.pszWindowTitle = title.empty() ? nullptr : title.c_str();
    config.pszMainInstruction = instruction.empty() ? nullptr : instruction.c_str();
    config.pszContent = content.empty() ? nullptr : content.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    config.nDefaultButton = view.default_button ? dialog_id(*view.default_button) : 0;
    config.pszVerificationText = view.verification ? verification.c_str() : nullptr;
    config.pfCallback = task_dialog_events;
    // The verification pointer is passed only when a checkbox exists, so ticked stays FALSE
    // otherwise.
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&view);

    int pressed = 0;
    BOOL ticked = FALSE;
    ++own_dialogs_;
    const HRESULT hr = TaskDialogIndirect(&config, &pressed, nullptr, view.verification ? &ticked : nullptr);
    --own_dialogs_;
    if (FAILED(hr)) fail(words::kNoTaskDialog + hex(hr));

    // Esc and the close box both return IDCANCEL, which is reported as a cancel with result
    // tdCancel. Any other id is translated back to the host's flag: IDYES becomes tdYes, while a
    // rule button's own id is kept.
    host::TaskDialogAnswer answer{true, tdCancel, ticked != FALSE};
    if (pressed != IDCANCEL) {
        answer.cancel = false;
        answer.result = pressed;
        for (const auto& c : kCommon)
            if (c.id == pressed) answer.result = c.flag;
        // A button the rule added whose id is a common button's (unlikely) stays its own.
        for (const auto& b : view.links)
            if (b.id == pressed) answer.result = pressed;
    }
    narration_.task_dialog_answer(view, answer);
    return answer;
}

// The per-event state is reset here. A failed hook is recorded as a problem rather than thrown, so
// the event still plays without being watched.
void ScreenDoctor::event_begins()
{
    shown_.clear();
    problems_.clear();
    g_doctor = this;
    hook_.reset(SetWindowsHookExW(WH_CBT, screen_hook, nullptr, GetCurrentThreadId()));
    if (!hook_) problems_.push_back(words::kNoWatch);
}

std::vector<std::string> ScreenDoctor::event_ends()
{
    // The hook is removed before g_doctor is cleared, so a callback never sees a null doctor while
    // it is still hooked.
    hook_.reset();
    if (g_doctor == this) g_doctor = nullptr;
    shown_.clear();
    // The move leaves problems_ in an unspecified state; event_begins clears it before the next
    // event.
    return std::move(problems_);
}

void ScreenDoctor::tell_failure(const char* what) noexcept
{
    // Even the push_back can throw on allocation. Because this is noexcept and called from Windows
    // callbacks, the loss is swallowed instead.
    try {
        problems_.push_back(std::string(words::kWatchFailed) + what);
    } catch (...) {
    }
}

void ScreenDoctor::activated(HWND window) noexcept
{
    // A window comes to the front again (the list after its warning), or
    // the host shows a dialog of its own: nothing new to tell.
    if (own_dialogs_ > 0 || shown_.count(window)) return;
    try {
        Shown s;
        if (const FormKind kind = form_kind(window); kind != FormKind::None) {
            s.kind = Shown::Kind::Form;
            s.name = std::string(form_name(kind));
            narration_.dialog_coming();
            narration_.form(s.name);
            // Only windows that form_kind recognises are forms. Of the other windows, only
            // system-class dialogs are told, as a message box when read_message_box can read one,
            // or otherwise by title.
            if (const auto form = attach_form(window)) narration_.contents(*form);
        } else if (!is_dialog(window)) {
            return;
        } else if (auto box = read_message_box(window)) {
            s.kind = Shown::Kind::Box;
            narration_.dialog_coming();
            narration_.message_box(box->text, box->style, box->title);
            s.box = std::move(box);
        } else {
            narration_.dialog_coming();
            narration_.other_dialog(window_text_utf8(window));
        }
        shown_[window] = std::move(s);
        // The window is subclassed only after its entry exists, because message looks it up in
        // shown_.
        SetWindowSubclass(window, watched, kWatchId, reinterpret_cast<DWORD_PTR>(this));
    } catch (const std::exception& e) {
        tell_failure(e.what());
    } catch (...) {
        tell_failure(words::kUnknownError);
    }
}

void ScreenDoctor::destroying(HWND window) noexcept
{
    const auto it = shown_.find(window);
    if (it == shown_.end()) return;
    try {
        const Shown s = std::move(it->second);
        shown_.erase(it);
        // s.answer is set only when a click on one of the box's own buttons was seen. A box closed
        // by other means has no answer to tell.
        if (s.kind == Shown::Kind::Box && s.answer) narration_.message_box_answer(s.answer);
        if (s.kind == Shown::Kind::Form) narration_.form_closed(s.name);
    } catch (const std::exception& e) {
        tell_failure(e.what());
    } catch (...) {
        tell_failure(words::kUnknownError);
    }
}

void ScreenDoctor::nested(bool in) noexcept
{
    if (in)
        narration_.deeper();
    else
        narration_.shallower();
}

bool ScreenDoctor::message(HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept
{
    const auto it = shown_.find(window);
    if (it == shown_.end()) return false;
    Shown& s = it->second;
    try {
        if (msg == WM_SYSCOMMAND) {
            // The low four bits of an SC_* code are used by the system, so they are masked off.
            // closing ensures a close box is told only once. The IDCANCEL that the close then
            // produces is not told again as Esc.
            if ((wp & 0xFFF0) != SC_CLOSE || s.closing) return false;
            s.closing = true;
            if (s.kind == Shown::Kind::Form) narration_.close_box(false);
            return s.kind == Shown::Kind::Form;
        }
        if (msg == WM_NOTIFY) {
            const auto* n = reinterpret_cast<const NMHDR*>(lp);
            if (s.kind != Shown::Kind::Form || n->idFrom != static_cast<UINT_PTR>(ids::kGrid) || n->code != NM_DBLCLK)
                return false;
            // iItem is -1 when the double-click falls outside the rows. Rows whose record is
            // negative are not narrated, but the message still counts as an action.
            const int row = reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem;
            if (const auto form = attach_form(window); form && row >= 0) {
                const host::ListRows rows(*form);
                if (static_cast<std::size_t>(row) < rows.records.size() && rows.records[static_cast<std::size_t>(row)] >= 0)
                    narration_.double_clicked(rows.words(row));
            }
            return true;
        }
        // WM_COMMAND: a button, or Esc as the dialog manager sends it.
        const int id = LOWORD(wp);
        // Only clicks count: other notifications from the controls return false.
        if (HIWORD(wp) != BN_CLICKED) return false;
        if (s.kind == Shown::Kind::Box && s.box) {
            const auto& ids = s.box->buttons;
            // Esc on a box with OK alone answers OK.
            const bool ok_alone = ids.size() == 1 && ids.front() == IDOK;
            // For example, Esc on a box with only OK arrives as IDCANCEL and is recorded as IDOK.
            // An id that is not among the box's buttons leaves the answer unset.
            const int answer = id == IDCANCEL && ok_alone ? IDOK : id;
            if (std::find(ids.begin(), ids.end(), answer) != ids.end()) s.answer = answer;
        } else if (s.kind == Shown::Kind::Form) {
            form_command(window, s, id);
            return true;
        }
    } catch (const std::exception& e) {
        tell_failure(e.what());
    } catch (...) {
        tell_failure(words::kUnknownError);
    }
    return false;
}

void ScreenDoctor::form_command(HWND window, Shown& s, int id)
{
    if (id == IDCANCEL) {
        if (!s.closing) narration_.escape();
        return;
    }
    HWND button = GetDlgItem(window, id);
    // Only ids in the 100 from ids::kButton onwards are the form's buttons. Any other command is
    // ignored.
    if (id < ids::kButton || id >= ids::kButton + 100 || !button) return;
    const auto form = attach_form(window);
    if (!form) return;
    // What the button was pressed on: the RAO list's focused row, or the
    // fields as the doctor left them.
    std::string on;
    // On a grid form the button is told with the focused row's words, but only when that row holds
    // a record. On other forms it is told with each field as label and quoted value, joined by
    // commas.
    if (form->schema().first(ControlKind::Grid)) {
        const Variant focused = form->property("Grid1", Prop::FocusedRow);
        const int row = focused.is_empty() ? -1 : focused.to_int();
        const host::ListRows rows(*form);
        if (row >= 0 && static_cast<std::size_t>(row) < rows.records.size() &&
            rows.records[static_cast<std::size_t>(row)] >= 0)
            on = rows.words(row);
    } else {
        for (const auto& f : host::form_fields(*form))
            on += (on.empty() ? "" : ", ") + f.label + " " + host::quote(f.value);
    }
    narration_.pressed(on, caption_of(button));
}

int command_play_on_screen(const std::string& file, const host::RunOptions& options, std::ostream& out,
                           std::ostream& err)
{
    // Each line as it is told, while the doctor sits at the dialogs.
    out << std::unitbuf;
    host::PlayNarration narration(out);
    ScreenDoctor doctor(narration);
    // The same doctor is passed for both of play_scenario's roles, together with the narration it
    // writes to.
    return host::play_scenario(file, options, doctor, doctor, narration, words::kIntro, err);
}

} // namespace rgl::win
