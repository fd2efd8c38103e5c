// Runs scenarios: one session per scenario (a fresh host over a fresh
// archive, the scripted doctor, the rule), step by step, and compares what
// happened with the step's expectations. Also the two commands of
// regola-host that use it: `test` and `run`.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "host/rule_client.h"

namespace rgl::host {

struct Scenario;
class Host;
class ScriptedUi;

struct RunOptions {
    std::string archive; // empty: in memory; otherwise an SQLite file
    bool fresh = true;   // empty the archive first (a file archive kept by `run` is not)
    bool trace = false;  // `run`: also list every host call of each step
};

struct StepResult {
    Variant param_before; // a copy of the array as sent
    Variant param_after;
    std::vector<std::string> problems;     // from the dialogs, in order
    std::vector<std::string> expectations; // expectations that did not hold
};

class Session {
public:
    Session(const Scenario& scenario, const RunOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    StepResult run_step(std::size_t index);

    const Scenario& scenario() const { return scenario_; }
    Host& host() const { return *host_; }
    const RuleIdentity& rule() const { return rule_->identity(); }

private:
    const Scenario& scenario_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<ScriptedUi> ui_;
    std::unique_ptr<RuleClient> rule_;
};

// Every failure of a scenario, one line each: "FILE: \"NAME\", step N: what".
std::vector<std::string> run_scenario(const Scenario& scenario, const RunOptions& options);

// regola-host test PATH...: exit 0 when every scenario passed, 1 when one
// failed, 2 when a file is not a valid scenario (nothing is run then).
int command_test(const std::vector<std::string>& paths, const RunOptions& options, std::ostream& out,
                 std::ostream& err);

// regola-host run FILE: what the rule did, step by step. Exit 0 when the
// run matched the file, 1 when it did not, 2 for an invalid file. A file
// archive keeps its content from run to run (`fresh` is not applied).
int command_run(const std::string& file, const RunOptions& options, std::ostream& out, std::ostream& err);

} // namespace rgl::host
