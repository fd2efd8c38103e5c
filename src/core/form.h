// A form of the rule, as a model: the state of its controls under the names
// the rule gives them ("Text1(0)", "Command1(1)", "Combo1", "Grid1", ...)
// and its event handlers. A renderer (Win32, scripted, terminal) shows the
// model and feeds it the doctor's actions; all behaviour stays here, so it
// is tested without a screen.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "core/variant.h"

namespace rgl {

enum class FormKey { Esc, Enter };

// A command button of a form's button array.
struct FormButton {
    Text caption;             // "&OK": the ampersand marks the access key
    bool enabled = true;
    bool is_default = false;  // pressed by Enter
    bool is_cancel = false;   // pressed by Esc
};

// The index of "Command1(1)" as a control of array `base` with `count`
// members; -1 when the control is not one of them.
int control_index(std::string_view control, std::string_view base, int count);

// A caption as shown: "&OK" reads "OK".
Text without_accelerator(TextView caption);

class Form;

// What a control is, which tells a renderer how to show it and how its
// properties are read off a window.
enum class ControlKind { Form, Label, TextBox, List, Button, Grid, Html };

// What can be read of a control. Each kind of control answers a vocabulary
// of its own (kind_properties); the models declare a getter for each of its
// words, and the Win32 renderer, the form proxy and the terminal name a
// property through this enum, never as a string of their own.
// `Content` is the word "Text" (the name Text is the string type's): a
// box's text, a list's chosen entry, the footnotes' HTML.
enum class Prop {
    Caption, Content, SelStart, SelLength,      // labels, the form, text boxes
    List, ListIndex, ListCount,                 // lists (and Content: the chosen entry)
    Enabled, Default, Cancel,                   // buttons (and Caption)
    Rows, RowRecords, Columns, Visible, FocusedRow, GroupBy, NoItemsText,  // the grid
};

// The property's name in a path and in scenarios: "Caption", "ListIndex".
std::string_view property_name(Prop p);
// The words a control of `kind` answers, in the order a reader lists them.
std::span<const Prop> kind_properties(ControlKind kind);
// A member's property as a path: "Text1(0).Text"; the form's own (member ""): "Caption".
std::string property_path(std::string_view member, Prop p);

// The first cell of a grid row that is a group's caption, not a record:
// such a row reads ["$group", caption] in Grid1.Rows.
inline constexpr std::u16string_view kGroupRowMarker = u"$group";

// One property of a control and how the model reads it; `index` is the
// member's index in a control array, 0 for a single control.
struct ControlProperty {
    Prop id;
    std::function<Variant(const Form& form, int index)> get;

    std::string_view name() const { return property_name(id); }
};

// The getters of a form class F, kept as ControlProperty: the schema calls
// them on the form that declared it only.
template <class F>
struct PropertyOf {
    ControlProperty operator()(Prop id, Variant (*get)(const F&, int)) const
    {
        return {id, [get](const Form& form, int index) { return get(static_cast<const F&>(form), index); }};
    }
};

// The properties of a button, from its state: a model and a window that
// know a button's state answer them alike.
struct ButtonProperty {
    Prop id;
    Variant (*get)(const FormButton& button);
};
inline const ButtonProperty kButtonProperties[] = {
    {Prop::Caption, [](const FormButton& b) { return Variant(b.caption); }},
    {Prop::Enabled, [](const FormButton& b) { return Variant(b.enabled); }},
    {Prop::Default, [](const FormButton& b) { return Variant(b.is_default); }},
    {Prop::Cancel, [](const FormButton& b) { return Variant(b.is_cancel); }},
};

// The properties of a button array, read from the model's button `index`.
template <class F>
std::vector<ControlProperty> button_properties(const FormButton& (F::*button)(int) const)
{
    std::vector<ControlProperty> out;
    for (const ButtonProperty& p : kButtonProperties)
        out.push_back({p.id, [button, get = p.get](const Form& form, int index) {
                           return get((static_cast<const F&>(form).*button)(index));
                       }});
    return out;
}

// A control of a form: its name, its kind, how many members its array has
// and its properties. A field the doctor fills is named, for prompts, by a
// member of a label array (`label`, its member `label_first + index`) or,
// where the form has no label for it, by `words`.
struct ControlDecl {
    std::string_view name;  // "Text1", "Combo1"; "" for the form itself
    ControlKind kind;
    int count = 0;          // members 0..count-1 of an array; 0: a single control
    std::vector<ControlProperty> properties;
    std::string_view label = {};
    int label_first = 0;
    std::string_view words = {};
    std::vector<int> order = {};  // buttons: the members as shown, left to right

    bool array() const { return count > 0; }
    int members() const { return count > 0 ? count : 1; }
    // "Text1(1)", "Combo1".
    std::string member(int index) const;
    const ControlProperty* property(std::string_view name) const;
    const ControlProperty* property(Prop id) const;
};

// A form's controls, declared once: the model's properties, its text
// layout, the terminal's prompts and the Win32 automation's control map
// all read them from here.
struct FormSchema {
    std::string_view form;  // "frmTempistica"
    std::vector<ControlDecl> controls;
    // The form as plain text, read through Form::property, so that a model
    // and a live window are told alike.
    Text (*describe)(const Form& form) = nullptr;
    // Why member `button` of the button array is disabled, in the words of
    // a tool that drives the form ("the end must not come before the
    // start"); "" when the form does not say.
    std::string (*why_disabled)(const Form& form, int button) = nullptr;
    // What is wrong with the value of one field ("Text1(0)") as it stands,
    // in the same words, so that a tool can say so as soon as it is typed;
    // "" when nothing is, or the form does not say.
    std::string (*why_invalid)(const Form& form, std::string_view field) = nullptr;

    struct Member {
        const ControlDecl* control = nullptr;
        int index = 0;
    };
    struct Path {
        Member member;
        const ControlProperty* property = nullptr;
    };
    // "Text1(1)" as a member of a declared control; nullopt for none.
    std::optional<Member> find(std::string_view control) const;
    // "Text1(1).Text", "Caption" (the form's own); nullopt for an unknown path.
    std::optional<Path> resolve(std::string_view path) const;
    // The first control of a kind, nullptr for none.
    const ControlDecl* first(ControlKind kind) const;
};

// The rule's forms, by kind. The numbers are stored: a form window carries
// its kind as a window property (win/form_window.h), read from outside.
enum class FormKind : int { None = 0, Tempistica = 1, Quesiti = 2, ListaRAO = 3 };

// One form of the rule, as the registry of the rule's forms lists it
// (plugin/forms.h). The table itself lives above the folders of the form
// classes, which are above this one: only the shape of an entry is here.
struct FormInfo {
    FormKind kind;
    std::string_view name;            // "frmTempistica": its schema's `form`
    const FormSchema& (*schema)();    // the form class's Schema()
};

// Plain-text pieces shared by the forms' layouts, read through properties.
Text property_text(const Form& form, std::string_view path);
Text property_text(const Form& form, std::string_view member, Prop p);
std::vector<Text> property_texts(const Form& form, std::string_view path);
std::vector<Text> property_texts(const Form& form, std::string_view member, Prop p);
// The buttons of `button` in their shown order: "[OK (disabled)]  [Annulla]\n".
Text describe_buttons(const Form& form, const ControlDecl& button);

class Form {
public:
    virtual ~Form() = default;

    // The form's controls, as it declares them.
    virtual const FormSchema& schema() const = 0;
    // The form's name: "frmTempistica", "frmQuesiti", "frmListaRAO".
    std::string_view name() const { return schema().form; }

    // Loads the form afresh: every control back to its design-time state,
    // then the load handler. Renderers call it before showing the form.
    virtual void load() = 0;
    // True from load() until the form unloads itself (a button, Esc, the
    // close box). A modal showing lasts exactly that long.
    bool loaded() const { return loaded_; }

    // The doctor's actions. Each one runs the handlers that the same action
    // runs on screen. A control the form does not have is a Failure; a
    // click on a disabled button does nothing, as on screen.
    virtual void type(std::string_view control, TextView text);     // replace the text; change handler
    virtual void select(std::string_view control, TextView entry);  // choose a list entry by its text
    virtual void focus(std::string_view control);                   // focus enters a control
    virtual void focus_row(int row);                                // grid row, from 0 as shown
    virtual void dblclick_row(int row);                             // focuses the row first
    virtual void group(std::optional<int> column);                  // group the grid by a column, or not
    virtual void click(std::string_view control);                   // "Command1(1)", "cmdButton(2)"
    virtual void key(FormKey key);                                  // Esc: cancel button; Enter: default button
    virtual void close();                                           // the window's close box

    // A property by path, for checks and renderers: "Caption",
    // "Label1(0).Caption", "Command1(1).Enabled", "Text1(0).Text",
    // "Combo1.Text", "Combo1.List" (array of texts), "Grid1.Rows" (array of
    // rows, each an array of cell texts; a group row is ["$group", caption]),
    // "HTMLLabel1.Text". An unknown path is a Failure. The model answers
    // from its schema's getters.
    virtual Variant property(std::string_view path) const;
    // The property `p` of a member ("Text1(0)"; "" for the form itself).
    Variant property(std::string_view member, Prop p) const { return property(property_path(member, p)); }

    // The form as plain text, for reports and the terminal: caption, labels,
    // boxes and lists with their state, the grid as a table, footnotes.
    Text describe() const { return schema().describe(*this); }

protected:
    void set_loaded(bool loaded) { loaded_ = loaded; }
    [[noreturn]] void no_control(std::string_view what) const;
    // Actions need the form on screen.
    void require_loaded() const;

    // The member `control` of a declared control of one of `kinds`; a
    // control the form does not have (or of another kind) is a Failure
    // naming it as `what` ("text box").
    FormSchema::Member control_of(std::string_view control, std::initializer_list<ControlKind> kinds,
                                  std::string_view what) const;

    // The form's button array: a click on one of its buttons runs `handler`
    // with the button's index, unless the button is disabled; Esc presses
    // the cancel button and Enter the default one.
    using ButtonHandler = std::function<void(int)>;
    void click_button(std::span<const FormButton> buttons, std::string_view control, const ButtonHandler& handler);
    void press_key(std::span<const FormButton> buttons, FormKey key, const ButtonHandler& handler);

private:
    bool loaded_ = false;
};

} // namespace rgl
