/*
 * Runs the fault sweep over one scenario at a time. A fault-free pass records every step's
 * journal, both as texts and as the host accesses behind them, and each step is then replayed once
 * for each fault built from those accesses. run_with starts a fresh session for every replay, runs
 * the earlier steps clean and the chosen step with the fault set on the host context, then
 * compares the result with the recorded clean journal. watch and unwatch put an alarm around each
 * replay that names the run if it hangs, and command_sweep adds up the counts of all scenarios and
 * prints the failures followed by a summary.
 */
#include "host/commands/sweep.h"

#include <cstdio>
#include <ostream>
#include <set>
#include <utility>

#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <unistd.h>
#endif

namespace rgl::host {

namespace {

// A run that does not end: the sweep stops with its name rather than hang
// the tests (the build without alarm() relies on the test's timeout).
constexpr unsigned kRunSeconds = 60;
#ifndef _WIN32
// The name of the run in progress, held in a fixed buffer so that the alarm handler can print it
// without allocating; watch fills it, cut to 1023 bytes.
char g_running[1024];
// SIGALRM handler: it uses only write and _exit, which may be called inside a signal handler, and
// it ends the whole process with status 1 rather than returning into the hung run.
void run_hung(int)
{
    static const char head[] = "sweep: this run did not end within a minute: ";
    (void)!write(2, head, sizeof head - 1);
    (void)!write(2, g_running, std::strlen(g_running));
    (void)!write(2, "\n", 1);
    _exit(1);
}
#endif
void watch(const std::string& what)
{
#ifndef _WIN32
    std::snprintf(g_running, sizeof g_running, "%s", what.c_str());
    // The handler is installed again before each run and the alarm is restarted at 60 seconds; a
    // later alarm() call replaces any earlier one.
    std::signal(SIGALRM, run_hung);
    alarm(kRunSeconds);
#else
    (void)what;
#endif
}
void unwatch()
{
#ifndef _WIN32
    // Cancels the pending alarm, so a run that did end is never reported as hung.
    alarm(0);
#endif
}

// A step's journal as texts: host calls as the trace writes them, dialogs
// and problems as notes.
std::vector<std::string> entry_texts(const Journal& journal)
{
    // Each journal entry gives exactly one text, in journal order, so an index here matches an
    // index into journal.entries(). A note is prefixed by its kind, taken from the table by the
    // numeric value of Note::kind, then its text, a newline and its body.
    std::vector<std::string> out;
    for (const auto& e : journal.entries()) {
        if (const auto* a = std::get_if<Access>(&e)) {
            out.push_back(a->text);
            continue;
        }
        const Note& n = std::get<Note>(e);
        static const char* const kinds[] = {"dialog: ", "action: ", "closed: ", "problem: "};
        out.push_back(kinds[static_cast<int>(n.kind)] + n.text + "\n" + n.body);
    }
    return out;
}

// True when any dialog of the step is a form entry; without_forms skips such steps.
bool shows_forms(const Step& step)
{
    for (const auto& d : step.dialogs)
        if (std::holds_alternative<FormEntry>(d.what)) return true;
    return false;
}

// The shape is the lower bound and count of each dimension: bounds (0, 3) and (1, 2) give "(0,
// 3)(1, 2)". Only bounds are compared, so changed elements within the same bounds pass.
std::string shape_of(const Variant& param)
{
    if (!param.is_array()) return "not an array";
    std::string out;
    for (const auto& b : param.to_array().bounds)
        out += "(" + std::to_string(b.lower) + ", " + std::to_string(b.count) + ")";
    return out;
}

// One fault to inject, the journal index where its effect should first show, and the words used
// for it in a failure line.
struct Fault {
    InjectedFault injected;
    std::size_t at = 0;      // the journal index where the fault first strikes
    std::string description; // "call clsRegole.DB.Execute(...) fails"
};

// Runs the steps before `step` as the file says and `step` with the fault;
// returns what broke containment, if anything.
std::vector<std::string> run_with(const Scenario& scenario, const RunOptions& run, std::size_t step,
                                  const Fault& fault, const std::vector<std::string>& clean)
{
    std::vector<std::string> broken;
    // Every replay starts a new session, so nothing from an earlier replay carries over; the steps
    // before `step` run without a fault to reach the same state as the clean run.
    Session session(scenario, run);
    for (std::size_t i = 0; i < step; ++i) session.run_step(i);
    HostContext& context = session.host().context();
    context.injected = fault.injected;
    StepResult r;
    // An exception leaving the step is itself a containment failure: the fault is cleared so the
    // context does not keep it, and no further checks are made.
    try {
        r = session.run_step(step);
    } catch (const std::exception& ex) {
        context.injected = {};
        return {std::string("an exception left the event: ") + ex.what()};
    }
    context.injected = {};

    const std::vector<std::string> now = entry_texts(context.journal);
    // Entries 0 to fault.at must equal the clean ones. Those before it show the rule did the same
    // before the failure, and the one at fault.at shows the failing access was reached with the
    // same text. The first difference is reported and the comparison stops: a mismatch at index 2
    // with fault.at 4 reads "entry 3 differs".
    for (std::size_t k = 0; k <= fault.at && k < clean.size(); ++k) {
        if (k < now.size() && now[k] == clean[k]) continue;
        broken.push_back(k == fault.at ? "the fault did not strike: the run took another way before it"
                                       : "before the fault, entry " + std::to_string(k + 1) + " differs: expected " +
                                             quote(clean[k]) + ", found " +
                                             quote(k < now.size() ? now[k] : std::string("nothing")));
        break;
    }
    // Every dialog from the fault onward that carries the sweep's injected-failure marker adds its
    // own failure line, so two such dialogs give two lines.
    for (std::size_t k = fault.at; k < now.size(); ++k)
        if (now[k].rfind("dialog: ", 0) == 0 && now[k].find("(injected by the sweep)") != std::string::npos)
            broken.push_back("the doctor was shown the failure: " + quote(now[k]));
    // Param must keep its shape across the faulty step, judged against its own shape before that
    // step.
    if (shape_of(r.param_after) != shape_of(r.param_before))
        broken.push_back("Param changed its shape from " + shape_of(r.param_before) + " to " +
                         shape_of(r.param_after));
    return broken;
}

} // namespace

SweepCounts sweep_scenario(const Scenario& scenario, const RunOptions& run, const SweepOptions& options,
                           std::vector<std::string>& failures)
{
    SweepCounts counts;
    counts.scenarios = 1;
    const std::string who = scenario.file.generic_string() + ": " + quote(scenario.name);

    // The fault-free run: each step's journal.
    std::vector<std::vector<std::string>> clean;
    // Parallel to clean: for each step, the journal's entries with each note replaced by an empty
    // Access, so that index k in both is journal entry k and notes can be recognised by their
    // empty text.
    std::vector<std::vector<Access>> accesses;
    {
        Session session(scenario, run);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            session.run_step(i);
            const Journal& journal = session.host().journal();
            clean.push_back(entry_texts(journal));
            std::vector<Access> step;
            for (const auto& e : journal.entries())
                step.push_back(std::holds_alternative<Access>(e) ? std::get<Access>(e) : Access{});
            accesses.push_back(std::move(step));
        }
    }

    // Counts faults across all steps, not per step, so the sample runs over the whole scenario.
    // With every 3, faults 0, 3, 6 and so on run; the others are skipped and not counted.
    std::size_t seen = 0;
    for (std::size_t step = 0; step < scenario.steps.size(); ++step) {
        if (options.without_forms && shows_forms(scenario.steps[step])) continue;
        ++counts.steps;
        std::vector<std::pair<Fault, std::size_t*>> faults;
        std::set<std::pair<std::string, std::string>> members;
        // Each access gives a fault where that access fails. Each Get, Put or Call also gives a
        // missing-member fault, built once per path and member compared without ASCII case, at the
        // index of its first use in the step.
        for (std::size_t k = 0; k < accesses[step].size(); ++k) {
            const Access& a = accesses[step][k];
            if (a.text.empty()) continue; // a dialog
            Fault f;
            f.injected.failing = k;
            f.at = k;
            f.description = quote(a.text) + " fails";
            // Starts at get, and the switch then points it at the counter for the access's kind,
            // so each run is counted under exactly one kind.
            std::size_t* count = &counts.get;
            switch (a.kind) {
            case Access::Kind::Get: count = &counts.get; break;
            case Access::Kind::Put: count = &counts.put; break;
            case Access::Kind::Call: count = &counts.call; break;
            case Access::Kind::Enum: count = &counts.enumeration; break;
            }
            faults.emplace_back(std::move(f), count);
            if (a.kind == Access::Kind::Enum) continue;
            const std::string member = lower_ascii(a.member);
            if (!members.insert({a.path, member}).second) continue;
            Fault m;
            m.injected.missing_path = a.path;
            m.injected.missing_member = member;
            m.at = k;
            m.description = a.path + " has no member " + a.member;
            faults.emplace_back(std::move(m), &counts.missing);
        }
        // A counter is raised only for a fault that is actually run, so the summary counts runs,
        // not faults found.
        for (const auto& [fault, count] : faults) {
            if (seen++ % options.every != 0) continue;
            ++*count;
            const std::string where = who + ", step " + std::to_string(step + 1) + ", " + fault.description;
            // The alarm covers this one replay. The prefix names the scenario file, the scenario,
            // the step counted from 1 and the fault.
            watch(where);
            for (const auto& b : run_with(scenario, run, step, fault, clean[step])) failures.push_back(where + ": " + b);
            unwatch();
        }
    }
    return counts;
}

int command_sweep(const std::vector<std::string>& paths, const RunOptions& run, const SweepOptions& options,
                  std::ostream& out, std::ostream& err)
{
    // If any file fails to load, nothing runs and the command exits with 2.
    auto loaded = load_scenarios(paths, err);
    if (!loaded) {
        err << "nothing was run: fix the files above first\n";
        return 2;
    }
    SweepCounts total;
    std::vector<std::string> failures;
    for (const Scenario& s : *loaded) {
        // A scenario that throws outside run_with becomes one failure line and adds nothing to the
        // totals; the other scenarios still run.
        try {
            const SweepCounts c = sweep_scenario(s, run, options, failures);
            total.scenarios += c.scenarios;
            total.steps += c.steps;
            total.get += c.get;
            total.put += c.put;
            total.call += c.call;
            total.enumeration += c.enumeration;
            total.missing += c.missing;
        } catch (const std::exception& ex) {
            failures.push_back(s.file.generic_string() + ": the host could not run the scenario: " + ex.what());
        }
    }
    for (const auto& f : failures) out << f << "\n";
    out << total.runs() << " runs over " << total.steps << " steps of " << total.scenarios
        << " scenarios (" << total.get << " get, " << total.put << " put, " << total.call << " call, "
        << total.enumeration << " enum failing; " << total.missing << " members missing): "
        << (failures.empty() ? "the rule contained every fault" : std::to_string(failures.size()) + " broke containment")
        << "\n";
    return failures.empty() ? 0 : 1;
}

} // namespace rgl::host
