// The scenarios' replacement host, for tests that call one check directly:
// a scenario text sets up the host and its lines, and the dialogs of its
// first step are what the scripted doctor answers, as `regola-host test`
// would play them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/modmain.h"
#include "host/archive_memory.h"
#include "host/host_objects.h"
#include "host/scenario.h"
#include "host/scripted_ui.h"

namespace rgl::host {

class CheckHost {
public:
    explicit CheckHost(std::string_view scenario)
        : scenario_(parse_scenario(scenario, "check.json")),
          host_(scenario_, open_memory_archive()),
          ui_(host_.journal(), [this](const std::string& id) { return host_.line(id); })
    {
        modMain() = ModMain{};
        host_.attach(&ui_);
        ui_.begin_step(scenario_.steps.at(0).dialogs);
    }
    ~CheckHost() { host_.attach(nullptr); }
    CheckHost(const CheckHost&) = delete;
    CheckHost& operator=(const CheckHost&) = delete;

    Ui& ui() { return ui_; }
    Variant clsRegole() const { return host_.clsRegole(); }
    Variant line(const std::string& id) const { return host_.line(id); }
    // A member of a line, without a trace.
    Variant value(const std::string& id, std::string_view member) const
    {
        const Variant* v = host_.line_object(id).peek(member);
        return v ? *v : Variant();
    }

    // Every host call so far, one trace text each.
    std::vector<std::string> calls() const { return host_.journal().calls(); }
    // What went otherwise than the dialogs said: a dialog they did not
    // expect, one of another kind, one left unused. Ends the step.
    std::vector<std::string> problems()
    {
        ui_.end_step();
        return host_.journal().problems();
    }

private:
    Scenario scenario_;
    Host host_;
    ScriptedUi ui_;
};

} // namespace rgl::host
