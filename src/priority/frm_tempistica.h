// frmTempistica: the execution-timing dialog of a control visit (DGR
// 320/2013). The doctor gives the time window, start and end in a unit,
// within which the visit is to be performed; the answer becomes the note
// "Controllo da eseguire da 30g a 60g.".
//
// Its answer (esito): unconfirmed from the load on; OK confirms it with
// the note. Nothing else leaves the form.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "dialogs/nota_fissa.h"

namespace rgl {

// The number in a box of the time window: the text without blanks around
// it must be wholly a number, digits with at most one decimal separator
// ("." or ",", as the doctor writes it) followed by digits. Anything else,
// "3x", "1 0", "abc5", "" or ".5", has no value.
std::optional<double> ValoreCasella(TextView testo);

// Whether a time window can be confirmed, and if not the first reason why:
// the start must be a number greater than 0, so must the end, and the end
// must not come before the start.
enum class Finestra { Valida, InizioNonValido, FineNonValida, FinePrimaDellInizio };
Finestra VerificaFinestra(TextView da, TextView a);

class frmTempistica : public FormNota {
public:
    struct TextBox {
        Text text;
        int sel_start = 0;  // SelStart
        int sel_length = 0; // SelLength
    };
    using Button = FormButton;

    static const FormSchema& Schema();
    const FormSchema& schema() const override { return Schema(); }

    // The service description for the heading Label1(0). The caller sets it
    // once the form is loaded; here it is kept and applied at every load,
    // after the load handler.
    void set_intestazione(Text descrizione) { intestazione_ = std::move(descrizione); }

    void load() override;
    void type(std::string_view control, TextView text) override;
    void select(std::string_view control, TextView entry) override;
    void focus(std::string_view control) override;
    void click(std::string_view control) override;
    void key(FormKey key) override;

    // The controls, for renderers.
    const Text& caption() const { return caption_; }
    const Text& label(int index) const { return labels_.at(static_cast<std::size_t>(index)); }  // Label1(0..3)
    const TextBox& text_box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }  // Text1(0..1)
    const std::vector<Text>& combo_list() const { return combo_list_; }
    int combo_index() const { return combo_index_; }  // -1: none chosen
    Text combo_text() const;
    const Button& button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }  // Command1(0..1)

private:
    void Text1_Change();
    void Command1_Click(int index);
    void unload() { set_loaded(false); }

    Text intestazione_;
    Text caption_;
    std::array<Text, 4> labels_;
    std::array<TextBox, 2> boxes_;
    std::vector<Text> combo_list_;
    int combo_index_ = -1;
    std::array<Button, 2> buttons_;
};

} // namespace rgl
