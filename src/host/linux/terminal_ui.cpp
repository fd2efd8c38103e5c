/*
 * Plays a scenario on a terminal: the user answers each message box, task dialog and rule form by
 * typing lines, which replace the answers the scenario file holds. Every question goes through
 * ask, which reads one trimmed line and, at end of input, sets ended_ so that each later question
 * gets nothing and its dialog takes the answer its close box would give. Each dialog is reported
 * to narration_ before it is asked and again with its answer, and form clicks, keys and row
 * double-clicks run inside a PlayNarration::Nested scope. show_modal loads a form and picks the
 * RAO list loop, the fields loop or a plain description from the control kinds its schema
 * declares. command_play builds one TerminalUi and passes it to play_scenario both as the UI and
 * through its narration.
 */
#include "host/linux/terminal_ui.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "core/failure.h"
#include "core/form.h"
#include "host/archive/archive.h"
#include "host/scenarios/report.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/scripted_ui.h"
#include "rao/frm_lista_rao.h"
// Last: its _() is a macro.
#include "host/io/nls.h"

namespace rgl::host {

namespace {

// Strips spaces, tabs, CR and LF at both ends, so " 12\r" gives "12"; an all-blank line gives an
// empty string.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole number written with digits only.
std::optional<int> number(const std::string& s)
{
    // At most six digits keeps std::stoi within int range, since 999999 is the largest accepted.
    // An empty string, a sign or a space gives nothing, so "-1" and "+3" are not numbers.
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(s);
}

// A property that cannot be read as a boolean counts as off instead of throwing Failure to the
// caller.
bool on(const Variant& v)
{
    try {
        return v.to_bool();
    } catch (const Failure&) {
        return false;
    }
}


// Yes or no as a doctor types it, in Italian or in English: "sì", "si",
// "s", "yes", "y"; "no", "n". Nothing for any other answer.
std::optional<bool> yes_no(const std::string& answer)
{
    // The answer is compared in lower case, so "Yes", "N" and a capitalised accented yes all
    // count.
    const std::string l = to_utf8(lower(from_utf8(answer)));
    for (const char* yes : {"s\xC3\xAC", "si", "s", "yes", "y"})
        if (l == yes) return true;
    if (l == "no" || l == "n") return false;
    return std::nullopt;
}
// The help text is passed through _(), so the list of accepted words is shown in the reader's
// language.
std::string yes_no_words() { return _("s\xC3\xAC (si, s, yes, y) or no (n)"); }

// "1, 2 or 3".
std::string one_of(const std::vector<std::string>& words)
{
    std::string out;
    // This joins all but the last word with commas. For {"1","2","3"} it builds "1, 2" here, and
    // fill then gives "1, 2 or 3".
    for (std::size_t i = 0; i + 1 < words.size(); ++i) out += (i == 0 ? "" : ", ") + words[i];
    // Zero words give an empty string, and one word gives just that word with no "or".
    if (words.size() < 2) return words.empty() ? out : words.front();
    return fill(_("{1} or {2}"), {out, words.back()});
}

// "Please answer 1 = OK; Enter for OK.", without or with a default.
std::string please_answer(const std::string& accepted, const std::string& enter_for = {})
{
    // An empty enter_for picks the sentence without a default: please_answer("1 = OK") gives
    // "Please answer 1 = OK.".
    return enter_for.empty() ? fill(_("Please answer {1}."), {accepted})
                             : fill(_("Please answer {1}; Enter for {2}."), {accepted, enter_for});
}

// A task dialog button's label: a command link's first line, a common
// button's caption.
std::string label_of(const TaskDialogView::Button& b) { return b.caption.substr(0, b.caption.find('\n')); }

// The button an answer names: a command link by its number or its label, a
// common button by its caption as the host shows it or by its English name.
const TaskDialogView::Button* chosen_task_button(const TaskDialogView& view, const std::string& answer)
{
    // Labels and captions are compared without regard to case, but only for ASCII letters.
    const std::string l = lower_ascii(answer);
    // Numbers go to the command links first, then to the common buttons.
    if (auto n = number(answer); n && *n >= 1) {
        // An answer of 1 is index 0. With 2 links and 2 common buttons, 3 picks common[0], 4 picks
        // common[1], and 5 falls through to the search by label.
        const auto k = static_cast<std::size_t>(*n - 1);
        if (k < view.links.size()) return &view.links[k];
        // k is at least links.size() here, so the subtraction cannot wrap.
        if (k - view.links.size() < view.common.size()) return &view.common[k - view.links.size()];
    }
    // A link answers only to its label, which is the first line of its caption; the first match
    // wins.
    for (const auto& b : view.links)
        if (l == lower_ascii(label_of(b))) return &b;
    for (const auto& b : view.common) {
        if (l == lower_ascii(b.caption)) return &b;
        // A common button also answers to the English name that kTaskDialogCommonButtons gives its
        // id, whatever caption it shows.
        for (const auto& c : kTaskDialogCommonButtons)
            if (c.id == b.id && l == lower_ascii(c.english)) return &b;
    }
    // When nothing matches, the caller says what is accepted and asks again.
    return nullptr;
}

} // namespace

std::optional<std::string> TerminalUi::ask(const std::string& prompt)
{
    // Once input has ended, every call returns nothing at once without prompting, so dialogs that
    // open later are closed straight away.
    if (ended_) return std::nullopt;
    out_ << indent() << prompt << std::flush;
    std::string line;
    // At end of input, a newline ends the unanswered prompt's line and ended_ stays set for the
    // rest of the run.
    if (!std::getline(in_, line)) {
        out_ << "\n";
        ended_ = true;
        return std::nullopt;
    }
    line = trimmed(line);
    // With echo on, the trimmed answer is written after the prompt, so output from piped input
    // shows what was answered.
    if (echo_) out_ << line << "\n";
    return line;
}

// --- Message boxes -------------------------------------------------------------

int TerminalUi::message_box(TextView text_u16, int style, TextView title_u16)
{
    narration_.dialog_coming();
    const auto buttons = message_box_buttons(style);
    // Bits 8 and 9 of style pick the default button, clamped to the last button. For example,
    // style 0x200 on a two-button box gives 2, which is clamped to index 1.
    const std::size_t dflt = std::min<std::size_t>((style >> 8) & 3, buttons.size() - 1);
    narration_.message_box(text_u16, style, title_u16);

    // The close box gives Cancel where there is one, OK on a box with OK
    // alone; a box with neither has no close box and keeps its default.
    int closed = buttons[dflt].first;
    // Every button is checked: Yes/No/Cancel closes with Cancel, OK alone closes with OK, and
    // Yes/No keeps the default.
    for (const auto& [id, name] : buttons)
        if (id == vbCancel || (buttons.size() == 1 && id == vbOK)) closed = id;

    // The buttons as the reader's language names them; an answer may name
    // them so or in English.
    std::vector<std::string> names;
    // Each English name is translated through _(), while buttons[i].second keeps the English name
    // for matching.
    for (const auto& [id, name] : buttons) names.push_back(_(name));
    const std::string dflt_name = names[dflt];
    std::string choices;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        choices += (i ? ", " : "") + std::to_string(i + 1) + " = " + names[i];
    bool yes = false, no = false;
    for (const auto& [id, name] : buttons) {
        yes = yes || id == vbYes;
        no = no || id == vbNo;
    }
    // Yes/no words are accepted only when the box offers both Yes and No.
    const bool has_yes_no = yes && no;
    while (true) {
        // An example prompt: "Answer (1 = OK, 2 = Cancel; Enter = OK): ".
        const auto a = ask(fill(_("Answer ({1}; Enter = {2}): "), {choices, dflt_name}));
        int answer = 0;
        if (!a) {
            say("  " + fill(_("(end of input: the box is closed, which answers {1})"), {_(message_box_answer_name(closed))}));
            return closed;
        }
        // Enter chooses the default; the checks below may still replace it.
        if (a->empty()) answer = buttons[dflt].first;
        // A number outside 1..buttons.size() is not taken as a button number, but it may still
        // match a name below.
        if (auto n = number(*a); n && *n >= 1 && *n <= static_cast<int>(buttons.size()))
            answer = buttons[static_cast<std::size_t>(*n - 1)].first;
        // The typed text is folded with lower() to compare with the translated names, and with
        // lower_ascii for the English names.
        const std::string typed = to_utf8(lower(from_utf8(*a)));
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (typed == lower_ascii(buttons[i].second) || typed == to_utf8(lower(from_utf8(names[i]))))
                answer = buttons[i].first;
        // A question is answered yes or no in either language.
        if (const auto said = has_yes_no ? yes_no(*a) : std::nullopt) answer = *said ? vbYes : vbNo;
        // A zero answer means nothing matched, so the accepted answers are explained and the
        // question is asked again.
        if (answer) {
            narration_.message_box_answer(answer);
            return answer;
        }
        std::vector<std::string> accepted;
        for (std::size_t i = 0; i < buttons.size(); ++i) accepted.push_back(std::to_string(i + 1) + " = " + names[i]);
        // An example: "Please answer 1 = Yes or 2 = No; sì (si, s, yes, y) or no (n); Enter for
        // Yes."
        say("  " + please_answer(one_of(accepted) + (has_yes_no ? "; " + yes_no_words() : ""), dflt_name));
    }
}

// --- Task dialogs --------------------------------------------------------------

TaskDialogAnswer TerminalUi::show_task_dialog(const TaskDialogSettings& d)
{
    narration_.dialog_coming();
    const TaskDialogView view = view_task_dialog(d);
    narration_.task_dialog(view);

    // These are the defaults for end of input: a cancel with tdCancel and the box unticked.
    // closed() returns answer as it stands, so a verification ticked before input ended is kept.
    TaskDialogAnswer answer{true, tdCancel, false};
    auto closed = [&] {
        say(std::string("  ") + _("(end of input: the dialog is closed, which cancels it)"));
        return answer;
    };
    // The verification checkbox is asked about first, before any button, and Enter leaves it
    // unticked.
    if (view.verification) {
        while (true) {
            const auto a = ask(fill(_("Tick {1}? (s\xC3\xAC/no, Enter = no): "), {quote(*view.verification)}));
            if (!a) return closed();
            // Empty means no; any other answer goes through yes_no, and an answer it does not know
            // is asked again.
            const auto yes = a->empty() ? std::optional<bool>(false) : yes_no(*a);
            if (yes) {
                answer.verification = *yes;
                break;
            }
            say("  " + please_answer(yes_no_words(), _("no")));
        }
    }

    // Command links by number or by their label (the first line of their
    // caption), common buttons by name; Enter presses the default button.
    // The common buttons are numbered after the links, so that every
    // button has a number.
    std::vector<std::string> choices;
    // All command links share one choice, shown as "1-3 (a number or a label)" for three links or
    // "1 (a number or a label)" for one.
    if (!view.links.empty())
        choices.push_back(fill(_("{1} (a number or a label)"),
                               {view.links.size() == 1 ? "1" : "1-" + std::to_string(view.links.size())}));
    for (std::size_t i = 0; i < view.common.size(); ++i)
        choices.push_back(std::to_string(view.links.size() + i + 1) + " = " + view.common[i].caption);
    const std::string prompt_words = one_of(choices);
    std::string prompt = prompt_words;
    const TaskDialogView::Button* dflt = nullptr;
    // If the default id appears in both lists, the common button wins because it is found last.
    for (const auto* list : {&view.links, &view.common})
        for (const auto& b : *list)
            if (view.default_button && b.id == *view.default_button) dflt = &b;
    // Without a default, Enter yields a null button below and is treated like an unknown answer.
    if (dflt) prompt = fill(_("{1}; Enter = {2}"), {prompt, label_of(*dflt)});

    while (true) {
        const auto a = ask(fill(_("Choice ({1}): "), {prompt}));
        if (!a) return closed();
        const TaskDialogView::Button* chosen = a->empty() ? dflt : chosen_task_button(view, *a);
        if (!chosen) {
            say("  " + please_answer(prompt_words + (view.links.empty() ? "" : _(", or a command link's label")),
                                     dflt ? label_of(*dflt) : std::string()));
        } else if (!chosen->enabled) {
            // A disabled button is refused and the question is asked again.
            say(std::string("  ") + _("That button is disabled."));
        } else {
            // cancel is true only for the Cancel button; the chosen button's id is always the
            // result.
            answer.cancel = chosen->id == tdCancel;
            answer.result = chosen->id;
            narration_.task_dialog_answer(view, answer);
            return answer;
        }
    }
}

// --- The rule's forms ------------------------------------------------------------

namespace {

// A button of a form as the terminal offers it: its member name, its caption
// as shown and the letter that presses it (the caption's first, lower-cased).
struct ButtonChoice {
    // This is the form member's name, used to click the button and to read its properties.
    std::string control;  // "Command1(1)"
    std::string caption;  // "OK"
    // When two buttons share a first letter, chosen_button takes the first of them.
    std::string letter;   // "o"
};

std::vector<ButtonChoice> button_choices(const Form& form)
{
    std::vector<ButtonChoice> out;
    // Only the form's first Button declaration is offered.
    const ControlDecl* buttons = form.schema().first(ControlKind::Button);
    if (!buttons) return out;
    // The schema's explicit order is used when given; otherwise the member order 0..members()-1 is
    // used.
    std::vector<int> order = buttons->order;
    if (order.empty())
        for (int i = 0; i < buttons->members(); ++i) order.push_back(i);
    for (int i : order) {
        const std::string control = buttons->member(i);
        const std::string caption = to_utf8(without_accelerator(property_text(form, control, Prop::Caption)));
        // The letter is the caption's first character, lower-cased, so "OK" answers to "o".
        out.push_back({control, caption, lower_ascii(caption.substr(0, 1))});
    }
    return out;
}

const ButtonChoice* chosen_button(const std::vector<ButtonChoice>& buttons, const std::string& answer)
{
    const std::string l = lower_ascii(answer);
    // The first button in order that matches wins, either by its letter or by its whole caption.
    for (const auto& b : buttons)
        if (l == b.letter || l == lower_ascii(b.caption)) return &b;
    return nullptr;
}

// An Enabled property that is not a boolean counts as disabled.
bool enabled(const Form& form, const std::string& button) { return on(form.property(button, Prop::Enabled)); }

// "OK is disabled: the end must not come before the start".
std::string disabled_words(const Form& form, const ButtonChoice& b)
{
    std::string why;
    // The schema's why_disabled hook, if there is one and the button is a known member, gives the
    // reason from the member's index.
    if (const auto schema_why = form.schema().why_disabled)
        if (const auto m = form.schema().find(b.control)) why = schema_why(form, m->index);
    return why.empty() ? fill(_("{1} is disabled"), {b.caption})
                       : fill(_("{1} is disabled: {2}"), {b.caption, rule_words(why)});
}

} // namespace

void TerminalUi::show_modal(Form& form)
{
    narration_.dialog_coming();
    const std::string name(form.name());
    // A form that fails to load is reported, closed if it got as far as loading, and never asked.
    try {
        form.load();
    } catch (const std::exception& ex) {
        narration_.form_failed(name, ex.what());
        if (form.loaded()) form.close();
        return;
    }
    narration_.form(name);
    const FormSchema& schema = form.schema();
    // A grid makes the form the RAO list, text boxes or lists make it a form of fields, and
    // anything else is only described and then closed as end of input would close it.
    if (schema.first(ControlKind::Grid)) {
        play_lista_rao(form);
    } else if (schema.first(ControlKind::TextBox) || schema.first(ControlKind::List)) {
        play_fields(form);
    } else {
        box(rule_description(to_utf8(form.describe())));
        closed_by_end_of_input(form);
    }
    // The form is closed here only if the play has not already closed it.
    if (form.loaded()) form.close();
    narration_.form_closed(name);
}

void TerminalUi::closed_by_end_of_input(Form& form)
{
    // The narration is told whether input has ended before the form is closed, and the closing
    // runs inside a Nested scope like clicks and keys do.
    narration_.close_box(ended_);
    PlayNarration::Nested nested(narration_);
    form.close();
}

void TerminalUi::press(Form& form, const std::string& button, const std::string& still_open)
{
    const auto buttons = button_choices(form);
    const ButtonChoice* b = nullptr;
    for (const auto& c : buttons)
        if (c.control == button) b = &c;
    // Whether the button was enabled is read before the click, because the click may change it.
    const bool was_enabled = enabled(form, button);
    {
        PlayNarration::Nested nested(narration_);
        form.click(button);
    }
    // If the click closed the form, nothing more is said.
    if (!form.loaded()) return;
    // A disabled button's reason is said, followed by what is still open, for example "OK is
    // disabled: ...; the list stays open.".
    if (!was_enabled && b)
        say("  " + disabled_words(form, *b) + (still_open.empty() ? "" : "; " + still_open) + ".");
    else if (!still_open.empty())
        say("  (" + still_open + ")");
}

// --- The RAO list --------------------------------------------------------------------

namespace {

// A command of the RAO list: what the doctor types, what it does.
struct ListCommand {
    std::string word;  // the first word typed; "#" a row number
    std::string help;
    // It receives the argument that command_typed split off, already lower-cased and trimmed.
    std::function<void(const std::string& arg)> act;
};

// The list's columns that can group it, from 1: "1 Indicazione, 2 Classe".
std::string column_words(const std::vector<std::string>& columns)
{
    std::string out;
    // Column 0 is skipped because grouping counts columns from 1: {"", "Indicazione", "Classe"}
    // gives "1 Indicazione, 2 Classe".
    for (std::size_t c = 1; c < columns.size(); ++c)
        out += (c > 1 ? ", " : "") + std::to_string(c) + " " + columns[c];
    return out;
}

// The same, by number only: "1, 2 or 3".
std::string column_numbers(const std::vector<std::string>& columns)
{
    std::string out;
    for (std::size_t c = 1; c < columns.size(); ++c)
        out += (c == 1 ? "" : c + 1 == columns.size() ? _(" or ") : ", ") + std::to_string(c);
    return out;
}

// The line that lists the commands, and what an answer that is none of them
// is told it may be.
struct ListHelp {
    std::string help;
    std::vector<std::string> accepted;
};

ListHelp list_help(const std::vector<ListCommand>& commands)
{
    ListHelp out;
    for (const auto& c : commands) {
        // Every command's help goes into the line, including Enter's, which has no word.
        out.help += (out.help.empty() ? "" : ", ") + c.help;
        // The Enter command has an empty word, so it is not listed among the answers to type.
        if (c.word == "") continue;
        // Each command is described as "a row number" for "#", as "d N" or "g N" for commands that
        // take an argument, by its own help when that starts "word = ", and otherwise by its word.
        out.accepted.push_back(c.word == "#"                         ? std::string(_("a row number"))
                               : c.word == "d" || c.word == "g"      ? c.word + " N"
                               : c.help.starts_with(c.word + " = ") ? c.help
                                                                     : c.word);
    }
    return out;
}

// The command an answer names, with its argument in `arg`: the first word
// names the command, a bare number is a row, a button may be named by its
// caption. Null when the answer names none.
const ListCommand* command_typed(const std::vector<ListCommand>& commands, const std::vector<ButtonChoice>& buttons,
                                 const std::string& answer, std::string& arg)
{
    // The answer is lower-cased before it is split, so arguments also arrive lower-cased.
    const std::string l = lower_ascii(answer);
    const auto blank = l.find(' ');
    std::string word = l.substr(0, blank);
    arg = blank == std::string::npos ? std::string() : trimmed(l.substr(blank + 1));
    // A bare number becomes the "#" command with the number as its argument, so "12" means row 12.
    // "12 3" keeps "12" as its word and matches no command.
    if (number(word) && arg.empty()) {
        arg = word;
        word = "#";
    }
    const ListCommand* command = nullptr;
    // If several commands share a word, the last one wins.
    for (const auto& c : commands)
        if (c.word == word) command = &c;
    // With no argument, a button's caption or letter also selects the command typed by that
    // button's letter, replacing one found by word: "ok" presses OK.
    if (const ButtonChoice* b = arg.empty() ? chosen_button(buttons, l) : nullptr)  // a button by its caption
        for (const auto& c : commands)
            if (c.word == b->letter) command = &c;
    return command;
}

} // namespace

void TerminalUi::show_list(Form& form) { narration_.contents(form); }

void TerminalUi::play_lista_rao(Form& form)
{
    const auto buttons = button_choices(form);
    // These are the column headings of the grid named Grid1, as UTF-8.
    const std::vector<std::string> columns = [&] {
        std::vector<std::string> out;
        for (const Text& c : property_texts(form, "Grid1", Prop::Columns)) out.push_back(to_utf8(c));
        return out;
    }();
    // The first button is taken as the list's OK; the name is empty when the form has no buttons.
    const std::string ok = buttons.empty() ? std::string() : buttons.front().control;

    // A row by the number the list shows for it.
    auto row = [&](const std::string& arg) -> std::optional<int> {
        // The rows are read afresh on each call, so a row number follows the current grouping.
        const ListRows rows(form);
        const auto n = number(arg);
        // row_of maps the number the list shows to a row; a number it does not know gives nothing.
        const auto r = n ? rows.row_of(*n) : std::nullopt;
        if (!r) {
            const int count = rows.indications();
            const std::string which = arg.empty() ? fill(_("There is no row without a number"), {})
                                                  : fill(_("There is no row {1}"), {arg});
            // P_ picks singular or plural by count: with 1 row, "There is no row 5; there is 1
            // row."; with 9, "There is no row 5; rows go from 1 to 9.".
            say("  " + (count ? fill(P_("{1}; there is {2} row.", "{1}; rows go from 1 to {2}.", count),
                                     {which, std::to_string(count)})
                              : which + "."));
        }
        return r;
    };
    auto ok_words = [&] {
        return fill(enabled(form, ok) ? _("{1} is enabled") : _("{1} is disabled"), {buttons.front().caption});
    };

    // The commands: what the doctor types, what it does.
    std::vector<ListCommand> commands;
    commands.push_back({"#", _("A row number focuses that row"), [&](const std::string& arg) {
                            if (auto r = row(arg)) {
                                // Focusing a row reports the row and whether OK is now enabled.
                                form.focus_row(*r);
                                say("  " + ListRows(form).words(*r) + "; " + ok_words());
                            }
                        }});
    commands.push_back({"d", _("d N double-clicks row N"), [&](const std::string& arg) {
                            if (auto r = row(arg)) {
                                // The row's words are taken before the double-click, which may
                                // close the form or change the rows.
                                const std::string words = ListRows(form).words(*r);
                                {
                                    PlayNarration::Nested nested(narration_);
                                    form.dblclick_row(*r);
                                }
                                // If the double-click closed the list, nothing more is said.
                                if (form.loaded())
                                    say("  " + fill(_("{1}; {2}: the list stays open"), {words, ok_words()}));
                            }
                        }});
    for (const auto& b : buttons)
        commands.push_back({b.letter, b.letter + " = " + b.caption, [&, control = b.control](const std::string&) {
                                press(form, control, control == ok ? "" : _("the list stays open"));
                            }});
    auto key = [&](FormKey k) {
        // Enter and Esc go to the form as keys; if OK was disabled beforehand and the form stays
        // open, the reason is said.
        const bool was_enabled = enabled(form, ok);
        {
            PlayNarration::Nested nested(narration_);
            form.key(k);
        }
        if (form.loaded() && !was_enabled && !buttons.empty()) say("  " + disabled_words(form, buttons.front()) + ".");
    };
    commands.push_back({"", _("Enter the default button"), [&](const std::string&) { key(FormKey::Enter); }});
    commands.push_back({"esc", _("esc = the Esc key"), [&](const std::string&) { key(FormKey::Esc); }});
    commands.push_back({"g", fill(_("g N groups by column N ({1}), g ungroups"), {column_words(columns)}), [&](const std::string& arg) {
                            std::optional<int> column;
                            // Without an argument, g ungroups by passing an empty column; an
                            // argument must be between 1 and columns.size()-1.
                            if (!arg.empty()) {
                                column = number(arg);
                                if (!column || *column < 1 || *column >= static_cast<int>(columns.size())) {
                                    say("  " + fill(_("Group by column {1}."), {column_numbers(columns)}));
                                    return;
                                }
                            }
                            form.group(column);
                            // The list is shown again so the new grouping can be seen.
                            show_list(form);
                        }});
    commands.push_back({"l", _("l shows the list again"), [&](const std::string&) { show_list(form); }});

    show_list(form);
    const ListHelp help = list_help(commands);
    say("  " + help.help + ".");

    // The loop runs until a command closes the form; end of input closes it as its close box
    // would.
    while (form.loaded()) {
        const auto a = ask(_("Choice: "));
        if (!a) return closed_by_end_of_input(form);
        std::string arg;
        const ListCommand* command = command_typed(commands, buttons, *a, arg);
        // A command that throws is reported and the question is asked again, instead of ending the
        // play.
        try {
            if (command)
                command->act(arg);
            else
                say("  " + fill(_("Please type {1}; Enter presses the default button."), {one_of(help.accepted)}));
        } catch (const std::exception& ex) {
            say("  " + fill(_("That did not work: {1}"), {ex.what()}));
        }
    }
}

// --- Forms of fields ----------------------------------------------------------------

void TerminalUi::ask_text(Form& form, const std::string& control, const std::string& label)
{
    // What is typed goes into the box; one that the form finds wrong is
    // said at once, taken back out (the box gets its last valid value again,
    // or what it held when the form asked for it) and asked again. So the
    // value shown in brackets, the one Enter keeps, is never one refused.
    const auto why_invalid = form.schema().why_invalid;
    // This value is read once, before anything is typed, and put back after each refused answer.
    const std::string kept = shown_text(form.property(control, Prop::Content));
    while (true) {
        const auto a = ask(fill(_("{1} [{2}] (Enter keeps it): "), {label, kept}));
        // Enter or end of input leaves the box as it is.
        if (!a || a->empty()) return;
        // The answer is typed into the box first, so why_invalid judges the form with the new
        // value in place.
        form.type(control, from_utf8(*a));
        const std::string why = why_invalid ? why_invalid(form, control) : std::string();
        if (why.empty()) return;
        say("  " + fill(_("{1} will not do: {2}."), {quote(*a), rule_words(why)}));
        form.type(control, from_utf8(kept));
    }
}

void TerminalUi::ask_list(Form& form, const std::string& control, const std::string& label)
{
    // The entries are read once; the current value is read again on each round.
    const auto entries = shown_texts(form.property(control, Prop::List));
    auto numbered = [&] {
        std::string out;
        for (std::size_t i = 0; i < entries.size(); ++i)
            out += (i ? ", " : "") + std::to_string(i + 1) + " " + entries[i];
        return out;
    };
    // Up to six entries are shown inline; a longer list is summarised, and "?" lists it one entry
    // per line.
    const bool short_list = entries.size() <= 6;
    while (true) {
        const std::string current = shown_text(form.property(control, Prop::Content));
        const std::string listed =
            short_list ? numbered()
                       : fill(P_("{1} entry, ? lists it", "{1} entries, ? lists them", entries.size()),
                              {std::to_string(entries.size())});
        const auto a = ask(fill(_("{1} [{2}] ({3}; a number or the entry itself, Enter keeps it): "),
                                {label, current, listed}));
        if (!a || a->empty()) return;
        if (*a == "?") {
            for (std::size_t i = 0; i < entries.size(); ++i) say("    " + std::to_string(i + 1) + ". " + entries[i]);
            continue;
        }
        std::optional<std::string> entry;
        // A number from 1 to the number of entries picks that entry, but exact entry text
        // overrides it, so an entry that is literally "2" beats the second entry.
        if (auto n = number(*a); n && *n >= 1 && *n <= static_cast<int>(entries.size()))
            entry = entries[static_cast<std::size_t>(*n - 1)];
        if (std::find(entries.begin(), entries.end(), *a) != entries.end()) entry = *a;
        if (!entry) {
            // Without regard to case, when that names one entry only.
            std::vector<std::string> found;
            // Entries are trimmed before the comparison, and the answer was already trimmed by
            // ask; two matches that differ only in case count as none.
            for (const auto& e : entries)
                if (lower_ascii(trimmed(e)) == lower_ascii(*a)) found.push_back(e);
            if (found.size() == 1) entry = found[0];
        }
        if (!entry) {
            say("  " + fill(_("No such entry: answer a number from 1 to {1} or an entry ({2}); Enter keeps {3}."),
                            {std::to_string(entries.size()), short_list ? one_of(entries) : _("? lists them"),
                             quote(current)}));
            continue;
        }
        form.select(control, from_utf8(*entry));
        return;
    }
}

void TerminalUi::play_fields(Form& form)
{
    // The contents are shown once, and then every round goes through all the fields.
    narration_.contents(form);
    while (form.loaded()) {
        // The fields in the order the form declares them, each named by its label.
        for (const FieldWords& f : form_fields(form)) {
            if (f.list)
                ask_list(form, f.control, f.label);
            else
                ask_text(form, f.control, f.label);
        }
        // End of input during the fields closes the form instead of offering the buttons.
        if (ended_) return closed_by_end_of_input(form);

        // The buttons and their enabled state are read afresh each round, because the fields may
        // have changed them.
        const auto buttons = button_choices(form);
        box(rule_description(to_utf8(form.describe())));
        std::string choices, cancel;
        for (const auto& b : buttons) {
            const bool off = !enabled(form, b.control);
            choices += b.letter + " = " + b.caption + (off ? std::string(" (") + _("disabled") + ")" : "") + ", ";
            if (off) say("  " + disabled_words(form, b) + ".");
            // The letter of the last button marked Cancel is offered in still_open as the way to
            // cancel.
            if (on(form.property(b.control, Prop::Cancel))) cancel = b.letter;
        }
        const std::string still_open = cancel.empty() ? std::string(_("change the fields (c)"))
                                                      : fill(_("change the fields (c), or {1} to cancel"), {cancel});
        while (form.loaded()) {
            const auto a = ask(choices + _("c = change the fields, esc = the Esc key; Enter presses the default button: "));
            if (!a) return closed_by_end_of_input(form);
            const std::string l = lower_ascii(*a);
            // "c" leaves this inner loop for another round of fields.
            if (l == "c") break;
            if (const ButtonChoice* b = chosen_button(buttons, l)) {
                press(form, b->control, still_open);
            } else if (l == "esc" || l.empty()) {
                {
                    PlayNarration::Nested nested(narration_);
                    // An empty answer sends Enter and "esc" sends Esc, inside a Nested scope like
                    // clicks.
                    form.key(l.empty() ? FormKey::Enter : FormKey::Esc);
                }
                // If the key left the form open, the reply says it did nothing here.
                if (form.loaded())
                    say("  (" + std::string(l.empty() ? _("Enter does nothing here") : _("Esc does nothing here")) + ")");
            } else {
                std::vector<std::string> accepted;
                for (const auto& choice : buttons) accepted.push_back(choice.letter + " (" + choice.caption + ")");
                accepted.push_back(_("c (change the fields)"));
                accepted.push_back(_("esc (the Esc key)"));
                say("  " + fill(_("Please answer {1}; Enter presses the default button."), {one_of(accepted)}));
            }
        }
    }
}

// --- regola-host play --------------------------------------------------------------

int command_play(const std::string& file, const RunOptions& options, std::istream& in, std::ostream& out,
                 std::ostream& err, bool echo)
{
    // One TerminalUi is passed as the UI for both dialogs and forms, together with its narration;
    // echo decides whether answers are written back.
    TerminalUi ui(in, out, echo);
    return play_scenario(file, options, ui, ui, ui.narration(),
                         _("You are the doctor: answer each dialog the rule shows (the file's answers are not used).\n"
                           "End of input closes a dialog as its close box would."),
                         err);
}

} // namespace rgl::host
