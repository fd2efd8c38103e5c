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

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "command_line.h"
#include "host/archive/archive.h"
#include "host/commands/archive_commands.h"
#include "host/commands/contract.h"
#include "host/commands/lint_rao.h"
#include "host/commands/sweep.h"
#include "host/io/console.h"
#include "host/replay/replay.h"
#include "host/scenarios/runner.h"
#include "platform.h"
#include "xml/xml_pugi.h"
// Last: its _() is a macro.
#include "host/io/nls.h"

using namespace rgl::host;

namespace {

// The options every subcommand shares: the archive and its opening.
void add_archive_options(CLI::App& app, RunOptions& options)
{
    app.add_option("--archive", options.archive, platform::archive_help());
    app.add_flag("--create", options.opening.create,
                 "Make the archive named by --archive when it is not there (import always does)");
    app.add_option("--timeout", options.opening.timeout, platform::timeout_help())->check(whole_seconds());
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

    CLI::App* play = c.play = app.add_subcommand("play", platform::play_help());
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

// import, show or reset, when one of them was given.
std::optional<int> run_archive_command(const Arguments& a, const Commands& c)
{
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
    if (c.play->parsed()) {
        WrappedOutput wrapped(std::cout, output_width(Stream::Out));
        return platform::play(a);
    }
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
    platform::prepare(argc, argv);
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
    if (const auto rc = platform::check(a, c, argc, argv)) return *rc;
    return run_command(a, c);
}
