// The scenarios' replacement host, for tests that call one check directly:
// a scenario text sets up the host and its lines, and the dialogs of its
// first step are what the scripted doctor answers, as `regola-host test`
// would play them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/scripted_ui.h"

namespace rgl::host {

// A scenario text of one step: the host's setup and the lines (JSON
// objects) and the dialogs the doctor answers (a JSON array).
inline std::string check_scenario(const std::string& host, const std::string& lines, const std::string& dialogs)
{
    return R"({"host": )" + host + R"(, "lines": )" + lines +
           R"(, "steps": [{"event": "prescrizione.beforeadd", "dialogs": )" + dialogs + "}]}";
}

class CheckHost {
public:
    explicit CheckHost(std::string_view scenario)
        : scenario_(parse_scenario(scenario, "check.json")),
          host_(scenario_, open_memory_archive()),
          ui_(host_.journal(), [this](const std::string& id) { return host_.line(id); })
    {
        host_.attach(&presenter_);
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

    // Every host call so far, one trace text each; or those whose text
    // starts with `prefix`.
    std::vector<std::string> calls() const { return host_.journal().calls(); }
    std::vector<std::string> calls(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls())
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
    // The dialogs shown so far, by their heading: "Task dialog \"Priorità\"",
    // "Form frmTempistica".
    std::vector<std::string> dialogs() const
    {
        std::vector<std::string> out;
        for (const auto& e : host_.journal().entries())
            if (auto n = std::get_if<Note>(&e); n && n->kind == Note::Kind::Dialog) out.push_back(n->text);
        return out;
    }
    // Every task dialog shown so far, as the rule set it up before Show.
    const std::vector<TaskDialogSettings>& task_dialogs() const { return presenter_.shown; }
    // The current user's settings, and a value of the host (a path such as
    // "Framework.DialogParameter"), without a trace.
    std::map<std::string, std::string> settings() const { return host_.settings(); }
    Variant host_value(std::string_view path) const { return host_.host_value(path); }
    // What went otherwise than the dialogs said: a dialog they did not
    // expect, one of another kind, one left unused. Ends the step.
    std::vector<std::string> problems()
    {
        ui_.end_step();
        return host_.journal().problems();
    }

private:
    // Keeps each task dialog's settings, and lets the doctor answer it.
    struct Recorder : TaskDialogPresenter {
        explicit Recorder(ScriptedUi& doctor) : ui(doctor) {}
        TaskDialogAnswer show_task_dialog(const TaskDialogSettings& dialog) override
        {
            shown.push_back(dialog);
            return ui.show_task_dialog(dialog);
        }
        ScriptedUi& ui;
        std::vector<TaskDialogSettings> shown;
    };

    Scenario scenario_;
    Host host_;
    ScriptedUi ui_;
    Recorder presenter_{ui_};
};

// A property a task dialog was given, Empty when it was not.
inline Variant property(const TaskDialogSettings& d, const char* name)
{
    const Variant* v = d.property(name);
    return v ? *v : Variant();
}

} // namespace rgl::host
