#include <gtest/gtest.h>

#include "core/failure.h"
#include "core/modmain.h"
#include "xml/xml_pugi.h"
#include "priority/accesso_priorita.h"
#include "priority/frm_tempistica.h"
#include "test_rao_fakes.h"

using namespace rgl;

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
    EXPECT_EQ(ValoreCasella(Text(400, u'9')), std::nullopt);  // too large for a number
}

class Tempistica : public ::testing::Test {
protected:
    void SetUp() override
    {
        modMain() = ModMain{};
        form.set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO");
        form.load();
    }
    bool ok() const { return form.property("Command1(1).Enabled").to_bool(); }

    frmTempistica form;
};

TEST_F(Tempistica, LoadsInItsDesignState)
{
    EXPECT_TRUE(form.loaded());
    EXPECT_TRUE(modMain().gAnnulla);
    EXPECT_EQ(form.property("Caption").to_text(), u"Tempistica di esecuzione - DGR 320/2013");
    EXPECT_EQ(form.property("Label1(0).Caption").to_text(), u"VISITA CARDIOLOGICA DI CONTROLLO");
    EXPECT_EQ(form.property("Label1(1).Caption").to_text(), u"Visita da eseguirsi entro l'intervallo di tempo che va");
    EXPECT_EQ(form.property("Text1(0).Text").to_text(), u"1");
    EXPECT_EQ(form.property("Text1(1).Text").to_text(), u"");
    EXPECT_EQ(form.property("Combo1.Text").to_text(), u"giorni");
    const Variant list = form.property("Combo1.List");
    ASSERT_EQ(list.to_array().items.size(), 3u);
    EXPECT_EQ(list.to_array().items[2].to_text(), u"ore");
    EXPECT_FALSE(ok());
    EXPECT_TRUE(form.property("Command1(1).Default").to_bool());
    EXPECT_TRUE(form.property("Command1(0).Cancel").to_bool());

    // A second showing starts afresh.
    form.type("Text1(1)", u"9");
    form.select("Combo1", u"mesi");
    form.click("Command1(0)");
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
        form.load();
        form.type("Text1(0)", c.da);
        form.type("Text1(1)", c.a);
        form.select("Combo1", c.unita);
        form.key(FormKey::Enter);
        EXPECT_FALSE(form.loaded());
        EXPECT_FALSE(modMain().gAnnulla);
        EXPECT_EQ(modMain().gRisultato.to_text(), c.nota);
    }
}

TEST_F(Tempistica, ClosingWithoutConfirmingKeepsAnnulla)
{
    modMain().gRisultato = u"earlier";
    form.type("Text1(1)", u"5");
    form.click("Command1(0)");
    EXPECT_FALSE(form.loaded());
    EXPECT_TRUE(modMain().gAnnulla);
    EXPECT_EQ(modMain().gRisultato.to_text(), u"earlier");

    form.load();
    form.key(FormKey::Esc);
    EXPECT_FALSE(form.loaded());
    EXPECT_TRUE(modMain().gAnnulla);

    form.load();
    form.close();
    EXPECT_FALSE(form.loaded());
    EXPECT_TRUE(modMain().gAnnulla);
}

TEST_F(Tempistica, DisabledOkDoesNothing)
{
    form.click("Command1(1)");
    EXPECT_TRUE(form.loaded());
    form.key(FormKey::Enter);
    EXPECT_TRUE(form.loaded());
    EXPECT_TRUE(modMain().gAnnulla);
}

TEST_F(Tempistica, FocusSelectsTheWholeText)
{
    form.type("Text1(0)", u"120");
    EXPECT_EQ(form.property("Text1(0).SelStart").to_int(), 3);
    EXPECT_EQ(form.property("Text1(0).SelLength").to_int(), 0);
    form.focus("Text1(0)");
    EXPECT_EQ(form.property("Text1(0).SelStart").to_int(), 0);
    EXPECT_EQ(form.property("Text1(0).SelLength").to_int(), 3);
}

TEST_F(Tempistica, UnknownControlsAndEntriesAreFailures)
{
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
    EXPECT_EQ(form.describe(), u"Tempistica di esecuzione - DGR 320/2013\n"
                               u"VISITA CARDIOLOGICA DI CONTROLLO\n"
                               u"Visita da eseguirsi entro l'intervallo di tempo che va\n"
                               u"da [1] a [7] [giorni]  (giorni, mesi, ore)\n"
                               u"[OK]  [Annulla]\n");
    form.type("Text1(1)", u"");
    EXPECT_NE(form.describe().find(u"[OK (disabled)]"), Text::npos);
}

// The check, against a small recorded host.
class AccessoPriorita : public ::testing::Test {
protected:
    void SetUp() override { modMain() = ModMain{}; }

    void run()
    {
        Variant p = fake::var(line);
        ControlloAccessoPriorita(ui, xml, p, rifiuto, host.clsRegole());
        EXPECT_TRUE(ui.scripts.empty()) << "a form was not shown";
        EXPECT_TRUE(host.answers.empty()) << "a task dialog was not shown";
    }
    Text text(TextView m) const { return line->value(m).to_text(); }
    bool flag(TextView m) const { return line->value(m).to_bool(); }

    fake::Host host;
    fake::ScriptedUi ui;
    PugiXmlReaderFactory xml;
    fake::Ptr line = host.line("new");
    Variant rifiuto = false;
};

TEST_F(AccessoPriorita, ControlVisitTakesTheTimingNote)
{
    line->set(u"Flag03", u"||||||0|");
    line->set(u"NotaPrescrizione", u"Controllo da eseguire da 1g a 2g.");
    line->set(u"NotaPrescrizioneFissa", u"Nota.;");
    ui.scripts.push_back([](Form& f) {
        EXPECT_EQ(f.property("Label1(0).Caption").to_text(), u"new");
        f.type("Text1(1)", u"60");
        f.type("Text1(0)", u"30");
        f.click("Command1(1)");
    });
    run();
    EXPECT_EQ(ui.shown, std::vector<std::string>{"frmTempistica"});
    EXPECT_FALSE(rifiuto.to_bool());
    EXPECT_EQ(text(u"TipoAccesso"), u"0");
    EXPECT_EQ(text(u"NotaPrescrizione"), u"");
    EXPECT_EQ(text(u"NotaPrescrizioneFissa"), u"Nota.Controllo da eseguire da 30g a 60g.");
    EXPECT_TRUE(flag(u"IgnoraPriorita"));
    EXPECT_TRUE(flag(u"LockVisita"));
    EXPECT_TRUE(host.getrao_codes.empty());  // no RAO assignment for control visits
}

TEST_F(AccessoPriorita, ControlVisitNotConfirmedRefuses)
{
    line->set(u"Flag03", u"||||||0|");
    line->set(u"NotaPrescrizione", u"Controllo da eseguire da 1g a 2g.");
    ui.scripts.push_back([](Form& f) { f.key(FormKey::Esc); });
    run();
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_EQ(text(u"NotaPrescrizione"), u"Controllo da eseguire da 1g a 2g.");
    EXPECT_EQ(text(u"NotaPrescrizioneFissa"), u"");
    EXPECT_FALSE(flag(u"LockVisita"));
}

TEST_F(AccessoPriorita, FirstVisitAsksThePriority)
{
    line->set(u"Flag03", u"||||||1|");
    fake::Ptr altra = host.line("altra");  // same type, no access type: aligned
    fake::Ptr tolta = host.line("tolta");
    tolta->set(u"Eliminato", true);
    fake::Ptr tipo3 = host.line("tipo3", 3);
    host.lista->items = {fake::var(tolta), fake::var(tipo3), fake::var(altra)};
    host.answers.push_back({false, 104, false});
    run();

    ASSERT_EQ(host.dialogs.size(), 1u);
    const fake::Ptr& td = host.dialogs[0];
    EXPECT_EQ(td->value(u"WindowTitle").to_text(), u"Priorità");
    EXPECT_EQ(td->value(u"MainIcon").to_int(), 1);
    EXPECT_EQ(td->value(u"MainInstructionText").to_text(), u"new");
    EXPECT_EQ(td->value(u"ContentText").to_text(), u"La prestazione richiede di indicare esplicitamente la priorità:");
    EXPECT_EQ(td->value(u"CommonButtons").to_int(), 8);
    EXPECT_EQ(host.buttons[0], (std::vector<Text>{u"Urgente\nentro U#101", u"Breve\nentro B#102",
                                                 u"Differita\nentro D#103", u"Programmata\nentro P#104"}));
    EXPECT_EQ(host.getrao_codes.size(), 1u);
    EXPECT_EQ(text(u"Priorita"), u"P");
    EXPECT_TRUE(flag(u"IgnoraPriorita"));
    EXPECT_TRUE(flag(u"LockVisita"));
    EXPECT_FALSE(rifiuto.to_bool());
    // The other line of the same type takes the values; removed lines and
    // lines of another type are left alone.
    EXPECT_EQ(altra->value(u"Priorita").to_text(), u"P");
    EXPECT_EQ(altra->value(u"TipoAccesso").to_text(), u"1");
    EXPECT_TRUE(altra->value(u"LockVisita").to_bool());
    EXPECT_EQ(tolta->value(u"TipoAccesso").to_text(), u"");
    EXPECT_EQ(tipo3->value(u"TipoAccesso").to_text(), u"");
}

TEST_F(AccessoPriorita, PriorityDialogOrderOfSettings)
{
    line->set(u"Flag03", u"||||||1|");
    host.answers.push_back({false, 999, false});  // no class chosen
    run();
    std::vector<std::string> td;
    for (const auto& t : *host.trace)
        if (t.find("TaskDialog") != std::string::npos || t.find("Archivio.Priorita.") != std::string::npos ||
            t.find("DialogCancel") != std::string::npos || t.find("DialogResult") != std::string::npos)
            td.push_back(t);
    const std::vector<std::string> expected = {
        "get clsRegole.Framework.TaskDialog",
        "get clsRegole.Framework.TaskDialog.TaskDialog1",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.EnableCommandLinks = Boolean True",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.WindowTitle = Text \"Priorità\"",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.MainIcon = Integer 1",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.MainInstructionText = Text \"new\"",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.ContentText = Text \"La prestazione richiede di indicare "
        "esplicitamente la priorità:\"",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "call clsRegole.Archivio.Priorita.Descrizione",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.CommonButtons = Integer 8",
        "put clsRegole.Framework.TaskDialog.TaskDialog1.ShowCommandLinkIcons = Boolean True",
        "call clsRegole.Framework.TaskDialog.TaskDialog1.EnableButton",
        "call clsRegole.Framework.TaskDialog.Show",
        "get clsRegole.Framework.DialogCancel",
        "get clsRegole.Framework.DialogResult",
    };
    EXPECT_EQ(td, expected);
    // An id outside 101..104 leaves the priority as it was, and still locks.
    EXPECT_EQ(text(u"Priorita"), u"");
    EXPECT_TRUE(flag(u"IgnoraPriorita"));
    EXPECT_TRUE(flag(u"LockVisita"));
}

TEST_F(AccessoPriorita, PriorityDialogCancelledRefuses)
{
    line->set(u"Flag03", u"||||||1|");
    host.answers.push_back({true, 0, false});
    run();
    EXPECT_TRUE(rifiuto.to_bool());
    EXPECT_FALSE(flag(u"IgnoraPriorita"));
    EXPECT_FALSE(flag(u"LockVisita"));
}

TEST_F(AccessoPriorita, OpenAccessOnType2FollowsThePriority)
{
    struct Case {
        TextView priorita, accesso;
    } cases[] = {{u"U", u"1"}, {u"B", u""}, {u"u", u""}};
    for (const auto& c : cases) {
        line = host.line("new");
        line->set(u"Flag03", u"|||||||").set(u"Priorita", c.priorita);
        run();
        EXPECT_EQ(text(u"TipoAccesso"), c.accesso) << to_utf8(c.priorita);
        EXPECT_TRUE(flag(u"IgnoraPriorita"));
        EXPECT_TRUE(host.dialogs.empty());
    }
}

TEST_F(AccessoPriorita, BranchP00011IsLeftWithoutAccessType)
{
    struct Case {
        TextView branca;
        bool dialog;
    } cases[] = {{u"A01,P00011", false}, {u"P00011", false}, {u"P000110", true}, {u"A01, P00011", true}};
    for (const auto& c : cases) {
        line = host.line("new", 3);
        fake::Ptr catalogo = host.make("line:new.Catalogo");
        catalogo->set(u"Branca", c.branca);
        line->set(u"Catalogo", fake::var(catalogo));
        host.dialogs.clear();
        if (c.dialog) host.answers.push_back({true, 0, false});
        rifiuto = false;
        run();
        EXPECT_EQ(host.dialogs.size(), c.dialog ? 1u : 0u) << to_utf8(c.branca);
        EXPECT_EQ(rifiuto.to_bool(), c.dialog);
        EXPECT_EQ(text(u"TipoAccesso"), u"");
        EXPECT_TRUE(flag(u"IgnoraPriorita"));
    }
}

TEST_F(AccessoPriorita, AccessTypeDialogThenPriority)
{
    line = host.line("new", 3);
    host.answers.push_back({false, 101, false});  // Prima visita
    host.answers.push_back({false, 102, false});  // Breve
    run();
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_EQ(host.dialogs[0]->value(u"WindowTitle").to_text(), u"Tipo Accesso");
    EXPECT_EQ(host.dialogs[0]->value(u"MainIcon").to_int(), 5);
    EXPECT_EQ(host.dialogs[0]->value(u"ContentText").to_text(), u"Indicare il tipo di accesso");
    EXPECT_EQ(host.buttons[0], (std::vector<Text>{u"Prima visita#101", u"Altra la tipologia di accesso#102"}));
    EXPECT_EQ(text(u"TipoAccesso"), u"1");
    EXPECT_EQ(text(u"Priorita"), u"B");
    EXPECT_TRUE(flag(u"IgnoraPriorita"));
    EXPECT_EQ(host.getrao_codes.size(), 2u);  // tried before the access type, and again for the first visit
}

TEST_F(AccessoPriorita, AccessTypeDialogAnswers)
{
    struct Case {
        fake::Answer answer;
        bool rifiutata;
        TextView accesso;
        bool ignora;
    } cases[] = {
        {{true, 0, false}, true, u"", true},      // cancelled
        {{false, 7, false}, false, u"", true},    // an id it does not know: ends quietly
    };
    for (const auto& c : cases) {
        line = host.line("new", 3);
        rifiuto = false;
        host.answers.push_back(c.answer);
        run();
        EXPECT_EQ(rifiuto.to_bool(), c.rifiutata);
        EXPECT_EQ(text(u"TipoAccesso"), c.accesso);
        EXPECT_EQ(flag(u"IgnoraPriorita"), c.ignora);
        EXPECT_FALSE(flag(u"LockVisita"));
    }
}

TEST_F(AccessoPriorita, ControlVisitChosenInTheAccessDialog)
{
    line = host.line("new", 3);
    host.answers.push_back({false, 102, false});
    ui.scripts.push_back([](Form& f) {
        f.type("Text1(1)", u"3");
        f.select("Combo1", u"mesi");
        f.click("Command1(1)");
    });
    run();
    EXPECT_EQ(text(u"TipoAccesso"), u"0");
    EXPECT_EQ(text(u"NotaPrescrizioneFissa"), u"Controllo da eseguire da 1m a 3m.");
    EXPECT_TRUE(flag(u"LockVisita"));
}

TEST_F(AccessoPriorita, HostFailuresPropagate)
{
    line->set(u"Flag03", u"||||||1|");
    host.framework->failing(u"DialogCancel");
    host.answers.push_back({false, 101, false});
    Variant p = fake::var(line);
    EXPECT_THROW(ControlloAccessoPriorita(ui, xml, p, rifiuto, host.clsRegole()), Failure);
    EXPECT_EQ(text(u"TipoAccesso"), u"1");  // what was written stays
}

TEST(AggiornaTipoAccesso, FollowsThePriorityOfType2Lines)
{
    struct Case {
        int32_t tipo;
        TextView priorita, prima, dopo;
    } cases[] = {
        {2, u"U", u"", u"1"}, {2, u"B", u"1", u""}, {2, u"", u"0", u""}, {3, u"U", u"0", u"0"}, {1, u"U", u"", u""},
    };
    for (const auto& c : cases) {
        fake::Host host;
        fake::Ptr l = host.line("l", c.tipo);
        l->set(u"Priorita", c.priorita).set(u"TipoAccesso", c.prima);
        AggiornaTipoAccesso(fake::var(l));
        EXPECT_EQ(l->value(u"TipoAccesso").to_text(), c.dopo) << c.tipo << " " << to_utf8(c.priorita);
    }
}

TEST(AllineaStessoTipo, TakesFromTheFirstLineWithAnAccessType)
{
    fake::Host host;
    fake::Ptr nuova = host.line("new", 3);
    fake::Ptr vuota = host.line("vuota", 3);
    fake::Ptr prima = host.line("prima", 3);
    prima->set(u"TipoAccesso", u"1").set(u"Priorita", u"B").set(u"NotaPrescrizioneFissa", u"N1").set(u"LockVisita", true);
    fake::Ptr seconda = host.line("seconda", 3);
    seconda->set(u"TipoAccesso", u"0").set(u"Priorita", u"D");
    host.lista->items = {fake::var(vuota), fake::var(prima), fake::var(seconda)};
    EXPECT_TRUE(AllineaStessoTipo(fake::var(nuova), host.clsRegole()));
    EXPECT_EQ(nuova->value(u"Priorita").to_text(), u"B");
    EXPECT_EQ(nuova->value(u"TipoAccesso").to_text(), u"1");
    EXPECT_EQ(nuova->value(u"NotaPrescrizioneFissa").to_text(), u"N1");
    EXPECT_TRUE(nuova->value(u"LockVisita").to_bool());
    // The scan ended at the first match: the third line was never read.
    EXPECT_EQ(host.count("get line:seconda."), 0u);
}

TEST(AllineaStessoTipo, GivesToEveryLineWithoutAccessType)
{
    fake::Host host;
    fake::Ptr nuova = host.line("new", 3);
    nuova->set(u"TipoAccesso", u"1").set(u"Priorita", u"P");
    fake::Ptr a = host.line("a", 3);
    fake::Ptr b = host.line("b", 3);
    fake::Ptr piena = host.line("piena", 3);
    piena->set(u"TipoAccesso", u"0");
    host.lista->items = {fake::var(a), fake::var(piena), fake::var(b)};
    EXPECT_TRUE(AllineaStessoTipo(fake::var(nuova), host.clsRegole()));
    EXPECT_EQ(a->value(u"Priorita").to_text(), u"P");
    EXPECT_EQ(b->value(u"Priorita").to_text(), u"P");
    EXPECT_EQ(piena->value(u"Priorita").to_text(), u"");

    fake::Host vuoto;
    EXPECT_FALSE(AllineaStessoTipo(fake::var(vuoto.line("x")), vuoto.clsRegole()));
}
