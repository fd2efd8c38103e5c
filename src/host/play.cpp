/*
 * Runs a scenario while a person answers its dialogs, and tells the run in fixed English words.
 * PlayNarration writes everything through say, which indents each line by the current depth, and
 * box, which draws a text under a "  |" margin; the dialog methods build their sentences and pass
 * them to those two. ListRows and form_fields turn a form's controls into plain texts for
 * whichever doctor is answering. play_scenario opens the scenario and runs its steps in a Session.
 * While the steps run, it hooks the narration so that host calls in the journal are printed before
 * each dialog that follows them.
 */
#include "host/play.h"

#include <algorithm>
#include <ostream>

#include "core/failure.h"
#include "host/archive.h"
#include "host/report.h"
#include "host/runner.h"
#include "host/scenario.h"
#include "host/scripted_ui.h"
#include "host/values.h"
#include "rao/frm_lista_rao.h"

namespace rgl::host {

std::string shown_text(const Variant& v) { return to_utf8(v.concat_text()); }

// A value that is not an array gives an empty vector, not an error.
std::vector<std::string> shown_texts(const Variant& list)
{
    std::vector<std::string> out;
    if (list.is_array())
        for (const Variant& v : list.to_array().items) out.push_back(shown_text(v));
    return out;
}

void PlayNarration::say(const std::string& lines) const
{
    // Each piece between newlines is printed, empty ones included: "a\n\nb" gives three indented
    // lines, and a final newline gives a last empty line, because the loop stops only after the
    // piece that has no newline after it.
    std::size_t start = 0;
    while (true) {
        const auto end = lines.find('\n', start);
        out_ << indent() << lines.substr(start, end == std::string::npos ? std::string::npos : end - start) << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void PlayNarration::box(const std::string& lines) const
{
    // Trailing newlines are dropped first so that the box does not end in empty margin rows; an
    // empty text still prints one "  |" line.
    std::string body = lines;
    while (!body.empty() && body.back() == '\n') body.pop_back();
    std::size_t start = 0;
    while (true) {
        const auto end = body.find('\n', start);
        const std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty line gets the bare margin, with no blank after the bar.
        out_ << indent() << "  |" << (line.empty() ? "" : " ") << line << "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void PlayNarration::message_box(TextView text_u16, int style, TextView title_u16) const
{
    say("* Message box " + quote(to_utf8(title_u16)) + " (" + message_box_style_words(style) + ")");
    box(readable_lines(to_utf8(text_u16)));
}

void PlayNarration::message_box_answer(int answer) const
{
    say("  answer: " + std::string(message_box_answer_name(answer)));
}

void PlayNarration::task_dialog(const TaskDialogView& view) const
{
    say("* Task dialog" + (view.title.empty() ? std::string() : " " + quote(view.title)));
    box(view.text());
}

void PlayNarration::task_dialog_answer(const TaskDialogView& view, const TaskDialogAnswer& answer) const
{
    say("  answer: " + view.answer_words(answer));
}

void PlayNarration::form(std::string_view name) const { say("* Form " + std::string(name)); }

void PlayNarration::contents(const Form& form) const
{
    // A form with a grid is the RAO list, told with its indication numbers; any other form is told
    // through its own description.
    if (form.schema().first(ControlKind::Grid))
        box(to_utf8(DescriviLista(form, NumeriRighe::Indicazioni)));
    else
        box(to_utf8(form.describe()));
}

void PlayNarration::pressed(const std::string& on, const std::string& caption) const
{
    // With `on` empty this gives "  OK pressed"; with "row 2" it gives "  row 2; OK pressed".
    say("  " + (on.empty() ? std::string() : on + "; ") + caption + " pressed");
}

void PlayNarration::double_clicked(const std::string& row) const { say("  " + row + ": double-clicked"); }

void PlayNarration::escape() const { say("  (the Esc key)"); }

void PlayNarration::other_dialog(const std::string& title) const { say("* Dialog " + quote(title)); }

void PlayNarration::form_failed(std::string_view name, const std::string& why) const
{
    say("* Form " + std::string(name) + ": it failed to load: " + why);
}

void PlayNarration::form_closed(std::string_view name) const
{
    say("  (the form " + std::string(name) + " is closed)");
}

void PlayNarration::close_box(bool end_of_input) const
{
    say("  (" + std::string(end_of_input ? "end of input: " : "") + "the window's close box)");
}

// --- The RAO list's rows ------------------------------------------------------------

ListRows::ListRows(const Form& form)
{
    // Rows gives each row's cells; RowRecords gives, row by row, the index of the indication the
    // row shows.
    if (const Variant rows = form.property("Grid1", Prop::Rows); rows.is_array())
        for (const Variant& r : rows.to_array().items) cells.push_back(shown_texts(r));
    if (const Variant rec = form.property("Grid1", Prop::RowRecords); rec.is_array())
        for (const Variant& r : rec.to_array().items) records.push_back(r.to_int());
    // Every row gets a record: missing ones become -1, the group-row mark, and records beyond the
    // last row are cut off.
    records.resize(cells.size(), -1);
}

int ListRows::indications() const
{
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](int r) { return r >= 0; }));
}

std::optional<int> ListRows::row_of(int number) const
{
    // `number` counts from 1 and records from 0, so number 3 matches the first row whose record is
    // 2.
    for (std::size_t k = 0; k < records.size(); ++k)
        if (records[k] == number - 1) return static_cast<int>(k);
    return std::nullopt;
}

std::string ListRows::words(int row) const
{
    // at() throws for a row out of range; once that check passes, indexing records is in range,
    // because the constructor made records as long as cells.
    const auto& c = cells.at(static_cast<std::size_t>(row));
    const std::string n = "row " + std::to_string(records[static_cast<std::size_t>(row)] + 1) + ": ";
    // With cells {"", "Dispnea", "b", "10 gg"} and record 1 this gives row 2: "Dispnea", b, 10 gg;
    // fewer than four cells give only the quoted second cell, and fewer than two give "row N: "
    // alone.
    if (c.size() < 4) return n + (c.size() > 1 ? quote(c[1]) : std::string());
    return n + quote(c[1]) + ", " + c[2] + (c[3].empty() ? "" : ", " + c[3]);
}

std::vector<FieldWords> form_fields(const Form& form)
{
    std::vector<FieldWords> out;
    for (const ControlDecl& c : form.schema().controls) {
        // Only text boxes and lists are fields; controls of every other kind are skipped.
        if (c.kind != ControlKind::TextBox && c.kind != ControlKind::List) continue;
        for (int i = 0; i < c.members(); ++i) {
            // Without a label control, the declared words are the label; otherwise it is the
            // caption of label member label_first + i, so label "Label1" with label_first 2 gives
            // "Label1(3)" for i = 1.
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
    // open_scenario has already said what is wrong on `err`.
    if (!archive) return 2;
    try {
        RunOptions kept = options;
        kept.fresh = false; // a kept archive goes on from the last run
        Session session(scenario, kept, ui, presenter, std::move(archive));
        const Host& host = session.host();
        const Journal& journal = host.journal();
        Report report(out, false);
        // The report's header comes before the intro and the first step.
        report.header(scenario, session.rule(), &host);
        out << "\n" << intro << "\n";

        // The host calls of a step, told as they happen.
        std::size_t told = 0;
        // Only Access entries with a non-empty description are printed. `told` advances past every
        // entry, so an entry already printed by the dialog hook is not printed again after the
        // step.
        auto tell = [&] {
            for (; told < journal.entries().size(); ++told)
                if (const auto* a = std::get_if<Access>(&journal.entries()[told]))
                    if (const std::string t = describe_access(*a); !t.empty())
                        out << narration.indent() << "- " << t << "\n";
        };
        // Installed before the first step, so that a dialog opening in the middle of a step first
        // prints the host calls made before it.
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
        // The hook captures locals of this block by reference, so it is removed before the block
        // ends, here and in the catch.
        narration.before_dialog(nullptr);
        report.footer(host, 0, false);
        // Reached only when every step and the footer ran without throwing.
        session.keep();
    } catch (const std::exception& ex) {
        narration.before_dialog(nullptr);
        // Any std::exception from the session or its steps ends the play with exit code 1.
        err << file << ": the host could not run the scenario: " << ex.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace rgl::host
