// The doctor at the terminal: every dialog the rule shows is printed and a
// person answers it by typing, one answer per line. Message boxes show
// their text and buttons; task dialogs number their command links; the
// rule's forms are driven through their models, field by field, so that
// their buttons are enabled exactly as the models say. A wrong answer is
// asked again. End of input closes the dialog as its close box would, and
// every dialog after it.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/ui.h"
#include "host/scenarios/host_objects.h"
#include "host/play/play.h"

namespace rgl::host {

struct RunOptions;

class TerminalUi : public Ui, public TaskDialogPresenter {
public:
    // `echo`: repeat each answer after its prompt, for input that is not
    // typed at a terminal (a pipe), so that the transcript reads as a dialog.
    TerminalUi(std::istream& in, std::ostream& out, bool echo) : in_(in), out_(out), echo_(echo), narration_(out) {}

    // What is told of the dialogs, with play's own words.
    PlayNarration& narration() { return narration_; }
    std::string indent() const { return narration_.indent(); }

    int message_box(TextView text, int style, TextView title) override;
    void show_modal(Form& form) override;
    TaskDialogAnswer show_task_dialog(const TaskDialogSettings& dialog) override;

private:
    // One answer, without blanks around it; nothing at the end of input.
    std::optional<std::string> ask(const std::string& prompt);
    void say(const std::string& text) const { narration_.say(text); }
    void box(const std::string& text) const { narration_.box(text); }
    // The RAO list: a command table (row numbers, buttons, grouping).
    void play_lista_rao(Form& form);
    // Forms of fields: each text box and list in turn, then a button.
    void play_fields(Form& form);
    void ask_text(Form& form, const std::string& control, const std::string& label);
    void ask_list(Form& form, const std::string& control, const std::string& label);
    // Presses a button as the doctor does; what follows when the form stays open is told.
    void press(Form& form, const std::string& button, const std::string& still_open);
    void show_list(Form& form);
    void closed_by_end_of_input(Form& form);

    std::istream& in_;
    std::ostream& out_;
    bool echo_;
    bool ended_ = false;
    PlayNarration narration_;
};

// regola-host play FILE: as `run`, but a person answers every dialog at the
// terminal (`in`, `out`); the file's dialog entries and expectations are
// not used. Exit 0 when the scenario ran, 1 when the host could not run it,
// 2 for an invalid file or archive.
int command_play(const std::string& file, const RunOptions& options, std::istream& in, std::ostream& out,
                 std::ostream& err, bool echo);

} // namespace rgl::host
