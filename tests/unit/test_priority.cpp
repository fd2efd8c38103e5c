/*
 * Tests the priority and access checks. ValoreCasella parses the text of a box, and the timing
 * form frmTempistica enables its OK, builds its note and is left in several ways.
 * ControlloAccessoPriorita runs against a CheckHost that scripts task dialogs and forms.
 * AggiornaTipoAccesso and AllineaStessoTipo are also tested directly. Each host is built from a
 * JSON setup with the user, the priority class descriptions and the order of the prescription
 * list, plus the lines and dialogs of the test. Runs expect no host problems, which means every
 * scripted dialog was shown as scripted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/failure.h"
#include "priority/accesso_priorita.h"
#include "priority/frm_tempistica.h"
#include "test_check_host.h"

using namespace rgl;

// A value is accepted only when the text, after trimming spaces, is digits with at most one '.' or
// ',' that has digits on both sides. Signs, exponents, tabs, inner blanks and full-width digits
// give nullopt, as does empty or blank text. For example " 10 " gives 10 and "1,5" gives 1.5, but
// ".5" and "5." give nullopt.
TEST(ValoreCasella, WhollyANumber)
{
    struct Case {
        TextView text;
        std::optional<double> value;
    } cases[] = {
        {u"1", 1},           {u"30", 30},          {u" 10 ", 10},     {u"1.5", 1.5},    {u"1,5", 1.5},
        {u"007", 7},         {u"0", 0},            {u"0,0", 0},       {u"12.25", 12.25},
        {u"", std::nullopt}, {u"   ", std::nullopt}, {u"3x", std::nullopt}, {u"1 0", std::nullopt},
        {u"abc5", std::nullopt}, {u"abc", std::nullopt}, {u".5", std::nullopt}, {u"5.", std::nullopt},
        {u"1.2.3", std::nullopt}, {u"1,2,3", std::nullopt}, {u"1.,5", std::nullopt}, {u"-1", std::nullopt},
        {u"+1", std::nullopt}, {u"1e3", std::nullopt}, {u"\t1", std::nullopt}, {u"１", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ValoreCasella(c.text), c.value) << to_utf8(c.text);
    // Four hundred nines are rejected as too large, even though every character is a digit.
    EXPECT_EQ(ValoreCasella(Text(400, u'9')), std::nullopt);  // too large for a number
}

class Tempistica : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The heading is set before load; the tests then expect it in Label1(0).Caption.
        form.set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO");
        form.load();
    }
    // OK is Command1(1); its Enabled property tells whether the entered window is accepted.
    bool ok() const { return form.property("Command1(1).Enabled").to_bool(); }

    frmTempistica form;
};

TEST_F(Tempistica, LoadsInItsDesignState)
{
    EXPECT_TRUE(form.loaded());
    EXPECT_FALSE(form.esito().confermato);
    EXPECT_EQ(form.property("Caption").to_text(), u"Tempistica di esecuzione - DGR 320/2013");
    EXPECT_EQ(form.property("Label1(0).Caption").to_text(), u"VISITA CARDIOLOGICA DI CONTROLLO");
    EXPECT_EQ(form.property("Label1(1).Caption").to_text(), u"Visita da eseguirsi entro l'intervallo di tempo che va");
    // The form opens with "1" in the first box, an empty second box and "giorni" as the unit;
    // since the second box is empty, OK starts disabled.
    EXPECT_EQ(form.property("Text1(0).Text").to_text(), u"1");
    EXPECT_EQ(form.property("Text1(1).Text").to_text(), u"");
    EXPECT_EQ(form.property("Combo1.Text").to_text(), u"giorni");
    const Variant list = form.property("Combo1.List");
    ASSERT_EQ(list.to_array().items.size(), 3u);
    EXPECT_EQ(list.to_array().items[2].to_text(), u"ore");
    EXPECT_FALSE(ok());
    // OK is the default button and Annulla the cancel button, which is why Enter and Esc reach
    // them in later tests.
    EXPECT_TRUE(form.property("Command1(1).Default").to_bool());
    EXPECT_TRUE(form.property("Command1(0).Cancel").to_bool());

    // A second showing starts afresh.
    form.type("Text1(1)", u"9");
    form.select("Combo1", u"mesi");
    form.click("Command1(0)");
    // Reloading after Annulla puts the boxes and unit back to their design values.
    form.load();
    EXPECT_EQ(form.property("Text1(1).Text").to_text(), u"");
    EXPECT_EQ(form.property("Combo1.Text").to_text(), u"giorni");
    EXPECT_FALSE(ok());
}

TEST_F(Tempistica, OkNeedsAWindowThatMakesSense)
{
    struct Case {
        TextView da, a;
        bool enabled;
    } cases[] = {
        {u"1", u"1", true},     {u"1", u"", false},      {u"10", u"5", false},  {u"0", u"5", false},
        {u"1.5", u"2", true},   {u"1,5", u"2", true},    {u"2", u"1,5", false}, {u"3x", u"5", false},
        {u"1 0", u"20", false}, {u"abc5", u"9", false},  {u"5", u"abc", false}, {u" 10 ", u" 20", true},
        {u"5", u"5.0", true},   {u"0,5", u"0.5", true},  {u"1", u"0", false},   {u"", u"", false},
    };
    for (const auto& c : cases) {
        form.type("Text1(0)", c.da);
        form.type("Text1(1)", c.a);
        EXPECT_EQ(ok(), c.enabled) << to_utf8(c.da) << " .. " << to_utf8(c.a);
    }
}

TEST_F(Tempistica, TheNoteCarriesTheTextsAsTyped)
{
    struct Case {
        TextView da, a, unita, nota;
    } cases[] = {
        {u"1", u"1", u"giorni", u"Controllo da eseguire da 1g a 1g."},
        {u"30", u"60", u"giorni", u"Controllo da eseguire da 30g a 60g."},
        {u"10 ", u" 20", u"mesi", u"Controllo da eseguire da 10m a 20m."},
        {u"1.5", u"2", u"ore", u"Controllo da eseguire da 1.5h a 2h."},
        {u"1,5", u"02", u"giorni", u"Controllo da eseguire da 1,5g a 02g."},
    };
    for (const auto& c : cases) {
        // Each case reloads, because the Enter of the previous case confirmed the form and
        // unloaded it.
        form.load();
        form.type("Text1(0)", c.da);
        form.type("Text1(1)", c.a);
        form.select("Combo1", c.unita);
        // Enter acts as OK because OK is the default button.
        form.key(FormKey::Enter);
        EXPECT_FALSE(form.loaded());
        EXPECT_TRUE(form.esito().confermato);
        EXPECT_EQ(form.esito().nota, c.nota);
    }
}

// Every way out but OK leaves the answer unconfirmed, without the note of
// an earlier showing that was confirmed.
TEST_F(Tempistica, ClosingWithoutConfirmingLeavesItUnconfirmed)
{
    const std::function<void()> ways_out[] = {
        [&] { form.click("Command1(0)"); },
        [&] { form.key(FormKey::Esc); },
        [&] { form.close(); },
    };
    for (const auto& way_out : ways_out) {
        // Filling the second box with "5" enables OK, since the first box already holds "1".
        form.type("Text1(1)", u"5");
        form.click("Command1(1)");
        ASSERT_TRUE(form.esito().confermato);

        // Loading alone clears the previous confirmation and its note, before any way out is
        // taken.
        form.load();
        EXPECT_FALSE(form.esito().confermato);
        EXPECT_EQ(form.esito().nota, u"");
        form.type("Text1(1)", u"5");
        way_out();
        EXPECT_FALSE(form.loaded());
        EXPECT_FALSE(form.esito().confermato);
        EXPECT_EQ(form.esito().nota, u"");
        form.load();
    }
}

TEST_F(Tempistica, DisabledOkDoesNothing)
{
    // With the second box empty, neither clicking the disabled OK nor pressing Enter closes or
    // confirms the form.
    form.click("Command1(1)");
    EXPECT_TRUE(form.loaded());
    form.key(FormKey::Enter);
    EXPECT_TRUE(form.loaded());
    EXPECT_FALSE(form.esito().confermato);
}

TEST_F(Tempistica, FocusSelectsTheWholeText)
{
    // Typing leaves the caret after the text with nothing selected; giving the box focus then
    // selects the whole text.
    form.type("Text1(0)", u"120");
    EXPECT_EQ(form.property("Text1(0).SelStart").to_int(), 3);
    EXPECT_EQ(form.property("Text1(0).SelLength").to_int(), 0);
    form.focus("Text1(0)");
    EXPECT_EQ(form.property("Text1(0).SelStart").to_int(), 0);
    EXPECT_EQ(form.property("Text1(0).SelLength").to_int(), 3);
}

TEST_F(Tempistica, UnknownControlsAndEntriesAreFailures)
{
    // Unknown entries, control indexes, properties and actions fail: typing into the combo,
    // focus_row on a form with no rows, and typing after the form is closed.
    EXPECT_THROW(form.select("Combo1", u"settimane"), Failure);
    EXPECT_THROW(form.type("Text1(2)", u"1"), Failure);
    EXPECT_THROW(form.type("Combo1", u"mesi"), Failure);
    EXPECT_THROW(form.click("Command1(2)"), Failure);
    EXPECT_THROW(form.property("Text1(0).Colour"), Failure);
    EXPECT_THROW(form.focus_row(0), Failure);
    form.close();
    EXPECT_THROW(form.type("Text1(0)", u"1"), Failure);  // not shown
}

TEST_F(Tempistica, Describe)
{
    form.type("Text1(1)", u"7");
    // describe lists caption, heading and label, then the window line with the current texts, the
    // unit and its choices, then the buttons.
    EXPECT_EQ(form.describe(), u"Tempistica di esecuzione - DGR 320/2013\n"
                               u"VISITA CARDIOLOGICA DI CONTROLLO\n"
                               u"Visita da eseguirsi entro l'intervallo di tempo che va\n"
                               u"da [1] a [7] [giorni]  (giorni, mesi, ore)\n"
                               u"[OK]  [Annulla]\n");
    // Emptying the second box disables OK, and describe marks it "(disabled)".
    form.type("Text1(1)", u"");
    EXPECT_NE(form.describe().find(u"[OK (disabled)]"), Text::npos);
}

// The check, against the scenarios' host.
namespace {

// The host's setup: the user, the priority classes' descriptions, and the
// lines of the prescription's list.
std::string host_setup(const std::string& lista = "[]", const std::string& framework = "{}")
{
    // The JSON the host starts from. Priorita gives one description per class U, B, D and P, Lista
    // gives the ids of the lines in list order, and Framework can carry host settings such as
    // forced failures.
    return R"({"Utente": {"codicefiscale": "RSSMRA70A01H501U"},
               "Archivio": {"Priorita": {"U": "entro U", "B": "entro B", "D": "entro D", "P": "entro P"}},
               "Prescrizione": {"Lista": )" +
           lista + R"(}, "Framework": )" + framework + "}";
}

// The buttons a task dialog was given, as "caption#id".
std::vector<Text> buttons(const host::TaskDialogSettings& d)
{
    // Each button as its caption, "#", then its id, in the order the dialog holds them.
    std::vector<Text> out;
    for (const auto& [id, caption] : d.buttons) out.push_back(caption.to_text() + u"#" + id.to_text());
    return out;
}

} // namespace

class AccessoPriorita : public ::testing::Test {
protected:
    // Runs the check on the line "new" of `lines`, the doctor answering
    // `dialogs`; every dialog must be shown as they say.
    void run(const std::string& lines, const std::string& dialogs, const std::string& lista = "[]")
    {
        // Builds a fresh host for every run, so lines, calls and dialogs of an earlier run never
        // carry over.
        h = std::make_unique<host::CheckHost>(host::check_scenario(host_setup(lista), lines, dialogs));
        rifiuto = false;
        Variant p = h->line("new");
        // The check gets the UI, the line "new", the refusal flag to set and the host's clsRegole
        // object.
        ControlloAccessoPriorita(h->ui(), p, rifiuto, h->clsRegole());
        EXPECT_EQ(h->problems(), std::vector<std::string>{});
    }
    Text text(const char* m, const std::string& id = "new") const { return h->value(id, m).to_text(); }
    bool flag(const char* m) const { return h->value("new", m).to_bool(); }
    // Counts the host calls to clsRegole.Archivio.RAO.getRAO.
    std::size_t getrao() const { return h->calls("call clsRegole.Archivio.RAO.getRAO(").size(); }

    std::unique_ptr<host::CheckHost> h;
    Variant rifiuto = false;
};

TEST_F(AccessoPriorita, ControlVisitTakesTheTimingNote)
{
    // The seventh field of Flag03 is "0" here, and the line shows frmTempistica with its
    // description as heading. The earlier NotaPrescrizione is not used to fill the boxes: the
    // typed 30 and 60 give the note.
    run(R"({"new": {"Descrizione": "new", "Flag03": "||||||0|", "NotaPrescrizione": "Controllo da eseguire da 1g a 2g.",
                    "NotaPrescrizioneFissa": "Nota.;"}})",
        R"js([{"form": "frmTempistica", "do": [{"check": {"Label1(0).Caption": "new"}},
                                             {"type": "Text1(1)", "text": "60"}, {"type": "Text1(0)", "text": "30"},
                                             {"click": "Command1(1)"}]}])js");
    EXPECT_EQ(h->dialogs(), std::vector<std::string>{"Form frmTempistica"});
    EXPECT_FALSE(rifiuto.to_bool());
    EXPECT_EQ(text("TipoAccesso"), u"0");
    EXPECT_EQ(text("NotaPrescrizione"), u"");
    // The timing note is appended to the fixed note after its trailing ";" is dropped ("Nota.;"
    // becomes "Nota."), and NotaPrescrizione is emptied.
    EXPECT_EQ(text("NotaPrescrizioneFissa"), u"Nota.Controllo da eseguire da 30g a 60g.");
    EXPECT_TRUE(flag("IgnoraPriorita"));
    EXPECT_TRUE(flag("LockVisita"));
    EXPECT_EQ(getrao(), 0u);  // no RAO assignment for control visits
}

TEST_F(AccessoPriorita, ControlVisitNotConfirmedRefuses)
{
    run(R"({"new": {"Descrizione": "new", "Flag03": "||||||0|", "NotaPrescrizione": "Controllo da eseguire da 1g a 2g."}})",
        R"js([{"form": "frmTempistica", "do": [{"key": "Esc"}]}])js");
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_EQ(text("NotaPrescrizione"), u"Controllo da eseguire da 1g a 2g.");
    EXPECT_EQ(text("NotaPrescrizioneFissa"), u"");
    EXPECT_FALSE(flag("LockVisita"));
}

TEST_F(AccessoPriorita, FirstVisitAsksThePriority)
{
    // "altra": same type, no access type: aligned.
    run(R"({"new": {"Descrizione": "new", "Flag03": "||||||1|"}, "altra": {"Descrizione": "altra"},
            "tolta": {"Descrizione": "tolta", "Eliminato": true}, "tipo3": {"Descrizione": "tipo3", "Tipo": 3}})",
        R"js([{"taskdialog": 104}])js", R"(["tolta", "tipo3", "altra"])");

    ASSERT_EQ(h->task_dialogs().size(), 1u);
    const host::TaskDialogSettings& td = h->task_dialogs()[0];
    EXPECT_EQ(property(td, "WindowTitle").to_text(), u"Priorità");
    EXPECT_EQ(property(td, "MainIcon").to_int(), 1);
    EXPECT_EQ(property(td, "MainInstructionText").to_text(), u"new");
    EXPECT_EQ(property(td, "ContentText").to_text(), u"La prestazione richiede di indicare esplicitamente la priorità:");
    EXPECT_EQ(property(td, "CommonButtons").to_int(), 8);
    // Each button caption is the class name, a line break and the class description from Archivio;
    // ids 101 to 104 stand for U, B, D and P, so answer 104 gives "P".
    EXPECT_EQ(buttons(td), (std::vector<Text>{u"Urgente\nentro U#101", u"Breve\nentro B#102", u"Differita\nentro D#103",
                                              u"Programmata\nentro P#104"}));
    EXPECT_EQ(getrao(), 1u);
    EXPECT_EQ(text("Priorita"), u"P");
    EXPECT_TRUE(flag("IgnoraPriorita"));
    EXPECT_TRUE(flag("LockVisita"));
    EXPECT_FALSE(rifiuto.to_bool());
    // The other line of the same type takes the values; removed lines and
    // lines of another type are left alone.
    EXPECT_EQ(text("Priorita", "altra"), u"P");
    EXPECT_EQ(text("TipoAccesso", "altra"), u"1");
    EXPECT_TRUE(h->value("altra", "LockVisita").to_bool());
    EXPECT_EQ(text("TipoAccesso", "tolta"), u"");
    EXPECT_EQ(text("TipoAccesso", "tipo3"), u"");
}

TEST_F(AccessoPriorita, PriorityDialogOrderOfSettings)
{
    run(R"({"new": {"Descrizione": "new", "Flag03": "||||||1|"}})", R"js([{"taskdialog": 999}])js");  // no class chosen
    // The task dialog's host calls, methods without their arguments.
    std::vector<std::string> td;
    // Keeps only the calls about the task dialog, the priority descriptions and the dialog result,
    // cutting call entries at "(" so arguments are ignored.
    for (std::string t : h->calls())
        if (t.find("TaskDialog") != std::string::npos || t.find("Archivio.Priorita.") != std::string::npos ||
            t.find("DialogCancel") != std::string::npos || t.find("DialogResult") != std::string::npos)
            td.push_back(t.starts_with("call ") ? t.substr(0, t.find('(')) : t);
    // The dialog must be reached and set up in this order: each class description is read just
    // before its button is added, and the common buttons and icons are set after all four buttons.
    // After Show, DialogCancel is read before DialogResult.
    const std::vector<std::string> expected = {
        "get clsRegole.Framework.TaskDialog",
        "get clsRegole.Framework.TaskDialog.TaskDialog1",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.EnableCommandLinks = true",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.WindowTitle = \"Priorità\"",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.MainIcon = 1",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.MainInstructionText = \"new\"",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.ContentText = \"La prestazione richiede di indicare "
        "esplicitamente la priorità:\"",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.CommonButtons = 8",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.ShowCommandLinkIcons = true",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.EnableButton",
        "call clsRegole.Framework.TaskDialog.Show",
        "get clsRegole.Framework.DialogCancel",
        "get clsRegole.Framework.DialogResult",
    };
    EXPECT_EQ(td, expected);
    // An id outside 101..104 leaves the priority as it was, and still locks.
    EXPECT_EQ(text("Priorita"), u"");
    EXPECT_TRUE(flag("IgnoraPriorita"));
    EXPECT_TRUE(flag("LockVisita"));
}

TEST_F(AccessoPriorita, PriorityDialogCancelledRefuses)
{
    // Cancelling the priority dialog refuses the line and sets neither IgnoraPriorita nor
    // LockVisita.
    run(R"({"new": {"Descrizione": "new", "Flag03": "||||||1|"}})", R"js([{"taskdialog": "cancel"}])js");
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_FALSE(flag("IgnoraPriorita"));
    EXPECT_FALSE(flag("LockVisita"));
}

TEST_F(AccessoPriorita, OpenAccessOnType2FollowsThePriority)
{
    struct Case {
        const char* priorita;
        TextView accesso;
    } cases[] = {{"U", u"1"}, {"B", u""}, {"u", u""}};
    for (const auto& c : cases) {
        run(R"({"new": {"Descrizione": "new", "Flag03": "|||||||", "Priorita": ")" + std::string(c.priorita) + "\"}}",
            "[]");
        EXPECT_EQ(text("TipoAccesso"), c.accesso) << c.priorita;
        EXPECT_TRUE(flag("IgnoraPriorita"));
        EXPECT_TRUE(h->dialogs().empty());
    }
}

TEST_F(AccessoPriorita, BranchP00011IsLeftWithoutAccessType)
{
    struct Case {
        const char* branca;
        bool dialog;
    } cases[] = {{"A01,P00011", false}, {"P00011", false}, {"P000110", true}, {"A01, P00011", true}};
    for (const auto& c : cases) {
        run(R"({"new": {"Descrizione": "new", "Tipo": 3, "Catalogo": {"Branca": ")" + std::string(c.branca) + "\"}}}",
            c.dialog ? R"js([{"taskdialog": "cancel"}])js" : "[]");
        EXPECT_EQ(h->task_dialogs().size(), c.dialog ? 1u : 0u) << c.branca;
        EXPECT_EQ(rifiuto.to_bool(), c.dialog);
        EXPECT_EQ(text("TipoAccesso"), u"");
        EXPECT_TRUE(flag("IgnoraPriorita"));
    }
}

TEST_F(AccessoPriorita, AccessTypeDialogThenPriority)
{
    // Prima visita, then Breve.
    run(R"({"new": {"Descrizione": "new", "Tipo": 3}})", R"js([{"taskdialog": 101}, {"taskdialog": 102}])js");
    ASSERT_EQ(h->task_dialogs().size(), 2u);
    const host::TaskDialogSettings& td = h->task_dialogs()[0];
    EXPECT_EQ(property(td, "WindowTitle").to_text(), u"Tipo Accesso");
    EXPECT_EQ(property(td, "MainIcon").to_int(), 5);
    EXPECT_EQ(property(td, "ContentText").to_text(), u"Indicare il tipo di accesso");
    EXPECT_EQ(buttons(td), (std::vector<Text>{u"Prima visita#101", u"Altra la tipologia di accesso#102"}));
    EXPECT_EQ(property(h->task_dialogs()[1], "WindowTitle").to_text(), u"Priorità");
    EXPECT_EQ(text("TipoAccesso"), u"1");
    EXPECT_EQ(text("Priorita"), u"B");
    EXPECT_TRUE(flag("IgnoraPriorita"));
    EXPECT_EQ(getrao(), 2u);  // tried before the access type, and again for the first visit
}

TEST_F(AccessoPriorita, AccessTypeDialogAnswers)
{
    struct Case {
        const char* answer;
        bool rifiutata;
        TextView accesso;
        bool ignora;
    } cases[] = {
        {R"js([{"taskdialog": "cancel"}])js", true, u"", true},  // cancelled
        {R"js([{"taskdialog": 7}])js", false, u"", true},        // an id it does not know: ends quietly
    };
    for (const auto& c : cases) {
        run(R"({"new": {"Descrizione": "new", "Tipo": 3}})", c.answer);
        EXPECT_EQ(rifiuto.to_bool(), c.rifiutata) << c.answer;
        EXPECT_EQ(text("TipoAccesso"), c.accesso);
        EXPECT_EQ(flag("IgnoraPriorita"), c.ignora);
        EXPECT_FALSE(flag("LockVisita"));
    }
}

TEST_F(AccessoPriorita, ControlVisitChosenInTheAccessDialog)
{
    // Answer 102 in the access dialog leads to the timing form; with the first box left at "1",
    // typing 3 and choosing mesi gives "da 1m a 3m".
    run(R"({"new": {"Descrizione": "new", "Tipo": 3}})",
        R"js([{"taskdialog": 102}, {"form": "frmTempistica", "do": [{"type": "Text1(1)", "text": "3"},
            {"select": "Combo1", "text": "mesi"}, {"click": "Command1(1)"}]}])js");
    EXPECT_EQ(text("TipoAccesso"), u"0");
    EXPECT_EQ(text("NotaPrescrizioneFissa"), u"Controllo da eseguire da 1m a 3m.");
    EXPECT_TRUE(flag("LockVisita"));
}

TEST_F(AccessoPriorita, HostFailuresPropagate)
{
    // The host is told to fail on reading DialogCancel, and the failure must reach the caller as a
    // Failure. Values written before it remain, and the failure is not counted as a problem.
    h = std::make_unique<host::CheckHost>(
        host::check_scenario(host_setup("[]", R"({"$fail": ["get DialogCancel"]})"),
                             R"({"new": {"Descrizione": "new", "Flag03": "||||||1|"}})", R"js([{"taskdialog": 101}])js"));
    Variant p = h->line("new");
    EXPECT_THROW(ControlloAccessoPriorita(h->ui(), p, rifiuto, h->clsRegole()), Failure);
    EXPECT_EQ(text("TipoAccesso"), u"1");  // what was written stays
    EXPECT_EQ(h->problems(), std::vector<std::string>{});
}

TEST(AggiornaTipoAccesso, FollowsThePriorityOfType2Lines)
{
    struct Case {
        int tipo;
        const char *priorita, *prima;
        TextView dopo;
    } cases[] = {
        {2, "U", "", u"1"}, {2, "B", "1", u""}, {2, "", "0", u""}, {3, "U", "0", u"0"}, {1, "U", "", u""},
    };
    for (const auto& c : cases) {
        host::CheckHost h(host::check_scenario(
            "{}",
            R"({"l": {"Tipo": )" + std::to_string(c.tipo) + R"(, "Priorita": ")" + c.priorita +
                R"(", "TipoAccesso": ")" + c.prima + "\"}}",
            "[]"));
        AggiornaTipoAccesso(h.line("l"));
        EXPECT_EQ(h.value("l", "TipoAccesso").to_text(), c.dopo) << c.tipo << " " << c.priorita;
    }
}

TEST(AllineaStessoTipo, TakesFromTheFirstLineWithAnAccessType)
{
    // "vuota" has no access type and is skipped. "prima" is the first with one, and its priority,
    // access type, fixed note and lock are copied to "new".
    host::CheckHost h(host::check_scenario(
        host_setup(R"(["vuota", "prima", "seconda"])"),
        R"({"new": {"Tipo": 3}, "vuota": {"Tipo": 3},
            "prima": {"Tipo": 3, "TipoAccesso": "1", "Priorita": "B", "NotaPrescrizioneFissa": "N1", "LockVisita": true},
            "seconda": {"Tipo": 3, "TipoAccesso": "0", "Priorita": "D"}})",
        "[]"));
    EXPECT_TRUE(AllineaStessoTipo(h.line("new"), h.clsRegole()));
    EXPECT_EQ(h.value("new", "Priorita").to_text(), u"B");
    EXPECT_EQ(h.value("new", "TipoAccesso").to_text(), u"1");
    EXPECT_EQ(h.value("new", "NotaPrescrizioneFissa").to_text(), u"N1");
    EXPECT_TRUE(h.value("new", "LockVisita").to_bool());
    // The scan ended at the first match: the third line was never read.
    EXPECT_FALSE(h.calls("get line:prima.").empty());
    EXPECT_EQ(h.calls("get line:seconda."), std::vector<std::string>{});
}

TEST(AllineaStessoTipo, GivesToEveryLineWithoutAccessType)
{
    // Here "new" already has an access type, so its priority is given to "a" and "b". "piena"
    // keeps its own access type and receives no priority.
    host::CheckHost h(host::check_scenario(
        host_setup(R"(["a", "piena", "b"])"),
        R"({"new": {"Tipo": 3, "TipoAccesso": "1", "Priorita": "P"}, "a": {"Tipo": 3}, "b": {"Tipo": 3},
            "piena": {"Tipo": 3, "TipoAccesso": "0"}})",
        "[]"));
    EXPECT_TRUE(AllineaStessoTipo(h.line("new"), h.clsRegole()));
    EXPECT_EQ(h.value("a", "Priorita").to_text(), u"P");
    EXPECT_EQ(h.value("b", "Priorita").to_text(), u"P");
    EXPECT_EQ(h.value("piena", "Priorita").to_text(), u"");

    // With an empty list and no line to take from or give to, the call returns false.
    host::CheckHost vuoto(host::check_scenario(host_setup(), R"({"x": {}})", "[]"));
    EXPECT_FALSE(AllineaStessoTipo(vuoto.line("x"), vuoto.clsRegole()));
}
