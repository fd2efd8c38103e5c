// Runs scenarios: one session per scenario (a fresh host over a fresh
// archive, the scripted doctor, the rule), step by step, and compares what
// happened with the step's expectations. Also the two commands of
// regola-host that use it: `test` and `run`.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/variant.h"
#include "core/xml.h"
#include "host/archive/archive.h"
#include "host/scenarios/rule_client.h"

namespace rgl::host {

struct Scenario;
struct Step;
struct Expect;
class Host;
class ScriptedUi;
class TaskDialogPresenter;

// How `test` tells how far a long run has got: on a terminal, one line
// redrawn in place; asked for (--progress) where no terminal is, one line
// per scenario on standard error, which a CI log keeps readable and which
// leaves the report on standard output as it is; otherwise nothing.
enum class ProgressStyle { none, redrawn, lines };

struct RunOptions {
    std::string archive; // empty: in memory; a file: SQLite; "postgresql://...": a server
    ArchiveOpening opening; // --create, --timeout
    // Each scenario on its own (test): the parts of the archive it gives
    // replace the archive's, and whatever it changes is undone at its end.
    // Otherwise (run, play) the archive goes on from where it stands.
    bool fresh = true;
    bool trace = false;  // `run`: also list every host call of each step
    std::string traces;  // `test`: a file that gets every step's host calls, as JSON lines
    std::string junit;   // `test`: a file that gets the outcome as JUnit XML
    std::string filter;  // `test`: only the scenarios whose name or file contains it
    bool verbose = false;  // `test`: every scenario with its outcome and time, not only failures
    ProgressStyle progress = ProgressStyle::none; // `test`
    std::size_t progress_width = 100;             // `test`: the terminal's columns, for the redrawn line
    bool brief = false;    // `run`: the events, the dialogs with their answers, the outcome
    bool colour = false;   // refusals and failures in colour (on a terminal)
};

struct StepResult {
    Variant param_before; // a copy of the array as sent
    Variant param_after;
    std::vector<std::string> problems;     // from the dialogs, in order
    std::vector<std::string> expectations; // expectations that did not hold
    std::vector<std::string> lista;        // Prescrizione.Lista as the event found it, by line ID
    std::string joined;                    // the line the host listed after the event ("lista": "host")
};

// Opens the archive that --archive names (see RunOptions::archive).
std::unique_ptr<Archive> open_archive(const std::string& location, const ArchiveOpening& how = {});

// A session is one unit of work on its archive: what it changes is undone
// at its end unless keep() is called (run and play keep it, test never).
class Session {
public:
    // The scripted doctor answers the dialogs from the file. The archive is
    // `archive`, or the one the options name.
    Session(const Scenario& scenario, const RunOptions& options, std::unique_ptr<Archive> archive = nullptr);
    // Someone else answers them (play): the file's dialog entries are not used.
    Session(const Scenario& scenario, const RunOptions& options, Ui& ui, TaskDialogPresenter& presenter,
            std::unique_ptr<Archive> archive = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Keeps in the archive what the session changed.
    void keep();

    // Makes the host ready for step `index` (its patient, its changes to
    // Prescrizione.Lista); run_step does it when it has not been done, and
    // tells among the step's problems what could not be done.
    void prepare_step(std::size_t index);
    StepResult run_step(std::size_t index);

    const Scenario& scenario() const { return scenario_; }
    Host& host() const { return *host_; }
    const RuleIdentity& rule() const { return rule_->identity(); }

private:
    std::function<Variant(const std::string&)> lines() const;
    std::string list_accepted_line(const Step& step, Variant& param) const;
    std::vector<std::string> check_param(const nlohmann::json& expected_shape, const Variant& param) const;
    std::vector<std::string> check_lines(const Expect& e) const;
    std::vector<std::string> check_host(const Expect& e) const;
    std::vector<std::string> check_arcvisite(const std::vector<ArcvisiteRow>& expected) const;
    static std::vector<std::string> check_list(const std::string& what, const std::string& noun,
                                               const std::vector<std::string>& expected,
                                               const std::vector<std::string>& actual);

    const Scenario& scenario_;
    bool fresh_;
    bool kept_ = false;
    std::unique_ptr<Host> host_;
    std::unique_ptr<ScriptedUi> ui_; // the scripted doctor, when it answers
    std::unique_ptr<RuleClient> rule_;
    std::optional<std::size_t> prepared_;  // the step prepare_step made ready
    std::vector<std::string> preparing_;   // and what it could not do
};

// Every failure of a scenario, one line each: "FILE: \"NAME\", step N: what".
std::vector<std::string> run_scenario(const Scenario& scenario, const RunOptions& options);

// One warning per step whose event the rule does not act on (a misspelt
// "prescrizione.beforadd"), unless the step expects no host call at all.
std::vector<std::string> event_warnings(const Scenario& scenario);

// regola-host test PATH...: exit 0 when every scenario passed, 1 when one
// failed, 2 when a file is not a valid scenario (nothing is run then).
// With `traces`, each step's host calls go to that file as one JSON line
// {"file", "step", "calls"}, and each scenario's outcome as
// {"file", "outcome"} ("passed", "failed"). Prints the failures, one line
// each, and the closing line "N passed, M failed"; with `verbose`, every
// scenario with its outcome and time. `junit` gets the same as JUnit XML.
int command_test(const std::vector<std::string>& paths, const RunOptions& options, std::ostream& out,
                 std::ostream& err);

// Loads the scenario file into `scenario` and opens the archive that run and
// play take it on. Null, said on `err`, when either cannot be had: a usage
// error (exit 2), said before anything runs.
std::unique_ptr<Archive> open_scenario(const std::string& file, const RunOptions& options, Scenario& scenario,
                                       std::ostream& err);

// regola-host run FILE: what the rule did, step by step. Exit 0 when the
// run matched the file, 1 when it did not, 2 for an invalid file. A file
// archive keeps its content from run to run (`fresh` is not applied).
int command_run(const std::string& file, const RunOptions& options, std::ostream& out, std::ostream& err);

// A catalogue file for `import --rao`, with the monitoring code and region
// it is filed under (what getRAO is asked with).
struct RaoFile {
    std::string file;
    std::string codice;  // empty: the catalogue's own, from the codice attribute of its root
    std::string regione = "050";
};

// regola-host import [FILE...] [--rao FILE [--code CODE]]... [--force]:
// writes the scenario files' archive data (RAO catalogues, priority
// descriptions, arcvisite rows, the user's settings) and the catalogue files
// into the archive named by options.archive, which is made when it is not
// there; all or nothing (Seeding::Merge, file by file). Each catalogue file
// is checked as lint-rao checks it, and filed under its own code (the
// codice attribute of its root) unless --code names one; a catalogue with
// findings, or whose own code is not the --code given ("^" and "." count
// alike), is refused unless `force`. Exit 0 when imported, 1 when the
// archive refused it, 2 for an invalid, unreadable or refused file, nothing
// to import, no archive named, or one that cannot be opened.
int command_import(const std::vector<std::string>& paths, const std::vector<RaoFile>& rao_files,
                   const RunOptions& options, XmlReaderFactory& xml, std::ostream& out, std::ostream& err,
                   bool force = false);

} // namespace rgl::host
