/*
 * Runs a scenario while a person answers its dialogs, and tells the run in the reader's language.
 * Fixed phrases go through the message catalogue with _(), and fill puts the variable parts into
 * numbered places, so that a translation may reorder them. rule_words and rule_description
 * translate the English in which the rule's forms explain themselves. kRuleWords lists those
 * explanations under N_ only so that they reach the catalogue. PlayNarration, ListRows,
 * form_fields and play_scenario tell the dialogs, read the forms and run the steps. Host calls in
 * the journal are printed before each dialog that follows them.
 */
#include "host/play/play.h"

#include <algorithm>
#include <ostream>

#include "core/failure.h"
#include "host/archive/archive.h"
#include "host/io/nls.h"
#include "host/scenarios/report.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/scripted_ui.h"
#include "host/scenarios/values.h"
#include "rao/frm_lista_rao.h"

namespace rgl::host {

// The English in which the rule's forms explain themselves to a tool (why
// a box or a button will not do, their buttons' state, the list's
// grouping), in the reader's language: the rule keeps its own words, the
// terminal translates the ones it knows.
[[maybe_unused]] constexpr const char* kRuleWords[] = {
    N_("the start must be a number greater than 0"),
    N_("the end must be a number greater than 0"),
    N_("the end must not come before the start"),
    N_("the start must be a number greater than 0, such as 30 or 1,5"),
    N_("the end must be a number greater than 0, such as 30 or 1,5"),
    N_("focus a row that can be chosen first"),
};

// One explanation: a known one, or one of them followed by a value in
// brackets ("the end must not come before the start (6)").
std::string rule_words(const std::string& why)
{
    // Returned unchanged, because gettext looks up the empty string as the catalogue's header
    // entry.
    if (why.empty()) return why;
    // Only a trailing " (value)" is split off. "the end must not come before the start (6)" has
    // its text before " (6)" translated and " (6)" appended unchanged. With no bracket, or a
    // bracket at position 0, the whole text is looked up.
    const auto open = why.ends_with(')') ? why.rfind(" (") : std::string::npos;
    if (open == std::string::npos || open == 0) return _(why.c_str());
    return _(why.substr(0, open).c_str()) + why.substr(open);
}

// A form's description: its buttons' state and the list's grouping in the
// reader's language; the rule's own texts as they are.
std::string rule_description(std::string text)
{
    // The search resumes after the inserted text, so a translation that contains `from` is not
    // replaced again. When the text is not translated, from equals to and nothing is done, which
    // also avoids an endless loop.
    auto replace_all = [&](const std::string& from, const std::string& to) {
        if (from == to) return;
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    // A button told as "[OK (disabled)]" gets the translated word inside its brackets.
    replace_all(" (disabled)]", std::string(" (") + _("disabled") + ")]");
    // "Grouped by " is 11 characters long. The heading's prefix is replaced by the translated
    // "Grouped by {1}" filled with empty text, and the group's own words are kept after it.
    if (text.starts_with("Grouped by ")) text = fill(_("Grouped by {1}"), {""}) + text.substr(11);
    // The same prefix is replaced where a later line starts a heading.
    replace_all("\nGrouped by ", "\n" + fill(_("Grouped by {1}"), {""}));
    return text;
}

std::string shown_text(const Variant& v) { return to_utf8(v.concat_text()); }

std::vector<std::string> shown_texts(const Variant& list)
{
    std::vector<std::string> out;
    if (list.is_array())
        for (const Variant& v : list.to_array().items) out.push_back(shown_text(v));
    return out;
}

void PlayNarration::say(const std::string& lines) const
{
    std::size_t start = 0;
    while (true) {
        // Every piece between newlines is printed with the indent, empty pieces and a piece after
        // a final newline included.
        const auto end = lines.find('\n', start);
        out_ << indent() << lines.substr(start, end == std::string::npos ? std::string::npos : end - start) << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void PlayNarration::box(const std::string& lines) const
{
    // Trailing newlines are removed so that the box has no empty last rows; an empty text still
    // prints a single margin line.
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

void PlayNarration::message_box(TextView text_u16, int style, TextView title_u16) const
{
    // Title and style are filled into numbered places, so that the translation decides their
    // order.
    say(fill(_("* Message box {1} ({2})"), {quote(to_utf8(title_u16)), message_box_style_words(style)}));
    box(readable_lines(to_utf8(text_u16)));
}

void PlayNarration::message_box_answer(int answer) const
{
    // The answer's own name is translated as well as the phrase around it.
    say("  " + fill(_("answer: {1}"), {_(message_box_answer_name(answer))}));
}

void PlayNarration::task_dialog(const TaskDialogView& view) const
{
    // Without a title a separate phrase is used, not the titled one filled with empty text.
    say(view.title.empty() ? std::string(_("* Task dialog")) : fill(_("* Task dialog {1}"), {quote(view.title)}));
    box(view.text());
}

void PlayNarration::task_dialog_answer(const TaskDialogView& view, const TaskDialogAnswer& answer) const
{
    say("  " + fill(_("answer: {1}"), {view.answer_words(answer)}));
}

void PlayNarration::form(std::string_view name) const { say(fill(_("* Form {1}"), {std::string(name)})); }

void PlayNarration::contents(const Form& form) const
{
    // Both kinds of description go through rule_description, so that button states and group
    // headings read in the reader's language.
    if (form.schema().first(ControlKind::Grid))
        box(rule_description(to_utf8(DescriviLista(form, NumeriRighe::Indicazioni))));
    else
        box(rule_description(to_utf8(form.describe())));
}

void PlayNarration::pressed(const std::string& on, const std::string& caption) const
{
    // Caption and row are the form's own texts, printed as given.
    say("  " + (on.empty() ? std::string() : on + "; ") + caption + " pressed");
}

void PlayNarration::double_clicked(const std::string& row) const { say("  " + row + ": double-clicked"); }

void PlayNarration::escape() const { say("  (the Esc key)"); }

void PlayNarration::other_dialog(const std::string& title) const { say("* Dialog " + quote(title)); }

void PlayNarration::form_failed(std::string_view name, const std::string& why) const
{
    say(fill(_("* Form {1}: it failed to load: {2}"), {std::string(name), why}));
}

void PlayNarration::form_closed(std::string_view name) const
{
    say("  (" + fill(_("the form {1} is closed"), {std::string(name)}) + ")");
}

void PlayNarration::close_box(bool end_of_input) const
{
    // Each of the two cases is a whole phrase, so that it is translated as a single unit.
    say("  (" + std::string(end_of_input ? _("end of input: the window's close box") : _("the window's close box")) + ")");
}

// --- The RAO list's rows ------------------------------------------------------------

ListRows::ListRows(const Form& form)
{
    // Grid1's Rows gives the cells; RowRecords gives the 0-based indication index of each row.
    if (const Variant rows = form.property("Grid1", Prop::Rows); rows.is_array())
        for (const Variant& r : rows.to_array().items) cells.push_back(shown_texts(r));
    if (const Variant rec = form.property("Grid1", Prop::RowRecords); rec.is_array())
        for (const Variant& r : rec.to_array().items) records.push_back(r.to_int());
    // Missing records become -1, which marks a group row, and extra records are dropped, so
    // records is exactly as long as cells.
    records.resize(cells.size(), -1);
}

int ListRows::indications() const
{
    // Group rows, with negative records, are not counted.
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](int r) { return r >= 0; }));
}

std::optional<int> ListRows::row_of(int number) const
{
    // Indication 1 is record 0; the first matching row is returned.
    for (std::size_t k = 0; k < records.size(); ++k)
        if (records[k] == number - 1) return static_cast<int>(k);
    return std::nullopt;
}

std::string ListRows::words(int row) const
{
    const auto& c = cells.at(static_cast<std::size_t>(row));
    // The row is named by its indication number from 1, not by its place in the grid.
    const std::string n = fill(_("row {1}: "), {std::to_string(records[static_cast<std::size_t>(row)] + 1)});
    // A row with fewer than four cells is told by its quoted second cell only, or with nothing
    // after the number if it has fewer than two cells.
    if (c.size() < 4) return n + (c.size() > 1 ? quote(c[1]) : std::string());
    return n + quote(c[1]) + ", " + c[2] + (c[3].empty() ? "" : ", " + c[3]);
}

std::vector<FieldWords> form_fields(const Form& form)
{
    std::vector<FieldWords> out;
    for (const ControlDecl& c : form.schema().controls) {
        // Only text boxes and lists count as fields, in the order the schema declares them.
        if (c.kind != ControlKind::TextBox && c.kind != ControlKind::List) continue;
        for (int i = 0; i < c.members(); ++i) {
            // With a label control, the caption comes from that control's member label_first + i;
            // without one, from the declared words.
            const std::string label =
                c.label.empty() ? std::string(c.words)
                                : shown_text(form.property(std::string(c.label) + "(" + std::to_string(c.label_first + i) + ")",
                                                   Prop::Caption));
            out.push_back({c.member(i), label, shown_text(form.property(c.member(i), Prop::Content)),
                           c.kind == ControlKind::List});
        }
    }
    return out;
}

// --- regola-host play --------------------------------------------------------------

int play_scenario(const std::string& file, const RunOptions& options, Ui& ui, TaskDialogPresenter& presenter,
                  PlayNarration& narration, const std::string& intro, std::ostream& err)
{
    std::ostream& out = narration.out();
    Scenario scenario;
    auto archive = open_scenario(file, options, scenario, err);
    // open_scenario has already written its complaint to `err`.
    if (!archive) return 2;
    try {
        RunOptions kept = options;
        kept.fresh = false; // a kept archive goes on from the last run
        Session session(scenario, kept, ui, presenter, std::move(archive));
        const Host& host = session.host();
        const Journal& journal = host.journal();
        Report report(out, false);
        report.header(scenario, session.rule(), &host);
        out << "\n" << intro << "\n";

        // The host calls of a step, told as they happen.
        std::size_t told = 0;
        // Prints each new Access entry that has a description, and moves `told` past every entry,
        // so nothing is printed twice.
        auto tell = [&] {
            for (; told < journal.entries().size(); ++told)
                if (const auto* a = std::get_if<Access>(&journal.entries()[told]))
                    if (const std::string t = describe_access(*a); !t.empty())
                        out << narration.indent() << "- " << t << "\n";
        };
        // Set before the steps, so that a dialog shown in the middle of a step is preceded by the
        // host calls made before it.
        narration.before_dialog(tell);
        const LineLookup lines = [&host](const std::string& id) { return host.line(id); };
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            session.prepare_step(i);
            report.opening(step, i, make_param(step.param, lines), session.rule(), host.listed());
            // Reset before the step runs, so that tell starts from the journal's first entry.
            told = 0;
            StepResult r = session.run_step(i);
            tell();
            r.expectations.clear(); // the file's expectations are for its own answers
            report.closing(step, r, journal);
        }
        // The hook refers to this block's locals, so it is cleared before they go, here and on the
        // error path.
        narration.before_dialog(nullptr);
        report.footer(host, 0, false);
        session.keep();
    } catch (const std::exception& ex) {
        narration.before_dialog(nullptr);
        // The file name and the exception's text are filled into the translated message.
        err << fill(_("{1}: the host could not run the scenario: {2}"), {file, ex.what()}) << "\n";
        return 1;
    }
    return 0;
}

} // namespace rgl::host
