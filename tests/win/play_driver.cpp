// The doctor at the screen, for the test of `regola-host.exe play`: starts
// the host on tests/win/play/cinque_dialoghi.json and answers each dialog
// as a person does, with real input (SendInput: clicks at a control's place
// on screen, keys, typed characters), never with messages to the windows.
// It waits for each dialog with a time limit and says which one did not
// come. Then it prints what the host told (its standard output and error)
// and exits with the host's exit code; 3 when a dialog was not there.
//
// Usage: play_driver.exe HOST.exe SCENARIO.json
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr DWORD kDialogWithinMs = 30000; // a dialog shows within this, once the one before is answered
constexpr DWORD kStateWithinMs = 10000;  // a control takes what was typed or clicked within this

struct Missing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

PROCESS_INFORMATION g_host{};

std::string narrow(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

// A window's text as it reads now: asked of the window (GetWindowText of
// another process's window gives its caption as made, not a text box's).
std::wstring text_of(HWND window)
{
    wchar_t buffer[1024] = {};
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &n))
        return std::wstring();
    return std::wstring(buffer, std::min<std::size_t>(n, 1023));
}

// A caption as the person reads it: without the "&" of its accelerator.
std::wstring caption_of(HWND window)
{
    std::wstring out;
    const std::wstring t = text_of(window);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == L'&' && i + 1 < t.size()) ++i;
        out += t[i];
    }
    return out;
}

// Waits until `ready` gives a window (or true), the host still running.
template <class F>
auto wait_for(const std::string& what, DWORD within_ms, F ready)
{
    const ULONGLONG until = GetTickCount64() + within_ms;
    while (true) {
        if (auto got = ready()) return got;
        if (WaitForSingleObject(g_host.hProcess, 0) == WAIT_OBJECT_0)
            throw Missing("the host ended while the doctor waited for " + what);
        if (GetTickCount64() >= until)
            throw Missing("waited " + std::to_string(within_ms / 1000) + " s for " + what + ", in vain");
        Sleep(20);
    }
}

// The host's visible dialog for which `fits` holds. (Named window
// procedures: a lambda does not convert to the 32-bit build's CALLBACK.)
struct DialogSearch {
    const std::function<bool(HWND)>* fits;
    HWND found = nullptr;
};

BOOL CALLBACK dialog_fits(HWND w, LPARAM p)
{
    auto& s = *reinterpret_cast<DialogSearch*>(p);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != g_host.dwProcessId || !IsWindowVisible(w) || !IsWindowEnabled(w) || !(*s.fits)(w)) return TRUE;
    s.found = w;
    return FALSE;
}

HWND find_dialog(const std::function<bool(HWND)>& fits)
{
    DialogSearch search{&fits};
    EnumWindows(dialog_fits, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A visible child whose caption is `caption`, or starts with it (a command
// link's first line).
struct ChildSearch {
    const std::wstring* caption;
    HWND found = nullptr;
};

BOOL CALLBACK child_fits(HWND w, LPARAM p)
{
    auto& s = *reinterpret_cast<ChildSearch*>(p);
    if (!IsWindowVisible(w) || caption_of(w).rfind(*s.caption, 0) != 0) return TRUE;
    s.found = w;
    return FALSE;
}

HWND child_captioned(HWND dialog, const std::wstring& caption)
{
    ChildSearch search{&caption};
    EnumChildWindows(dialog, child_fits, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND dialog_titled(const std::wstring& title, const std::string& what)
{
    return wait_for(what, kDialogWithinMs, [&] { return find_dialog([&](HWND w) { return text_of(w) == title; }); });
}

// A rule form, known by one of its controls.
HWND form_with(int control, const std::string& what)
{
    return wait_for(what, kDialogWithinMs, [&] { return find_dialog([&](HWND w) { return GetDlgItem(w, control) != nullptr; }); });
}

HWND control(HWND dialog, int id, const std::string& what)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c) throw Missing(what + " has no control " + std::to_string(id));
    return c;
}

HWND captioned(HWND dialog, const std::wstring& caption, const std::string& what)
{
    return wait_for("\"" + narrow(caption) + "\" in " + what, kStateWithinMs,
                    [&] { return child_captioned(dialog, caption); });
}

void send(std::vector<INPUT> inputs)
{
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) throw Missing("SendInput sent " + std::to_string(sent) + " of " + std::to_string(inputs.size()) + " events");
}

// A left click in the middle of the window, where it is on screen.
void click(HWND window)
{
    // Only once the dialog is in front and the control is what the screen
    // shows at that point: a dialog still opening takes no click.
    HWND dialog = GetAncestor(window, GA_ROOT);
    wait_for("the dialog \"" + narrow(text_of(dialog)) + "\" to come to the front", kStateWithinMs,
             [&] { return GetForegroundWindow() == dialog; });
    RECT r{};
    int x = 0, y = 0;
    wait_for("the control \"" + narrow(caption_of(window)) + "\" to show on screen", kStateWithinMs, [&] {
        GetWindowRect(window, &r);
        x = (r.left + r.right) / 2;
        y = (r.top + r.bottom) / 2;
        HWND at = WindowFromPoint(POINT{x, y});
        return at == window || IsChild(window, at);
    });
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = static_cast<LONG>((x * 65536LL + width / 2) / width);
    move.mi.dy = static_cast<LONG>((y * 65536LL + height / 2) / height);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // The press and the release name the same place again: a pointer event
    // that the X server still had queued from before may have moved the
    // pointer back between the move and the press, and a press without a
    // place of its own lands wherever the pointer is by then.
    INPUT down = move, up = move;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    // The pointer onto the control first, and the button only once it is
    // there: a press that comes with the pointer's first move may land
    // where it was.
    // It must stay there a moment too: the X server's news of an earlier
    // move, still on its way, puts the pointer back where that one went.
    send({move});
    const auto there = [&] {
        POINT at{};
        GetCursorPos(&at);
        return std::abs(at.x - x) <= 1 && std::abs(at.y - y) <= 1;
    };
    wait_for("the mouse pointer to stay on \"" + narrow(caption_of(window)) + "\"", kStateWithinMs, [&] {
        if (!there()) {
            send({move});
            return false;
        }
        Sleep(50);
        return there();
    });
    send({down, up});
}

void key(WORD vk, int times = 1)
{
    std::vector<INPUT> in;
    for (int i = 0; i < times; ++i) {
        INPUT k{};
        k.type = INPUT_KEYBOARD;
        k.ki.wVk = vk;
        k.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.push_back(k);
        k.ki.dwFlags = KEYEVENTF_KEYUP;
        in.push_back(k);
    }
    send(in);
}

// Characters typed as the keyboard types them: each one's key, with Shift
// where the layout needs it.
void type(const std::wstring& text)
{
    std::vector<INPUT> in;
    auto press = [&](WORD vk, bool up) {
        INPUT k{};
        k.type = INPUT_KEYBOARD;
        k.ki.wVk = vk;
        // The key's scan code too: a character is translated from it.
        k.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        k.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(k);
    };
    for (wchar_t c : text) {
        const SHORT scan = VkKeyScanW(c);
        if (scan == -1) throw Missing("no key types \"" + narrow(std::wstring(1, c)) + "\"");
        const bool shift = (scan & 0x100) != 0;
        if (shift) press(VK_SHIFT, false);
        press(static_cast<WORD>(scan & 0xFF), false);
        press(static_cast<WORD>(scan & 0xFF), true);
        if (shift) press(VK_SHIFT, true);
    }
    send(in);
}

// The control reads `text` (a text box typed into, a list's choice).
void reads(HWND window, const std::wstring& text, const std::string& what)
{
    wait_for(what + " to read \"" + narrow(text) + "\" (it reads \"" + narrow(text_of(window)) + "\")", kStateWithinMs,
             [&] { return text_of(window) == text; });
}

void enabled(HWND window, const std::string& what)
{
    wait_for(what + " to be enabled", kStateWithinMs, [&] { return IsWindowEnabled(window) != FALSE; });
}

void gone(HWND window, const std::string& what)
{
    wait_for(what + " to close", kDialogWithinMs, [&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

// A list focused with the mouse, its drop-down opened and closed again by
// two clicks: then keys choose in it (Enter would press the form's default
// button). Each click waits for the drop-down to have opened or closed:
// a drop-down left open takes the next click elsewhere only to close
// itself, and the button clicked next would not be pressed.
void pick(HWND list)
{
    const auto dropped = [&] { return SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) != FALSE; };
    for (const bool open : {true, false}) {
        const std::string what = std::string("the drop-down of \"") + narrow(text_of(list)) + (open ? "\" to open" : "\" to close");
        click(list);
        try {
            wait_for(what, kStateWithinMs, [&] { return dropped() == open; });
        } catch (const Missing&) {
            // A dropped click, as in click_to_close: once more.
            std::fprintf(stderr, "play_driver: %s: clicked again\n", what.c_str());
            click(list);
            wait_for(what, kStateWithinMs, [&] { return dropped() == open; });
        }
    }
}

// Clicks a button that closes its dialog. A click the dialog did not take
// (Wine under a bare X server now and then drops one) changed nothing, so
// the button is clicked once more after a while; a second miss fails.
void click_to_close(HWND button, HWND dialog, const std::string& what)
{
    constexpr DWORD kTakenWithinMs = 10000;
    click(button);
    try {
        wait_for(what + " to close", kTakenWithinMs, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
        return;
    } catch (const Missing&) {
        if (WaitForSingleObject(g_host.hProcess, 0) == WAIT_OBJECT_0) throw;
    }
    std::fprintf(stderr, "play_driver: %s did not take the click on \"%s\": clicked again\n", what.c_str(),
                 narrow(caption_of(button)).c_str());
    // The first click may yet be taken while the second is on its way.
    try {
        click(button);
    } catch (const Missing&) {
        if (IsWindow(dialog) && IsWindowVisible(dialog)) throw;
    }
    gone(dialog, what);
}

// Replaces a text box's text as typed: a click into it, the old text
// deleted, the new one typed.
void retype(HWND box, const std::wstring& text, const std::string& what)
{
    click(box);
    key(VK_END);
    key(VK_BACK, static_cast<int>(text_of(box).size()) + 2);
    reads(box, L"", what);
    type(text);
    reads(box, text, what);
}

// The form controls' ids, as the rule's forms give them.
constexpr int kText = 1200, kCombo = 1300, kGrid = 1400;

void play()
{
    // Step 1: the specialist's exam, an information box: OK with the mouse.
    {
        const std::string what = "the message box \"DIV Oravav\" of step 1";
        HWND box = dialog_titled(L"DIV Oravav", what);
        click_to_close(control(box, IDOK, what), box, what);
    }
    // Step 2: the cardiology RAO list; row 5 (b, 10 gg) by the keyboard, then Ok.
    {
        const std::string what = "the RAO list of step 2 (frmListaRAO)";
        HWND list = form_with(kGrid, what);
        HWND grid = control(list, kGrid, what);
        HWND ok = captioned(list, L"Ok", what);
        click(grid);
        key(VK_HOME);
        key(VK_DOWN, 4);
        wait_for("row 5 of " + what + " to have the focus", kStateWithinMs,
                 [&] { return SendMessageW(grid, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) == 4; });
        enabled(ok, "Ok of " + what);
        click_to_close(ok, list, what);
    }
    // Step 3: the timing dialog: from 2 to 6 months.
    {
        const std::string what = "the timing dialog of step 3 (frmTempistica)";
        HWND form = form_with(kText + 1, what);
        retype(control(form, kText, what), L"2", "da of " + what);
        retype(control(form, kText + 1, what), L"6", "a of " + what);
        HWND unit = control(form, kCombo, what);
        pick(unit);
        type(L"m");
        reads(unit, L"mesi", "unità of " + what);
        HWND ok = captioned(form, L"OK", what);
        enabled(ok, "OK of " + what);
        click_to_close(ok, form, what);
    }
    // Step 4: the dermatology RAO list, ignored: the host's warning (a task
    // dialog with a verification box), then its priority task dialog
    // (command links).
    {
        const std::string what = "the RAO list of step 4 (frmListaRAO)";
        HWND list = form_with(kGrid, what);
        const std::string warning = "the task dialog \"RAO Veneto\" behind Ignora";
        // The warning opens over the list, which waits for it disabled.
        HWND ignora = captioned(list, L"Ignora", what);
        click(ignora);
        try {
            wait_for(warning, kStateWithinMs, [&] {
                return !IsWindowEnabled(list) || find_dialog([](HWND w) { return text_of(w) == L"RAO Veneto"; });
            });
        } catch (const Missing&) {
            // A dropped click, as in click_to_close: once more.
            std::fprintf(stderr, "play_driver: the list did not take the click on Ignora: clicked again\n");
            click(ignora);
        }
        HWND veneto = dialog_titled(L"RAO Veneto", warning);
        HWND tick = captioned(veneto, L"Non mostrare", warning);
        const auto ticked = [&] { return SendMessageW(tick, BM_GETCHECK, 0, 0) == BST_CHECKED; };
        click(tick);
        try {
            wait_for("the verification box of " + warning + " to be ticked", kStateWithinMs, ticked);
        } catch (const Missing&) {
            // A dropped click, as in click_to_close: once more.
            std::fprintf(stderr, "play_driver: the verification box did not take the click: clicked again\n");
            click(tick);
            wait_for("the verification box of " + warning + " to be ticked", kStateWithinMs, ticked);
        }
        click_to_close(captioned(veneto, L"OK", warning), veneto, warning);
        const std::string priority = "the task dialog \"Priorità\" of step 4";
        HWND choice = dialog_titled(L"Priorit\u00e0", priority);
        click_to_close(captioned(choice, L"Differita", priority), choice, priority);
        gone(list, what);
    }
    // Step 5: the oncology questionnaire: the last line of treatment, by
    // the keyboard in its list, then OK.
    {
        const std::string what = "the oncology questionnaire of step 5 (frmQuesiti)";
        HWND form = form_with(kCombo + 5, what);
        HWND line = control(form, kCombo + 4, what);
        pick(line);
        key(VK_END);
        reads(line, L">IV - Maggiore Quarta", "Linea trattamento of " + what);
        click_to_close(captioned(form, L"OK", what), form, what);
    }
}

// What the screen shows when the doctor gives up: the front window, the
// pointer, and the host's visible windows with their place, so that a
// failed run tells where a click went.
BOOL CALLBACK tell_window(HWND w, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != g_host.dwProcessId || !IsWindowVisible(w)) return TRUE;
    RECT r{};
    GetWindowRect(w, &r);
    std::fprintf(stderr, "play_driver:   window \"%s\" at (%ld,%ld)-(%ld,%ld)%s\n", narrow(text_of(w)).c_str(), r.left, r.top,
                 r.right, r.bottom, IsWindowEnabled(w) ? "" : ", disabled");
    return TRUE;
}

void tell_screen()
{
    POINT at{};
    GetCursorPos(&at);
    std::fprintf(stderr, "play_driver: the screen: in front \"%s\", the pointer at (%ld,%ld)\n",
                 narrow(text_of(GetForegroundWindow())).c_str(), at.x, at.y);
    EnumWindows(tell_window, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_driver.exe HOST.exe SCENARIO.json\n");
        return 2;
    }
    // What the host tells goes to a file, read once it has ended.
    wchar_t folder[MAX_PATH] = {}, path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"pla", 0, path);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "play_driver: cannot make the transcript file\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\" play \"" + argv[2] + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = si.hStdError = out;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &g_host)) {
        std::fprintf(stderr, "play_driver: cannot start %s\n", narrow(argv[1]).c_str());
        return 2;
    }
    CloseHandle(out);

    int rc = 0;
    try {
        play();
        if (WaitForSingleObject(g_host.hProcess, kDialogWithinMs) != WAIT_OBJECT_0)
            throw Missing("the host to end after the last dialog");
        DWORD code = 0;
        GetExitCodeProcess(g_host.hProcess, &code);
        rc = static_cast<int>(code);
    } catch (const std::exception& e) {
        tell_screen();
        TerminateProcess(g_host.hProcess, 3);
        WaitForSingleObject(g_host.hProcess, 5000);
        std::fprintf(stderr, "play_driver: %s\n", e.what());
        rc = 3;
    }
    CloseHandle(g_host.hThread);
    CloseHandle(g_host.hProcess);

    // The transcript, as the host wrote it.
    HANDLE in = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        std::fflush(stdout);
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) std::fwrite(buffer, 1, got, stdout);
        std::fflush(stdout);
        CloseHandle(in);
    }
    DeleteFileW(path);
    return rc;
}
