// regola-host play, as both builds tell it: the scenario's steps run through
// the rule while a person answers every dialog (at the terminal on Linux,
// on screen on Windows), and each step, each dialog with its answer, every
// value the rule writes and the end are told in words on standard output.
// The doctor's side (TerminalUi, the Windows screen doctor) shows the
// dialogs; this narration is what both of them say about them.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/form.h"
#include "core/ui.h"
#include "host/scenarios/host_objects.h"

namespace rgl::host {

struct RunOptions;
struct TaskDialogView;

class PlayNarration {
public:
    explicit PlayNarration(std::ostream& out) : out_(out) {}

    std::ostream& out() const { return out_; }

    // Called before a dialog is told, so that what the rule did before it
    // is told first.
    void before_dialog(std::function<void()> hook) { before_dialog_ = std::move(hook); }
    void dialog_coming() const
    {
        if (before_dialog_) before_dialog_();
    }

    // The indentation of the dialog being shown: two blanks, four more for
    // each form under which it opens.
    std::string indent() const { return std::string(2 + 4 * static_cast<std::size_t>(depth_), ' '); }
    void say(const std::string& text) const; // indented, one line or more
    void box(const std::string& text) const; // indented under "| "

    // While a form's action runs, the dialogs it opens are told under it.
    class Nested {
    public:
        explicit Nested(PlayNarration& n) : depth_(n.depth_) { ++depth_; }
        ~Nested() { --depth_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        int& depth_;
    };
    void deeper() { ++depth_; }
    void shallower()
    {
        if (depth_ > 0) --depth_;
    }

    // What every dialog says as it opens and as it is answered.
    void message_box(TextView text, int style, TextView title) const;
    void message_box_answer(int answer) const;
    void task_dialog(const TaskDialogView& view) const;
    void task_dialog_answer(const TaskDialogView& view, const TaskDialogAnswer& answer) const;
    void form(std::string_view name) const;
    // What a form shows: the RAO list's rows, or a form's fields and buttons.
    void contents(const Form& form) const;
    void form_failed(std::string_view name, const std::string& why) const;
    void form_closed(std::string_view name) const;
    void close_box(bool end_of_input) const;

    // What the doctor does on a form on screen (the Windows build, where
    // nothing is typed to tell it): a button pressed, with the row or the
    // fields it was pressed on; a row double-clicked; Esc. A dialog that is
    // none of the known ones, by its title.
    void pressed(const std::string& on, const std::string& caption) const;
    void double_clicked(const std::string& row) const;
    void escape() const;
    void other_dialog(const std::string& title) const;

private:
    std::ostream& out_;
    int depth_ = 0;
    std::function<void()> before_dialog_;
};

// A control's value as the doctor reads it; a list's entries.
// The English in which the rule's forms explain themselves (why a box or a
// button will not do, "(disabled)", "Grouped by"), in the reader's language:
// one explanation, and a whole description.
std::string rule_words(const std::string& why);
std::string rule_description(std::string text);
std::string shown_text(const Variant& v);
std::vector<std::string> shown_texts(const Variant& list);

// The RAO list as the doctor reads it: rows as shown, the indication each
// one holds (-1 for group rows).
struct ListRows {
    std::vector<std::vector<std::string>> cells;
    std::vector<int> records;

    explicit ListRows(const Form& form);
    int indications() const;
    // The row showing indication `number` (from 1); nullopt for none.
    std::optional<int> row_of(int number) const;
    // "row 2: "Dispnea", b, 10 gg".
    std::string words(int row) const;
};

// A form's field as the doctor reads it: its label and its content.
struct FieldWords {
    std::string control; // "Text1(0)", "ComboBox1(3)"
    std::string label;   // "da", "unità"
    std::string value;
    bool list = false;   // a list to choose from, not a text box
};
// The form's text boxes and lists, in the order the form declares them.
std::vector<FieldWords> form_fields(const Form& form);

// Plays the scenario with `ui` and `presenter` answering the dialogs and
// `narration` telling them; `intro` is said once before the first step.
// The file's dialog entries and expectations are not used. Exit 0 when the
// scenario ran, 1 when the host could not run it, 2 for an invalid file or
// archive.
int play_scenario(const std::string& file, const RunOptions& options, Ui& ui, TaskDialogPresenter& presenter,
                  PlayNarration& narration, const std::string& intro, std::ostream& err);

} // namespace rgl::host
