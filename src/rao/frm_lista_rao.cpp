#include "rao/frm_lista_rao.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

#include "core/dialoghi.h"
#include "core/failure.h"
#include "core/host_object.h"
#include "core/modmain.h"

namespace rgl {

namespace {

constexpr TextView kNonPreviste = u"INDICAZIONI CLINICHE NON PREVISTE*";
constexpr TextView kAltro = u"Altro (10%)**";
constexpr TextView kEmergenza = u"emergenza";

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

// Maximum waiting time of a class (lower-cased); empty for any other text.
Text attesa_massima(TextView classe)
{
    const Text c = lower(classe);
    if (c == kEmergenza) return u"INVIO AL PS";
    if (c == u"u") return u"24 ore";
    if (c == u"b") return u"10 gg";
    if (c == u"d") return u"30 gg";
    if (c == u"p") return u"90 gg";
    return Text();
}

// Only the four priority classes can be prescribed; "EMERGENZA***" goes to
// the emergency department instead.
bool classe_prescrivibile(TextView classe)
{
    const Text c = upper(classe);
    return c == u"U" || c == u"B" || c == u"D" || c == u"P";
}

constexpr TextView kNonAvvisare = u"rglTorvaR83.RAO.NonAvvisare";


Text pad(TextView t, std::size_t width)
{
    Text out(t);
    if (out.size() < width) out.append(width - out.size(), u' ');
    return out;
}

} // namespace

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
    sort_by_text_.clear();
    footnote_.clear();
    footnote_font_size_ = 0;
    buttons_[0] = Bottone{u"Annulla", true, false, true};
    buttons_[1] = Bottone{u"&Ok", false, true, false};
    buttons_[2] = Bottone{u"Ignora", true, false, false};
    regole_ = Variant();
    set_loaded(true);

    // Load handler. Closing the window without a button means cancel.
    ModMain& m = modMain();
    m.gAnnulla = true;
    regole_ = m.gRegole;
    caption_ = m.gDescrizione.concat_text();
    no_items_text_ = u"Non ci sono dati da visualizzare";
    group_by_text_ = u"Trascinare qui il titolo di una colonna per raggruppare";
    sort_by_text_ = u"Ordina per ";
    m.gRisultato = Text();
    m.gPrioritaScelta = Text();
    footnote_font_size_ = 8;
    RefreshLista();
}

void frmListaRAO::RefreshLista()
{
    try {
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

        bool non_previste = false;
        bool altro = false;
        bool emergenza = false;
        std::unique_ptr<XmlReader> reader = xml_.create();
        if (reader->load(modMain().gRAO.to_text())) {
            // One visite element per priority class.
            for (const auto& visite : reader->elements(u"visite")) {
                const auto visita = visite->child(u"visita");
                if (!visita) fail("the RAO catalogue has a visite element without visita");
                const Text classe = visita->child_text(u"priorita");
                for (const auto& indicazione : visita->children(u"indicazioni")) {
                    Record r;
                    r.cells[1] = indicazione->child_text(u"diagnosi");
                    r.cells[2] = lower(classe) == kEmergenza ? Text(u"EMERGENZA***") : classe;
                    r.cells[3] = attesa_massima(classe);
                    non_previste = non_previste || contains_nocase(r.cells[1], kNonPreviste);
                    altro = altro || contains_nocase(r.cells[1], kAltro);
                    emergenza = emergenza || lower(classe) == kEmergenza;
                    records_.push_back(std::move(r));
                }
            }
        }

        populate();
        grid_visible_ = true;
        focused_.reset();

        Text note;
        if (non_previste) note += kNotaNonPreviste;
        if (altro) note += kNotaAltro;
        if (emergenza) note += kNotaEmergenza;
        footnote_ = note;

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
        for (std::size_t k = 0; k < records_.size(); ++k) rows_.push_back(Riga{false, Text(), static_cast<int>(k)});
        return;
    }
    const std::size_t col = static_cast<std::size_t>(*group_column_);
    // Groups in the order their value first appears.
    std::unordered_map<Text, std::size_t> gruppo;
    std::vector<std::pair<Text, std::vector<int>>> gruppi;
    for (std::size_t k = 0; k < records_.size(); ++k) {
        const Text& v = records_[k].cells[col];
        auto [it, nuovo] = gruppo.try_emplace(v, gruppi.size());
        if (nuovo) gruppi.emplace_back(v, std::vector<int>{});
        gruppi[it->second].second.push_back(static_cast<int>(k));
    }
    const Text& titolo = columns_[col].caption;
    for (const auto& [valore, membri] : gruppi) {
        rows_.push_back(Riga{true, titolo.empty() ? valore : titolo + u": " + valore, -1});
        for (int k : membri) rows_.push_back(Riga{false, Text(), k});
    }
}

std::optional<frmListaRAO::Colore> frmListaRAO::row_background(int row) const
{
    if (row % 2 == 0) return Colore{245, 245, 245};
    return std::nullopt;
}

void frmListaRAO::focus(std::string_view control)
{
    require_loaded();
    if (control == "Grid1" || control_index(control, "cmdButton", 3) >= 0) return;
    no_control("control " + std::string(control));
}

void frmListaRAO::focus_row(int row)
{
    require_loaded();
    if (!grid_visible_) fail("Grid1 of frmListaRAO is hidden");
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        fail("Grid1 of frmListaRAO has no row " + std::to_string(row));
    focused_ = row;
    Grid1_SelectionChanged();
}

void frmListaRAO::dblclick_row(int row)
{
    focus_row(row);
    if (buttons_[1].enabled) cmdButton_Click(1);
}

void frmListaRAO::group(std::optional<int> column)
{
    require_loaded();
    if (!grid_visible_) fail("Grid1 of frmListaRAO is hidden");
    if (column && (*column < 1 || *column >= static_cast<int>(columns_.size())))
        fail("Grid1 of frmListaRAO cannot be grouped by column " + std::to_string(*column));
    group_column_ = column;
    populate();
    focused_.reset();
    Grid1_SelectionChanged();
}

void frmListaRAO::Grid1_SelectionChanged()
{
    Text candidata;
    if (focused_) {
        const Riga& r = rows_[static_cast<std::size_t>(*focused_)];
        if (!r.group) candidata = records_[static_cast<std::size_t>(r.record)].cells[2];
    }
    buttons_[1].enabled = classe_prescrivibile(candidata);
}

void frmListaRAO::click(std::string_view control)
{
    click_button(buttons_, "cmdButton", control, [this](int i) { cmdButton_Click(i); });
}

void frmListaRAO::key(FormKey key)
{
    press_key(buttons_, key, [this](int i) { cmdButton_Click(i); });
}

void frmListaRAO::close() { unload(); }

void frmListaRAO::unload()
{
    regole_ = Variant();
    set_loaded(false);
}

void frmListaRAO::cmdButton_Click(int index)
{
    ModMain& m = modMain();
    switch (index) {
    case 1: {
        // Only a focused indication of a prescribable class is an answer;
        // anything else leaves the dialog open.
        if (!focused_) return;
        const Riga& riga = rows_[static_cast<std::size_t>(*focused_)];
        if (riga.group) return;
        const Record& r = records_[static_cast<std::size_t>(riga.record)];
        if (!classe_prescrivibile(r.cells[2])) return;
        m.gRisultato = r.cells[1];
        m.gPrioritaScelta = r.cells[2];
        m.gAnnulla = false;
        unload();
        return;
    }
    case 2: {
        // A warning that cannot be shown is not a confirmation.
        bool conferma = false;
        try {
            conferma = ConfermaIgnoraRAO();
        } catch (const std::exception&) {
            conferma = false;
        }
        if (!conferma) return;
        m.gRisultato = Text();
        m.gPrioritaScelta = Text();
        m.gAnnulla = false;
        unload();
        return;
    }
    default: unload(); return;
    }
}

bool frmListaRAO::ConfermaIgnoraRAO()
{
    if (!call(get(get(regole_, u"Utente"), u"Items"), u"GetItem", {kNonAvvisare}).concat_text().empty()) return true;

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
    put(s, u"DefaultButton", int32_t{tdCancel});
    put(s, u"FooterIcon", int32_t{3});
    put(s, u"VerificationText", u"Non mostrare più questo messaggio");
    put(s, u"ShowCommandLinkIcons", true);
    td.show();

    // The ticked box silences the warning for good, whichever button closed it.
    if (td.verification()) call(get(get(regole_, u"Utente"), u"Items"), u"SetItem", {kNonAvvisare, u"1"});
    return !equals(td.result(), tdCancel);
}

Variant frmListaRAO::property(std::string_view path) const
{
    if (path == "Caption") return caption_;
    if (path == "HTMLLabel1.Text") return footnote_;
    if (path == "Grid1.Rows") {
        std::vector<Variant> righe;
        for (const Riga& r : rows_) {
            std::vector<Variant> celle;
            if (r.group) {
                celle = {Variant(u"$group"), Variant(r.caption)};
            } else {
                for (const Text& c : records_[static_cast<std::size_t>(r.record)].cells) celle.emplace_back(c);
            }
            righe.emplace_back(Array::vector(std::move(celle)));
        }
        return Variant(Array::vector(std::move(righe)));
    }
    if (path == "Grid1.Columns") {
        std::vector<Variant> titoli;
        for (const Colonna& c : columns_) titoli.emplace_back(c.caption);
        return Variant(Array::vector(std::move(titoli)));
    }
    if (path == "Grid1.Visible") return grid_visible_;
    if (path == "Grid1.FocusedRow") return int32_t{focused_ ? *focused_ : -1};
    if (path == "Grid1.GroupBy") return int32_t{group_column_ ? *group_column_ : -1};
    if (path == "Grid1.NoItemsText") return no_items_text_;
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view control = path.substr(0, dot);
        const std::string_view prop = path.substr(dot + 1);
        if (int i = control_index(control, "Label3", 2); i >= 0 && prop == "Caption")
            return label3_[static_cast<std::size_t>(i)];
        if (int i = control_index(control, "cmdButton", 3); i >= 0) {
            if (auto v = button_property(buttons_[static_cast<std::size_t>(i)], prop)) return *v;
        }
    }
    no_control("property " + std::string(path));
}

Text frmListaRAO::describe() const
{
    Text out = caption_ + u"\n" + label3_[0] + u"\n" + label3_[1] + u"\n";
    if (!grid_visible_) {
        out += u"(list not shown)\n";
    } else {
        // Row number, then the text columns; the icon column shows nothing.
        const std::size_t ncol = columns_.size();
        std::vector<std::size_t> larghezza(ncol, 0);
        const Text numero_max = number_text(rows_.empty() ? 0 : static_cast<double>(rows_.size() - 1));
        const std::size_t larghezza_numero = std::max<std::size_t>(numero_max.size(), 1);
        for (std::size_t c = 1; c < ncol; ++c) larghezza[c] = columns_[c].caption.size();
        for (const Riga& r : rows_)
            if (!r.group)
                for (std::size_t c = 1; c < ncol; ++c)
                    larghezza[c] = std::max(larghezza[c], records_[static_cast<std::size_t>(r.record)].cells[c].size());
        auto riga_testo = [&](TextView segno, TextView numero, auto cella) {
            Text l = Text(segno) + Text(larghezza_numero - numero.size(), u' ') + Text(numero);
            for (std::size_t c = 1; c < ncol; ++c) {
                l += u" | ";
                l += c + 1 < ncol ? pad(cella(c), larghezza[c]) : Text(cella(c));
            }
            return l + u"\n";
        };
        if (group_column_) out += u"Grouped by " + columns_[static_cast<std::size_t>(*group_column_)].caption + u"\n";
        out += riga_testo(u"  ", u"#", [&](std::size_t c) { return TextView(columns_[c].caption); });
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            const Riga& r = rows_[k];
            const TextView segno = focused_ && *focused_ == static_cast<int>(k) ? u"> " : u"  ";
            const Text numero = number_text(static_cast<double>(k));
            if (r.group) {
                out += Text(segno) + Text(larghezza_numero - numero.size(), u' ') + numero + u" | [" + r.caption +
                       u"]\n";
            } else {
                const Record& rec = records_[static_cast<std::size_t>(r.record)];
                out += riga_testo(segno, numero, [&](std::size_t c) { return TextView(rec.cells[c]); });
            }
        }
        if (rows_.empty()) out += u"(" + no_items_text_ + u")\n";
    }
    out += NoteInTestoSemplice(footnote_);
    for (int i : {1, 2, 0}) {
        const Bottone& b = buttons_[static_cast<std::size_t>(i)];
        out += describe_button(b);
        out += i == 0 ? u"\n" : u"  ";
    }
    return out;
}

Text NoteInTestoSemplice(TextView html)
{
    Text out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != u'<') {
            out.push_back(html[i]);
            continue;
        }
        const std::size_t end = html.find(u'>', i);
        if (end == TextView::npos) {
            out.append(html.substr(i));
            break;
        }
        const Text tag = lower(html.substr(i + 1, end - i - 1));
        if ((tag == u"br" || tag == u"p" || tag == u"/p") && !out.empty() && out.back() != u'\n') out.push_back(u'\n');
        i = end;
    }
    if (!out.empty() && out.back() != u'\n') out.push_back(u'\n');
    return out;
}

} // namespace rgl
