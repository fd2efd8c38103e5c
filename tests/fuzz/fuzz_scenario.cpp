// Scenario files as regola-host reads them: the JSON, the values and
// markers, the host built from a file that passes, and each step's Param.
// A text that is not a valid scenario must be refused with ScenarioError
// and nothing else.
#include <string_view>

#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"

using namespace rgl;
using namespace rgl::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario s;
    try {
        // RAO entries given by file are looked up beside the suite's
        // catalogues, as the seeds name them.
        s = parse_scenario(text, RGL_SCENARIO_FOLDER "/fuzz.json");
    } catch (const ScenarioError&) {
        return 0;
    }
    Host host(s, open_memory_archive(), Seeding::Replace);
    const LineLookup lines = [&host](const std::string& id) { return host.line(id); };
    for (const Step& step : s.steps) {
        const Variant param = make_param(step.param, lines);
        if (!step.expect.param.is_null()) (void)mismatch(param, step.expect.param, lines);
        for (const auto& [id, members] : step.expect.lines)
            for (const auto& [member, expected] : members) (void)mismatch(Variant(), expected, lines);
        (void)compact(param);
    }
    return 0;
}
