// A trace's events of one process and day joined into one scenario of
// consecutive steps: the lines and the host's values carried from one event
// to the next as the host had them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/replay/replay.h"
#include "host/scenarios/values.h"

namespace rgl::host {

struct SessionEvent {
    std::size_t number; // the event, counted from 1 as --event counts
    std::size_t line;   // its line in the file
    json trace;         // the line, parsed
};

// A trace the session cannot replay, with the line of the file it concerns.
class SessionError : public TraceError {
public:
    SessionError(std::size_t at, const std::string& what) : TraceError(what), line(at) {}
    std::size_t line;
};

// The scenario of the whole session. `warnings` gets, with the line of the
// first event that gave each, what the replay cannot reproduce exactly.
// Throws SessionError.
json replay_session_scenario(const std::vector<SessionEvent>& events,
                             std::vector<std::pair<std::size_t, std::string>>& warnings);

} // namespace rgl::host
