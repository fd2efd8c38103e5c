// frmListaRAO: the RAO indication list. The doctor picks the clinical
// indication that applies to the visit; each is shown with its priority
// class and the maximum waiting time of that class, and generic and
// emergency entries carry footnote marks explained under the list.
//
// The list is made with what it shows (Dati: the rule set, the caption,
// the catalogue text) and leaves its answer in esito(). Load makes the
// answer unconfirmed with both texts empty; Ok confirms it with the chosen
// indication and its class as shown; a confirmed "Ignora" confirms it with
// both texts empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/form.h"

namespace rgl {

class frmListaRAO : public Form {
public:
    // Cell alignment of a column.
    enum Allineamento : int { kAllineaDefault = 0, kAllineaCentro = 1, kAllineaACapo = 16 };

    struct Colonna {
        Text caption;
        int width = 0;
        bool resizable = false;
        int alignment = kAllineaDefault;
    };
    // One indication: cell 0 shows only an icon of ImageManager1.
    struct Record {
        std::array<Text, 4> cells;
        int icon = 2;
    };
    // A row as shown: a group row when the list is grouped, or a record.
    struct Riga {
        bool group = false;
        Text caption;    // group rows: "Priorità: b"
        int record = -1; // record rows: index in records()
    };
    using Bottone = FormButton;
    struct Colore {
        uint8_t r, g, b;
    };

    // What the list is opened with.
    struct Dati {
        Variant regole;       // clsRegole, the host's rule set: the warning before "Ignora" goes through it
        Variant descrizione;  // the caption: the service's description
        Variant rao;          // the catalogue text, as the archive gave it
    };
    // What the doctor answered.
    struct Esito {
        bool confermato = false;  // Ok or a confirmed "Ignora"
        Text indicazione;         // the chosen indication; empty after "Ignora"
        Text priorita;            // its class as the list shows it; empty after "Ignora"
    };

    explicit frmListaRAO(Dati dati) : dati_(std::move(dati)) {}

    // The answer of the latest showing.
    const Esito& esito() const { return esito_; }

    static const FormSchema& Schema();
    const FormSchema& schema() const override { return Schema(); }

    void load() override;
    void focus(std::string_view control) override;
    void focus_row(int row) override;
    void dblclick_row(int row) override;
    // Groups by column 1, 2 or 3 (not by the icon column), or ungroups.
    // Groups follow the order in which their value first appears in the
    // list, records keep their order within a group. The focus is cleared.
    void group(std::optional<int> column) override;
    void click(std::string_view control) override;
    void key(FormKey key) override;
    void close() override;

    // Fills the grid and the footnotes from the catalogue text. A failure stops the
    // filling where it happens: the grid stays hidden, the footnotes empty.
    void RefreshLista();
    // The warning before "Ignora", through the host's task dialog, unless
    // the user has silenced it. True: go on without RAO.
    bool ConfermaIgnoraRAO();

    // The controls, for renderers.
    const Text& caption() const { return caption_; }
    const Text& label3(int index) const { return label3_.at(static_cast<std::size_t>(index)); }
    const std::vector<Colonna>& columns() const { return columns_; }
    const std::vector<Record>& records() const { return records_; }
    const std::vector<Riga>& rows() const { return rows_; }
    std::optional<int> focused_row() const { return focused_; }
    std::optional<int> group_column() const { return group_column_; }
    bool grid_visible() const { return grid_visible_; }
    // Even rows (0, 2, 4, ... as shown, group rows counted) are painted
    // light grey; odd rows keep the grid's own colour (nullopt).
    std::optional<Colore> row_background(int row) const;
    const Text& no_items_text() const { return no_items_text_; }
    const Text& group_by_text() const { return group_by_text_; }
    const Text& footnote_html() const { return footnote_; }  // bold, <br> and <p> only
    int footnote_font_size() const { return footnote_font_size_; }
    const Bottone& button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }  // cmdButton(0..2)

private:
    void populate();
    void Grid1_SelectionChanged();
    void cmdButton_Click(int index);
    void unload();

    Dati dati_;
    Variant regole_;  // the host rule set, from load to unload
    Esito esito_;

    Text caption_;
    std::array<Text, 2> label3_;
    std::vector<Colonna> columns_;
    std::vector<Record> records_;
    std::vector<Riga> rows_;
    std::optional<int> focused_;
    std::optional<int> group_column_;
    bool grid_visible_ = true;
    Text no_items_text_;
    Text group_by_text_;
    Text footnote_;
    int footnote_font_size_ = 0;
    std::array<Bottone, 3> buttons_;
};

// How the list's rows are numbered in its plain-text form: by their place
// as shown from 0, as scenario files count them (group rows included); or
// each indication by its place in the catalogue from 1, a number that
// stays with it whatever the grouping (group rows get none).
enum class NumeriRighe { Mostrate, Indicazioni };
// The list as plain text, read through the form's properties: caption,
// labels, the grid as a table, the footnotes, the buttons.
Text DescriviLista(const Form& form, NumeriRighe numeri);

// The footnotes as plain lines, as reports and the terminal show them: bold
// dropped, <br> and <p> end a line.
Text NoteInTestoSemplice(TextView html);

// What a scenario's action on the grid is told when the list cannot take
// it: the same from the form here and from its dialog on screen.
std::string GrigliaNascosta();
std::string GrigliaSenzaRiga(int row);
std::string GrigliaNonRaggruppabile(int column);

} // namespace rgl
