// regola-host: plays the general-practice program around rule 83. It builds
// the host objects from a scenario file, sends the events to the rule,
// answers its dialogs as the file says and checks what the file expects.
//
//   regola-host test PATH...      every scenario under PATH; "N passed, M failed"
//                                 (--junit FILE, --filter TEXT, -v, --traces FILE)
//   regola-host run FILE          what the rule did, step by step (--brief: the gist)
//   regola-host play FILE         the same, with a person answering at the terminal
//                                 (regola-host.exe: on screen, with the mouse and the keyboard)
//   regola-host import FILE...    the files' archive data into the archive
//   regola-host import --rao FILE [--code CODE]  one RAO catalogue into the archive, checked
//   regola-host lint-rao [PATH...] checks RAO catalogues (files, folders, or the archive's)
//   regola-host show              what the archive holds
//   regola-host reset [--yes]     empties the archive
//   regola-host sweep PATH...     every step again with each host call failing in turn
//   regola-host contract PATH...  the host members the rule uses, per event (integrazione.md)
//   regola-host replay TRACE -o FILE  one event of the rule's trace as a scenario (--event N;
//                                     --session: every event, one step each)
//   --archive FILE | postgresql://...   the archive: an SQLite file or a server;
//                                 by default a fresh one in memory
//   --create                      make the archive if it is not there (import always does)
//   --timeout SECONDS             the longest wait for the archive's server
//
// The Windows build (regola-host.exe) drives the registered rglTorvaR83.dll
// through COM; its archive is an SQLite file or one in memory (PostgreSQL
// is the Linux tool's). It offers every command; play's dialogs are real
// windows there, answered with the mouse and the keyboard.

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include "core/text.h"
#include "host/win/dialog_automation.h"
#include "host/win/screen_doctor.h"
#endif

#include "command_line.h"
#include "host/archive/archive.h"
#include "host/commands/archive_commands.h"
#include "host/io/console.h"
#include "host/commands/contract.h"
#include "host/commands/lint_rao.h"
#include "host/replay/replay.h"
#include "host/scenarios/rule_client.h"
#include "host/scenarios/runner.h"
#include "host/commands/sweep.h"
#include "xml/xml_pugi.h"
#ifndef _WIN32
#include <unistd.h>

#include "host/linux/terminal_ui.h"
#endif
// Last: its _() is a macro.
#include "host/io/nls.h"

using namespace rgl::host;

namespace {

// What the command line says: CLI11 writes each option into its field as it
// parses, so an Arguments stays where it was made.
struct Arguments {
    RunOptions options;
    SweepOptions sweep_options;
    std::vector<std::string> paths; // test, sweep, import, contract
    std::string file;               // run, play
    std::vector<std::string> rao_files, rao_codes; // import
    std::string rao_region = "050";
    bool force = false;
    bool yes = false; // reset
    std::vector<std::string> catalogues; // lint-rao
    std::string lint_format = "text";
    std::string document; // contract
    bool update = false;
    std::string trace_file, scenario_out; // replay
    std::optional<std::size_t> trace_event;
    bool trace_session = false;
    bool progress = false; // test --progress
};

// The subcommands, to tell which one was given.
struct Commands {
    CLI::App* test = nullptr;
    CLI::App* run = nullptr;
    CLI::App* sweep = nullptr;
    CLI::App* play = nullptr;
    CLI::App* import = nullptr;
    CLI::App* show = nullptr;
    CLI::App* reset = nullptr;
    CLI::App* lint = nullptr;
    CLI::App* contract = nullptr;
    CLI::App* replay = nullptr;
};

// The options every subcommand shares: the archive and its opening.
void add_archive_options(CLI::App& app, RunOptions& options)
{
#ifdef _WIN32
    app.add_option("--archive", options.archive,
                   "The archive: an SQLite file; by default a fresh one in memory. It must be there already, "
                   "except for import and with --create (archives on a PostgreSQL server: the Linux regola-host)");
#else
    app.add_option("--archive", options.archive,
                   "The archive: an SQLite file or a PostgreSQL server (postgresql://...); by default a "
                   "fresh one in memory. It must be there already, except for import and with --create");
#endif
    app.add_flag("--create", options.opening.create,
                 "Make the archive named by --archive when it is not there (import always does)");
#ifdef _WIN32
    // Kept so that a command line written for the Linux tool runs here too:
    // an SQLite file, as there, has no server to wait for.
    app.add_option("--timeout", options.opening.timeout,
                   "For a PostgreSQL server's archive, on the Linux regola-host; this build's SQLite files have no "
                   "server to wait for, and it has no effect here")
        ->check(whole_seconds());
#else
    app.add_option("--timeout", options.opening.timeout,
                   "The longest wait, in seconds, for the archive's server to connect and to answer each "
                   "statement (default 10; 0: no limit)")
        ->check(whole_seconds());
#endif
}

// test, run and sweep: the scenario files played against the rule.
void add_scenario_commands(CLI::App& app, Arguments& a, Commands& c)
{
    RunOptions& options = a.options;
    CLI::App* test = c.test =
        app.add_subcommand("test", "Run scenario files (folders are searched for *.json) and check them");
    test->add_option("paths", a.paths, "Scenario files or folders")->required();
    test->add_option("--traces", options.traces,
                     "Write every step's host calls to FILE, one JSON line each ({\"file\", \"step\", \"calls\"}), "
                     "and each scenario's outcome ({\"file\", \"outcome\"}): two builds' runs compare line by line")
        ->type_name("FILE");
    test->add_option("--junit", options.junit,
                     "Write the outcome to FILE as JUnit XML for a CI server: a testsuite per file, a testcase per "
                     "scenario, each failure with its step")
        ->type_name("FILE");
    test->add_option("--filter", options.filter, "Run only the scenarios whose name or file contains TEXT (case-blind)")
        ->type_name("TEXT");
    test->add_flag("-v,--verbose", options.verbose, "List every scenario with its outcome and time, not only failures");
    test->add_flag("--progress", a.progress,
                   "Say which scenario runs, one line each on standard error, where no terminal shows the line "
                   "that a terminal gets by itself (a CI log, a pipe)");

    CLI::App* run = c.run = app.add_subcommand("run", "Tell step by step what the rule does with one scenario file");
    run->add_option("file", a.file, "The scenario file")->required();
    run->add_flag("--trace", options.trace, "Also list every host call of each step, as expect.calls writes them");
    run->add_flag("--brief", options.brief,
                  "Only the events, the dialogs with the answers given, and the outcome of each step");

    CLI::App* sweep = c.sweep = app.add_subcommand(
        "sweep", "Run every step of the scenarios again once per host call, with that call failing (and once per "
                 "member, with it missing), and check that the rule contains each failure");
    sweep->add_option("paths", a.paths, "Scenario files or folders")->required();
    sweep->add_flag("--without-forms", a.sweep_options.without_forms, "Leave out the steps that show the rule's forms");
    sweep->add_option("--every", a.sweep_options.every, "Run one fault in N (a sample)")->check(CLI::PositiveNumber);

#ifdef _WIN32
    CLI::App* play = c.play = app.add_subcommand(
        "play", "Play one scenario file with you as the doctor: the rule's forms and message boxes and the host's "
                "task dialogs open on screen, you answer them with the mouse and the keyboard (the file's answers "
                "are not used), and each step, your answers and the outcome are told here");
#else
    CLI::App* play = c.play =
        app.add_subcommand("play", _("Play one scenario file with you as the doctor, at the terminal"));
#endif
    play->add_option("file", a.file, _("The scenario file"))->required()->type_name(_("FILE"));
}

// import, show and reset: the archive.
void add_archive_commands(CLI::App& app, Arguments& a, Commands& c)
{
    CLI::App* import = c.import = app.add_subcommand(
        "import", "Load the archive data of scenario files (RAO, priorities, arcvisite, settings), or RAO "
                  "catalogue files, into --archive (made when it is not there)");
    import->add_option("paths", a.paths, "Scenario files or folders");
    import->add_option("--rao", a.rao_files,
                       "An RAO catalogue file (XML) to load, checked as lint-rao checks it; filed under the code "
                       "of its root's codice attribute unless --code says");
    import->add_option("--code,--branch", a.rao_codes,
                       "The monitoring code the catalogue is filed under, as getRAO asks for it (\"RAO.P12\"); "
                       "one per --rao, in the same order, or none (each file's own codice)");
    import->add_flag("--force", a.force,
                     "Import catalogues that lint-rao finds fault with, or whose codice is not their --code");
    import->add_option("--region", a.rao_region, "The region the catalogues are filed under (default 050)");

    c.show = app.add_subcommand("show", "List what --archive holds: catalogues, priority descriptions, "
                                        "users' settings, visit rows");
    CLI::App* reset = c.reset = app.add_subcommand("reset", "Empty --archive (asks first on a terminal)");
    reset->add_flag("--yes", a.yes, "Empty it without asking");
}

// lint-rao, contract and replay: the tools for maintainers and integrators.
void add_tool_commands(CLI::App& app, Arguments& a, Commands& c)
{
    CLI::App* lint = c.lint = app.add_subcommand(
        "lint-rao", "Check RAO catalogue texts: the files given, and the archive's catalogues with --archive");
    lint->add_option("paths", a.catalogues, "RAO catalogue files (XML), or folders: every *.xml inside");
    lint->add_option("--format", a.lint_format,
                     "text: one line per finding, FILE:LINE:COLUMN: message; json: one document, for tools")
        ->check(CLI::IsMember({"text", "json"}));
    CLI::App* contract = c.contract = app.add_subcommand(
        "contract", "List, per event, the host object members the rule reads, writes and calls, from the host "
                    "calls of the scenarios given (the table of integrazione.md, the integrators' guide)");
    contract->add_option("paths", a.paths, "Scenario files or folders")->required();
    contract->add_option("--check", a.document, "Check that FILE's generated table is current (exit 1 when not)")
        ->type_name("FILE");
    contract->add_option("--update", a.document, "Write the table into FILE, between its markers")->type_name("FILE");
    contract->callback([contract, &a] { a.update = contract->get_option("--update")->count() > 0; });

    CLI::App* replay = c.replay = app.add_subcommand(
        "replay", "Turn one event of the rule's trace (its JSON lines, integrazione.md), or with --session "
                  "all of them, into a scenario file that replays it: the host's values as the rule read them, the "
                  "dialogs answered as the doctor answered, the outcome and the host calls as expectations");
    replay->add_option("trace", a.trace_file, "The trace file (rglTorvaR83-DAY-PROCESS.jsonl)")->required();
    CLI::Option* event = replay->add_option("--event", a.trace_event, "The event, counted from 1 (default: the last one)");
    replay->add_flag("--session", a.trace_session,
                     "Every event of the file (one process, one day) as the steps of one scenario, the lines and "
                     "values carried from each event to the next")
        ->excludes(event);
    replay->add_option("-o,--output", a.scenario_out, "The scenario file to write (\"-\": standard output)")
        ->required()
        ->type_name("FILE");
}

#ifdef _WIN32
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

// What the Windows build needs before a command runs: an archive it can
// open (no PostgreSQL server), output as on Linux, and for the commands that
// play scenarios, a desktop and the rule registered. An exit code when one
// is missing.
std::optional<int> prepare_windows(Arguments& a, const Commands& c, int argc, char** argv)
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
#endif

int run_import(const Arguments& a)
{
    if (!a.rao_codes.empty() && a.rao_files.size() != a.rao_codes.size()) {
        std::cerr << "import: give each --rao FILE its --code CODE, or none (each file's own codice) ("
                  << a.rao_files.size() << " files, " << a.rao_codes.size() << " codes)\n";
        return 2;
    }
    std::vector<RaoFile> raos;
    for (std::size_t i = 0; i < a.rao_files.size(); ++i)
        raos.push_back({a.rao_files[i], a.rao_codes.empty() ? std::string() : a.rao_codes[i], a.rao_region});
    rgl::PugiXmlReaderFactory xml;
    return command_import(a.paths, raos, a.options, xml, std::cout, std::cerr, a.force);
}

// play (at the terminal: Windows plays on screen, below), import, show or
// reset, when one of them was given.
std::optional<int> run_archive_command(const Arguments& a, const Commands& c)
{
#ifndef _WIN32
    if (c.play->parsed()) {
        WrappedOutput wrapped(std::cout, output_width(Stream::Out));
        return command_play(a.file, a.options, std::cin, std::cout, std::cerr, !isatty(STDIN_FILENO));
    }
#endif
    if (c.import->parsed()) return run_import(a);
    if (c.show->parsed()) {
        rgl::PugiXmlReaderFactory xml;
        return command_show(a.options, xml, std::cout, std::cerr);
    }
    if (c.reset->parsed())
        return command_reset(a.options, a.yes, is_terminal(Stream::In) && is_terminal(Stream::Out), std::cin,
                             std::cout, std::cerr);
    return std::nullopt;
}

// The command given, run.
int run_command(Arguments& a, const Commands& c)
{
    if (const auto rc = run_archive_command(a, c)) return *rc;
    RunOptions& options = a.options;
#ifdef _WIN32
    if (c.play->parsed()) {
        WrappedOutput wrapped(std::cout, output_width(Stream::Out));
        return rgl::win::command_play_on_screen(a.file, options, std::cout, std::cerr);
    }
#endif
    if (c.replay->parsed())
        return a.trace_session ? command_replay_session(a.trace_file, a.scenario_out, std::cout, std::cerr)
                               : command_replay(a.trace_file, a.trace_event, a.scenario_out, std::cout, std::cerr);
    if (c.contract->parsed()) return command_contract(a.paths, a.document, a.update, options, std::cout, std::cerr);
    if (c.lint->parsed()) {
        rgl::PugiXmlReaderFactory xml;
        return command_lint_rao(a.catalogues, options.archive, xml, std::cout, std::cerr,
                                a.lint_format == "json" ? LintFormat::json : LintFormat::text, options.opening);
    }
    if (c.sweep->parsed()) return command_sweep(a.paths, options, a.sweep_options, std::cout, std::cerr);
    if (c.test->parsed()) {
        options.progress = is_terminal(Stream::Out) ? ProgressStyle::redrawn
                           : a.progress            ? ProgressStyle::lines
                                                   : ProgressStyle::none;
        options.progress_width = output_width(Stream::Out);
        return command_test(a.paths, options, std::cout, std::cerr);
    }
    // run's account is wrapped to the terminal's width.
    WrappedOutput wrapped(std::cout, output_width(Stream::Out));
    return command_run(a.file, options, std::cout, std::cerr);
}

} // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // A file size limit (or a full disk) makes a write fail, which the tool
    // reports, leaving the file as it was, rather than end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifndef _WIN32
    // play speaks the language the locale names for messages (its help
    // too); the other commands speak English for now.
    if (command_word(argc, argv) == "play") speak_the_locale_language();
#endif
    CLI::App app{"Replacement host of rule 83 \"DIV Oravav\": runs scenario files against the rule."};
    // The words of --help itself, and of the help option, which the
    // subcommands copy as they are added.
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
    for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("Positionals"), N_("Options"), N_("REQUIRED")})
        app.get_formatter()->label(label, _(label));
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", version_text, "The tool's version, the rule's and the archive engines'");

    Arguments a;
    Commands c;
    add_archive_options(app, a.options);
    add_scenario_commands(app, a, c);
    add_archive_commands(app, a, c);
    add_tool_commands(app, a, c);

    if (const auto rc = parse_command_line(app, argc, argv, std::cerr)) return *rc;
    // Colour for refusals and failures, on a terminal only.
    a.options.colour = colour_wanted(Stream::Out);
#ifdef _WIN32
    if (const auto rc = prepare_windows(a, c, argc, argv)) return *rc;
#endif
    return run_command(a, c);
}
