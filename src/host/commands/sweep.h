// The fault sweep: every step of every scenario run again once for each
// host call it makes, with exactly that call failing, and once for each
// member it uses, with that member missing. Whatever the host does wrong,
// the rule must contain it: the event returns, nothing escapes it, the
// doctor is not shown the failure, Param keeps its shape, and what the
// rule did before the failure is what it did without it.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/scenarios/runner.h"

namespace rgl::host {

struct SweepOptions {
    bool without_forms = false; // leave out the steps that show the rule's own forms
    std::size_t every = 1;      // run one fault in `every` (a sample)
};

// Runs made, by the kind of fault.
struct SweepCounts {
    std::size_t scenarios = 0, steps = 0;
    std::size_t get = 0, put = 0, call = 0, enumeration = 0, missing = 0;
    std::size_t runs() const { return get + put + call + enumeration + missing; }
};

// Sweeps one scenario; every run where the rule did not contain the fault
// adds one line to `failures`.
SweepCounts sweep_scenario(const Scenario& scenario, const RunOptions& run, const SweepOptions& options,
                           std::vector<std::string>& failures);

// regola-host sweep PATH...: every scenario under PATH. Prints one line per
// run that broke a rule of containment and a closing count of the runs by
// kind. Exit 0 when every run held, 1 when one did not, 2 for an invalid
// file.
int command_sweep(const std::vector<std::string>& paths, const RunOptions& run, const SweepOptions& options,
                  std::ostream& out, std::ostream& err);

} // namespace rgl::host
