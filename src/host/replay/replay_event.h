// One event of the rule's trace taken apart for a scenario: what `replay`
// writes for a single event, and what a session joins event by event.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/scenarios/values.h"

namespace rgl::host {

struct ReplayedEvent {
    json host = json::object();  // the host's values as the event found them, and the faults it met
    json lines = json::object(); // line ID -> its members as the event found them, and its faults
    json step;                   // event, option, param, dialogs, expect
    std::map<std::string, json> raos;            // catalogue object -> codice, regione, and xml once read
    std::map<std::string, std::string> appended; // line path -> notes the host appended after the last write
    std::map<std::string, json> items_set;       // Utente.Items key -> the last value SetItem wrote
};

// The pieces of one trace line (an object parsed by parse_trace_line).
// Throws TraceError.
ReplayedEvent replay_event(const json& trace, std::vector<std::string>& warnings);

// Refuses (TraceError) a scenario the scenario reader would not take.
void check_replayed_scenario(const json& scenario);

// A trace's member of the given type, or TraceError saying what is wrong.
const json& trace_member(const json& object, const char* key, json::value_t type, const char* what);

// A text of a trace, quoted by its first characters only.
std::string shown_text(std::string_view text);

// The ID of a {"$line": ID} value, empty for any other.
std::string line_of(const json& v);

} // namespace rgl::host
