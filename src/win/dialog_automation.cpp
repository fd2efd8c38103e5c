#include "win/dialog_automation.h"

#include <algorithm>
#include <mutex>

#include "win/form_proxy.h"
#include "win/host_dispatch.h"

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
    return Text(buffer.begin(), buffer.end());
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

DialogWatch::DialogWatch(Ui& doctor) : doctor_(doctor), thread_([this] { run(); }) {}

DialogWatch::~DialogWatch() { stop(); }

std::vector<std::string> DialogWatch::stop()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return std::move(problems_);
}

void DialogWatch::run()
{
    const DWORD self = GetCurrentProcessId();
    try {
        while (!stop_) {
            Search search{self};
            EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
            if (!search.found) {
                Sleep(5);
                continue;
            }
            const HWND window = search.found;
            answer(window);
            // The dialog goes once its thread has taken the answer. One that
            // ignores it gets the close box; the next dialog is looked for
            // only when this one is gone.
            for (int waited = 0; IsWindow(window) && IsWindowVisible(window) && !stop_; waited += 2) {
                if (waited == 2000) PostMessageW(window, WM_CLOSE, 0, 0);
                Sleep(2);
            }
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
    // actions on the live window through a proxy. Not under the host call
    // lock: each action waits for the form's thread, which may call the
    // host meanwhile (the warning behind "Ignora").
    if (const auto form = attach_form(window)) {
        doctor_.show_modal(*form);
        return;
    }
    problems_.push_back("the rule showed the dialog \"" + to_utf8(text_of(window)) +
                        "\", which is not one of its forms; closed with its close box");
    PostMessageW(window, WM_CLOSE, 0, 0);
}

} // namespace rgl::win
