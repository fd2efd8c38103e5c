// The `run` report: what the rule did, step by step, for a host integrator
// or a catalogue maintainer. Dialogs with their texts and answers, every
// value the rule wrote into host objects, failed host calls, differences
// from the file, and the lines as they end.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/scenarios/host_objects.h"
#include "host/scenarios/runner.h"

namespace rgl::host {

struct Step;

struct ReportStyle {
    bool trace = false;  // every host call of each step too
    bool brief = false;  // only the events, the dialogs with their answers, the outcome
    bool colour = false; // refusals and failures in red
};

class Report {
public:
    Report(std::ostream& out, bool trace) : out_(out), style_{trace, false, false} {}
    Report(std::ostream& out, ReportStyle style) : out_(out), style_(style) {}

    // `host`, when given, describes the prescription's lines at each step.
    void header(const Scenario& scenario, const RuleIdentity& rule, const Host* host = nullptr);
    void step(const Step& step, std::size_t index, const StepResult& result, const Journal& journal,
              const RuleIdentity& rule);
    // `checked`: whether the run was compared with the file (not so in play).
    void footer(const Host& host, std::size_t failures, bool checked = true);

    // A step told as it happens (play): its opening, before the event is
    // sent; then the host calls as they come (see describe_access); then
    // its closing.
    // `lista`: Prescrizione.Lista as the event finds it, by line ID.
    void opening(const Step& step, std::size_t index, const Variant& param, const RuleIdentity& rule,
                 const std::vector<std::string>& lista);
    void closing(const Step& step, const StepResult& result, const Journal& journal);

private:
    std::string bad(const std::string& text) const;
    void verdict(std::size_t failures, bool checked);

    std::ostream& out_;
    ReportStyle style_;
    const Scenario* scenario_ = nullptr;
    const Host* host_ = nullptr;
    std::vector<std::string> lista_told_;  // the prescription as the last step told it
};

// One host call in plain words ("line new: Priorita set to \"B\""); empty
// for the reads and the task dialog's set-up, which the report leaves out.
std::string describe_access(const Access& access);

} // namespace rgl::host
