/*
 * Turns a scenario run into a readable account written to out_. header keeps the scenario and the
 * host for later steps and prints the rule's identity. step prints the opening, then walks the
 * step's journal entries in order: host calls go through describe_access, and dialog notes are
 * indented by how many forms are open. It then prints the closing. footer prints the final
 * prescription, the lines' changed members, the user's settings and the arcvisite rows, then the
 * verdict. lista_told_ carries the prescription as last printed from one step to the next, and
 * style_ trims (brief) or adds (trace, colour) output.
 */
#include "host/scenarios/report.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "host/io/console.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
// Last: its _() is a macro.
#include "host/io/nls.h"

namespace rgl::host {

namespace {

// "clsRegole.Utente.Items" -> "Utente.Items", "line:new" -> "line new",
// "rao:RAO.P12" -> "RAO classification RAO.P12".
std::string owner(const std::string& path)
{
    // "line:" is 5 characters and ".Catalogo" is 9, so a path only gets the Catalogo wording when
    // that suffix ends it: "line:L1.Catalogo" gives rest "L1.Catalogo", dot 2, 2 + 9 == 11 ==
    // size, so the result is "line L1, Catalogo".
    if (path.rfind("line:", 0) == 0) {
        std::string rest = path.substr(5);
        const auto dot = rest.find(".Catalogo");
        if (dot != std::string::npos && dot + 9 == rest.size())
            return fill(_("line {1}, Catalogo"), {rest.substr(0, dot)});
        return fill(_("line {1}"), {rest});
    }
    if (path.rfind("rao:", 0) == 0) return fill(_("RAO classification {1}"), {path.substr(4)});
    if (path.rfind("clsRegole.", 0) == 0) return path.substr(10);
    return path;
}


// A missing argument reads "?" instead of failing, so a call with fewer arguments than expected is
// still told.
std::string arg(const Access& a, std::size_t i) { return i < a.args.size() ? plain(a.args[i]) : "?"; }

// Each line of `text` after its indent, control characters escaped (a
// dialog shows texts from catalogues and scenario files), in `tone`.
void indented(std::ostream& out, const std::string& text, const std::string& first, const std::string& rest,
              Tone tone = Tone::Plain, bool colour = false)
{
    // Text without a newline prints once, with `first`. "a\nb" prints "a" after `first` and "b"
    // after `rest`. A trailing newline yields one last empty line with `rest`.
    std::size_t start = 0;
    bool is_first = true;
    while (true) {
        const auto end = text.find('\n', start);
        out << (is_first ? first : rest)
            << paint(visible(text.substr(start, end == std::string::npos ? std::string::npos : end - start)), tone,
                     colour)
            << "\n";
        is_first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Options are comma-separated and counted from 1. With opzioni "A,B,C", option 2 passes n=1 (start
// becomes 2) and returns "B".
std::string option_name(const RuleIdentity& rule, int32_t option)
{
    const std::string options = to_utf8(rule.opzioni);
    std::size_t start = 0;
    // An option of 0 or below never equals n, so the loop reaches the last item and returns the
    // "not an option" text, as it does for 4 with three options.
    for (int32_t n = 1;; ++n) {
        const auto end = options.find(',', start);
        if (n == option) return options.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) return _("not an option of the rule");
        start = end + 1;
    }
}

// A prescription line for people: its description and its name.
std::string line_words(const Variant& v)
{
    // Only a ScriptObject with a line ID counts as a line. Nothing, other objects and plain values
    // print through plain().
    const auto* line = v.is_object() && !v.is_nothing() ? dynamic_cast<const ScriptObject*>(v.to_object().get())
                                                       : nullptr;
    if (!line || !line->line_id()) return plain(v);
    const Variant* d = line->peek("Descrizione");
    // A line without Descrizione shows an empty quoted string, so the wording keeps its shape.
    const std::string description = d ? plain(*d) : std::string("\"\"");
    return fill(_("{1} (line {2})"), {description, *line->line_id()});
}

// Element i of a one-dimensional param array, if it has one.
const Variant* element(const Variant& param, std::size_t i)
{
    if (!param.is_array()) return nullptr;
    const Array& a = param.to_array();
    // The index is 0-based into items, whatever the array's lower bound. Arrays of two or more
    // dimensions give nothing.
    return a.bounds.size() == 1 && i < a.items.size() ? &a.items[i] : nullptr;
}

// What an event means at the practice, as the rule dispatches it.
std::string event_words(const std::string& event, const Variant& param)
{
    // Events are compared in lower case, so "Prescrizione.BeforeAdd" in a file matches.
    const std::string e = lower_ascii(event);
    const Variant* first = element(param, 0);
    const Variant* second = element(param, 1);
    if (e == "init") return _("The practice program starts the rule.");
    // A known event whose param lacks the needed elements falls through to the "does not act on"
    // sentence.
    if (e == "prescrizione.beforeadd" && first)
        return fill(_("The doctor adds {1} to the prescription."), {line_words(*first)});
    if (e == "prescrizione.refresh" && first)
        return fill(_("The prescription is refreshed: {1}."), {line_words(*first)});
    if (e == "prescrizione.associabili" && first && second)
        return fill(_("May {1} share a prescription with {2}?"), {line_words(*first), line_words(*second)});
    return _("An event the rule does not act on.");
}

// What the host does with the answer in param, and whether it is a refusal.
struct Outcome {
    std::string words;
    bool refused = false;
};

Outcome outcome_words(const std::string& event, const Variant& param)
{
    const std::string e = lower_ascii(event);
    // Only a Boolean element yields a flag. Any other type, or a missing element, leaves the
    // outcome untold.
    auto flag = [&](std::size_t i) -> std::optional<bool> {
        const Variant* v = element(param, i);
        if (!v || v->type() != Variant::Type::vtBoolean) return std::nullopt;
        return v->to_bool();
    };
    if (e == "prescrizione.beforeadd") {
        // Element 1 True is the refusal; False means the line goes on.
        if (auto refused = flag(1))
            return *refused ? Outcome{_("refused: the line stays off the prescription"), true}
                            : Outcome{_("the line goes on the prescription")};
    }
    if (e == "prescrizione.associabili") {
        if (auto together = flag(2))
            return {*together ? _("they may share a prescription") : _("they go on separate prescriptions")};
    }
    // Empty words tell closing to print no "=>" line.
    return {};
}

// A patient of host.Pazienti: name and region.
// The file's own patient (host.Paziente) has the empty name.
std::string patient_words(const Scenario& scenario, const std::string& name)
{
    // Region code "050" gets the Veneto wording. String codes are quoted, other values printed
    // compactly.
    auto with_region = [](std::string out, const ObjectSetup& setup) {
        for (const auto& [k, v] : setup.values)
            if (k == "CodiceRegione")
                out += " (" +
                       fill(v == "050" ? _("region {1}, resident in Veneto") : _("region {1}"),
                            {v.is_string() ? quote(v.get<std::string>()) : compact(v)}) +
                       ")";
        return out;
    };
    if (name.empty()) return with_region(_("the file's own patient"), scenario.host.paziente);
    for (const auto& [n, setup] : scenario.host.pazienti)
        if (n == name) return with_region(name, setup);
    // A name not among host.Pazienti is printed as given.
    return name;
}

} // namespace

std::string describe_access(const Access& a)
{
    // Task dialog accesses and any access that is neither Put nor Call leave text empty. Only
    // their failures are told, below.
    const bool dialog = a.path.rfind("clsRegole.Framework.TaskDialog", 0) == 0;
    std::string text;
    if (a.kind == Access::Kind::Put && !dialog) {
        text = fill(_("{1}: {2} set to {3}"), {owner(a.path), a.member, arg(a, 0)});
    } else if (a.kind == Access::Kind::Call && !dialog) {
        const std::string m = lower_ascii(a.member);
        // A failed call has no meaningful result, so it shows "?".
        const std::string result = a.error.empty() ? plain(a.result) : "?";
        if (m == "execute")
            text = fill(_("database: runs {1}"), {arg(a, 0)});
        else if (m == "getitem")
            text = a.args.size() > 1 ? fill(_("settings: reads {1} (default {2}): {3}"), {arg(a, 0), arg(a, 1), result})
                                     : fill(_("settings: reads {1}: {2}"), {arg(a, 0), result});
        else if (m == "setitem")
            text = fill(_("settings: stores {1} under {2}"), {arg(a, 1), arg(a, 0)});
        else if (m == "variabile")
            text = fill(_("host variable {1}: {2}"), {arg(a, 0), result});
        else if (m == "descrizione" && a.path == "clsRegole.Archivio.Priorita")
            text = fill(_("priority description of {1}: {2}"), {arg(a, 0), result});
        else if (m == "getrao")
            text = fill(_("RAO archive: looks up {1} for region {2}: {3}"),
                        {arg(a, 0), arg(a, 1),
                         !a.error.empty()        ? "?"
                         : a.result.is_nothing() ? _("no classification")
                                                 : _("found")});
        else if (m == "addnotaprescrizionefissa")
            text = fill(_("{1}: fixed note appended {2}"), {owner(a.path), arg(a, 0)});
        else
            text = a.error.empty() ? fill(_("calls {1}: {2}"), {a.text.substr(5), result})
                                   : fill(_("calls {1}"), {a.text.substr(5)});
    }
    // A failure is always told, even for accesses otherwise left out. Those fall back on the
    // access's own text.
    if (!a.error.empty()) {
        if (text.empty()) text = a.text;
        text = fill(_("{1} -- FAILED: {2}"), {text, a.error});
    }
    return text;
}

void Report::header(const Scenario& scenario, const RuleIdentity& rule, const Host* host)
{
    scenario_ = &scenario;
    host_ = host;
    // Starting from the scenario's initial list means the first step prints the prescription only
    // if the list is non-empty or differs from it.
    lista_told_ = scenario.host.lista;
    out_ << fill(_("Scenario {1} ({2})"), {quote(scenario.name), scenario.file.string()}) << "\n";
    out_ << fill(_("Rule {1} {2}, version {3}, region {4}"),
                 {std::to_string(rule.id), quote(to_utf8(rule.descrizione)), to_utf8(rule.versione),
                  to_utf8(rule.codice_regione_asl)})
         << "\n";
    // Brief output stops after the two heading lines.
    if (style_.brief) return;
    out_ << "  " << to_utf8(rule.help) << "\n";
    out_ << "  " << fill(_("options: {1} (default {2})"), {to_utf8(rule.opzioni), std::to_string(rule.default_option)})
         << "\n";
}

void Report::opening(const Step& step, std::size_t index, const Variant& param, const RuleIdentity& rule,
                     const std::vector<std::string>& lista)
{
    // Steps are numbered from 1 for people, while index is 0-based.
    out_ << "\n"
         << fill(_("Step {1}: event {2}, option {3} ({4})"),
                 {std::to_string(index + 1), quote(step.event), std::to_string(step.option), option_name(rule, step.option)})
         << "\n";
    if (!step.note.empty()) indented(out_, step.note, "  # ", "  # ");
    if (step.paziente)
        out_ << "  " << fill(_("patient now: {1}"), {scenario_ ? patient_words(*scenario_, *step.paziente) : *step.paziente})
             << "\n";
    // The prescription as the event finds it: at every step that has one,
    // and when it has just been emptied.
    if (host_ && !style_.brief && (!lista.empty() || lista != lista_told_)) {
        std::string text;
        for (const auto& id : lista) text += (text.empty() ? "" : ", ") + line_words(host_->line(id));
        indented(out_, fill(_("prescription: {1}"), {text.empty() ? std::string(_("no lines")) : text}), "  ", "    ");
    }
    // Updated even when nothing was printed, so the next step compares with what this step found.
    lista_told_ = lista;
    out_ << "  " << event_words(step.event, param) << "\n";
    // The param as sent, before the rule wrote back its flags.
    if (!style_.brief) out_ << "  " << fill(_("param: {1}"), {plain(param)}) << "\n";
}

std::string Report::bad(const std::string& text) const { return paint(text, Tone::Bad, style_.colour); }

void Report::closing(const Step& step, const StepResult& r, const Journal& journal)
{
    // Outcome is read from the param after the event, where the rule wrote its answer.
    if (!style_.brief) out_ << "  " << fill(_("param after: {1}"), {plain(r.param_after)}) << "\n";
    if (const Outcome outcome = outcome_words(step.event, r.param_after); !outcome.words.empty())
        out_ << "  => " << (outcome.refused ? bad(outcome.words) : outcome.words) << "\n";
    // Set only when the host itself added a line that beforeadd did not refuse.
    if (!r.joined.empty()) out_ << "  " << fill(_("the host lists line {1} in the prescription"), {r.joined}) << "\n";
    for (const auto& e : r.expectations)
        indented(out_, fill(_("expected: {1}"), {e}), "  !! ", "     ", Tone::Bad, style_.colour);
    // Trace lists every host call again, in the journal's call form.
    if (style_.trace) {
        out_ << "  " << _("host calls:") << "\n";
        for (const auto& c : journal.calls()) out_ << "    " << c << "\n";
    }
}

void Report::step(const Step& step, std::size_t index, const StepResult& r, const Journal& journal,
                  const RuleIdentity& rule)
{
    // The step's opening uses param_before and lista as recorded before the event was sent.
    opening(step, index, r.param_before, rule, r.lista);
    // Dialogs that open while a form is shown, and what they do, are
    // indented under that form.
    int forms = 0;
    // 2 spaces plus 4 for each open form: with one form open, entries start after 6 spaces.
    auto pad = [&] { return std::string(2 + 4 * static_cast<std::size_t>(forms), ' '); };
    for (const auto& entry : journal.entries()) {
        if (const auto* a = std::get_if<Access>(&entry)) {
            // In brief, what the rule wrote into the lines is the outcome; the
            // rest of the host calls are left out, failed ones aside.
            if (style_.brief && a->error.empty() && !(a->kind == Access::Kind::Put && a->path.rfind("line:", 0) == 0))
                continue;
            const std::string text = describe_access(*a);
            if (!text.empty()) indented(out_, text, pad() + "- ", pad() + "  ");
            continue;
        }
        // An entry that is not an Access is taken as a Note; std::get throws if it is neither.
        const Note& n = std::get<Note>(entry);
        switch (n.kind) {
        case Note::Kind::Dialog: {
            out_ << pad() << "* " << visible(n.text) << "\n";
            std::string body = n.body;
            while (!body.empty() && body.back() == '\n') body.pop_back();
            // In brief, a form's body (its whole layout) is left out: its actions tell.
            if (!body.empty() && !(style_.brief && n.answer.empty()))
                indented(out_, body, pad() + "    | ", pad() + "    | ");
            // A dialog with no answer is a form. The actions that follow are indented one level
            // deeper until its Closed note.
            if (n.answer.empty())
                ++forms; // a form: its actions follow
            else
                out_ << pad() << "  answer: " << visible(n.answer) << "\n";
            break;
        }
        case Note::Kind::Action: indented(out_, n.text, pad() + "> ", pad() + "  "); break;
        case Note::Kind::Closed:
            // Clamped at zero, so a Closed note without an open form cannot make the padding
            // negative.
            forms = std::max(0, forms - 1);
            out_ << pad() << "  (" << n.text << ")\n";
            break;
        case Note::Kind::Problem: indented(out_, n.text, pad() + "!! ", pad() + "   ", Tone::Bad, style_.colour); break;
        }
    }
    closing(step, r, journal);
}

void Report::footer(const Host& host, std::size_t failures, bool checked)
{
    // Brief output skips the whole end state and gives only the verdict.
    if (style_.brief) return verdict(failures, checked);
    // Same rule as in opening: told if any lines are listed, or if an emptied list differs from
    // the scenario's start.
    if (!host.listed().empty() || (scenario_ && host.listed() != scenario_->host.lista)) {
        std::string ids;
        for (const auto& id : host.listed()) ids += (ids.empty() ? "" : ", ") + id;
        out_ << "\n" << fill(_("The prescription at the end: {1}"), {ids.empty() ? std::string(_("no lines")) : ids}) << "\n";
    }
    out_ << "\n" << (host.line_ids().empty() ? _("Lines at the end: none") : _("Lines at the end:")) << "\n";
    for (const auto& id : host.line_ids()) {
        const ScriptObject& line = host.line_object(id);
        std::string text;
        // Members still equal to the value the host gives a new line are left out, so only what
        // changed is listed.
        for (const auto& [name, initial] : line_members()) {
            const Variant* v = line.peek(name);
            // Catalogo is told by its Branca and skipped when Branca is empty text. Without a
            // Branca, the Catalogo value itself is printed.
            if (name == "Catalogo") {
                const auto* cat = v->is_object() && !v->is_nothing()
                                      ? dynamic_cast<const ScriptObject*>(v->to_object().get())
                                      : nullptr;
                const Variant* branca = cat ? cat->peek("Branca") : nullptr;
                if (branca && branca->text_if() && branca->text_if()->empty()) continue;
                text += (text.empty() ? "" : ", ") + std::string("Catalogo.Branca ") +
                        (branca ? plain(*branca) : plain(*v));
                continue;
            }
            if (v->same_as(initial)) continue;
            text += (text.empty() ? "" : ", ") + name + " " + plain(*v);
        }
        // A line whose members were all left as made reads as such rather than printing an empty
        // list.
        out_ << "  " << id << ": " << (text.empty() ? std::string(_("(all as the host makes them)")) : text) << "\n";
    }
    // Settings are printed on one line after the heading, each as a quoted key and value ending in
    // ";".
    const auto settings = host.settings();
    out_ << fill(settings.empty() ? _("Settings of user {1}: none") : _("Settings of user {1}:"), {quote(host.user())});
    for (const auto& [k, v] : settings) out_ << " " << quote(k) << " = " << quote(v) << ";";
    out_ << "\n";
    const auto rows = host.arcvisite();
    // P_ picks "row" or "rows" by the count: 1 gives "1 row", 0 gives "0 rows".
    const std::string count = fill(P_("{1} row", "{1} rows", rows.size()), {std::to_string(rows.size())});
    out_ << fill(_("arcvisite: {1}"), {count}) << "\n";
    // Absent columns print as NULL, so an empty string and a missing value stay apart.
    for (const auto& row : rows)
        out_ << "  " << (row.monitoraggio ? quote(*row.monitoraggio) : "NULL") << ", "
             << (row.codiceregioneasl ? quote(*row.codiceregioneasl) : "NULL") << "\n";
    verdict(failures, checked);
}

void Report::verdict(std::size_t failures, bool checked)
{
    // An unchecked run, as in play, ends with no verdict line.
    if (!checked) return;
    out_ << "\n"
         << (failures ? bad(fill(P_("{1} difference from the file", "{1} differences from the file", failures),
                                 {std::to_string(failures)}))
                      : std::string(_("The rule did what the file expects.")))
         << "\n";
}

} // namespace rgl::host
