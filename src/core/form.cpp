#include "core/form.h"

#include "core/failure.h"

namespace rgl {

void Form::no_control(std::string_view what) const
{
    fail(std::string(name()) + " has no " + std::string(what));
}

int control_index(std::string_view control, std::string_view base, int count)
{
    if (control.size() < base.size() + 3 || control.substr(0, base.size()) != base) return -1;
    std::string_view rest = control.substr(base.size());
    if (rest.front() != '(' || rest.back() != ')') return -1;
    rest = rest.substr(1, rest.size() - 2);
    if (rest.size() != 1 || rest[0] < '0' || rest[0] >= '0' + count) return -1;
    return rest[0] - '0';
}

Text without_accelerator(TextView caption)
{
    Text out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        out.push_back(caption[i]);
    }
    return out;
}

void Form::require_loaded() const
{
    if (!loaded()) fail(std::string(name()) + " is not shown");
}

void Form::click_button(std::span<const FormButton> buttons, std::string_view base, std::string_view control,
                        const ButtonHandler& handler)
{
    require_loaded();
    const int i = control_index(control, base, static_cast<int>(buttons.size()));
    if (i < 0) no_control("button " + std::string(control));
    if (buttons[static_cast<std::size_t>(i)].enabled) handler(i);
}

void Form::press_key(std::span<const FormButton> buttons, FormKey key, const ButtonHandler& handler)
{
    require_loaded();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const FormButton& b = buttons[i];
        if ((key == FormKey::Esc && b.is_cancel) || (key == FormKey::Enter && b.is_default)) {
            if (b.enabled) handler(static_cast<int>(i));
            return;
        }
    }
}

std::optional<Variant> Form::button_property(const FormButton& b, std::string_view property)
{
    if (property == "Caption") return Variant(b.caption);
    if (property == "Enabled") return Variant(b.enabled);
    if (property == "Default") return Variant(b.is_default);
    if (property == "Cancel") return Variant(b.is_cancel);
    return std::nullopt;
}

Text Form::describe_button(const FormButton& b)
{
    return u"[" + without_accelerator(b.caption) + (b.enabled ? u"]" : u" (disabled)]");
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
