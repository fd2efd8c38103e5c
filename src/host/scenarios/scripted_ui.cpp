/*
 * Plays the doctor's side of a step: ScriptedUi takes the step's dialog entries in begin_step,
 * matches each message box, task dialog or form the rule shows against the next unused entry,
 * answers it from that entry, and end_step reports the entries left over. A dialog that finds no
 * entry of its own kind is not given the entry; it gets a default answer and a problem, and the
 * entry waits for the next dialog. Message boxes and task dialogs are written to the journal as
 * shown, with their answer, before any problem found in them. The free functions render what the
 * doctor sees: message box buttons and style words, readable text, and a TaskDialogView built from
 * the host's task dialog settings.
 */
#include "host/scenarios/scripted_ui.h"

#include <algorithm>
#include <set>

#include "core/failure.h"
// Last: its _() is a macro.
#include "host/io/nls.h"

namespace rgl::host {

// The buttons of a message box style, in order, and their answers. The
// names are English (the scenario files' words); _() shows them translated.
std::vector<std::pair<int, const char*>> message_box_buttons(int style)
{
    // Only the low three bits choose the buttons; the icon and default-button bits are read
    // elsewhere. Any other value, such as 0, 6 or 7, shows OK alone.
    switch (style & 7) {
    case 1: return {{vbOK, N_("OK")}, {vbCancel, N_("Cancel")}};
    case 2: return {{3, N_("Abort")}, {4, N_("Retry")}, {5, N_("Ignore")}};
    case 3: return {{vbYes, N_("Yes")}, {vbNo, N_("No")}, {vbCancel, N_("Cancel")}};
    case 4: return {{vbYes, N_("Yes")}, {vbNo, N_("No")}};
    case 5: return {{4, N_("Retry")}, {vbCancel, N_("Cancel")}};
    default: return {{vbOK, N_("OK")}};
    }
}

// Builds the words from three fields of the style: the buttons (low three bits), the icon (bits
// 0x70) and the default button (bits 8 and 9, shown counted from 1). Style 292 = 256 + 32 + 4
// gives Yes/No, question icon, default button 2.
std::string message_box_style_words(int style)
{
    std::string out;
    for (const auto& [id, name] : message_box_buttons(style)) out += (out.empty() ? "" : "/") + std::string(_(name));
    switch (style & 0x70) {
    case 16: out = fill(_("{1}, stop icon"), {out}); break;
    case 32: out = fill(_("{1}, question icon"), {out}); break;
    case 48: out = fill(_("{1}, exclamation icon"), {out}); break;
    case 64: out = fill(_("{1}, information icon"), {out}); break;
    default: break;
    }
    const int dflt = (style >> 8) & 3;
    if (dflt) out = fill(_("{1}, default button {2}"), {out, std::to_string(dflt + 1)});
    return out;
}

// An answer outside the seven known values is named ? rather than left empty.
const char* message_box_answer_name(int answer)
{
    switch (answer) {
    case vbOK: return N_("OK");
    case vbCancel: return N_("Cancel");
    case vbYes: return N_("Yes");
    case vbNo: return N_("No");
    case 3: return N_("Abort");
    case 4: return N_("Retry");
    case 5: return N_("Ignore");
    default: return "?";
    }
}

// A text as a person reads it: CR LF breaks the line, a lone CR stays visible.
std::string readable_lines(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one break and i skips the LF; a lone LF is copied as it stands.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else if (text[i] == '\r') {
            out += "\\r";
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// A cancelled task dialog answers as its Cancel common button does.
std::string cancel_caption()
{
    // Looks the caption up in the shared table so the report names Cancel as the host shows it;
    // the English word is used only if the table has no tdCancel entry.
    for (const auto& b : kTaskDialogCommonButtons)
        if (b.id == tdCancel) return b.caption;
    return "Cancel";
}

// A value whose text cannot be joined is shown in its plain form instead of failing the report.
std::string variant_text(const Variant& v)
{
    try {
        return to_utf8(v.concat_text());
    } catch (const Failure&) {
        return plain(v);
    }
}

// An id without a number gives no value rather than an exception, so callers can tell numbered
// buttons from others.
std::optional<int32_t> variant_id(const Variant& v)
{
    try {
        return v.to_int();
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The buttons left disabled, in the order they were disabled: each
// EnableButton call decides for its button, the last one for a button
// counting. Ids are told apart by their number when they have one.
std::vector<Variant> disabled_buttons(const TaskDialogSettings& d)
{
    std::vector<Variant> disabled;
    // Walks the EnableButton calls in order: an earlier entry for the same id is dropped before
    // the call is judged, so only the last call for a button counts. For calls (101, False), (102,
    // False), (101, True) the result is [102].
    for (const auto& [id, enabled] : d.enabling) {
        const auto n = variant_id(id);
        // The binding is named in the capture: clang 14 cannot capture it.
        std::erase_if(disabled, [&, &wanted = id](const Variant& v) {
            const auto m = variant_id(v);
            // When both ids have a number they match by it; otherwise only same_as decides.
            return n && m ? *n == *m : v.same_as(wanted);
        });
        bool on = true;
        // An enabling value that cannot be read as a boolean leaves the button enabled.
        try {
            on = enabled.to_bool();
        } catch (const Failure&) {
        }
        if (!on) disabled.push_back(id);
    }
    return disabled;
}

// What a task dialog entry expects of the dialog and the dialog does not
// show, one message each.
std::vector<std::string> task_dialog_mismatches(const TaskDialogSettings& d, const TaskDialogEntry& t,
                                                const std::string& where, const LineLookup& lines)
{
    std::vector<std::string> out;
    // Only an object entry states expectations; null asks nothing of the dialog.
    if (!t.expect.is_object()) return out;
    for (const auto& [key, expected] : t.expect.items()) {
        std::string m;
        // Compared as a table of [id, caption] rows in the order the buttons were added, so
        // mismatch lists each row that differs.
        if (key == "buttons") {
            std::vector<Variant> rows;
            for (const auto& [id, caption] : d.buttons) rows.emplace_back(Array::vector({id, caption}));
            m = mismatch(Variant(Array::vector(std::move(rows))), expected, lines);
        } else if (key == "disabled") {
            const std::vector<Variant> disabled = disabled_buttons(d);
            // Compared as multisets of compact text: order does not matter, repeats do. Expected
            // ids go through to_variant first, so they are written in the same notation as the
            // dialog's.
            std::multiset<std::string> want, have;
            for (const auto& x : expected) want.insert(compact(to_variant(x, lines)));
            for (const auto& id : disabled) have.insert(compact(id));
            if (want != have) m = "expected " + compact(expected) + ", found " + compact(Variant(Array::vector(disabled)));
        } else {
            // Any other key names a property of the dialog; an unset property is compared as
            // Empty.
            const Variant* v = d.property(key);
            m = mismatch(v ? *v : Variant(), expected, lines);
        }
        if (!m.empty()) out.push_back(where + ": task dialog " + key + ": " + m);
    }
    return out;
}

} // namespace

TaskDialogView view_task_dialog(const TaskDialogSettings& d)
{
    TaskDialogView v;
    // Empty and Null properties count as unset, so an absent title stays an empty string and no
    // verification line is drawn.
    auto property = [&](const char* name) -> const Variant* {
        const Variant* p = d.property(name);
        return p && !p->is_empty() && !p->is_null() ? p : nullptr;
    };
    if (const Variant* p = property("WindowTitle")) v.title = variant_text(*p);
    if (const Variant* p = property("MainInstructionText")) v.instruction = readable_lines(variant_text(*p));
    if (const Variant* p = property("ContentText")) v.content = readable_lines(variant_text(*p));
    if (const Variant* p = property("VerificationText")) v.verification = variant_text(*p);
    if (const Variant* p = property("DefaultButton")) v.default_button = variant_id(*p);

    // Enabled as the last EnableButton for each id left it.
    std::vector<int32_t> disabled;
    // Only numbered ids can be matched against the buttons here, so a disabled id without a number
    // changes nothing in the view.
    for (const Variant& id : disabled_buttons(d))
        if (auto n = variant_id(id)) disabled.push_back(*n);
    auto enabled = [&](int32_t id) { return std::find(disabled.begin(), disabled.end(), id) == disabled.end(); };
    // Added buttons without a numeric id are left out of the view.
    for (const auto& [id, caption] : d.buttons)
        if (auto n = variant_id(id)) v.links.push_back({*n, readable_lines(variant_text(caption)), enabled(*n)});
    const Variant* common = property("CommonButtons");
    // CommonButtons is a set of flags; each table entry whose flag is set is shown, in table order
    // rather than the order the host gave.
    const int32_t flags = common ? variant_id(*common).value_or(0) : 0;
    for (const auto& b : kTaskDialogCommonButtons)
        if (flags & b.id) v.common.push_back({b.id, b.caption, enabled(b.id)});
    return v;
}

std::string TaskDialogView::text() const
{
    std::string out;
    // Each part goes on a line of its own; empty parts add no line.
    auto line = [&](const std::string& t) { out += (out.empty() ? "" : "\n") + t; };
    if (!instruction.empty()) line(instruction);
    if (!content.empty()) line(content);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string number = std::to_string(i + 1) + ". ";
        std::string caption = links[i].caption;
        // Continuation lines of a link are indented by the width of its number, three spaces under
        // "2. ", so they line up under the caption.
        for (std::size_t p = caption.find('\n'); p != std::string::npos; p = caption.find('\n', p + 1))
            caption.insert(p + 1, std::string(number.size(), ' '));
        line(number + caption + (links[i].enabled ? "" : std::string("  (") + _("disabled") + ")"));
    }
    std::string buttons;
    // For example "[OK]  [Annulla (disabled)]".
    for (const auto& b : common)
        buttons += (buttons.empty() ? "[" : "  [") + b.caption + (b.enabled ? "]" : std::string(" (") + _("disabled") + ")]");
    if (!buttons.empty()) line(buttons);
    if (verification) line("[ ] " + *verification);
    return out;
}

std::string TaskDialogView::answer_words(const TaskDialogAnswer& a) const
{
    // Starts from the generic words and lets a matching link, then a matching common button,
    // replace them, so a common button wins when both share an id. A cancel matches neither and
    // keeps the Cancel caption. A link is named by its number, its first caption line and its id
    // in brackets.
    std::string out = a.cancel ? cancel_caption() : fill(_("button {1}"), {std::to_string(a.result)});
    for (std::size_t i = 0; i < links.size(); ++i)
        if (!a.cancel && links[i].id == a.result)
            out = std::to_string(i + 1) + ". " + links[i].caption.substr(0, links[i].caption.find('\n')) + " (" +
                  std::to_string(a.result) + ")";
    for (const auto& b : common)
        if (!a.cancel && b.id == a.result) out = b.caption;
    if (a.verification)
        out = fill(_("{1}, {2} ticked"), {out, verification ? quote(*verification) : std::string(_("the verification box"))});
    return out;
}

std::string describe_entry(const DialogEntry& e)
{
    if (auto m = std::get_if<MsgBoxEntry>(&e.what)) {
        std::string out = "a message box answered " + quote(m->answer);
        if (m->title) out += ", title " + quote(*m->title);
        if (m->style) out += ", style " + std::to_string(*m->style);
        if (m->text) out += ", text " + quote(*m->text);
        return out;
    }
    if (auto t = std::get_if<TaskDialogEntry>(&e.what))
        return std::string("a task dialog answered ") + (t->cancel ? "\"cancel\"" : std::to_string(t->id));
    // The variant holds one of three kinds, so what is neither a message box nor a task dialog is
    // a form.
    return "the form " + std::get<FormEntry>(e.what).name;
}

void ScriptedUi::begin_step(const std::vector<DialogEntry>& entries)
{
    // Only a pointer is kept: the entries must stay alive until end_step.
    entries_ = &entries;
    next_ = 0;
}

void ScriptedUi::end_step()
{
    // Each entry from next_ on was never matched by a dialog and is reported; when begin_step was
    // not called nothing is checked.
    if (entries_)
        for (std::size_t i = next_; i < entries_->size(); ++i) {
            const DialogEntry& e = (*entries_)[i];
            problem(e.where + ": expected " + describe_entry(e) + ", but the rule showed no further dialog");
        }
    // Reset so that a dialog shown between steps finds no entry and is reported as unexpected.
    entries_ = nullptr;
    next_ = 0;
}

const DialogEntry* ScriptedUi::next_entry() const
{
    return entries_ && next_ < entries_->size() ? &(*entries_)[next_] : nullptr;
}

std::string ScriptedUi::unexpected(const std::string& shown) const
{
    const DialogEntry* e = next_entry();
    if (!e) return "the rule showed " + shown + ", which the script does not expect (no dialog entry left)";
    return e->where + ": expected " + describe_entry(*e) + ", but the rule showed " + shown;
}

int ScriptedUi::message_box(TextView text_u16, int style, TextView title_u16)
{
    const std::string text = to_utf8(text_u16), title = to_utf8(title_u16);
    const auto buttons = message_box_buttons(style);
    // The default-button bits give an index into the buttons, clamped to the last one: default
    // button 3 on a Yes/No box falls back to No.
    const std::size_t dflt = std::min<std::size_t>((style >> 8) & 3, buttons.size() - 1);
    const std::string shown =
        "a message box with title " + quote(title) + ", style " + std::to_string(style) + ", text " + quote(text);
    const std::string heading =
        "Message box " + quote(title) + ", style " + std::to_string(style) + " (" + message_box_style_words(style) + ")";
    const std::string body = readable_lines(text);

    const DialogEntry* e = next_entry();
    const MsgBoxEntry* m = e ? std::get_if<MsgBoxEntry>(&e->what) : nullptr;
    // The entry is not consumed here: it stays for the next dialog, and this box gets its default
    // button.
    if (!m) {
        const int answer = buttons[dflt].first;
        journal_.note(Note::Kind::Dialog, heading, body, message_box_answer_name(answer) + std::string(" (its default button)"));
        problem(unexpected(shown) + "; answered " + message_box_answer_name(answer));
        return answer;
    }
    ++next_;
    // ok and yes map to their buttons; any other word is taken as No.
    int answer = m->answer == "ok" ? vbOK : m->answer == "yes" ? vbYes : vbNo;
    // The journal shows the button actually pressed, which is the default when the scripted one is
    // not among the style's buttons.
    const bool offered = std::any_of(buttons.begin(), buttons.end(), [&](const auto& b) { return b.first == answer; });
    journal_.note(Note::Kind::Dialog, heading, body, offered ? message_box_answer_name(answer) : message_box_answer_name(buttons[dflt].first));
    // Title, style and text are checked only when the entry gives them, each mismatch a problem of
    // its own.
    if (m->title && *m->title != title) problem(e->where + ": message box title: " + text_difference(*m->title, title));
    if (m->style && *m->style != style)
        problem(e->where + ": message box style: expected " + std::to_string(*m->style) + " (" +
                message_box_style_words(*m->style) + "), found " + std::to_string(style) + " (" + message_box_style_words(style) + ")");
    if (m->text && *m->text != text) problem(e->where + ": message box text: " + text_difference(*m->text, text));
    if (!offered) {
        problem(e->where + ": the message box has no " + quote(m->answer) + " button (style " + std::to_string(style) +
                ": " + message_box_style_words(style) + "); answered " + message_box_answer_name(buttons[dflt].first));
        answer = buttons[dflt].first;
    }
    return answer;
}

TaskDialogAnswer ScriptedUi::show_task_dialog(const TaskDialogSettings& d)
{
    // The dialog as the doctor sees it, for the report.
    const TaskDialogView view = view_task_dialog(d);
    const std::string heading = "Task dialog" + (view.title.empty() ? std::string() : " " + quote(view.title));
    const std::string body = view.text();

    const DialogEntry* e = next_entry();
    const TaskDialogEntry* t = e ? std::get_if<TaskDialogEntry>(&e->what) : nullptr;
    // As with message boxes, the entry is left for the next dialog; a default TaskDialogAnswer is
    // a cancel.
    if (!t) {
        const Variant* title = d.property("WindowTitle");
        journal_.note(Note::Kind::Dialog, heading, body, cancel_caption() + " (by default)");
        problem(unexpected("a task dialog" + (title ? " titled " + plain(*title) : std::string())) + "; answered cancel");
        return TaskDialogAnswer{};  // cancel
    }
    ++next_;
    // Mismatches are gathered now but noted only after the dialog itself, so the journal shows the
    // dialog before what was wrong with it.
    std::vector<std::string> problems = task_dialog_mismatches(d, *t, e->where, lines_);

    // The task dialog is the host's: the entry states what it reports, any
    // id included. The common Cancel button is a cancel.
    const bool cancel = t->cancel || t->id == tdCancel;
    // A cancel always reports tdCancel as its result, whatever id the entry gave.
    const TaskDialogAnswer answer{cancel, cancel ? int32_t{tdCancel} : t->id, t->verification};
    journal_.note(Note::Kind::Dialog, heading, body, view.answer_words(answer));
    for (auto& p : problems) problem(std::move(p));
    return answer;
}

void ScriptedUi::show_modal(Form& form)
{
    const std::string name(form.name());
    const DialogEntry* e = next_entry();
    const FormEntry* f = e ? std::get_if<FormEntry>(&e->what) : nullptr;
    // A form entry naming another form counts as unexpected, just as an entry of another kind
    // does.
    const bool expected = f && f->name == name;
    // The entry is consumed before loading, so a form that fails to load does not pass its entry
    // on to the next dialog.
    if (expected) ++next_;

    try {
        form.load();
    } catch (const std::exception& ex) {
        problem((expected ? e->where + ": " : std::string()) + "the form " + name + " failed to load: " + ex.what());
        // If load threw after the form became loaded, it is closed so it does not stay open past
        // this dialog.
        if (form.loaded()) form.close();
        return;
    }
    journal_.note(Note::Kind::Dialog, "Form " + name, to_utf8(form.describe()));

    // An unexpected form gets no actions: it is closed at once as by its close box, and that close
    // is written as an action.
    if (!expected) {
        problem(unexpected("the form " + name) + "; closed with its close box");
        try {
            form.close();
        } catch (const std::exception& ex) {
            problem("the form " + name + " failed to close: " + ex.what());
        }
        journal_.note(Note::Kind::Action, "close box");
        journal_.note(Note::Kind::Closed, "the form " + name + " is closed");
        return;
    }

    // Actions run in file order; the first that throws ends the form's script, and a form closed
    // by an earlier action stops the rest.
    for (const FormAction& a : f->actions) {
        if (!form.loaded()) {
            problem(a.where + ": the form " + name + " is already closed; its remaining actions were not played");
            break;
        }
        try {
            play(form, a);
        } catch (const std::exception& ex) {
            problem(a.where + ": " + ex.what());
            break;
        }
    }
    // A script that leaves the form open is a problem, and the close box is used so the modal call
    // can return.
    if (form.loaded()) {
        problem(e->where + ": the form " + name + " is still open after its actions; closed with its close box");
        try {
            form.close();
        } catch (const std::exception& ex) {
            problem("the form " + name + " failed to close: " + ex.what());
        }
    }
    journal_.note(Note::Kind::Closed, "the form " + name + " is closed");
}

void ScriptedUi::play(Form& form, const FormAction& a)
{
    using K = FormAction::Kind;
    // Each action is written to the journal before it is played, so one that throws still shows
    // what was tried.
    auto action = [&](std::string text) { journal_.note(Note::Kind::Action, std::move(text)); };
    switch (a.kind) {
    case K::Type:
        action("type " + quote(a.text) + " into " + a.control);
        form.type(a.control, from_utf8(a.text));
        break;
    case K::Select:
        action("select " + quote(a.text) + " in " + a.control);
        form.select(a.control, from_utf8(a.text));
        break;
    case K::Focus:
        // A person counts the list's rows from 1, as play numbers them; the
        // file counts them from 0.
        action("focus row " + std::to_string(a.row + 1) + " of the grid");
        form.focus_row(a.row);
        break;
    case K::DblClick:
        action("double-click row " + std::to_string(a.row + 1) + " of the grid");
        form.dblclick_row(a.row);
        break;
    case K::Group:
        action(a.column ? "group the grid by column " + std::to_string(*a.column) : std::string("ungroup the grid"));
        form.group(a.column);
        break;
    case K::Click:
        action("click " + a.control);
        form.click(a.control);
        break;
    case K::Key:
        action(a.key == FormKey::Esc ? "key Esc" : "key Enter");
        form.key(a.key);
        break;
    case K::Close:
        action("close box");
        form.close();
        break;
    case K::Check:
        // Each path is checked on its own: a property that cannot be read becomes that path's
        // message instead of ending the form's script, and the later paths are still checked.
        for (const auto& [path, expected] : a.check.items()) {
            std::string m;
            try {
                m = mismatch(form.property(path), expected, lines_);
            } catch (const Failure& ex) {
                m = ex.what();
            }
            action("check " + path + (m.empty() ? ": as expected" : ": differs"));
            if (!m.empty()) problem(a.where + ": " + path + ": " + m);
        }
        break;
    }
}

} // namespace rgl::host
