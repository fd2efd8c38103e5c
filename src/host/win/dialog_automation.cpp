#include "host/win/dialog_automation.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "host/win/form_proxy.h"
#include "host/win/host_dispatch.h"

namespace rgl::win {

namespace {

// The static control that holds a message box's text, in Wine and Windows.
constexpr int kTextId = 0xFFFF;

// The button sets of the message box styles, each in the order the style
// numbers them (the default button counts in this order).
struct ButtonSet {
    int style;
    std::vector<int> ids;
};
const std::vector<ButtonSet>& button_sets()
{
    static const std::vector<ButtonSet> sets = {
        {MB_OK, {IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
    };
    return sets;
}

bool is_box_button(int id)
{
    return id == IDOK || id == IDCANCEL || id == IDABORT || id == IDRETRY || id == IDIGNORE || id == IDYES ||
           id == IDNO || id == IDTRYAGAIN || id == IDCONTINUE || id == IDHELP;
}

std::wstring class_of(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

Text text_of(HWND window)
{
    const int n = GetWindowTextLengthW(window);
    if (n <= 0) return Text();
    std::wstring buffer(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(window, buffer.data(), n + 1);
    buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
    return from_wide(buffer);
}

// The icon shown, by the system icon it is; MessageBox uses the shared ones.
int icon_style(HICON icon)
{
    if (!icon) return 0;
    const std::pair<LPCWSTR, int> icons[] = {
        {IDI_HAND, MB_ICONHAND},
        {IDI_QUESTION, MB_ICONQUESTION},
        {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
        {IDI_ASTERISK, MB_ICONASTERISK},
    };
    for (const auto& [id, style] : icons)
        if (LoadIconW(nullptr, id) == icon) return style;
    return 0;
}

struct Children {
    bool only_box_controls = true;
    HICON icon = nullptr;
    std::vector<std::pair<int, bool>> buttons; // id, is the default
};

BOOL CALLBACK collect(HWND child, LPARAM param)
{
    auto& c = *reinterpret_cast<Children*>(param);
    const std::wstring cls = class_of(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const int id = GetDlgCtrlID(child);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON)
            c.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0 && is_box_button(id)) {
        c.buttons.emplace_back(id, (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    } else {
        c.only_box_controls = false;
    }
    return TRUE;
}

struct Search {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param)
{
    auto& s = *reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != s.process || !IsWindowVisible(window) || class_of(window) != L"#32770") return TRUE;
    s.found = window;
    return FALSE;
}

// Presses a button as a click does: the dialog gets its BN_CLICKED.
void press(HWND window, int id)
{
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

} // namespace

std::optional<MessageBoxView> read_message_box(HWND window)
{
    HWND text = GetDlgItem(window, kTextId);
    if (!text || _wcsicmp(class_of(text).c_str(), L"Static") != 0) return std::nullopt;
    Children c;
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&c));
    if (!c.only_box_controls) return std::nullopt;

    std::vector<int> present;
    for (const auto& [id, is_default] : c.buttons)
        if (id != IDHELP) present.push_back(id);
    std::sort(present.begin(), present.end());
    for (const ButtonSet& set : button_sets()) {
        std::vector<int> ids = set.ids;
        std::sort(ids.begin(), ids.end());
        if (ids != present) continue;

        MessageBoxView view;
        view.title = text_of(window);
        view.text = text_of(text);
        view.buttons = set.ids;
        view.style = set.style | icon_style(c.icon);
        for (const auto& [id, is_default] : c.buttons) {
            const auto at = std::find(set.ids.begin(), set.ids.end(), id);
            if (is_default && at != set.ids.end()) view.style |= static_cast<int>(at - set.ids.begin()) << 8;
        }
        return view;
    }
    return std::nullopt;
}

namespace {

// How long a dialog takes to show once a window is about to be activated,
// and to go once it has its answer, at most; in milliseconds of the clock,
// as a Sleep lasts a scheduler tick (about 15 ms on Windows).
constexpr ULONGLONG kShowsWithinMs = 500;
constexpr ULONGLONG kTakesAnswerWithinMs = 2000;

// The watch to wake, for the hook; one watch at a time in the process.
std::atomic<DialogWatch*> g_watch{nullptr};

LRESULT CALLBACK cbt_hook(int code, WPARAM wp, LPARAM lp)
{
    if (code == HCBT_ACTIVATE)
        if (DialogWatch* watch = g_watch.load()) watch->wake();
    return CallNextHookEx(nullptr, code, wp, lp);
}

HWND visible_dialog()
{
    Search search{GetCurrentProcessId()};
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

bool desktop_available()
{
    // A window that is never shown: creating it needs what a dialog needs.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return GetSystemMetrics(SM_CXSCREEN) > 0 && GetSystemMetrics(SM_CYSCREEN) > 0;
}

DialogWatch::DialogWatch(Ui& doctor) : doctor_(doctor)
{
    if (!wake_) throw std::runtime_error("the dialog automation cannot make its event");
    g_watch = this;
    hook_.reset(SetWindowsHookExW(WH_CBT, cbt_hook, nullptr, GetCurrentThreadId()));
    if (!hook_) {
        g_watch = nullptr;
        throw std::runtime_error("the dialog automation cannot watch this thread's windows");
    }
}

DialogWatch::~DialogWatch() { stop(); }

void DialogWatch::wake() noexcept
{
    // The answering thread starts with the first window: an event that
    // shows none costs no thread.
    if (!thread_.joinable() && !stop_) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::exception& e) {
            problems_.push_back(std::string("the dialog automation cannot start: ") + e.what());
            return;
        }
    }
    SetEvent(wake_.get());
}

std::vector<std::string> DialogWatch::stop()
{
    hook_.reset();
    DialogWatch* ours = this;
    g_watch.compare_exchange_strong(ours, nullptr);
    stop_ = true;
    SetEvent(wake_.get());
    if (thread_.joinable()) thread_.join();
    return std::move(problems_);
}

bool DialogWatch::wait(DWORD ms)
{
    if (stop_) return false;
    WaitForSingleObject(wake_.get(), ms);
    return !stop_;
}

void DialogWatch::run()
{
    try {
        while (wait(INFINITE)) {
            // A window is about to be activated: the dialog it belongs to
            // shows within moments. A window that is not a dialog (the
            // owner active again) shows none, and the watch sleeps again.
            HWND window = nullptr;
            const ULONGLONG given_up = GetTickCount64() + kShowsWithinMs;
            while (!stop_) {
                window = visible_dialog();
                if (window || GetTickCount64() >= given_up) break;
                Sleep(1);
            }
            if (!window) continue;
            do {
                answer(window);
                // The dialog goes once its thread has taken the answer. One
                // that ignores it gets the close box; the next dialog is
                // looked for only when this one is gone.
                const ULONGLONG close_at = GetTickCount64() + kTakesAnswerWithinMs;
                bool closed = false;
                while (IsWindow(window) && IsWindowVisible(window) && !stop_) {
                    if (!closed && GetTickCount64() >= close_at) {
                        PostMessageW(window, WM_CLOSE, 0, 0);
                        closed = true;
                    }
                    Sleep(2);
                }
                // A dialog that follows at once (a message box after a form)
                // needs no second wake-up.
                window = stop_ ? nullptr : visible_dialog();
            } while (window);
        }
    } catch (const std::exception& e) {
        problems_.push_back(std::string("the dialog automation failed: ") + e.what());
    }
}

void DialogWatch::answer(HWND window)
{
    if (const auto box = read_message_box(window)) {
        int answer;
        {
            std::lock_guard<std::recursive_mutex> lock(host_call_lock());
            answer = doctor_.message_box(box->text, box->style, box->title);
        }
        if (std::find(box->buttons.begin(), box->buttons.end(), answer) == box->buttons.end()) {
            problems_.push_back("the doctor answered " + std::to_string(answer) +
                                " to a message box without that button");
            answer = box->buttons[static_cast<std::size_t>((box->style >> 8) & 3) % box->buttons.size()];
        }
        press(window, answer);
        return;
    }
    // One of the rule's own forms: the scripted doctor plays the scenario's
    // actions on the live window through a proxy, in the form's turn. The
    // proxy lends the host call lock while the form's thread handles an
    // action, as that thread may call the host (the warning behind "Ignora").
    {
        FormTurn turn(window);
        if (const auto form = attach_form(window, &turn.lock())) {
            doctor_.show_modal(*form);
            return;
        }
    }
    problems_.push_back("the rule showed the dialog \"" + to_utf8(text_of(window)) +
                        "\", which is not one of its forms; closed with its close box");
    PostMessageW(window, WM_CLOSE, 0, 0);
}

} // namespace rgl::win
