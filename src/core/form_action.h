// The doctor's action on a form, as a value: what the Win32 renderer traces
// as it hands it to the model, what a scenario's "do" lists, what the
// scripted doctor and the terminal play. Applying it runs the Form action
// of the same name; its JSON is the scenario's entry, written by hand here
// (the host reads it back with its JSON library, scenario.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/form.h"
#include "core/text.h"

namespace rgl {

struct FormAction {
    // In the order a scenario's readers list the actions' names.
    enum class Kind { Type, Select, Focus, FocusRow, DblClickRow, Group, Click, Key, Close };

    Kind kind = Kind::Close;
    std::string control;         // Type, Select, Focus, Click: "Text1(0)", "Combo1", "Command1(1)"
    Text text;                   // Type: the box's new text; Select: the entry chosen
    int row = 0;                 // FocusRow, DblClickRow: the grid row, from 0 as shown
    std::optional<int> column;   // Group: the column; none ungroups
    FormKey key = FormKey::Esc;  // Key

    static FormAction type(std::string box, Text typed);
    static FormAction select(std::string list, Text entry);
    static FormAction focus(std::string target);
    static FormAction focus_row(int grid_row);
    static FormAction dblclick_row(int grid_row);
    static FormAction group(std::optional<int> by);
    static FormAction click(std::string button);
    static FormAction key_press(FormKey pressed);
    static FormAction close();

    // Runs the action on the form, as Form's action of the same name does
    // (a Failure for a control the form does not have).
    void apply(Form& form) const;

    // The action as a scenario's "do" entry, compact, as the DLL's trace
    // writes it: {"type":"Text1(0)","text":"30"}, {"focus":2},
    // {"group":null}, {"key":"Esc"}, {"close":true}. None for Focus: the
    // focus entering a control has no entry of its own (a scenario plays
    // the actions that change what the form holds).
    std::optional<std::string> json() const;

    bool operator==(const FormAction&) const = default;
};

// The key that names an action of `kind` in its JSON: "type", "focus"
// (a grid row), "dblclick"; "" for Focus, which has none.
std::string_view action_name(FormAction::Kind kind);
// "Esc", "Enter", as a key action names them.
std::string_view key_name(FormKey key);

} // namespace rgl
