/*
 * The terminal doctor: each dialog the rule shows is written to the output and answered from lines
 * read from the input. Message boxes and task dialogs take a number or a button's name.
 * frmListaRAO gets its own command loop, frmTempistica and frmQuesiti get field prompts, and any
 * other form is described and closed at once. Once input ends, ended_ stays set and every later
 * prompt returns nothing, so each open dialog closes as its close box would. command_play runs a
 * scenario's steps through a Session with this doctor, printing each step's host calls before
 * every dialog and at the step's end.
 */
#include "host/terminal_ui.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "core/failure.h"
#include "core/form.h"
#include "host/archive.h"
#include "host/report.h"
#include "host/runner.h"
#include "host/scenario.h"
#include "host/scripted_ui.h"

namespace rgl::host {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank line gives an empty string, so "
// 3\r" reads as "3".
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole number written with digits only.
std::optional<int> number(const std::string& s)
{
    // The six-digit cap keeps std::stoi within int range; signs, decimals and spaces are refused,
    // so "-1" or "1.5" fall through to the name matching the callers do next.
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(s);
}

std::string text(const Variant& v) { return to_utf8(v.concat_text()); }

// A value that is not an array gives an empty list rather than a failure.
std::vector<std::string> texts(const Variant& list)
{
    std::vector<std::string> out;
    if (list.is_array())
        for (const Variant& v : list.to_array().items) out.push_back(text(v));
    return out;
}

// A value that cannot be read as a Boolean counts as off, so a property that cannot be read makes
// its button read as disabled.
bool on(const Variant& v)
{
    try {
        return v.to_bool();
    } catch (const Failure&) {
        return false;
    }
}


// While a form's action runs, the dialogs it opens are told under it.
class Nested {
public:
    // Raises the depth for the object's lifetime and lowers it on destruction, also when the
    // action throws.
    explicit Nested(int& depth) : depth_(depth) { ++depth_; }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

private:
    int& depth_;
};

} // namespace

// After end of input has been seen once, every later call returns nothing without prompting, which
// makes each dialog opened afterwards close in turn.
std::optional<std::string> TerminalUi::ask(const std::string& prompt)
{
    if (ended_) return std::nullopt;
    out_ << indent() << prompt << std::flush;
    std::string line;
    if (!std::getline(in_, line)) {
        out_ << "\n";
        ended_ = true;
        return std::nullopt;
    }
    line = trimmed(line);
    // With echo on, the answer is written back, so a transcript made from piped input shows what
    // was typed.
    if (echo_) out_ << line << "\n";
    return line;
}

// Every line of the text gets the indent; a text ending in a newline also writes a last, empty
// indented line, e.g. "a\n" gives "a" and "".
void TerminalUi::say(const std::string& lines)
{
    std::size_t start = 0;
    while (true) {
        const auto end = lines.find('\n', start);
        out_ << indent() << lines.substr(start, end == std::string::npos ? std::string::npos : end - start) << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void TerminalUi::box(const std::string& lines)
{
    // Trailing newlines are dropped first so the box does not end in an empty bar line; empty
    // lines inside it print a bare "|" with no trailing space.
    std::string body = lines;
    while (!body.empty() && body.back() == '\n') body.pop_back();
    std::size_t start = 0;
    while (true) {
        const auto end = body.find('\n', start);
        const std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out_ << indent() << "  |" << (line.empty() ? "" : " ") << line << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// --- Message boxes -------------------------------------------------------------

int TerminalUi::message_box(TextView text_u16, int style, TextView title_u16)
{
    // The hook runs first so the host calls made before this dialog are printed above it.
    if (before_dialog_) before_dialog_();
    const auto buttons = message_box_buttons(style);
    // The default button's index sits in bits 8 and 9 of the style and is clamped to the last
    // button: index 2 on a two-button box picks the second button.
    const std::size_t dflt = std::min<std::size_t>((style >> 8) & 3, buttons.size() - 1);
    say("* Message box " + quote(to_utf8(title_u16)) + " (" + message_box_style_words(style) + ")");
    box(readable_lines(to_utf8(text_u16)));

    // The close box gives Cancel where there is one, OK on a box with OK
    // alone; a box with neither has no close box and keeps its default.
    int closed = buttons[dflt].first;
    for (const auto& [id, name] : buttons)
        if (id == vbCancel || (buttons.size() == 1 && id == vbOK)) closed = id;

    std::string choices;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        choices += (i ? ", " : "") + std::to_string(i + 1) + " = " + buttons[i].second;
    // An answer is chosen in order: Enter picks the default, a number in range picks that button,
    // and a button's name (any case) wins over both; an answer still 0 means nothing matched and
    // the prompt repeats.
    while (true) {
        const auto a = ask("Answer (" + choices + "; Enter = " + buttons[dflt].second + "): ");
        int answer = 0;
        if (!a) {
            say("  (end of input: the box is closed, which answers " + std::string(message_box_answer_name(closed)) +
                ")");
            return closed;
        }
        if (a->empty()) answer = buttons[dflt].first;
        if (auto n = number(*a); n && *n >= 1 && *n <= static_cast<int>(buttons.size()))
            answer = buttons[static_cast<std::size_t>(*n - 1)].first;
        for (const auto& [id, name] : buttons)
            if (lower_ascii(*a) == lower_ascii(name)) answer = id;
        if (answer) {
            say("  answer: " + std::string(message_box_answer_name(answer)));
            return answer;
        }
        say("  Please answer with a number from 1 to " + std::to_string(buttons.size()) + ", or a button's name.");
    }
}

// --- Task dialogs --------------------------------------------------------------

TaskDialogAnswer TerminalUi::show_task_dialog(const TaskDialogSpec& d)
{
    if (before_dialog_) before_dialog_();
    const TaskDialogView view = view_task_dialog(d);
    say("* Task dialog" + (view.title.empty() ? std::string() : " " + quote(view.title)));
    box(view.text());

    // Starts as a cancel, which is what end of input returns; a verification tick given before
    // input ends is kept in it.
    TaskDialogAnswer answer{true, tdCancel, false};
    auto closed = [&] {
        say("  (end of input: the dialog is closed, which cancels it)");
        return answer;
    };
    if (view.verification) {
        while (true) {
            const auto a = ask("Tick " + quote(*view.verification) + "? (y/n, Enter = n): ");
            if (!a) return closed();
            const std::string l = lower_ascii(*a);
            if (l.empty() || l == "n" || l == "no") break;
            if (l == "y" || l == "yes") {
                answer.verification = true;
                break;
            }
            say("  Please answer y or n.");
        }
    }

    // Command links by number, common buttons by name; Enter presses the
    // default button.
    std::string prompt;
    // With three links and the common buttons Yes and No, the prompt reads "1-3, Yes or No"; with
    // no links only the captions are listed.
    if (!view.links.empty()) prompt = view.links.size() == 1 ? "1" : "1-" + std::to_string(view.links.size());
    for (std::size_t i = 0; i < view.common.size(); ++i)
        prompt += (prompt.empty() ? "" : i + 1 == view.common.size() ? " or " : ", ") + view.common[i].caption;
    // The default is looked for among the links, then the common buttons, and the last match wins;
    // only its first caption line is offered for Enter, as a link caption may have a second line.
    const TaskDialogView::Button* dflt = nullptr;
    for (const auto* list : {&view.links, &view.common})
        for (const auto& b : *list)
            if (view.default_button && b.id == *view.default_button) dflt = &b;
    if (dflt) prompt += "; Enter = " + dflt->caption.substr(0, dflt->caption.find('\n'));

    while (true) {
        const auto a = ask("Choice (" + prompt + "): ");
        if (!a) return closed();
        // Numbers reach only the command links and names only the common buttons; a matching name
        // overrides a number.
        const TaskDialogView::Button* chosen = a->empty() ? dflt : nullptr;
        if (auto n = number(*a); n && *n >= 1 && *n <= static_cast<int>(view.links.size()))
            chosen = &view.links[static_cast<std::size_t>(*n - 1)];
        for (const auto& b : view.common)
            if (lower_ascii(*a) == lower_ascii(b.caption)) chosen = &b;
        if (!chosen) {
            say("  Please choose one of the dialog's buttons.");
        } else if (!chosen->enabled) {
            say("  That button is disabled.");
        } else {
            // The answer counts as cancelled only when the chosen button is the cancel button
            // itself.
            answer.cancel = chosen->id == tdCancel;
            answer.result = chosen->id;
            say("  answer: " + view.answer_words(answer));
            return answer;
        }
    }
}

// --- The rule's forms ------------------------------------------------------------

void TerminalUi::show_modal(Form& form)
{
    if (before_dialog_) before_dialog_();
    const std::string name(form.name());
    // A form that throws while loading is reported and closed if it got as far as loading, and no
    // "is closed" line is told.
    try {
        form.load();
    } catch (const std::exception& ex) {
        say("* Form " + name + ": it failed to load: " + ex.what());
        if (form.loaded()) form.close();
        return;
    }
    say("* Form " + name);
    // Forms are played by name: two known layouts get prompts, any other is only described.
    if (name == "frmListaRAO") {
        play_lista_rao(form);
    } else if (name == "frmTempistica" || name == "frmQuesiti") {
        play_fields(form);
    } else {
        box(to_utf8(form.describe()));
        closed_by_end_of_input(form);
    }
    // The form's own actions may already have closed it, so it is closed here only when still
    // loaded.
    if (form.loaded()) form.close();
    say("  (the form " + name + " is closed)");
}

void TerminalUi::closed_by_end_of_input(Form& form)
{
    say("  (" + std::string(ended_ ? "end of input: " : "") + "the window's close box)");
    // Any dialog that closing opens is told under the form.
    Nested nested(depth_);
    form.close();
}

void TerminalUi::play_lista_rao(Form& form)
{
    box(to_utf8(form.describe()));
    say("  A row number focuses that row; o presses Ok, Enter the default button. Also: d N double-clicks row N,");
    say("  i = Ignora, a = Annulla, esc = the Esc key, g N groups by column N (1 indication, 2 class, 3 waiting");
    say("  time), g ungroups, l shows the list again.");
    // The loop ends as soon as an action unloads the form (Ok, Annulla, Esc, or a double-click
    // that chooses).
    while (form.loaded()) {
        const auto a = ask("Choice: ");
        if (!a) return closed_by_end_of_input(form);
        const std::string l = lower_ascii(*a);
        // Rows are read again on each turn, as focusing, grouping and actions can change them.
        const auto rows = form.property("Grid1.Rows");
        const std::size_t count = rows.is_array() ? rows.to_array().items.size() : 0;
        auto row_words = [&](int row) {
            const auto cells = texts(rows.to_array().items[static_cast<std::size_t>(row)]);
            // A group header row has "$group" in its first cell and the group's name in the
            // second; other rows show cells 1 to 3, the third only when it is not empty. at()
            // throws on a shorter row, and the catch below tells it.
            if (!cells.empty() && cells[0] == "$group") return "row " + std::to_string(row) + ": group " + quote(cells[1]);
            return "row " + std::to_string(row) + ": " + quote(cells.at(1)) + ", " + cells.at(2) +
                   (cells.at(3).empty() ? "" : ", " + cells.at(3));
        };
        auto ok_words = [&] { return on(form.property("cmdButton(1).Enabled")) ? "Ok is enabled" : "Ok is disabled"; };
        auto row_of = [&](const std::string& s) -> std::optional<int> {
            auto n = number(s);
            // Rows count from 0; with 5 rows, "5" is refused and rows 0 to 4 are accepted.
            if (!n || *n >= static_cast<int>(count)) {
                say("  There is no row " + s + (count ? "; rows go from 0 to " + std::to_string(count - 1) : "") +
                    ".");
                return std::nullopt;
            }
            return n;
        };
        try {
            if (auto n = number(l)) {
                if (auto row = row_of(l)) {
                    form.focus_row(*row);
                    say("  " + row_words(*row) + "; " + ok_words());
                }
            } else if (l.rfind("d ", 0) == 0) {
                if (auto row = row_of(trimmed(l.substr(2)))) {
                    {
                        Nested nested(depth_);
                        form.dblclick_row(*row);
                    }
                    if (form.loaded()) say("  " + row_words(*row) + "; " + ok_words() + ": the list stays open");
                }
            } else if (l == "o" || l == "ok" || l.empty() || l == "esc") {
                // Ok's state is read before the action, so the hint told afterwards matches the
                // button that was pressed.
                const bool disabled = !on(form.property("cmdButton(1).Enabled"));
                {
                    Nested nested(depth_);
                    if (l == "esc")
                        form.key(FormKey::Esc);
                    else if (l.empty())
                        form.key(FormKey::Enter);
                    else
                        form.click("cmdButton(1)");
                }
                if (form.loaded() && disabled) say("  Ok is disabled: focus a row that can be chosen first.");
            } else if (l == "i" || l == "ignora") {
                {
                    Nested nested(depth_);
                    form.click("cmdButton(2)");
                }
                if (form.loaded()) say("  (the list stays open)");
            } else if (l == "a" || l == "annulla") {
                Nested nested(depth_);
                form.click("cmdButton(0)");
            } else if (l == "g" || l.rfind("g ", 0) == 0) {
                // "g" alone ungroups with no column; "g 2" groups by column 2; anything else
                // outside 1 to 3 goes back to the prompt without touching the form.
                std::optional<int> column;
                if (l != "g") {
                    column = number(trimmed(l.substr(2)));
                    if (!column || *column < 1 || *column > 3) {
                        say("  Group by column 1, 2 or 3.");
                        continue;
                    }
                }
                form.group(column);
                box(to_utf8(form.describe()));
            } else if (l == "l") {
                box(to_utf8(form.describe()));
            } else {
                say("  Please type a row number, d N, o, i, a, esc, g N, g or l.");
            }
        } catch (const std::exception& ex) {
            say("  That did not work: " + std::string(ex.what()));
        }
    }
}

void TerminalUi::ask_text(Form& form, const std::string& control, const std::string& label)
{
    // The current text is shown in brackets; Enter or end of input leaves the control untouched.
    const std::string current = text(form.property(control + ".Text"));
    const auto a = ask(label + " [" + current + "] (Enter keeps it): ");
    if (a && !a->empty()) form.type(control, from_utf8(*a));
}

void TerminalUi::ask_list(Form& form, const std::string& control, const std::string& label)
{
    const auto entries = texts(form.property(control + ".List"));
    auto numbered = [&] {
        std::string out;
        for (std::size_t i = 0; i < entries.size(); ++i)
            out += (i ? ", " : "") + std::to_string(i + 1) + " " + entries[i];
        return out;
    };
    // Lists of up to six entries are numbered inline; longer ones are offered by count, and "?"
    // lists them one per line.
    const bool short_list = entries.size() <= 6;
    while (true) {
        const std::string current = text(form.property(control + ".Text"));
        const auto a = ask(label + " [" + current + "] (" +
                           (short_list ? numbered() : std::to_string(entries.size()) + " entries, ? lists them") +
                           "; a number or the entry itself, Enter keeps it): ");
        // End of input returns quietly here; the caller checks ended_ and closes the form.
        if (!a || a->empty()) return;
        if (*a == "?") {
            for (std::size_t i = 0; i < entries.size(); ++i) say("    " + std::to_string(i + 1) + ". " + entries[i]);
            continue;
        }
        std::optional<std::string> entry;
        // A number in range picks an entry; an exact match of the text overrides it.
        if (auto n = number(*a); n && *n >= 1 && *n <= static_cast<int>(entries.size()))
            entry = entries[static_cast<std::size_t>(*n - 1)];
        if (std::find(entries.begin(), entries.end(), *a) != entries.end()) entry = *a;
        if (!entry) {
            // Without regard to case, when that names one entry only.
            std::vector<std::string> found;
            // Lines up trimmed, lower-cased entries with the answer: with "giorni" and "Giorni "
            // in the list, "GIORNI" matches both and is refused.
            for (const auto& e : entries)
                if (lower_ascii(trimmed(e)) == lower_ascii(*a)) found.push_back(e);
            if (found.size() == 1) entry = found[0];
        }
        if (!entry) {
            say("  No such entry" + std::string(short_list ? "." : "; ? lists them."));
            continue;
        }
        form.select(control, from_utf8(*entry));
        return;
    }
}

void TerminalUi::play_fields(Form& form)
{
    // frmTempistica asks two text fields labelled from Label1(2) and Label1(3) and a unit list;
    // frmQuesiti asks six lists, ComboBox1(0) to (5), labelled from Label1(1) to (6).
    const bool tempistica = form.name() == "frmTempistica";
    const std::string buttons = "Command1";
    box(to_utf8(form.describe()));
    while (form.loaded()) {
        if (tempistica) {
            ask_text(form, "Text1(0)", text(form.property("Label1(2).Caption")));
            ask_text(form, "Text1(1)", text(form.property("Label1(3).Caption")));
            ask_list(form, "Combo1", "unità");
        } else {
            for (int i = 0; i < 6; ++i)
                ask_list(form, "ComboBox1(" + std::to_string(i) + ")",
                         text(form.property("Label1(" + std::to_string(i + 1) + ").Caption")));
        }
        if (ended_) return closed_by_end_of_input(form);

        // OK's state is read once after the fields are filled and only shapes the prompt; the
        // inner loop does not read it again.
        const bool ok = on(form.property(buttons + "(1).Enabled"));
        box(to_utf8(form.describe()));
        while (form.loaded()) {
            const auto a = ask(std::string("o = OK") + (ok ? "" : " (disabled)") +
                               ", a = Annulla, c = change the fields, esc = the Esc key; Enter presses the default "
                               "button: ");
            if (!a) return closed_by_end_of_input(form);
            const std::string l = lower_ascii(*a);
            // "c" leaves the inner loop so the outer one asks every field again.
            if (l == "c") break;
            auto act = [&](const auto& action) {
                Nested nested(depth_);
                action();
            };
            if (l == "o" || l == "ok") {
                act([&] { form.click(buttons + "(1)"); });
                // A form still loaded after OK is taken to mean OK did not act.
                if (form.loaded()) say("  OK is disabled: change the fields (c), or a to cancel.");
            } else if (l == "a" || l == "annulla") {
                act([&] { form.click(buttons + "(0)"); });
            } else if (l == "esc") {
                act([&] { form.key(FormKey::Esc); });
            } else if (l.empty()) {
                act([&] { form.key(FormKey::Enter); });
                if (form.loaded()) say("  (Enter does nothing here)");
            } else {
                say("  Please answer o, a, c or esc.");
            }
        }
    }
}

// --- regola-host play --------------------------------------------------------------

int command_play(const std::string& file, const RunOptions& options, std::istream& in, std::ostream& out,
                 std::ostream& err, bool echo)
{
    // Returns 2 when the scenario or the archive cannot be opened, 1 when running fails, 0
    // otherwise.
    Scenario scenario;
    try {
        scenario = load_scenario(file);
    } catch (const ScenarioError& ex) {
        err << ex.what() << "\n";
        return 2;
    }
    std::unique_ptr<Archive> archive;
    try {
        archive = open_archive(options.archive, options.opening);
    } catch (const std::exception& ex) {
        err << "--archive: " << ex.what() << "\n";
        return 2;
    }
    try {
        RunOptions kept = options;
        kept.fresh = false; // a kept archive goes on from the last run
        TerminalUi ui(in, out, echo);
        Session session(scenario, kept, ui, ui, std::move(archive));
        const Host& host = session.host();
        const Journal& journal = host.journal();
        Report report(out, false);
        report.header(scenario, session.rule());
        out << "\nYou are the doctor: answer each dialog the rule shows (the file's answers are not used).\n"
               "End of input closes a dialog as its close box would.\n";

        // The host calls of a step, told as they happen.
        std::size_t told = 0;
        // Prints the journal's Access entries from the told index on, skipping those with no
        // description, and moves the index past them so none is printed twice.
        auto tell = [&] {
            for (; told < journal.entries().size(); ++told)
                if (const auto* a = std::get_if<Access>(&journal.entries()[told]))
                    if (const std::string t = describe_access(*a); !t.empty()) out << ui.indent() << "- " << t << "\n";
        };
        // Called before each dialog, this puts each host call in order with the dialogs around it.
        ui.before_dialog(tell);
        const LineLookup lines = [&host](const std::string& id) { return host.line(id); };
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            report.opening(step, i, make_param(step.param, lines), session.rule());
            // The index goes back to 0 before each step, so counting restarts at the journal's
            // first entry.
            told = 0;
            StepResult r = session.run_step(i);
            // Prints the calls made after the step's last dialog.
            tell();
            r.expectations.clear(); // the file's expectations are for its own answers
            report.closing(step, r, journal);
        }
        report.footer(host, 0, false);
        // Reached only when every step ran without throwing.
        session.keep();
    } catch (const std::exception& ex) {
        err << file << ": the host could not run the scenario: " << ex.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace rgl::host
