// A form of the rule, as a model: the state of its controls under the names
// the rule gives them ("Text1(0)", "Command1(1)", "Combo1", "Grid1", ...)
// and its event handlers. A renderer (Win32, scripted, terminal) shows the
// model and feeds it the doctor's actions; all behaviour stays here, so it
// is tested without a screen.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

class Form {
public:
    virtual ~Form() = default;

    // The form's name: "frmTempistica", "frmQuesiti", "frmListaRAO".
    virtual std::string_view name() const = 0;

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
    // "HTMLLabel1.Text". An unknown path is a Failure.
    virtual Variant property(std::string_view path) const;

    // The form as plain text, for reports and the terminal: caption, labels,
    // boxes and lists with their state, the grid as a table, footnotes.
    virtual Text describe() const = 0;

protected:
    void set_loaded(bool loaded) { loaded_ = loaded; }
    [[noreturn]] void no_control(std::string_view what) const;
    // Actions need the form on screen.
    void require_loaded() const;

    // The button array `base` (e.g. "Command1"): a click on one of its
    // buttons runs `handler` with the button's index, unless the button is
    // disabled; Esc presses the cancel button and Enter the default one.
    using ButtonHandler = std::function<void(int)>;
    void click_button(std::span<const FormButton> buttons, std::string_view base, std::string_view control,
                      const ButtonHandler& handler);
    void press_key(std::span<const FormButton> buttons, FormKey key, const ButtonHandler& handler);
    // "Caption", "Enabled", "Default" or "Cancel" of a button.
    static std::optional<Variant> button_property(const FormButton& button, std::string_view property);
    // "[OK]", "[OK (disabled)]".
    static Text describe_button(const FormButton& button);

private:
    bool loaded_ = false;
};

} // namespace rgl
