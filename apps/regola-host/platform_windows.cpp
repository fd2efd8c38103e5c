#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <iostream>

#include "core/text.h"
#include "host/archive/archive.h"
#include "host/scenarios/rule_client.h"
#include "host/win/dialog_automation.h"
#include "host/win/screen_doctor.h"

namespace rgl::host::platform {

namespace {

// Text in the ANSI code page, as Windows hands main() its arguments, as
// UTF-16, and back.
std::wstring from_ansi(const std::string& text)
{
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}
std::string to_ansi(const std::wstring& wide)
{
    const int size = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// --archive's value as typed, in UTF-8 (the file name as SQLite takes it
// and messages show it). main()'s arguments are in the ANSI code page,
// which lacks most of the letters a name may have: a Greek one would come
// as a Latin "a" and name another file. So the value is read from the
// command line as Windows keeps it, in UTF-16, at the same place, once it
// is sure that that word is the one main() received.
std::string archive_argument(int argc, char** argv, const std::string& parsed)
{
    if (parsed.empty()) return parsed;
    std::wstring typed = from_ansi(parsed);
    int wide_count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide && wide_count == argc) {
        constexpr std::string_view kOption = "--archive", kJoined = "--archive=";
        for (int i = 1; i < argc; ++i) {
            const std::string_view word = argv[i];
            if (word == "--") break;
            int at = i;
            std::size_t skip = 0;
            if (word == kOption && i + 1 < argc)
                at = ++i;
            else if (word.starts_with(kJoined))
                skip = kJoined.size();
            else
                continue;
            const std::wstring whole = wide[at];
            if (std::string_view(argv[at]).substr(skip) == parsed && to_ansi(whole) == argv[at])
                typed = whole.substr(skip);
        }
    }
    LocalFree(wide);
    return rgl::to_utf8(std::u16string(typed.begin(), typed.end()));
}

} // namespace

void prepare(int, char**) {}

std::string archive_help()
{
    return "The archive: an SQLite file; by default a fresh one in memory. It must be there already, "
           "except for import and with --create (archives on a PostgreSQL server: the Linux regola-host)";
}

// Kept so that a command line written for the Linux tool runs here too: an
// SQLite file, as there, has no server to wait for.
std::string timeout_help()
{
    return "For a PostgreSQL server's archive, on the Linux regola-host; this build's SQLite files have no "
           "server to wait for, and it has no effect here";
}

std::string play_help()
{
    return "Play one scenario file with you as the doctor: the rule's forms and message boxes and the host's "
           "task dialogs open on screen, you answer them with the mouse and the keyboard (the file's answers "
           "are not used), and each step, your answers and the outcome are told here";
}

// What the Windows build needs before a command runs: an archive it can
// open (no PostgreSQL server), output as on Linux, and for the commands that
// play scenarios, a desktop and the rule registered. An exit code when one
// is missing.
std::optional<int> check(Arguments& a, const Commands& c, int argc, char** argv)
{
    a.options.archive = archive_argument(argc, argv, a.options.archive);
    if (is_postgresql_location(a.options.archive)) {
        std::cerr << postgresql_refusal(a.options.archive) << "\n";
        return 2;
    }
    // The same bytes as on Linux: UTF-8, lines ended by LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // The rule's dialogs are answered on screen: without a desktop every
    // scenario with a dialog would fail, one by one. Without the rule
    // registered, every scenario would: either is said once.
    const bool plays = !c.lint->parsed() && !c.replay->parsed() && !c.import->parsed() && !c.show->parsed() &&
                       !c.reset->parsed();
    if (plays) {
        if (!rgl::win::desktop_available()) {
            std::cerr << "regola-host.exe: there is no desktop to show the rule's dialogs on (under Wine: no X "
                         "display; give it one, e.g. with xvfb-run)\n";
            return 2;
        }
        if (const std::string why = rule_unavailable(); !why.empty()) {
            std::cerr << "regola-host.exe: " << why << "\n";
            return 2;
        }
    }
    return std::nullopt;
}

int play(const Arguments& a) { return rgl::win::command_play_on_screen(a.file, a.options, std::cout, std::cerr); }

} // namespace rgl::host::platform
