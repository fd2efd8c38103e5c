#include "priority/frm_tempistica.h"

#include <string>

#include "core/failure.h"
#include "core/modmain.h"

namespace rgl {

namespace {

constexpr TextView kCaption = u"Tempistica di esecuzione - DGR 320/2013";

// Unit entries of Combo1 and the letter each one gives the note.
struct Unita {
    TextView voce;
    TextView lettera;
};
constexpr Unita kUnita[] = {{u"giorni", u"g"}, {u"mesi", u"m"}, {u"ore", u"h"}};

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

Variant lista(const std::vector<Text>& voci)
{
    std::vector<Variant> items(voci.begin(), voci.end());
    return Variant(Array::vector(std::move(items)));
}

} // namespace

std::optional<double> ValoreCasella(TextView testo)
{
    const Text t = trim(testo);
    std::size_t i = 0;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == 0) return std::nullopt;
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
        const std::size_t fraction = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == fraction) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    double value = 0;
    if (!parse_number(replace_all(t, u",", u"."), value)) return std::nullopt;  // too large to hold
    return value;
}

void frmTempistica::load()
{
    // Design-time state.
    caption_ = Text(kCaption);
    labels_ = {u"Label1", u"Visita da eseguirsi entro l'intervallo di tempo che va", u"da", u"a"};
    boxes_ = {TextBox{u"1", 0, 0}, TextBox{}};
    combo_list_.clear();
    combo_index_ = -1;
    buttons_[0] = Button{u"Annulla", true, false, true};
    buttons_[1] = Button{u"&OK", false, true, false};
    set_loaded(true);

    // Load handler.
    for (const Unita& u : kUnita) combo_list_.emplace_back(u.voce);
    combo_index_ = 0;
    modMain().gAnnulla = true;

    labels_[0] = intestazione_;
}

Text frmTempistica::combo_text() const
{
    return combo_index_ >= 0 ? combo_list_[static_cast<std::size_t>(combo_index_)] : Text();
}

void frmTempistica::type(std::string_view control, TextView text)
{
    require_loaded();
    int i = control_index(control, "Text1", 2);
    if (i < 0) no_control("text box " + std::string(control));
    TextBox& box = boxes_[static_cast<std::size_t>(i)];
    box.text = Text(text);
    box.sel_start = static_cast<int>(box.text.size());
    box.sel_length = 0;
    Text1_Change();
}

void frmTempistica::select(std::string_view control, TextView entry)
{
    require_loaded();
    if (control != "Combo1") no_control("list " + std::string(control));
    for (std::size_t k = 0; k < combo_list_.size(); ++k) {
        if (combo_list_[k] == entry) {
            combo_index_ = static_cast<int>(k);
            return;
        }
    }
    fail("Combo1 of frmTempistica has no entry \"" + to_utf8(entry) + "\"");
}

void frmTempistica::focus(std::string_view control)
{
    require_loaded();
    int i = control_index(control, "Text1", 2);
    if (i >= 0) {
        // Typing replaces the whole text.
        TextBox& box = boxes_[static_cast<std::size_t>(i)];
        box.sel_start = 0;
        box.sel_length = static_cast<int>(box.text.size());
        return;
    }
    if (control == "Combo1" || control_index(control, "Command1", 2) >= 0) return;
    no_control("control " + std::string(control));
}

void frmTempistica::click(std::string_view control)
{
    click_button(buttons_, "Command1", control, [this](int i) { Command1_Click(i); });
}

void frmTempistica::key(FormKey key)
{
    press_key(buttons_, key, [this](int i) { Command1_Click(i); });
}

void frmTempistica::Text1_Change()
{
    // OK needs a window that makes sense: two positive numbers, the end not
    // before the start.
    const auto da = ValoreCasella(boxes_[0].text);
    const auto a = ValoreCasella(boxes_[1].text);
    buttons_[1].enabled = da && a && *da > 0 && *a > 0 && *a >= *da;
}

void frmTempistica::Command1_Click(int index)
{
    if (index == 1) {
        Text lettera;
        const Text unita = lower(combo_text());
        for (const Unita& u : kUnita)
            if (unita == u.voce) lettera = Text(u.lettera);
        ModMain& m = modMain();
        // The note keeps the numbers as the doctor typed them.
        m.gRisultato = Text(u"Controllo da eseguire da ") + trim(boxes_[0].text) + lettera + u" a " +
                       trim(boxes_[1].text) + lettera + u".";
        m.gAnnulla = false;
    }
    unload();
}

Variant frmTempistica::property(std::string_view path) const
{
    if (path == "Caption") return caption_;
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view control = path.substr(0, dot);
        const std::string_view prop = path.substr(dot + 1);
        if (int i = control_index(control, "Label1", 4); i >= 0 && prop == "Caption")
            return labels_[static_cast<std::size_t>(i)];
        if (int i = control_index(control, "Text1", 2); i >= 0) {
            const TextBox& box = boxes_[static_cast<std::size_t>(i)];
            if (prop == "Text") return box.text;
            if (prop == "SelStart") return int32_t{box.sel_start};
            if (prop == "SelLength") return int32_t{box.sel_length};
        }
        if (control == "Combo1") {
            if (prop == "Text") return combo_text();
            if (prop == "List") return lista(combo_list_);
            if (prop == "ListIndex") return int32_t{combo_index_};
        }
        if (int i = control_index(control, "Command1", 2); i >= 0) {
            if (auto v = button_property(buttons_[static_cast<std::size_t>(i)], prop)) return *v;
        }
    }
    no_control("property " + std::string(path));
}

Text frmTempistica::describe() const
{
    Text out = caption_ + u"\n";
    out += labels_[0] + u"\n";
    out += labels_[1] + u"\n";
    out += labels_[2] + u" [" + boxes_[0].text + u"] " + labels_[3] + u" [" + boxes_[1].text + u"] [" + combo_text() +
           u"]  (";
    for (std::size_t k = 0; k < combo_list_.size(); ++k) out += (k ? u", " : u"") + combo_list_[k];
    out += u")\n";
    for (int i : {1, 0}) {
        const Button& b = buttons_[static_cast<std::size_t>(i)];
        out += describe_button(b);
        out += i == 1 ? u"  " : u"\n";
    }
    return out;
}

} // namespace rgl
