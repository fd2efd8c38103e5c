// The doctor, played from a scenario: each dialog the rule shows takes the
// step's next dialog entry, is checked against it and answered from it. A
// dialog the script does not expect, an entry of another kind or an entry
// left unused is a problem of the step, written to the journal; the dialog
// then gets its default answer (message box: its default button; task
// dialog: cancel; form: its close box).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ui.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"

namespace rgl::host {

class ScriptedUi : public Ui, public TaskDialogPresenter {
public:
    ScriptedUi(Journal& journal, LineLookup lines) : journal_(journal), lines_(std::move(lines)) {}

    void begin_step(const std::vector<DialogEntry>& entries);
    // Notes every entry the step left unused.
    void end_step();

    int message_box(TextView text, int style, TextView title) override;
    void show_modal(Form& form) override;
    TaskDialogAnswer show_task_dialog(const TaskDialogSettings& dialog) override;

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

// A message box as the platform shows it: the buttons of a style, in
// order, with the answers they give; the style in words ("Yes/No, question
// icon, default button 2"); an answer's name ("Yes").
std::vector<std::pair<int, const char*>> message_box_buttons(int style);
std::string message_box_style_words(int style);
const char* message_box_answer_name(int answer);

// A text as a person reads it: CR LF breaks the line, a lone CR stays
// visible as \r.
std::string readable_lines(const std::string& text);

// The host's task dialog as the doctor sees it.
struct TaskDialogView {
    struct Button {
        int32_t id = 0;
        std::string caption; // command links: their lines, LF between them
        bool enabled = true;
    };
    std::string title;
    std::string instruction;              // MainInstructionText
    std::string content;                  // ContentText
    std::vector<Button> links;            // the buttons added, numbered from 1 as shown
    std::vector<Button> common;           // CommonButtons: "OK", "Sì", "No", "Annulla", "Riprova", "Chiudi"
    std::optional<std::string> verification;
    std::optional<int32_t> default_button;

    // The dialog's lines: instruction, content, numbered links, common
    // buttons, the verification box.
    std::string text() const;
    // "3. Differita (103)", "Annulla", with ", "..." ticked".
    std::string answer_words(const TaskDialogAnswer& answer) const;
};
TaskDialogView view_task_dialog(const TaskDialogSettings& dialog);

// The common buttons, by their flag in CommonButtons, which is also what
// DialogResult reports for each; captioned as the host shows them, in
// Italian, and known by their English names as well.
struct TaskDialogCommonCaption {
    int32_t id;
    const char* caption;
    const char* english;
};
inline constexpr TaskDialogCommonCaption kTaskDialogCommonButtons[] = {
    {tdOK, "OK", "OK"},           {tdYes, "Sì", "Yes"},          {tdNo, "No", "No"},
    {tdCancel, "Annulla", "Cancel"}, {tdRetry, "Riprova", "Retry"}, {tdClose, "Chiudi", "Close"},
};

} // namespace rgl::host
