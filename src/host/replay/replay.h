// From a practice's trace back to the bench: one line of the rule's trace
// (the JSON lines rglTorvaR83.dll appends when its trace is switched on,
// schema 1 in docs/integrazione.md) becomes a scenario file whose host
// holds the values the rule read, whose dialogs are answered as the doctor
// answered them, and whose expectations pin what the rule did: Param after
// the event, the values written, the exact host calls.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/scenarios/values.h"

namespace rgl::host {

class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest trace file and line read, and the deepest nesting of a line:
// the rule's own lines are a few kilobytes and four levels deep.
inline constexpr std::size_t kMaxTraceFile = 256u << 20;
inline constexpr std::size_t kMaxTraceLine = 16u << 20;
inline constexpr int kMaxTraceDepth = 32;

// One trace line, parsed within the bounds above. Throws TraceError saying
// what is wrong, never quoting more than a few characters of the line.
json parse_trace_line(std::string_view line);

// The scenario of one event of the trace. `warnings` gets what the replay
// cannot reproduce exactly (another version of the rule, a fault on an
// object the scenario format cannot name). Throws TraceError.
json replay_scenario(const json& trace, std::vector<std::string>& warnings);

// regola-host replay TRACE [--event N] -o FILE: the scenario of event N
// (counted from 1; by default the last) written to FILE, or to `out` for
// "-". Exit 0, or 2 for a trace that cannot be read or replayed.
int command_replay(const std::string& trace, std::optional<std::size_t> event, const std::string& output,
                   std::ostream& out, std::ostream& err);

// regola-host replay TRACE --session -o FILE: every event of the file (one
// process, one day) as consecutive steps of one scenario.
int command_replay_session(const std::string& trace, const std::string& output, std::ostream& out,
                           std::ostream& err);

} // namespace rgl::host
