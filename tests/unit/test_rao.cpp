/*
 * Tests the RAO choice list (frmListaRAO) and the check that uses it to settle a prescription line
 * (ControlloRAO). The ListaRAO fixture builds the form from catalogue XML on a scripted CheckHost
 * and loads it. It then drives the form by focus, clicks, keys and grouping, and reads it back
 * through named properties, grid rows and the describe() text. The AssegnazioneRAO fixture builds
 * a host from a JSON setup and one line, then runs the check. It inspects the line's values, the
 * archive calls, the dialogs shown and the rule set's holder count. doctor() and start() replace
 * the host, so they must come before open() or run() for their answers to apply.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/failure.h"
#include "rao/catalogo_rao.h"
#include "rao/controllo_rao.h"
#include "rao/frm_lista_rao.h"
#include "test_check_host.h"

using namespace rgl;

namespace {

using Rows = std::vector<std::vector<Text>>;

// A catalogue text: one visite per class, with its indications.
Text catalogo(std::initializer_list<std::pair<TextView, std::initializer_list<TextView>>> classi)
{
    // Each class gets its own <visite><visita> block, so naming a class twice gives two blocks in
    // document order. A class with no indications gives a visita holding only its priorita.
    Text xml = u"<?xml version=\"1.0\"?><rao>";
    for (const auto& [classe, indicazioni] : classi) {
        // For example, {u"b", {u"X"}} adds
        // <visite><visita><priorita>b</priorita><indicazioni><diagnosi>X</diagnosi></indicazioni></visita></visite>.
        xml += u"<visite><visita><priorita>" + Text(classe) + u"</priorita>";
        for (TextView d : indicazioni) xml += u"<indicazioni><diagnosi>" + Text(d) + u"</diagnosi></indicazioni>";
        xml += u"</visita></visite>";
    }
    return xml + u"</rao>";
}

// Grid1.Rows is an array of rows, each an array of cells, and every cell is turned to text. When
// grouped, a header row shows up here as {"$group", caption}.
Rows righe(const Form& f)
{
    Rows out;
    const Variant rows = f.property("Grid1.Rows");
    for (const Variant& r : rows.to_array().items) {
        std::vector<Text> cells;
        for (const Variant& c : r.to_array().items) cells.push_back(c.to_text());
        out.push_back(cells);
    }
    return out;
}

// Only the opening tag of each footnote is matched, so order and presence can be checked without
// the full texts. The whole text is compared once, for the first note only.
constexpr TextView kNota1Inizio = u"<b>*Indicazioni cliniche non previste:</b>";
constexpr TextView kNota2Inizio = u"<b>**Altro (10%):</b>";
constexpr TextView kNota3Inizio = u"<b>***Emergenza:</b>";

} // namespace

// The form lives in an optional so each open() destroys the previous form and builds a new one.
// The default host has an empty setup, no lines and no scripted dialog answers.
class ListaRAO : public ::testing::Test {
protected:
    // A list made afresh on the current host, and loaded.
    void open(Variant rao, Text descrizione = u"VISITA CARDIOLOGICA")
    {
        // The form takes the rule set of the host current at this moment, so a doctor() call
        // affects only forms opened after it.
        form.emplace(frmListaRAO::Dati{h->clsRegole(), std::move(descrizione), std::move(rao)});
        form->load();
    }
    // cmdButton(1) is the Ok button (caption "&Ok", Default), and its Enabled state tells whether
    // the focused row can be chosen.
    bool ok() const { return form->property("cmdButton(1).Enabled").to_bool(); }
    Text note() const { return form->property("HTMLLabel1.Text").to_text(); }
    const frmListaRAO::Esito& esito() const { return form->esito(); }
    // A host whose doctor answers `dialogs`, for the next open().
    void doctor(const std::string& dialogs, const std::string& setup = "{}")
    {
        // Replacing the host leaves any open form in place; the next open() builds against the new
        // one.
        h = std::make_unique<host::CheckHost>(host::check_scenario(setup, "{}", dialogs));
    }

    std::unique_ptr<host::CheckHost> h = std::make_unique<host::CheckHost>(host::check_scenario("{}", "{}", "[]"));
    std::optional<frmListaRAO> form;
};

// Rows follow document order with an empty first cell, then the indication, the class and the
// waiting time. After load nothing is focused (-1), so Ok starts disabled and the result starts
// unconfirmed.
TEST_F(ListaRAO, OneRowPerIndicationInDocumentOrder)
{
    open(catalogo({{u"b", {u"Dolore toracico", u"Cardiopalmo", u"Sincope"}}, {u"p", {u"Soffio", u"Controllo"}}}));
    EXPECT_FALSE(esito().confermato);
    EXPECT_EQ(form->property("Caption").to_text(), u"VISITA CARDIOLOGICA");
    EXPECT_EQ(righe(*form), (Rows{{u"", u"Dolore toracico", u"b", u"10 gg"},
                                 {u"", u"Cardiopalmo", u"b", u"10 gg"},
                                 {u"", u"Sincope", u"b", u"10 gg"},
                                 {u"", u"Soffio", u"p", u"90 gg"},
                                 {u"", u"Controllo", u"p", u"90 gg"}}));
    EXPECT_TRUE(form->property("Grid1.Visible").to_bool());
    EXPECT_EQ(form->property("Grid1.FocusedRow").to_int(), -1);
    EXPECT_EQ(note(), u"");
    EXPECT_FALSE(ok());
    ASSERT_EQ(form->columns().size(), 4u);
    EXPECT_EQ(form->columns()[1].caption, u"Indicazioni cliniche raccomandate");
    EXPECT_EQ(form->columns()[2].width, 100);
    EXPECT_EQ(form->columns()[3].alignment, frmListaRAO::kAllineaCentro);
    EXPECT_EQ(form->records()[0].icon, 2);
}

// The class cell and waiting time come from the class text. Letter case does not matter for known
// classes: "b" and "B" both give 10 gg. Any spelling of "emergenza" becomes EMERGENZA*** with
// INVIO AL PS and cannot be chosen. Empty, space-padded (" b") or unknown classes are shown as
// given, get no waiting time and cannot be chosen, so no trimming happens.
TEST_F(ListaRAO, ClassCellsWaitingTimesAndChoice)
{
    struct Case {
        TextView classe;
        TextView cella, attesa;
        bool sceglibile;
    } cases[] = {
        {u"u", u"u", u"24 ore", true},         {u"b", u"b", u"10 gg", true},
        {u"B", u"B", u"10 gg", true},          {u"d", u"d", u"30 gg", true},
        {u"P", u"P", u"90 gg", true},          {u"emergenza", u"EMERGENZA***", u"INVIO AL PS", false},
        {u"Emergenza", u"EMERGENZA***", u"INVIO AL PS", false},
        {u"", u"", u"", false},                {u" b", u" b", u"", false},
        {u"x", u"x", u"", false},
    };
    for (const auto& c : cases) {
        // Every case reopens the form on the same default host.
        open(catalogo({{c.classe, {u"Indicazione"}}}));
        ASSERT_EQ(righe(*form).size(), 1u);
        EXPECT_EQ(righe(*form)[0], (std::vector<Text>{u"", u"Indicazione", Text(c.cella), Text(c.attesa)}))
            << to_utf8(c.classe);
        // Focusing the only row is what enables Ok, and only for a class that can be chosen.
        form->focus_row(0);
        EXPECT_EQ(ok(), c.sceglibile) << to_utf8(c.classe);
    }
}

// A trailing "*" on "indicazioni cliniche non previste" in any case adds note 1. "altro (10%)**",
// even with text after it, adds note 2, and an emergency row adds note 3. Without the mark nothing
// is added, and a class with no rows adds nothing. The notes always come in the order 1, 2, 3,
// whatever the order of the rows.
TEST_F(ListaRAO, FootnotesInFixedOrder)
{
    struct Case {
        Text rao;
        std::vector<TextView> note;
    } cases[] = {
        {catalogo({{u"b", {u"Dolore"}}}), {}},
        {catalogo({{u"b", {u"INDICAZIONI CLINICHE NON PREVISTE*"}}}), {kNota1Inizio}},
        {catalogo({{u"b", {u"indicazioni cliniche non previste*"}}}), {kNota1Inizio}},
        {catalogo({{u"b", {u"INDICAZIONI CLINICHE NON PREVISTE"}}}), {}},  // no mark, no note
        {catalogo({{u"d", {u"altro (10%)** da descrivere"}}}), {kNota2Inizio}},
        {catalogo({{u"emergenza", {u"Arresto"}}}), {kNota3Inizio}},
        {catalogo({{u"emergenza", {}}}), {}},  // a class without rows adds nothing
        {catalogo({{u"emergenza", {u"Arresto"}},
                   {u"p", {u"Altro (10%)**"}},
                   {u"b", {u"INDICAZIONI CLINICHE NON PREVISTE*"}}}),
         {kNota1Inizio, kNota2Inizio, kNota3Inizio}},
    };
    for (const auto& c : cases) {
        open(c.rao);
        const Text n = note();
        std::size_t at = 0;
        for (TextView inizio : c.note) {
            // Each expected start must be found at or after the previous one's position, which
            // checks both presence and order.
            const std::size_t found = n.find(inizio);
            ASSERT_NE(found, Text::npos) << to_utf8(c.rao) << " lacks " << to_utf8(inizio);
            EXPECT_GE(found, at) << "footnotes out of order in " << to_utf8(n);
            at = found;
        }
        if (c.note.empty()) {
            EXPECT_EQ(n, u"") << to_utf8(c.rao);
        }
        // A non-empty note must end with a tag, as each footnote text ends in "<br>" (see the full
        // text below).
        EXPECT_TRUE(n.empty() || n.back() == u'>');
    }
    // The texts themselves.
    open(catalogo({{u"b", {u"INDICAZIONI CLINICHE NON PREVISTE*"}}}));
    EXPECT_EQ(note(), u"<b>*Indicazioni cliniche non previste:</b> I Gruppi Tematici, per alcune classi di "
                      u"priorità, non hanno ritenuto di inserire indicazioni cliniche, pertanto in tali casi è "
                      u"utilizzata l'espressione \"indicazioni cliniche non previste\".<br>");
}

// None of these texts gives a usable catalogue, and the form treats each as an empty list. The
// grid stays visible with its no-data text, and there are no notes. focus_row(0) fails because
// there is no row 0. This includes the document whose class comes only from a declared entity.
TEST_F(ListaRAO, UnreadableCataloguesGiveAnEmptyList)
{
    const Text cases[] = {u"", u"not xml", u"<rao><visite>", u"<rao/>", u"<visita><priorita>b</priorita></visita>",
                          u"<!DOCTYPE rao [<!ENTITY e \"b\">]><rao><visite><visita><priorita>&e;</priorita>"
                          u"<indicazioni><diagnosi>x</diagnosi></indicazioni></visita></visite></rao>"};
    for (const Text& rao : cases) {
        open(rao);
        EXPECT_TRUE(form->property("Grid1.Visible").to_bool()) << to_utf8(rao);
        EXPECT_TRUE(righe(*form).empty());
        EXPECT_EQ(note(), u"");
        EXPECT_FALSE(ok());
        EXPECT_NE(form->describe().find(u"(Non ci sono dati da visualizzare)"), Text::npos);
        EXPECT_THROW(form->focus_row(0), Failure);
    }
}

// Here the structure reads but a needed element is missing partway through the fill. In that case
// the grid is hidden and describe() says "(list not shown)". In the last case the first indication
// is complete and the second is empty, yet no row and no note remain, so rows filled before the
// failure are dropped.
TEST_F(ListaRAO, AFailureStopsTheFilling)
{
    const Text cases[] = {
        u"<rao><visite><priorita>b</priorita></visite></rao>",                                  // no visita
        u"<rao><visite><visita><indicazioni><diagnosi>x</diagnosi></indicazioni></visita></visite></rao>",  // no priorita
        u"<rao><visite><visita><priorita>b</priorita><indicazioni/></visita></visite></rao>",  // no diagnosi
        u"<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>INDICAZIONI CLINICHE NON PREVISTE*"
        u"</diagnosi></indicazioni><indicazioni/></visita></visite></rao>",
    };
    for (const Text& rao : cases) {
        open(rao);
        EXPECT_FALSE(form->property("Grid1.Visible").to_bool()) << to_utf8(rao);
        EXPECT_TRUE(righe(*form).empty());
        EXPECT_EQ(note(), u"");
        EXPECT_FALSE(ok());
        EXPECT_THROW(form->focus_row(0), Failure);
        EXPECT_NE(form->describe().find(u"(list not shown)"), Text::npos);
        // With nothing focused, neither the Ok button nor Enter closes the form.
        form->click("cmdButton(1)");  // nothing to choose: Ok does nothing
        form->key(FormKey::Enter);
        EXPECT_TRUE(form->loaded());
        form->click("cmdButton(0)");  // Annulla still works
        EXPECT_FALSE(form->loaded());
        EXPECT_FALSE(esito().confermato);
    }
    // A null catalogue, not text at all, also hides the grid.
    open(Variant::null());
    EXPECT_FALSE(form->property("Grid1.Visible").to_bool());
}

// A catalogue beyond what the list reads tells the doctor so, in place of
// the list or above its footnotes; "Ignora" and "Annulla" still work.
TEST_F(ListaRAO, CataloguesBeyondTheLimitsSaySo)
{
    // nested(n) gives n levels of <n> elements. With the <rao> root around them, kMaxXmlDepth - 1
    // levels brings the document to the limit and it is still read. kMaxXmlDepth levels goes one
    // past it.
    auto nested = [](std::size_t levels) {
        Text out;
        for (std::size_t i = 0; i < levels; ++i) out += u"<n>";
        for (std::size_t i = 0; i < levels; ++i) out += u"</n>";
        return out;
    };
    const Text visite = u"<visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dolore</diagnosi>"
                        u"</indicazioni></visita></visite>";
    open(u"<rao>" + visite + nested(kMaxXmlDepth - 1) + u"</rao>");
    EXPECT_EQ(righe(*form).size(), 1u) << "as deep as a document may be";

    // Past the depth limit there are no rows, but the grid stays visible and its NoItemsText
    // carries the reason, which describe() also shows. No footnotes appear.
    open(u"<rao>" + visite + nested(kMaxXmlDepth) + u"</rao>");
    EXPECT_TRUE(righe(*form).empty());
    EXPECT_TRUE(form->property("Grid1.Visible").to_bool());
    EXPECT_EQ(form->property("Grid1.NoItemsText").to_text(),
              u"Il catalogo RAO non può essere mostrato: i suoi elementi sono annidati oltre 1000 livelli");
    EXPECT_NE(form->describe().find(u"(Il catalogo RAO non può essere mostrato"), Text::npos);
    EXPECT_EQ(note(), u"");

    // count emergency indications, then one of class b.
    auto indicazioni = [](std::size_t count) {
        // This builds count emergency rows followed by one class b row marked for note 2.
        Text out = u"<rao><visite><visita><priorita>emergenza</priorita>";
        for (std::size_t i = 0; i < count; ++i)
            out += u"<indicazioni><diagnosi>Indicazione " + number_text(static_cast<double>(i + 1)) +
                   u"</diagnosi></indicazioni>";
        return out + u"</visita></visite><visite><visita><priorita>b</priorita><indicazioni><diagnosi>"
                     u"Altro (10%)**</diagnosi></indicazioni></visita></visite></rao>";
    };
    // kMaxIndicazioniRAO - 1 emergency rows plus the b row make exactly kMaxIndicazioniRAO rows.
    // All of them are shown, with no warning.
    open(indicazioni(kMaxIndicazioniRAO - 1));
    EXPECT_EQ(righe(*form).size(), kMaxIndicazioniRAO);
    EXPECT_EQ(note().find(u"Elenco incompleto"), Text::npos);

    // kMaxIndicazioniRAO emergency rows plus the b row is one too many. The list keeps the first
    // kMaxIndicazioniRAO rows, all emergency, ending at "Indicazione 5000", so these expectations
    // tie the limit to the 5000 in the warning.
    open(indicazioni(kMaxIndicazioniRAO));
    const Rows shown = righe(*form);
    ASSERT_EQ(shown.size(), kMaxIndicazioniRAO);
    EXPECT_EQ(shown.back()[1], u"Indicazione 5000");
    const Text avviso = u"<b>Elenco incompleto:</b> il catalogo RAO ha più di 5000 indicazioni cliniche; sono "
                        u"mostrate le prime 5000.<br><b>***Emergenza:</b>";
    // The warning comes first and is followed directly by note 3. Note 2, which would come before
    // note 3, is absent, so only the rows shown add notes and the dropped b row adds none.
    EXPECT_EQ(note().substr(0, avviso.size()), avviso) << "first, then the notes of the rows shown";
    // Rows are present here, so NoItemsText stays at its default.
    EXPECT_EQ(form->property("Grid1.NoItemsText").to_text(), u"Non ci sono dati da visualizzare");
    // Annulla cancels even with a row focused.
    form->focus_row(0);
    form->click("cmdButton(0)");
    EXPECT_FALSE(form->loaded());
    EXPECT_FALSE(esito().confermato);
}

// The emergency row disables Ok, and Enter, which presses the default button, then does nothing. A
// choosable row enables Ok, and Enter closes the form confirmed with the indication and the class
// exactly as the catalogue wrote it ("b").
TEST_F(ListaRAO, OkChoosesTheFocusedIndication)
{
    open(catalogo({{u"emergenza", {u"Arresto"}}, {u"b", {u"Dolore toracico"}}}));
    EXPECT_EQ(esito().indicazione, u"");
    form->focus_row(0);
    EXPECT_FALSE(ok());
    form->key(FormKey::Enter);  // disabled default button: nothing
    EXPECT_TRUE(form->loaded());
    form->focus_row(1);
    EXPECT_TRUE(ok());
    form->key(FormKey::Enter);
    EXPECT_FALSE(form->loaded());
    EXPECT_TRUE(esito().confermato);
    EXPECT_EQ(esito().indicazione, u"Dolore toracico");
    EXPECT_EQ(esito().priorita, u"b");
}

TEST_F(ListaRAO, DoubleClick)
{
    open(catalogo({{u"emergenza", {u"Arresto"}}, {u"u", {u"Dolore acuto"}}}));
    // A double click on a row that cannot be chosen only moves the focus to it.
    form->dblclick_row(0);  // cannot be chosen: focuses, nothing else
    EXPECT_TRUE(form->loaded());
    EXPECT_EQ(form->property("Grid1.FocusedRow").to_int(), 0);
    form->dblclick_row(1);
    EXPECT_FALSE(form->loaded());
    EXPECT_EQ(esito().indicazione, u"Dolore acuto");
    EXPECT_EQ(esito().priorita, u"u");
}

// Grouping by column 2 puts groups in the order their values first appear (p before b) and keeps
// document order inside each group. Each group gets a header row, and row indices count the
// headers, so row 2 is "C" and row 5 is "B2".
TEST_F(ListaRAO, GroupingByAColumn)
{
    open(catalogo({{u"p", {u"A"}}, {u"b", {u"B1", u"B2"}}, {u"p", {u"C"}}}));
    form->focus_row(0);
    form->group(2);
    EXPECT_EQ(righe(*form), (Rows{{u"$group", u"Priorità: p"},
                                 {u"", u"A", u"p", u"90 gg"},
                                 {u"", u"C", u"p", u"90 gg"},
                                 {u"$group", u"Priorità: b"},
                                 {u"", u"B1", u"b", u"10 gg"},
                                 {u"", u"B2", u"b", u"10 gg"}}));
    // Grouping clears the focus, so Ok is disabled again.
    EXPECT_EQ(form->property("Grid1.FocusedRow").to_int(), -1);
    EXPECT_FALSE(ok());
    // A header row can be focused, but it cannot be chosen by Ok, double click or the Ok button.
    form->focus_row(3);  // a group row cannot be chosen
    EXPECT_FALSE(ok());
    form->dblclick_row(3);
    EXPECT_TRUE(form->loaded());
    form->click("cmdButton(1)");
    EXPECT_TRUE(form->loaded());
    form->focus_row(5);
    EXPECT_TRUE(ok());
    // Painting follows the displayed index: row 4 (B1) is even and painted, row 5 is odd and not.
    EXPECT_TRUE(form->row_background(4).has_value());
    EXPECT_FALSE(form->row_background(5).has_value());

    form->group(3);
    EXPECT_EQ(righe(*form)[0], (std::vector<Text>{u"$group", u"Tempo max attesa: 90 gg"}));
    // Clearing the grouping restores the four plain rows and sets GroupBy back to -1. Column 0 and
    // the out-of-range column 4 are refused with Failure.
    form->group(std::nullopt);
    EXPECT_EQ(righe(*form).size(), 4u);
    EXPECT_EQ(form->property("Grid1.GroupBy").to_int(), -1);
    EXPECT_THROW(form->group(0), Failure);
    EXPECT_THROW(form->group(4), Failure);

    form->group(2);
    form->dblclick_row(2);
    EXPECT_FALSE(form->loaded());
    EXPECT_EQ(esito().indicazione, u"C");
}

// Displayed rows 0 and 2 get RGB 245,245,245. Row 1 has no background set.
TEST_F(ListaRAO, EvenRowsArePaintedLightGrey)
{
    open(catalogo({{u"b", {u"1", u"2", u"3"}}}));
    for (int row = 0; row < 3; ++row) {
        auto c = form->row_background(row);
        EXPECT_EQ(c.has_value(), row % 2 == 0);
        if (c) {
            EXPECT_EQ((std::array<int, 3>{c->r, c->g, c->b}), (std::array<int, 3>{245, 245, 245}));
        }
    }
}

// The Annulla button, Esc and the close box each close the form unconfirmed with an empty
// indication.
TEST_F(ListaRAO, AnnullaEscAndCloseBoxCancel)
{
    for (int way = 0; way < 3; ++way) {
        open(catalogo({{u"b", {u"Dolore"}}}));
        form->focus_row(0);
        if (way == 0) form->click("cmdButton(0)");
        if (way == 1) form->key(FormKey::Esc);
        if (way == 2) form->close();
        EXPECT_FALSE(form->loaded());
        EXPECT_FALSE(esito().confermato);
        EXPECT_EQ(esito().indicazione, u"");
    }
    // The host's call list is empty after all three opens and cancels, so neither loading nor
    // cancelling touches the host.
    EXPECT_EQ(h->calls(), std::vector<std::string>{});  // no host call
}

// The same list shown again starts afresh: unconfirmed, with neither text
// of the answer an earlier showing gave.
TEST_F(ListaRAO, ASecondShowingStartsAfresh)
{
    open(catalogo({{u"b", {u"Dolore", u"Sincope"}}}));
    form->group(2);
    form->dblclick_row(2);
    ASSERT_TRUE(esito().confermato);
    ASSERT_EQ(esito().indicazione, u"Sincope");
    form->load();
    EXPECT_FALSE(esito().confermato);
    EXPECT_EQ(esito().indicazione, u"");
    EXPECT_EQ(esito().priorita, u"");
    EXPECT_EQ(form->property("Grid1.GroupBy").to_int(), -1);
    EXPECT_EQ(righe(*form).size(), 2u);
    EXPECT_EQ(form->property("Caption").to_text(), u"VISITA CARDIOLOGICA");
    form->key(FormKey::Esc);
    EXPECT_FALSE(esito().confermato);
    EXPECT_EQ(esito().indicazione, u"");
}

TEST_F(ListaRAO, IgnoraWarnsFirst)
{
    // The scripted answer 1 is the warning's OK (as noted), and the verification box is left
    // unticked.
    doctor(R"js([{"taskdialog": 1}])js");  // OK
    open(catalogo({{u"b", {u"Dolore"}}}));
    // cmdButton(2) is Ignora. After the warning is accepted, the form closes confirmed but with an
    // empty indication and class.
    form->click("cmdButton(2)");
    EXPECT_FALSE(form->loaded());
    EXPECT_TRUE(esito().confermato);
    EXPECT_EQ(esito().indicazione, u"");
    EXPECT_EQ(esito().priorita, u"");
    EXPECT_EQ(h->problems(), std::vector<std::string>{});
    ASSERT_EQ(h->task_dialogs().size(), 1u);
    const host::TaskDialogSettings& td = h->task_dialogs()[0];
    EXPECT_EQ(property(td, "WindowTitle").to_text(), u"RAO Veneto");
    EXPECT_EQ(property(td, "MainInstructionText").to_text(), u"Attenzione");
    EXPECT_EQ(property(td, "CommonButtons").to_int(), 9);
    EXPECT_EQ(property(td, "DefaultButton").to_int(), 8);
    EXPECT_EQ(property(td, "VerificationText").to_text(), u"Non mostrare più questo messaggio");
    EXPECT_FALSE(property(td, "EnableCommandLinks").to_bool());
    // Because the box was not ticked, no setting is stored.
    EXPECT_EQ(h->settings(), (std::map<std::string, std::string>{}));
    // The setting is read first, and the dialog's parameter cleared before the dialog.
    const std::vector<std::string> calls = h->calls();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "get clsRegole.Utente");
    EXPECT_TRUE(calls[2].starts_with("call clsRegole.Utente.Items.GetItem(")) << calls[2];
    EXPECT_EQ(calls[4], R"(put clsRegole.Framework.DialogParameter = {"$empty":true})");
}

TEST_F(ListaRAO, SilencingTheWarning)
{
    // Cancelling the warning keeps the form open and unconfirmed, yet the ticked box is still
    // saved as "1".
    doctor(R"js([{"taskdialog": 8, "verification": true}])js");  // Cancel, box ticked
    open(catalogo({{u"b", {u"Dolore"}}}));
    form->click("cmdButton(2)");
    EXPECT_TRUE(form->loaded());
    EXPECT_FALSE(esito().confermato);
    EXPECT_EQ(h->settings()["rglTorvaR83.RAO.NonAvvisare"], "1");
    // With the setting stored, Ignora confirms at once, and the dialog count stays at one.
    form->click("cmdButton(2)");  // no warning any more
    EXPECT_FALSE(form->loaded());
    EXPECT_EQ(h->task_dialogs().size(), 1u);
    EXPECT_EQ(h->problems(), std::vector<std::string>{});

    // Any value of the setting silences it.
    doctor("[]", R"({"Utente": {"Items": {"rglTorvaR83.RAO.NonAvvisare": "anything"}}})");
    open(catalogo({{u"b", {u"Dolore"}}}));
    EXPECT_TRUE(form->ConfermaIgnoraRAO());
    EXPECT_TRUE(h->task_dialogs().empty());
    EXPECT_EQ(h->problems(), std::vector<std::string>{});
}

TEST_F(ListaRAO, AWarningThatFailsIsNotAConfirmation)
{
    // The setting lookup fails, so Ignora shows no dialog, does not confirm and leaves the form
    // open. Annulla still closes it.
    doctor("[]", R"({"Utente": {"Items": {"$fail": ["call GetItem"]}}})");
    open(catalogo({{u"b", {u"Dolore"}}}));
    form->click("cmdButton(2)");
    EXPECT_TRUE(form->loaded());
    EXPECT_FALSE(esito().confermato);
    form->click("cmdButton(0)");
    EXPECT_FALSE(form->loaded());
    EXPECT_TRUE(h->task_dialogs().empty());
}

TEST_F(ListaRAO, Describe)
{
    open(catalogo({{u"b", {u"Dolore toracico"}}, {u"emergenza", {u"Altro (10%)**"}}}));
    form->focus_row(0);
    // Columns are padded to their widest cell, and ">" marks the focused row. Footnotes appear as
    // plain text without the HTML tags. The b row adds nothing here, while "Altro (10%)**" and the
    // emergency class add notes 2 and 3. The buttons are listed as Ok, Ignora, Annulla.
    EXPECT_EQ(form->describe(),
              u"VISITA CARDIOLOGICA\n"
              u"Classificazione RAO\n"
              u"Selezionare la sotto codifica RAO e fare clic sul tasto OK\n"
              u"  # | Indicazioni cliniche raccomandate | Priorità     | Tempo max attesa\n"
              u"> 0 | Dolore toracico                   | b            | 10 gg\n"
              u"  1 | Altro (10%)**                     | EMERGENZA*** | INVIO AL PS\n"
              u"**Altro (10%): Qualsiasi condizione clinica non prevista dalle \"parole chiave\" che si ritiene "
              u"giustifichi l'attribuzione a quello specifico raggruppamento. Presuppone in ogni caso la descrizione "
              u"in dettaglio delle condizioni cliniche.\n"
              u"***Emergenza: Le indicazioni cliniche, definite nell'ambito dei RAO, sono principalmente riferite a "
              u"condiizioni che non riguardano l'EMERGENZA. Tuttavia, in alcuni casi, si è ritenuto opportuno "
              u"elencare (con finalità di promemoria) condizioni cliniche riferite a situazioni non differibili, che "
              u"presuppongono un sospetto di patologia tale da richiedere una più rapida presa in carico del paziente "
              u"rispetto alla categoria \"B\" (10 gg di attesa).\n"
              u"[Ok]  [Ignora]  [Annulla]\n");
    form->group(2);
    // When grouped, describe() adds a "Grouped by" line and shows header rows in brackets.
    EXPECT_NE(form->describe().find(u"Grouped by Priorità\n"), Text::npos);
    EXPECT_NE(form->describe().find(u"  0 | [Priorità: b]\n"), Text::npos);
}

TEST_F(ListaRAO, Properties)
{
    open(catalogo({{u"b", {u"Dolore"}}}));
    EXPECT_EQ(form->property("Label3(0).Caption").to_text(), u"Classificazione RAO");
    EXPECT_EQ(form->property("cmdButton(1).Caption").to_text(), u"&Ok");
    EXPECT_TRUE(form->property("cmdButton(1).Default").to_bool());
    EXPECT_TRUE(form->property("cmdButton(0).Cancel").to_bool());
    EXPECT_EQ(form->property("cmdButton(2).Caption").to_text(), u"Ignora");
    EXPECT_EQ(form->property("Grid1.NoItemsText").to_text(), u"Non ci sono dati da visualizzare");
    EXPECT_EQ(form->group_by_text(), u"Trascinare qui il titolo di una colonna per raggruppare");
    EXPECT_EQ(form->footnote_font_size(), 8);
    // Asking for a control index or name the form lacks fails with Failure instead of returning a
    // default.
    EXPECT_THROW(form->property("cmdButton(3).Enabled"), Failure);
    EXPECT_THROW(form->click("Command1(1)"), Failure);
}

// The assignment, against the scenarios' host.
class AssegnazioneRAO : public ::testing::Test {
protected:
    // The line starts with priority D and diagnosis "earlier", so the tests can tell whether the
    // check overwrote them. The catalogue mixes a plain row, a padded "Altro (10%)**" row and a
    // class u generic row.
    void SetUp() override
    {
        setup["Utente"]["codicefiscale"] = "RSSMRA70A01H501U";
        catalogue(catalogo({{u"b", {u"Dolore toracico", u"  Altro (10%)** ", u"Sincope"}},
                            {u"u", {u"ALTRE CONDIZIONI CLINICHE"}}}));
        line = {{"Monitoraggio", "RAO.P12"}, {"Descrizione", "VISITA CARDIOLOGICA"}, {"Priorita", "D"},
                {"Diagnosi", "earlier"}};
    }
    // The archive's catalogue for RAO.P12 in the region of the ASL.
    void catalogue(const Text& xml_text)
    {
        // Each call replaces the archive's whole RAO array, so only the last catalogue given
        // exists, under code RAO.P12 and region "050".
        host::json entry = {{"codice", "RAO.P12"}, {"regione", "050"}, {"xml", to_utf8(xml_text)}};
        setup["Archivio"]["RAO"] = host::json::array();
        setup["Archivio"]["RAO"].push_back(entry);
    }
    // A host from `setup` and `line`, the doctor answering `dialogs`.
    void start(const std::string& dialogs = "[]")
    {
        host::json lines;
        lines["new"] = line;
        // Every start() builds a fresh host, and rifiuto is reset so no earlier result carries
        // over.
        h = std::make_unique<host::CheckHost>(host::check_scenario(setup.dump(), lines.dump(), dialogs));
        rifiuto = false;
    }
    // The check on a fresh host; every dialog must be shown as `dialogs` say.
    bool run(const std::string& dialogs = "[]")
    {
        start(dialogs);
        Variant p = h->line("new");
        // The holder count is taken before the check and compared after it.
        const long held = holders_of_the_rule_set();
        bool r = ControlloRAO(h->ui(), p, rifiuto, h->clsRegole());
        EXPECT_EQ(h->problems(), std::vector<std::string>{});
        EXPECT_EQ(holders_of_the_rule_set(), held) << "the check holds the rule set only while it runs";
        return r;
    }
    Text text(const char* m) const { return h->value("new", m).to_text(); }
    // Who holds the host's rule set (this count's own copy aside).
    long holders_of_the_rule_set() const { return h->clsRegole().to_object().use_count() - 1; }
    // The catalogues asked of the archive.
    std::vector<std::string> getrao() const { return h->calls("call clsRegole.Archivio.RAO.getRAO("); }
    static std::string getrao_of(const std::string& codice)
    {
        // The archive is always asked with region "050".
        return R"(call clsRegole.Archivio.RAO.getRAO(")" + codice + R"(", "050"))";
    }

    host::json setup = host::json::object();
    host::json line;
    std::unique_ptr<host::CheckHost> h;
    Variant rifiuto = false;
};

TEST_F(AssegnazioneRAO, ChosenIndicationSettlesTheLine)
{
    // The scripted doctor checks the caption and then double clicks row 0 ("Dolore toracico").
    EXPECT_TRUE(run(R"js([{"form": "frmListaRAO", "do": [{"check": {"Caption": "VISITA CARDIOLOGICA"}},
                                                      {"dblclick": 0}]}])js"));
    EXPECT_EQ(h->dialogs(), std::vector<std::string>{"Form frmListaRAO"});
    EXPECT_EQ(text("Diagnosi"), u"Dolore toracico");
    EXPECT_EQ(text("Priorita"), u"B");  // the catalogue's "b", in upper case
    // Choosing an indication also sets IgnoraPriorita on the line, and the check returns true
    // without a refusal.
    EXPECT_TRUE(h->value("new", "IgnoraPriorita").to_bool());
    EXPECT_FALSE(rifiuto.to_bool());
    EXPECT_EQ(getrao(), std::vector<std::string>{getrao_of("RAO.P12")});
}

// "ALTRE CONDIZIONI CLINICHE" matches only as the whole text, ignoring case and surrounding
// spaces, so a longer text is written. "indicazioni cliniche non previste" is not written even
// with more text after it. A padded "Altro (10%)**" is not written, while a plain "Altro" is.
// Written texts keep their spaces ("Controllo  "). The class is written as P in every case.
TEST_F(AssegnazioneRAO, GenericIndicationsAreNoDiagnosis)
{
    struct Case {
        TextView diagnosi;
        bool scritta;
    } cases[] = {
        {u"ALTRE CONDIZIONI CLINICHE", false},
        {u" altre condizioni cliniche ", false},
        {u"ALTRE CONDIZIONI CLINICHE del cuore", true},
        {u"INDICAZIONI CLINICHE NON PREVISTE*", false},
        {u"indicazioni cliniche non previste per ora", false},
        {u"  Altro (10%)** ", false},
        {u"Altro", true},
        {u"Controllo  ", true},
    };
    for (const auto& c : cases) {
        catalogue(catalogo({{u"p", {c.diagnosi}}}));
        EXPECT_TRUE(run(R"js([{"form": "frmListaRAO", "do": [{"dblclick": 0}]}])js"));
        EXPECT_EQ(text("Diagnosi"), c.scritta ? Text(c.diagnosi) : Text(u"earlier")) << to_utf8(c.diagnosi);
        EXPECT_EQ(text("Priorita"), u"P");
    }
}

// An unknown code is still asked of the archive. With no catalogue there is no dialog and the
// check returns false. The line's priority stays D.
TEST_F(AssegnazioneRAO, NoClassificationNoDialog)
{
    line["Monitoraggio"] = "RAO.X99";
    start();
    const long held = holders_of_the_rule_set();
    Variant p = h->line("new");
    EXPECT_FALSE(ControlloRAO(h->ui(), p, rifiuto, h->clsRegole()));
    EXPECT_EQ(holders_of_the_rule_set(), held);
    EXPECT_EQ(h->problems(), std::vector<std::string>{});
    EXPECT_TRUE(h->dialogs().empty());
    EXPECT_EQ(getrao(), std::vector<std::string>{getrao_of("RAO.X99")});
    EXPECT_EQ(text("Priorita"), u"D");
    EXPECT_FALSE(rifiuto.to_bool());
}

// The code sent to the archive depends on the user code. For the first and fourth cases "^" is
// kept; for the second and third it becomes ".".
TEST_F(AssegnazioneRAO, MonitoringCodeConversion)
{
    struct Case {
        const char *codice_fiscale, *monitoraggio, *cercato;
    } cases[] = {
        {"RSSMRA70A01H501U", "RAO^P^12", "RAO^P^12"},
        {"ZZZQQQ70A01Z000Z", "RAO^P^12", "RAO.P.12"},
        {"YYYWWW71B02Z000Y", "^RAO^", ".RAO."},
        {"zzzqqq70a01z000z", "RAO^P12", "RAO^P12"},
    };
    for (const auto& c : cases) {
        setup["Utente"]["codicefiscale"] = c.codice_fiscale;
        line["Monitoraggio"] = c.monitoraggio;
        EXPECT_FALSE(run());
        EXPECT_EQ(getrao(), std::vector<std::string>{getrao_of(c.cercato)}) << c.codice_fiscale;
    }
    // A null monitoring code is sent as an empty code.
    line["Monitoraggio"] = nullptr;
    EXPECT_FALSE(run());
    EXPECT_EQ(getrao(), std::vector<std::string>{getrao_of("")});
}

TEST_F(AssegnazioneRAO, CancelRefusesTheLine)
{
    // Closing the list returns true with rifiuto set, and nothing is written to the line.
    EXPECT_TRUE(run(R"js([{"form": "frmListaRAO", "do": [{"close": true}]}])js"));
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_EQ(text("Priorita"), u"D");
    EXPECT_EQ(text("Diagnosi"), u"earlier");
    EXPECT_EQ(h->calls("put line:new."), std::vector<std::string>{});
}

TEST_F(AssegnazioneRAO, IgnoraLeavesTheLineToTheCaller)
{
    // With the warning silenced, Ignora shows no task dialog. The check returns false without a
    // refusal and writes nothing.
    setup["Utente"]["Items"]["rglTorvaR83.RAO.NonAvvisare"] = "1";
    EXPECT_FALSE(run(R"js([{"form": "frmListaRAO", "do": [{"click": "cmdButton(2)"}]}])js"));
    EXPECT_FALSE(rifiuto.to_bool());
    EXPECT_EQ(h->dialogs(), std::vector<std::string>{"Form frmListaRAO"});  // no warning
    EXPECT_EQ(h->calls("put line:new."), std::vector<std::string>{});
}

TEST_F(AssegnazioneRAO, RuleSetIsReleasedWhenTheHostFails)
{
    // Reading the line's Descrizione fails. The Failure reaches the caller, no dialog opens, and
    // the rule set holders drop back to the count before the check.
    line["$fail"] = host::json::array({"get Descrizione"});
    start();
    const long held = holders_of_the_rule_set();
    Variant p = h->line("new");
    EXPECT_THROW(ControlloRAO(h->ui(), p, rifiuto, h->clsRegole()), Failure);
    EXPECT_EQ(holders_of_the_rule_set(), held);
    EXPECT_TRUE(h->dialogs().empty());
    EXPECT_EQ(h->problems(), std::vector<std::string>{});
}
