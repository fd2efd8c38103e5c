// The rule's trace as `regola-host replay` reads it: whatever a line holds,
// it becomes a scenario that regola-host accepts, or it is refused with
// TraceError and nothing else.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/replay/replay.h"

using namespace rgl::host;

// One line, replayed. What replay writes, regola-host reads: replay_scenario
// itself reads its scenario back as regola-host does (its JSON text,
// through parse_scenario) before it hands it over, so that reading is not
// done a second time here.
void replay_line(std::string_view line)
{
    std::vector<std::string> warnings;
    try {
        (void)replay_scenario(parse_trace_line(line), warnings);
    } catch (const TraceError&) {
    }
}

// A trace file: each of its lines, as `replay --event N` takes them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        replay_line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return 0;
}
