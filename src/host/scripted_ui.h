// The doctor, played from a scenario: each dialog the rule shows takes the
// step's next dialog entry, is checked against it and answered from it. A
// dialog the script does not expect, an entry of another kind or an entry
// left unused is a problem of the step, written to the journal; the dialog
// then gets its default answer (message box: its default button; task
// dialog: cancel; form: its close box).
#pragma once

#include <vector>

#include "core/ui.h"
#include "host/host_objects.h"
#include "host/scenario.h"

namespace rgl::host {

class ScriptedUi : public Ui, public TaskDialogPresenter {
public:
    ScriptedUi(Journal& journal, LineLookup lines) : journal_(journal), lines_(std::move(lines)) {}

    void begin_step(const std::vector<DialogEntry>& entries);
    // Notes every entry the step left unused.
    void end_step();

    int message_box(TextView text, int style, TextView title) override;
    void show_modal(Form& form) override;
    TaskDialogAnswer show_task_dialog(const TaskDialogSpec& dialog) override;

private:
    const DialogEntry* next_entry() const;
    std::string unexpected(const std::string& shown) const;
    void problem(std::string text) { journal_.note(Note::Kind::Problem, std::move(text)); }
    void play(Form& form, const FormAction& action);

    Journal& journal_;
    LineLookup lines_;
    const std::vector<DialogEntry>* entries_ = nullptr;
    std::size_t next_ = 0;
};

// What an entry stands for, for messages: "message box answered \"yes\"".
std::string describe_entry(const DialogEntry& entry);

} // namespace rgl::host
