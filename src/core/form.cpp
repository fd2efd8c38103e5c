/*
 * Implements the model side of a form: control names and property paths are matched against the
 * form's declared schema, properties are read through the schema's getters, button rows are laid
 * out as text, and the default actions are defined here. A path such as "Text1(0).Text" is split
 * at its last dot. The left part is matched to a declared control or array member, the right part
 * to one of that control's properties, and the getter runs with the member's index. Most default
 * actions fail, naming the control the form lacks. Button clicks and keys go through click_button
 * and press_key, which first require the form to be loaded.
 */
#include "core/form.h"

#include <algorithm>

#include "core/failure.h"

namespace rgl {

// Always throws through fail, so a caller can end a branch with it even when that branch has no
// value to return.
void Form::no_control(std::string_view what) const
{
    fail(std::string(name()) + " has no " + std::string(what));
}

// Accepts only the base, "(", a single digit and ")". For base "Command1" and count 3,
// "Command1(2)" gives 2, while "Command1(3)", "Command1(10)" and "Command1" give -1. Only members
// 0 to 9 can ever be named.
int control_index(std::string_view control, std::string_view base, int count)
{
    // The size check leaves at least the two parentheses and one character in rest, so front() and
    // back() below have characters to read.
    if (control.size() < base.size() + 3 || control.substr(0, base.size()) != base) return -1;
    std::string_view rest = control.substr(base.size());
    if (rest.front() != '(' || rest.back() != ')') return -1;
    rest = rest.substr(1, rest.size() - 2);
    // Comparing against '0' + count rejects indices at or past the array's size.
    if (rest.size() != 1 || rest[0] < '0' || rest[0] >= '0' + count) return -1;
    return rest[0] - '0';
}

// An ampersand is dropped and the character after it is kept as it is. So "&OK" gives "OK", "A&&B"
// gives "A&B", and a trailing ampersand is kept.
Text without_accelerator(TextView caption)
{
    Text out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        out.push_back(caption[i]);
    }
    return out;
}

// --- The properties --------------------------------------------------------------

std::string_view property_name(Prop p)
{
    // Content is spelled "Text" here, as paths and scenarios name it.
    switch (p) {
    case Prop::Caption: return "Caption";
    case Prop::Content: return "Text";
    case Prop::SelStart: return "SelStart";
    case Prop::SelLength: return "SelLength";
    case Prop::List: return "List";
    case Prop::ListIndex: return "ListIndex";
    case Prop::ListCount: return "ListCount";
    case Prop::Enabled: return "Enabled";
    case Prop::Default: return "Default";
    case Prop::Cancel: return "Cancel";
    case Prop::Rows: return "Rows";
    case Prop::RowRecords: return "RowRecords";
    case Prop::Columns: return "Columns";
    case Prop::Visible: return "Visible";
    case Prop::FocusedRow: return "FocusedRow";
    case Prop::GroupBy: return "GroupBy";
    case Prop::NoItemsText: return "NoItemsText";
    }
    // Reached only for a value outside the enumeration; it gives an empty name.
    return {};
}

std::span<const Prop> kind_properties(ControlKind kind)
{
    using enum Prop;
    // The arrays are static, so the span returned below stays valid after the function returns.
    // Form and Label share the caption list.
    static constexpr Prop caption[] = {Caption};
    static constexpr Prop text_box[] = {Content, SelStart, SelLength};
    static constexpr Prop list[] = {Content, List, ListIndex, ListCount};
    static constexpr Prop button[] = {Caption, Enabled, Default, Cancel};
    static constexpr Prop grid[] = {Rows, RowRecords, Columns, Visible, FocusedRow, GroupBy, NoItemsText};
    static constexpr Prop html[] = {Content};
    switch (kind) {
    case ControlKind::Form:
    case ControlKind::Label: return caption;
    case ControlKind::TextBox: return text_box;
    case ControlKind::List: return list;
    case ControlKind::Button: return button;
    case ControlKind::Grid: return grid;
    case ControlKind::Html: return html;
    }
    return {};
}

// "Text1(0)" with Content gives "Text1(0).Text". An empty member gives the bare name, which
// resolve then maps to the form's own control.
std::string property_path(std::string_view member, Prop p)
{
    const std::string_view name = property_name(p);
    if (member.empty()) return std::string(name);
    std::string out;
    out.reserve(member.size() + 1 + name.size());
    out.append(member).append(".").append(name);
    return out;
}

// --- The schema ------------------------------------------------------------------

std::string ControlDecl::member(int index) const
{
    // A single control ignores index: "Combo1" comes back whatever index is passed.
    return array() ? std::string(name) + "(" + std::to_string(index) + ")" : std::string(name);
}

// A linear search in which the first declared property with that name wins.
const ControlProperty* ControlDecl::property(std::string_view wanted) const
{
    for (const ControlProperty& p : properties)
        if (p.name() == wanted) return &p;
    return nullptr;
}

const ControlProperty* ControlDecl::property(Prop wanted) const
{
    for (const ControlProperty& p : properties)
        if (p.id == wanted) return &p;
    return nullptr;
}

// Form entries are skipped, so the form's own properties are reached only by a path without a dot,
// through resolve. The first declared control that matches is returned.
std::optional<FormSchema::Member> FormSchema::find(std::string_view control) const
{
    for (const ControlDecl& c : controls) {
        if (c.kind == ControlKind::Form) continue;
        if (!c.array()) {
            if (control == c.name) return Member{&c, 0};
        } else if (const int i = control_index(control, c.name, c.count); i >= 0) {
            return Member{&c, i};
        }
    }
    return std::nullopt;
}

std::optional<FormSchema::Path> FormSchema::resolve(std::string_view path) const
{
    // The last dot splits member from property: "Text1(0).Text" gives member "Text1(0)" and
    // property "Text". With no dot, the whole path is a property of the first Form-kind control,
    // and the result is nullopt if the schema declares none.
    const std::size_t dot = path.rfind('.');
    std::optional<Member> m;
    std::string_view prop = path;
    if (dot == std::string_view::npos) {
        if (const ControlDecl* own = first(ControlKind::Form)) m = Member{own, 0};
    } else {
        m = find(path.substr(0, dot));
        prop = path.substr(dot + 1);
    }
    if (!m) return std::nullopt;
    // A member that is found but lacks the named property also gives nullopt.
    const ControlProperty* p = m->control->property(prop);
    if (!p) return std::nullopt;
    return Path{*m, p};
}

const ControlDecl* FormSchema::first(ControlKind kind) const
{
    for (const ControlDecl& c : controls)
        if (c.kind == kind) return &c;
    return nullptr;
}

// A path that is not declared fails inside Form::property rather than giving an empty text.
Text property_text(const Form& form, std::string_view path) { return form.property(path).concat_text(); }
Text property_text(const Form& form, std::string_view member, Prop p) { return form.property(member, p).concat_text(); }

// A property that is not an array yields an empty vector, not a failure; each item is turned into
// text on its own.
std::vector<Text> property_texts(const Form& form, std::string_view path)
{
    std::vector<Text> out;
    const Variant v = form.property(path);
    if (v.is_array())
        for (const Variant& item : v.to_array().items) out.push_back(item.concat_text());
    return out;
}

std::vector<Text> property_texts(const Form& form, std::string_view member, Prop p)
{
    return property_texts(form, property_path(member, p));
}

// Without a declared order, members are listed by index from 0 to members()-1. Enabled and Caption
// are read through Form::property, so a live window is described like the model. Two buttons give
// "[OK]  [Annulla (disabled)]\n": two spaces between buttons and a newline after the last.
Text describe_buttons(const Form& form, const ControlDecl& button)
{
    std::vector<int> order = button.order;
    if (order.empty())
        for (int i = 0; i < button.members(); ++i) order.push_back(i);
    Text out;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string b = button.member(order[k]);
        const bool enabled = form.property(b, Prop::Enabled).to_bool();
        out += u"[" + without_accelerator(property_text(form, b, Prop::Caption)) + (enabled ? u"]" : u" (disabled)]");
        out += k + 1 == order.size() ? u"\n" : u"  ";
    }
    return out;
}

// --- Actions ---------------------------------------------------------------------

void Form::require_loaded() const
{
    if (!loaded()) fail(std::string(name()) + " is not shown");
}

// An unknown name and a declared control of the wrong kind fail alike. For example, asking for
// "Combo1" as a button fails with "<form> has no button Combo1".
FormSchema::Member Form::control_of(std::string_view control, std::initializer_list<ControlKind> kinds,
                                    std::string_view what) const
{
    const auto m = schema().find(control);
    if (!m || std::find(kinds.begin(), kinds.end(), m->control->kind) == kinds.end())
        no_control(std::string(what) + " " + std::string(control));
    return *m;
}

void Form::click_button(std::span<const FormButton> buttons, std::string_view control, const ButtonHandler& handler)
{
    require_loaded();
    // The member's array index is used as a position in buttons, so buttons must hold at least as
    // many entries as the declared array has members.
    const int i = control_of(control, {ControlKind::Button}, "button").index;
    // A disabled button does nothing and raises no failure.
    if (buttons[static_cast<std::size_t>(i)].enabled) handler(i);
}

void Form::press_key(std::span<const FormButton> buttons, FormKey key, const ButtonHandler& handler)
{
    require_loaded();
    // Only the first button marked for the key counts. If that button is disabled, the key does
    // nothing, even when a later button carries the same mark.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const FormButton& b = buttons[i];
        if ((key == FormKey::Esc && b.is_cancel) || (key == FormKey::Enter && b.is_default)) {
            if (b.enabled) handler(static_cast<int>(i));
            return;
        }
    }
}

// These defaults fail; a form class overrides the actions its controls support.
void Form::type(std::string_view control, TextView) { no_control("text box " + std::string(control)); }
void Form::select(std::string_view control, TextView) { no_control("list " + std::string(control)); }
void Form::focus(std::string_view control) { no_control("control " + std::string(control)); }
void Form::focus_row(int) { no_control("grid"); }
void Form::dblclick_row(int) { no_control("grid"); }
void Form::group(std::optional<int>) { no_control("grid"); }
void Form::click(std::string_view control) { no_control("button " + std::string(control)); }
void Form::key(FormKey) { no_control("keyboard handling"); }
// By default, closing only marks the form as unloaded and runs no handler.
void Form::close() { set_loaded(false); }

Variant Form::property(std::string_view path) const
{
    const auto p = schema().resolve(path);
    if (!p) no_control("property " + std::string(path));
    // An unknown path has already failed above, since no_control never returns, so p is set here.
    return p->property->get(*this, p->member.index);
}

} // namespace rgl
