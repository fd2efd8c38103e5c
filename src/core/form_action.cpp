/*
 * Builds FormAction values, replays them on a Form and writes them as compact JSON scenario
 * entries. Each factory starts from of, which sets only the kind, then fills the fields that kind
 * uses. The other fields keep their defaults, so two factory calls with equal arguments compare
 * equal under the defaulted ==. apply dispatches by kind to the Form action of the same name. json
 * builds the entry by hand.
 */
#include "core/form_action.h"

#include <utility>

namespace rgl {

namespace {

FormAction of(FormAction::Kind kind)
{
    FormAction a;
    a.kind = kind;
    return a;
}

} // namespace

FormAction FormAction::type(std::string box, Text typed)
{
    FormAction a = of(Kind::Type);
    a.control = std::move(box);
    a.text = std::move(typed);
    return a;
}

FormAction FormAction::select(std::string list, Text entry)
{
    FormAction a = of(Kind::Select);
    a.control = std::move(list);
    a.text = std::move(entry);
    return a;
}

FormAction FormAction::focus(std::string target)
{
    FormAction a = of(Kind::Focus);
    a.control = std::move(target);
    return a;
}

FormAction FormAction::focus_row(int grid_row)
{
    FormAction a = of(Kind::FocusRow);
    a.row = grid_row;
    return a;
}

FormAction FormAction::dblclick_row(int grid_row)
{
    FormAction a = of(Kind::DblClickRow);
    a.row = grid_row;
    return a;
}

FormAction FormAction::group(std::optional<int> by)
{
    FormAction a = of(Kind::Group);
    a.column = by;
    return a;
}

FormAction FormAction::click(std::string button)
{
    FormAction a = of(Kind::Click);
    a.control = std::move(button);
    return a;
}

FormAction FormAction::key_press(FormKey pressed)
{
    FormAction a = of(Kind::Key);
    a.key = pressed;
    return a;
}

FormAction FormAction::close() { return of(Kind::Close); }

// Failures raised by the form, such as an unknown control, pass through unchanged.
void FormAction::apply(Form& form) const
{
    switch (kind) {
    case Kind::Type: form.type(control, text); break;
    case Kind::Select: form.select(control, text); break;
    case Kind::Focus: form.focus(control); break;
    case Kind::FocusRow: form.focus_row(row); break;
    case Kind::DblClickRow: form.dblclick_row(row); break;
    case Kind::Group: form.group(column); break;
    case Kind::Click: form.click(control); break;
    case Kind::Key: form.key(key); break;
    case Kind::Close: form.close(); break;
    }
}

std::string_view action_name(FormAction::Kind kind)
{
    using K = FormAction::Kind;
    switch (kind) {
    case K::Type: return "type";
    case K::Select: return "select";
    // Focus has no name, matching json, which writes no entry for it. The name "focus" belongs to
    // FocusRow instead.
    case K::Focus: return "";
    case K::FocusRow: return "focus";
    case K::DblClickRow: return "dblclick";
    case K::Group: return "group";
    case K::Click: return "click";
    case K::Key: return "key";
    case K::Close: return "close";
    }
    return "";
}

// Any key other than Esc reads as "Enter".
std::string_view key_name(FormKey key) { return key == FormKey::Esc ? "Esc" : "Enter"; }

std::optional<std::string> FormAction::json() const
{
    // The opening {"name": is built once, and every case except Focus appends its value and the
    // closing brace. For example, focus_row(2) gives {"focus":2} and dblclick_row(0) gives
    // {"dblclick":0}.
    const std::string name = "{\"" + std::string(action_name(kind)) + "\":";
    switch (kind) {
    case Kind::Type:
    case Kind::Select: return name + json_quote(control) + ",\"text\":" + json_quote(text) + "}";
    case Kind::Focus: return std::nullopt;
    case Kind::FocusRow:
    case Kind::DblClickRow: return name + std::to_string(row) + "}";
    // An empty column is written as JSON null, which ungroups: {"group":null}.
    case Kind::Group: return name + (column ? std::to_string(*column) : std::string("null")) + "}";
    case Kind::Click: return name + json_quote(control) + "}";
    case Kind::Key: return name + json_quote(key_name(key)) + "}";
    // Close carries no data, so its value is the constant true.
    case Kind::Close: return name + "true}";
    }
    return std::nullopt;
}

} // namespace rgl
