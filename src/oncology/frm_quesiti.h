// frmQuesiti: the staging questionnaire of an oncology control visit. The
// doctor picks the TNM (and FIGO) classes T, N and M, the purpose of the
// treatment, the treatment line and the molecular mutation from fixed
// lists; the codes of the chosen entries become one fixed note.
//
// Its answer (esito): unconfirmed from the load on; OK confirms it with
// the note.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "dialogs/nota_fissa.h"

namespace rgl {

// The code of a list entry: the text before the first " - ", or the whole
// text, without blanks around it ("NA  - Non Applicabile" gives "NA").
Text EstraiCodice(TextView voce);

class frmQuesiti : public FormNota {
public:
    static constexpr int kListe = 6;

    struct Lista {
        std::vector<Text> voci;
        int indice = -1;  // ListIndex; -1: none chosen
        Text text() const { return indice >= 0 ? voci[static_cast<std::size_t>(indice)] : Text(); }
    };
    using Button = FormButton;

    static const FormSchema& Schema();
    const FormSchema& schema() const override { return Schema(); }

    void load() override;
    void select(std::string_view control, TextView entry) override;
    void focus(std::string_view control) override;
    void click(std::string_view control) override;
    void key(FormKey key) override;

    // The controls, for renderers.
    const Text& caption() const { return caption_; }
    const Text& label(int index) const { return labels_.at(static_cast<std::size_t>(index)); }  // Label1(0..7)
    const Lista& list(int index) const { return lists_.at(static_cast<std::size_t>(index)); }   // ComboBox1(0..5)
    const Button& button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }  // Command1(0..1)

private:
    void CaricaClassificazioni();
    void Command1_Click(int index);

    Text caption_;
    std::array<Text, 8> labels_;
    std::array<Lista, kListe> lists_;
    std::array<Button, 2> buttons_;
};

} // namespace rgl
