/*
 * Builds the timing form's schema, its checks on the time window and its event handlers. The
 * schema maps each control to getters of the form's state, and hands descrivi, perche_disabilitato
 * and perche_non_valido to the host so it can render the form as text and explain why OK is off or
 * a box is refused. load must come first: type, select and focus require a loaded form. Typing
 * into a box re-runs Text1_Change, which enables OK only for a valid window. OK turns the boxes
 * and unit into the note, and either button unloads the form.
 */
#include "priority/frm_tempistica.h"

#include <string>

#include "core/failure.h"

namespace rgl {

namespace {

constexpr TextView kCaption = u"Tempistica di esecuzione - DGR 320/2013";

// Unit entries of Combo1 and the letter each one gives the note.
struct Unita {
    TextView voce;
    TextView lettera;
};
// Order matters: load selects index 0, so "giorni" is the default unit, and Command1_Click maps
// the chosen entry back to its letter by matching voce, e.g. "mesi" gives "m".
constexpr Unita kUnita[] = {{u"giorni", u"g"}, {u"mesi", u"m"}, {u"ore", u"h"}};

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

Variant lista(const std::vector<Text>& voci)
{
    std::vector<Variant> items(voci.begin(), voci.end());
    return Variant(Array::vector(std::move(items)));
}

// Heading, prompt, then the row that reads as the rest of the sentence:
// "da [1] a [] [giorni]  (giorni, mesi, ore)"; OK before Annulla.
Text descrivi(const Form& f)
{
    auto t = [&](std::string_view member, Prop p) { return property_text(f, member, p); };
    // The form caption, the heading Label1(0) and the prompt Label1(1), each on its own line.
    Text out = t("", Prop::Caption) + u"\n" + t("Label1(0)", Prop::Caption) + u"\n" + t("Label1(1)", Prop::Caption) + u"\n";
    out += t("Label1(2)", Prop::Caption) + u" [" + t("Text1(0)", Prop::Content) + u"] " + t("Label1(3)", Prop::Caption) +
           u" [" + t("Text1(1)", Prop::Content) + u"] [" + t("Combo1", Prop::Content) + u"]  (";
    const std::vector<Text> unita = property_texts(f, "Combo1", Prop::List);
    for (std::size_t k = 0; k < unita.size(); ++k) out += (k ? u", " : u"") + unita[k];
    out += u")\n";
    return out + describe_buttons(f, *f.schema().first(ControlKind::Button));
}

// OK waits for a window that makes sense.
std::string perche_disabilitato(const Form& f, int button)
{
    // Only Command1(1), OK, is ever disabled for a reason; for Annulla no reason is given.
    if (button != 1) return {};
    switch (VerificaFinestra(property_text(f, "Text1(0)", Prop::Content), property_text(f, "Text1(1)", Prop::Content))) {
    case Finestra::InizioNonValido: return "the start must be a number greater than 0";
    case Finestra::FineNonValida: return "the end must be a number greater than 0";
    case Finestra::FinePrimaDellInizio: return "the end must not come before the start";
    case Finestra::Valida: break;
    }
    return {};
}

// Each box of the window on its own, as it is typed: a number greater than
// 0, and an end that does not come before a valid start.
std::string perche_non_valido(const Form& f, std::string_view campo)
{
    const bool inizio = campo == "Text1(0)";
    if (!inizio && campo != "Text1(1)") return {};
    const Text testo = property_text(f, campo, Prop::Content);
    const auto valore = ValoreCasella(testo);
    // A missing, zero or non-numeric value is refused, e.g. "0" or "3x"; "1,5" passes as 1.5.
    if (!valore || *valore <= 0)
        return std::string(inizio ? "the start" : "the end") +
               " must be a number greater than 0, such as 30 or 1,5";
    if (inizio) return {};
    const Text inizio_testo = property_text(f, "Text1(0)", Prop::Content);
    const auto da = ValoreCasella(inizio_testo);
    // The end is compared only with a valid start, so a bad start never adds a complaint to the
    // end box.
    if (da && *da > 0 && *valore < *da)
        return "the end must not come before the start (" + to_utf8(trim(inizio_testo)) + ")";
    return {};
}

} // namespace

const FormSchema& frmTempistica::Schema()
{
    using F = frmTempistica;
    constexpr PropertyOf<F> prop;
    static const FormSchema schema{
        "frmTempistica",
        {
            {"", ControlKind::Form, 0, {prop(Prop::Caption, [](const F& f, int) { return Variant(f.caption()); })}},
            {"Label1", ControlKind::Label, 4, {prop(Prop::Caption, [](const F& f, int i) { return Variant(f.label(i)); })}},
            {"Text1", ControlKind::TextBox, 2,
             {
                 prop(Prop::Content, [](const F& f, int i) { return Variant(f.text_box(i).text); }),
                 prop(Prop::SelStart, [](const F& f, int i) { return Variant(int32_t{f.text_box(i).sel_start}); }),
                 prop(Prop::SelLength, [](const F& f, int i) { return Variant(int32_t{f.text_box(i).sel_length}); }),
             },
             "Label1", 2},
            {"Combo1", ControlKind::List, 0,
             {
                 prop(Prop::Content, [](const F& f, int) { return Variant(f.combo_text()); }),
                 prop(Prop::List, [](const F& f, int) { return lista(f.combo_list()); }),
                 prop(Prop::ListIndex, [](const F& f, int) { return Variant(int32_t{f.combo_index()}); }),
                 prop(Prop::ListCount, [](const F& f, int) { return Variant(static_cast<int32_t>(f.combo_list().size())); }),
             },
             {}, 0, "unità"},
            {"Command1", ControlKind::Button, 2, button_properties<F>(&F::button), {}, 0, {}, {1, 0}},
        },
        descrivi,
        perche_disabilitato,
        perche_non_valido,
    };
    return schema;
}

std::optional<double> ValoreCasella(TextView testo)
{
    // Trace: " 1,5 " trims to "1,5"; the digit scan stops at 1, the comma opens the fraction at 2,
    // the scan ends at 3, which equals the size. "5." fails because no digit follows the
    // separator; ".5" fails because no digit comes first.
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
    // The comma becomes a dot so the parser sees one separator form; at this point the text is
    // already known to be well formed.
    if (!parse_number(replace_all(t, u",", u"."), value)) return std::nullopt;  // too large to hold
    return value;
}

Finestra VerificaFinestra(TextView da, TextView a)
{
    const auto inizio = ValoreCasella(da);
    const auto fine = ValoreCasella(a);
    // The checks run in this order, so only the first failing reason is returned: a bad start
    // hides a bad end.
    if (!inizio || *inizio <= 0) return Finestra::InizioNonValido;
    if (!fine || *fine <= 0) return Finestra::FineNonValida;
    if (*fine < *inizio) return Finestra::FinePrimaDellInizio;
    return Finestra::Valida;
}

void frmTempistica::load()
{
    // Design-time state.
    caption_ = Text(kCaption);
    // Label1(0) is a placeholder until the heading is written at the end of load.
    labels_ = {u"Label1", u"Visita da eseguirsi entro l'intervallo di tempo che va", u"da", u"a"};
    // The start box begins as "1" and the end box empty, so no valid window exists until the end
    // is typed.
    boxes_ = {TextBox{u"1", 0, 0}, TextBox{}};
    combo_list_.clear();
    combo_index_ = -1;
    buttons_[0] = Button{u"Annulla", true, false, true};
    buttons_[1] = Button{u"&OK", false, true, false};
    set_loaded(true);

    // Load handler.
    for (const Unita& u : kUnita) combo_list_.emplace_back(u.voce);
    combo_index_ = 0;
    // The answer starts unconfirmed on every load; only OK confirms it.
    esito_da_capo();

    // Written after the load handler so the heading given by set_intestazione wins over
    // design-time text.
    labels_[0] = intestazione_;
}

Text frmTempistica::combo_text() const
{
    // With no entry chosen (-1) the text is empty, and the note then carries no unit letter.
    return combo_index_ >= 0 ? combo_list_[static_cast<std::size_t>(combo_index_)] : Text();
}

void frmTempistica::type(std::string_view control, TextView text)
{
    require_loaded();
    const int i = control_of(control, {ControlKind::TextBox}, "text box").index;
    TextBox& box = boxes_[static_cast<std::size_t>(i)];
    box.text = Text(text);
    // Typing leaves the caret at the end with nothing selected, then OK is re-evaluated.
    box.sel_start = static_cast<int>(box.text.size());
    box.sel_length = 0;
    Text1_Change();
}

void frmTempistica::select(std::string_view control, TextView entry)
{
    require_loaded();
    control_of(control, {ControlKind::List}, "list");
    for (std::size_t k = 0; k < combo_list_.size(); ++k) {
        if (combo_list_[k] == entry) {
            combo_index_ = static_cast<int>(k);
            return;
        }
    }
    // An entry not in the list fails, and combo_index_ keeps its previous value.
    fail("Combo1 of frmTempistica has no entry \"" + to_utf8(entry) + "\"");
}

void frmTempistica::focus(std::string_view control)
{
    require_loaded();
    const auto c = control_of(control, {ControlKind::TextBox, ControlKind::List, ControlKind::Button}, "control");
    if (c.control->kind == ControlKind::TextBox) {
        // Typing replaces the whole text.
        TextBox& box = boxes_[static_cast<std::size_t>(c.index)];
        // Focusing a box selects all its text, so the next typing replaces it.
        box.sel_start = 0;
        box.sel_length = static_cast<int>(box.text.size());
    }
}

void frmTempistica::click(std::string_view control)
{
    click_button(buttons_, control, [this](int i) { Command1_Click(i); });
}

void frmTempistica::key(FormKey key)
{
    press_key(buttons_, key, [this](int i) { Command1_Click(i); });
}

void frmTempistica::Text1_Change()
{
    // OK needs a window that makes sense: two positive numbers, the end not
    // before the start.
    buttons_[1].enabled = VerificaFinestra(boxes_[0].text, boxes_[1].text) == Finestra::Valida;
}

void frmTempistica::Command1_Click(int index)
{
    // Index 1 is OK; index 0, Annulla, reaches unload without confirming, leaving the answer
    // unconfirmed.
    if (index == 1) {
        Text lettera;
        // Lowered so a unit matches its lowercase voce whatever its case; no match leaves lettera
        // empty.
        const Text unita = lower(combo_text());
        for (const Unita& u : kUnita)
            if (unita == u.voce) lettera = Text(u.lettera);
        // The note keeps the numbers as the doctor typed them.
        conferma(Text(u"Controllo da eseguire da ") + trim(boxes_[0].text) + lettera + u" a " +
                 trim(boxes_[1].text) + lettera + u".");
    }
    // Both buttons close the form.
    unload();
}

} // namespace rgl
