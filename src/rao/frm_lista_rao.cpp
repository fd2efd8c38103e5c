/*
 * Fills and drives the RAO indication list. Load resets the controls, takes the rule set and the
 * caption from Dati and calls RefreshLista, which reads the catalogue text into records_ and the
 * footnotes; populate then lays records_ out as rows_, grouped or not. Focus and grouping changes
 * go through Grid1_SelectionChanged, which enables Ok from the focused row's class, and
 * cmdButton_Click writes esito_ and unloads. Schema exposes the state as properties, and
 * DescriviLista reads those same properties back, so a renderer and a text report see one list.
 */
#include "rao/frm_lista_rao.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

#include "core/failure.h"
#include "core/host_object.h"
#include "dialogs/task_dialog.h"
#include "rao/catalogo_rao.h"

namespace rgl {

namespace {

// Footnotes for the marks used in the list, in this fixed order.
constexpr TextView kNotaNonPreviste =
    u"<b>*Indicazioni cliniche non previste:</b> I Gruppi Tematici, per alcune classi di priorità, "
    u"non hanno ritenuto di inserire indicazioni cliniche, pertanto in tali casi è utilizzata "
    u"l'espressione \"indicazioni cliniche non previste\".<br>";
constexpr TextView kNotaAltro =
    u"<b>**Altro (10%):</b> Qualsiasi condizione clinica non prevista dalle \"parole chiave\" che si "
    u"ritiene giustifichi l'attribuzione a quello specifico raggruppamento. Presuppone in ogni caso "
    u"la descrizione in dettaglio delle condizioni cliniche.<br>";
constexpr TextView kNotaEmergenza =
    u"<b>***Emergenza:</b> Le indicazioni cliniche, definite nell'ambito dei RAO, sono "
    u"principalmente riferite a condiizioni che non riguardano l'EMERGENZA. Tuttavia, in alcuni "
    u"casi, si è ritenuto opportuno elencare (con finalità di promemoria) condizioni cliniche "
    u"riferite a situazioni non differibili, che presuppongono un sospetto di patologia tale da "
    u"richiedere una più rapida presa in carico del paziente rispetto alla categoria \"B\" (10 gg di "
    u"attesa).<p>";

// The empty-grid text unless the catalogue reader stopped on nesting.
constexpr TextView kNessunDato = u"Non ci sono dati da visualizzare";

// What the doctor is told, in place of a list, when the catalogue is beyond
// what the list reads; and above the footnotes when it holds more
// indications than the list shows.
Text troppo_annidato()
{
    return u"Il catalogo RAO non può essere mostrato: i suoi elementi sono annidati oltre " +
           number_text(static_cast<double>(kMaxXmlDepth)) + u" livelli";
}
Text elenco_incompleto()
{
    const Text n = number_text(static_cast<double>(kMaxIndicazioniRAO));
    return u"<b>Elenco incompleto:</b> il catalogo RAO ha più di " + n +
           u" indicazioni cliniche; sono mostrate le prime " + n + u".<br>";
}

// Key in the user's Items store: any non-empty value there skips the warning before "Ignora", and
// ConfermaIgnoraRAO writes "1" when the doctor ticks the box.
constexpr TextView kNonAvvisare = u"rglTorvaR83.RAO.NonAvvisare";


// Pads with spaces up to `width`; a longer text is kept whole, never cut.
Text pad(TextView t, std::size_t width)
{
    Text out(t);
    if (out.size() < width) out.append(width - out.size(), u' ');
    return out;
}

} // namespace

// Every control goes back to its first state before the load handler runs, so a form loaded again
// starts over rather than keeping rows or an answer from before.
void frmListaRAO::load()
{
    // Design-time state.
    caption_ = u"RAO - Raggruppamenti di Attesa Omogenei";
    label3_ = {u"Classificazione RAO", u"Selezionare la sotto codifica RAO e fare clic sul tasto OK"};
    columns_.clear();
    records_.clear();
    rows_.clear();
    focused_.reset();
    group_column_.reset();
    grid_visible_ = true;
    no_items_text_.clear();
    group_by_text_.clear();
    footnote_.clear();
    footnote_font_size_ = 0;
    buttons_[0] = Bottone{u"Annulla", true, false, true};
    buttons_[1] = Bottone{u"&Ok", false, true, false};
    buttons_[2] = Bottone{u"Ignora", true, false, false};
    regole_ = Variant();
    set_loaded(true);

    // Load handler. Closing the window without a button means cancel.
    esito_ = Esito{};
    // regole_ holds the rule set only from here to unload, which empties it again.
    regole_ = dati_.regole;
    caption_ = dati_.descrizione.concat_text();
    no_items_text_ = Text(kNessunDato);
    group_by_text_ = u"Trascinare qui il titolo di una colonna per raggruppare";
    footnote_font_size_ = 8;
    // Runs last because it hides the grid and resets rows, focus and grouping itself.
    RefreshLista();
}

void frmListaRAO::RefreshLista()
{
    try {
        // Hidden first: if any later step throws, the grid stays hidden and shows no half-filled
        // list.
        grid_visible_ = false;
        group_column_.reset();
        records_.clear();
        rows_.clear();
        focused_.reset();
        columns_ = {
            Colonna{u"", 20, false, kAllineaDefault},
            Colonna{u"Indicazioni cliniche raccomandate", 70, true, kAllineaACapo},
            Colonna{u"Priorità", 100, false, kAllineaCentro},
            Colonna{u"Tempo max attesa", 120, false, kAllineaCentro},
        };

        CatalogoRAO catalogo = LeggiCatalogoRAO(dati_.rao.to_text());
        // On a nesting failure the empty-grid text explains the cause instead of saying there is
        // no data.
        no_items_text_ = catalogo.esito == CatalogoRAO::Esito::troppo_annidato ? troppo_annidato() : Text(kNessunDato);
        std::size_t tutte = 0;
        for (const VisiteRAO& visite : catalogo.visite) tutte += visite.indicazioni.size();
        // One reservation for every indication in every visite element, so the pushes below never
        // reallocate.
        records_.reserve(tutte);
        unsigned segni = 0;
        // The filling stops at the first element that is not there.
        for (VisiteRAO& visite : catalogo.visite) {
            // A visita of 0 counts as missing. fail ends the filling here and the catch below
            // takes over, leaving the grid hidden.
            if (visite.visita == 0) fail("the RAO catalogue has a visite element without visita");
            if (!visite.priorita) fail("the RAO catalogue has a visita element without priorita");
            for (IndicazioneRAO& indicazione : visite.indicazioni) {
                if (!indicazione.diagnosi) fail("the RAO catalogue has an indicazioni element without diagnosi");
                Record r;
                // Moved out, since the catalogue is local and not read again; cell 0 stays empty,
                // as it only shows the record's icon.
                r.cells[1] = std::move(*indicazione.diagnosi);
                r.cells[2] = visite.classe;
                r.cells[3] = visite.attesa;
                // The marks are OR-ed over all indications, so each footnote appears at most once
                // however many entries carry its mark.
                segni |= indicazione.segni;
                records_.push_back(std::move(r));
            }
        }

        // group_column_ was reset above, so the rows come out ungrouped, one per record in
        // catalogue order.
        populate();
        grid_visible_ = true;
        focused_.reset();

        Text note;
        // The footnotes always come in this order, whatever order the marks appear in the
        // catalogue.
        if (catalogo.troncato) note += elenco_incompleto();
        if (segni & kSegnoNonPreviste) note += kNotaNonPreviste;
        if (segni & kSegnoAltro) note += kNotaAltro;
        if (segni & kSegnoEmergenza) note += kNotaEmergenza;
        footnote_ = note;

        // Ok stays off until a focus change runs Grid1_SelectionChanged.
        buttons_[1].enabled = false;  // no row is chosen yet
    } catch (const std::exception&) {
        // The filling stops here; "Ignora" and "Annulla" still work.
    }
}

// Lays the records out as rows, under their group rows when grouped.
void frmListaRAO::populate()
{
    rows_.clear();
    if (!group_column_) {
        // Ungrouped, row k shows record k.
        for (std::size_t k = 0; k < records_.size(); ++k) rows_.push_back(Riga{false, Text(), static_cast<int>(k)});
        return;
    }
    const std::size_t col = static_cast<std::size_t>(*group_column_);
    // Groups in the order their value first appears.
    std::unordered_map<Text, std::size_t> gruppo;
    std::vector<std::pair<Text, std::vector<int>>> gruppi;
    for (std::size_t k = 0; k < records_.size(); ++k) {
        const Text& v = records_[k].cells[col];
        // try_emplace adds the value only the first time it is seen; later records with the same
        // value reuse the stored index.
        auto [it, nuovo] = gruppo.try_emplace(v, gruppi.size());
        if (nuovo) gruppi.emplace_back(v, std::vector<int>{});
        gruppi[it->second].second.push_back(static_cast<int>(k));
    }
    const Text& titolo = columns_[col].caption;
    for (const auto& [valore, membri] : gruppi) {
        // A group row refers to no record (-1); its caption joins the column title and the value,
        // as in "Priorità: b".
        rows_.push_back(Riga{true, titolo.empty() ? valore : titolo + u": " + valore, -1});
        for (int k : membri) rows_.push_back(Riga{false, Text(), k});
    }
}

// `row` counts rows as shown, group rows included, so the banding follows the grouping.
std::optional<frmListaRAO::Colore> frmListaRAO::row_background(int row) const
{
    if (row % 2 == 0) return Colore{245, 245, 245};
    return std::nullopt;
}

// Nothing is stored: the name is only checked, through control_of, against the grid and button
// kinds.
void frmListaRAO::focus(std::string_view control)
{
    require_loaded();
    control_of(control, {ControlKind::Grid, ControlKind::Button}, "control");
}

// `row` indexes rows_, group rows included; the range is checked before the focus moves, so a bad
// index leaves the focus as it was.
void frmListaRAO::focus_row(int row)
{
    require_loaded();
    if (!grid_visible_) fail(GrigliaNascosta());
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        fail(GrigliaSenzaRiga(row));
    focused_ = row;
    Grid1_SelectionChanged();
}

void frmListaRAO::dblclick_row(int row)
{
    // The row is focused first so that Ok's own checks see it; Ok is clicked only when the focus
    // left it enabled.
    focus_row(row);
    if (buttons_[1].enabled) cmdButton_Click(1);
}

void frmListaRAO::group(std::optional<int> column)
{
    require_loaded();
    if (!grid_visible_) fail(GrigliaNascosta());
    // Column 0 is the icon column and cannot group; nullopt ungroups.
    if (column && (*column < 1 || *column >= static_cast<int>(columns_.size())))
        fail(GrigliaNonRaggruppabile(*column));
    group_column_ = column;
    populate();
    // The focus is dropped because populate renumbers the rows, so the old index may point to
    // another row.
    focused_.reset();
    Grid1_SelectionChanged();
}

void frmListaRAO::Grid1_SelectionChanged()
{
    Text candidata;
    // With no focus, or on a group row, the candidate class stays empty.
    if (focused_) {
        const Riga& r = rows_[static_cast<std::size_t>(*focused_)];
        if (!r.group) candidata = records_[static_cast<std::size_t>(r.record)].cells[2];
    }
    buttons_[1].enabled = ClassePrescrivibile(candidata);
}

void frmListaRAO::click(std::string_view control)
{
    click_button(buttons_, control, [this](int i) { cmdButton_Click(i); });
}

void frmListaRAO::key(FormKey key)
{
    press_key(buttons_, key, [this](int i) { cmdButton_Click(i); });
}

void frmListaRAO::close() { unload(); }

// esito_ is kept, so esito() can still be read after the form closes.
void frmListaRAO::unload()
{
    regole_ = Variant();
    set_loaded(false);
}

void frmListaRAO::cmdButton_Click(int index)
{
    // Index 1 is Ok, 2 is "Ignora"; any other index (0, "Annulla") unloads with esito_ as load
    // left it, unconfirmed, which ControlloRAO takes as a refusal.
    switch (index) {
    case 1: {
        // Only a focused indication of a prescribable class is an answer;
        // anything else leaves the dialog open.
        if (!focused_) return;
        const Riga& riga = rows_[static_cast<std::size_t>(*focused_)];
        if (riga.group) return;
        const Record& r = records_[static_cast<std::size_t>(riga.record)];
        if (!ClassePrescrivibile(r.cells[2])) return;
        // The class goes out as the list shows it; ControlloRAO puts it in upper case.
        esito_ = Esito{true, r.cells[1], r.cells[2]};
        unload();
        return;
    }
    case 2: {
        // A warning that cannot be shown is not a confirmation.
        bool conferma = false;
        try {
            // Whatever the dialog or the host throws counts as a "no", so the list stays open.
            conferma = ConfermaIgnoraRAO();
        } catch (const std::exception&) {
            conferma = false;
        }
        if (!conferma) return;
        esito_ = Esito{true, Text(), Text()};
        unload();
        return;
    }
    default: unload(); return;
    }
}

bool frmListaRAO::ConfermaIgnoraRAO()
{
    // A stored non-empty value means the doctor silenced the warning earlier: "Ignora" goes on
    // without asking.
    if (!call(get(get(regole_, u"Utente"), u"Items"), u"GetItem", {kNonAvvisare}).concat_text().empty()) return true;

    // The host's dialog parameter is emptied before the dialog is built.
    put(get(regole_, u"Framework"), u"DialogParameter", Variant());
    const TaskDialog td(regole_);
    const Variant& s = td.settings();
    put(s, u"EnableCommandLinks", false);
    put(s, u"WindowTitle", u"RAO Veneto");
    put(s, u"MainIcon", int32_t{3});
    put(s, u"MainInstructionText", u"Attenzione");
    put(s, u"ContentText",
        u"Verificare le disposizioni della propria Regione/ASL in merito alla possibilità di ignorare le "
        u"indicazioni RAO proposte");
    put(s, u"CommonButtons", int32_t{tdOK | tdCancel});
    // Cancel is the default, so just pressing Enter does not skip the RAO.
    put(s, u"DefaultButton", int32_t{tdCancel});
    put(s, u"FooterIcon", int32_t{3});
    put(s, u"VerificationText", u"Non mostrare più questo messaggio");
    put(s, u"ShowCommandLinkIcons", true);
    td.show();

    // The ticked box silences the warning for good, whichever button closed
    // it. A store that cannot keep the preference does not undo the button
    // the doctor pressed: the answer stands, and the next "Ignora" warns again.
    if (td.verification()) {
        try {
            call(get(get(regole_, u"Utente"), u"Items"), u"SetItem", {kNonAvvisare, u"1"});
        } catch (const Failure&) {
        }
    }
    // Every result but Cancel, OK included, counts as the confirmation.
    return !equals(td.result(), tdCancel);
}

const FormSchema& frmListaRAO::Schema()
{
    using F = frmListaRAO;
    constexpr PropertyOf<F> prop;
    // Built once, on the first call, and shared by every form.
    static const FormSchema schema{
        "frmListaRAO",
        {
            {"", ControlKind::Form, 0, {prop(Prop::Caption, [](const F& f, int) { return Variant(f.caption()); })}},
            {"Label3", ControlKind::Label, 2, {prop(Prop::Caption, [](const F& f, int i) { return Variant(f.label3(i)); })}},
            {"Grid1", ControlKind::Grid, 0,
             {
                 // Each row an array of its cells; a group row is ["$group", caption].
                 prop(Prop::Rows,
                      [](const F& f, int) {
                          std::vector<Variant> righe;
                          for (const Riga& r : f.rows()) {
                              std::vector<Variant> celle;
                              if (r.group) {
                                  // DescriviLista tells group rows from records by this marker as
                                  // first cell of a two-cell row.
                                  celle = {Variant(kGroupRowMarker), Variant(r.caption)};
                              } else {
                                  for (const Text& c : f.records()[static_cast<std::size_t>(r.record)].cells)
                                      celle.emplace_back(c);
                              }
                              righe.emplace_back(Array::vector(std::move(celle)));
                          }
                          return Variant(Array::vector(std::move(righe)));
                      }),
                 // The indication each row shows, by its place in the list; -1 for a group row.
                 prop(Prop::RowRecords,
                      [](const F& f, int) {
                          std::vector<Variant> record;
                          // Lets DescriviLista number each indication by its catalogue place
                          // whatever the grouping.
                          for (const Riga& r : f.rows()) record.emplace_back(int32_t{r.group ? -1 : r.record});
                          return Variant(Array::vector(std::move(record)));
                      }),
                 prop(Prop::Columns,
                      [](const F& f, int) {
                          std::vector<Variant> titoli;
                          for (const Colonna& c : f.columns()) titoli.emplace_back(c.caption);
                          return Variant(Array::vector(std::move(titoli)));
                      }),
                 prop(Prop::Visible, [](const F& f, int) { return Variant(f.grid_visible()); }),
                 prop(Prop::FocusedRow, [](const F& f, int) { return Variant(int32_t{f.focused_row().value_or(-1)}); }),
                 prop(Prop::GroupBy, [](const F& f, int) { return Variant(int32_t{f.group_column().value_or(-1)}); }),
                 prop(Prop::NoItemsText, [](const F& f, int) { return Variant(f.no_items_text()); }),
             }},
            {"HTMLLabel1", ControlKind::Html, 0, {prop(Prop::Content, [](const F& f, int) { return Variant(f.footnote_html()); })}},
            {"cmdButton", ControlKind::Button, 3, button_properties<F>(&F::button), {}, 0, {}, {1, 2, 0}},
        },
        [](const Form& f) { return DescriviLista(f, NumeriRighe::Mostrate); },
        // Ok waits for an indication of a class that can be prescribed.
        [](const Form&, int button) {
            // Gives a hint only for button 1; the other buttons get none.
            return button == 1 ? std::string("focus a row that can be chosen first") : std::string();
        },
    };
    return schema;
}

Text DescriviLista(const Form& f, NumeriRighe numeri)
{
    Text out = property_text(f, "", Prop::Caption) + u"\n" + property_text(f, "Label3(0)", Prop::Caption) + u"\n" +
               property_text(f, "Label3(1)", Prop::Caption) + u"\n";
    // A hidden grid, as after a failed filling, is reported with no table at all.
    if (!f.property("Grid1", Prop::Visible).to_bool()) {
        out += u"(list not shown)\n";
    } else {
        const std::vector<Text> colonne = property_texts(f, "Grid1", Prop::Columns);
        std::vector<std::vector<Text>> righe;
        if (const Variant v = f.property("Grid1", Prop::Rows); v.is_array())
            for (const Variant& r : v.to_array().items) {
                righe.emplace_back();
                if (r.is_array())
                    for (const Variant& c : r.to_array().items) righe.back().push_back(c.concat_text());
            }
        auto gruppo = [](const std::vector<Text>& r) { return r.size() == 2 && r[0] == kGroupRowMarker; };
        // The number each row shows: its place as shown, or its indication's from 1.
        std::vector<Text> numero(righe.size());
        if (numeri == NumeriRighe::Mostrate) {
            // Shown numbering counts every row from 0, group rows included.
            for (std::size_t k = 0; k < righe.size(); ++k) numero[k] = number_text(static_cast<double>(k));
        } else if (const Variant v = f.property("Grid1", Prop::RowRecords); v.is_array()) {
            const auto& record = v.to_array().items;
            for (std::size_t k = 0; k < righe.size() && k < record.size(); ++k)
                if (!gruppo(righe[k])) numero[k] = number_text(record[k].to_int() + 1.0);
        }
        const int focused = f.property("Grid1", Prop::FocusedRow).to_int();
        const std::optional<int> per = [&]() -> std::optional<int> {
            const int g = f.property("Grid1", Prop::GroupBy).to_int();
            return g >= 0 ? std::optional<int>(g) : std::nullopt;
        }();

        // Row number, then the text columns; the icon column shows nothing.
        const std::size_t ncol = colonne.size();
        std::vector<std::size_t> larghezza(ncol, 0);
        // At least 1, the width of the "#" heading.
        std::size_t larghezza_numero = 1;
        for (const Text& n : numero) larghezza_numero = std::max(larghezza_numero, n.size());
        // Each column starts at its heading's width and widens to its longest cell; group rows are
        // left out, so their captions do not widen the table.
        for (std::size_t c = 1; c < ncol; ++c) larghezza[c] = colonne[c].size();
        for (const auto& r : righe)
            if (!gruppo(r))
                for (std::size_t c = 1; c < ncol && c < r.size(); ++c) larghezza[c] = std::max(larghezza[c], r[c].size());
        auto riga_testo = [&](TextView segno, const Text& n, const std::vector<Text>& celle) {
            Text l = Text(segno) + Text(larghezza_numero - n.size(), u' ') + n;
            for (std::size_t c = 1; c < ncol; ++c) {
                l += u" | ";
                const Text cella = c < celle.size() ? celle[c] : Text();
                // The last column is not padded, so lines carry no trailing spaces. Example:
                // widths 10 and 1 with cells "Dolore" and "b" give "  0 | Dolore     | b".
                l += c + 1 < ncol ? pad(cella, larghezza[c]) : cella;
            }
            return l + u"\n";
        };
        // A GroupBy of -1, ungrouped, prints no grouping line.
        if (per && static_cast<std::size_t>(*per) < ncol) out += u"Grouped by " + colonne[static_cast<std::size_t>(*per)] + u"\n";
        out += riga_testo(u"  ", u"#", colonne);
        for (std::size_t k = 0; k < righe.size(); ++k) {
            // The focused row is marked with "> "; FocusedRow is -1 when nothing has focus, so
            // then no row matches.
            const TextView segno = focused == static_cast<int>(k) ? u"> " : u"  ";
            if (gruppo(righe[k]))
                out += Text(segno) + Text(larghezza_numero - numero[k].size(), u' ') + numero[k] + u" | [" + righe[k][1] +
                       u"]\n";
            else
                out += riga_testo(segno, numero[k], righe[k]);
        }
        // With no rows, the grid's empty-list text is printed in brackets.
        if (righe.empty()) out += u"(" + property_text(f, "Grid1", Prop::NoItemsText) + u")\n";
    }
    out += NoteInTestoSemplice(property_text(f, "HTMLLabel1", Prop::Content));
    // The buttons are described from the schema's first button control.
    return out + describe_buttons(f, *f.schema().first(ControlKind::Button));
}

Text NoteInTestoSemplice(TextView html)
{
    Text out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != u'<') {
            out.push_back(html[i]);
            continue;
        }
        // A '<' with no closing '>' is kept with the rest of the text as it stands.
        const std::size_t end = html.find(u'>', i);
        if (end == TextView::npos) {
            out.append(html.substr(i));
            break;
        }
        // Tags compare case-insensitively but only whole: "br", "p" and "/p" end a line, every
        // other tag is dropped. A break is never added at the start or after a line already ended.
        const Text tag = lower(html.substr(i + 1, end - i - 1));
        if ((tag == u"br" || tag == u"p" || tag == u"/p") && !out.empty() && out.back() != u'\n') out.push_back(u'\n');
        i = end;
    }
    // The result always ends with a newline, unless it is empty.
    if (!out.empty() && out.back() != u'\n') out.push_back(u'\n');
    return out;
}

// The same texts are used by focus_row and group here and by the dialog on screen.
std::string GrigliaNascosta() { return "Grid1 of frmListaRAO is hidden"; }
std::string GrigliaSenzaRiga(int row) { return "Grid1 of frmListaRAO has no row " + std::to_string(row); }
std::string GrigliaNonRaggruppabile(int column)
{
    return "Grid1 of frmListaRAO cannot be grouped by column " + std::to_string(column);
}

} // namespace rgl
