#include "core/form.h"

#include "core/failure.h"

namespace rgl {

void Form::no_control(std::string_view what) const
{
    fail(std::string(name()) + " has no " + std::string(what));
}

void Form::type(std::string_view control, TextView) { no_control("text box " + std::string(control)); }
void Form::select(std::string_view control, TextView) { no_control("list " + std::string(control)); }
void Form::focus(std::string_view control) { no_control("control " + std::string(control)); }
void Form::focus_row(int) { no_control("grid"); }
void Form::dblclick_row(int) { no_control("grid"); }
void Form::group(std::optional<int>) { no_control("grid"); }
void Form::click(std::string_view control) { no_control("button " + std::string(control)); }
void Form::key(FormKey) { no_control("keyboard handling"); }
void Form::close() { set_loaded(false); }
Variant Form::property(std::string_view path) const { no_control("property " + std::string(path)); }

} // namespace rgl
