// The replacement host's objects: what they hold, the trace of every access
// the rule makes, and the faults a scenario injects.
#include <gtest/gtest.h>

#include <functional>

#include "core/failure.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// Scenario shared by the fixture tests. The "host" part seeds the objects under clsRegole, and
// "lines" seeds named prescription lines. A "$fail" list names the access traces that fail on its
// object, and "$missing" names members removed from it. The failing cases show that these are
// matched without regard to case: "get CodiceDMR" also strikes "get CODICEDMR", and the missing
// Monitoraggio also strikes "monitoraggio". Prescrizione.Lista gives the lines ecg and eco in that
// order.
const char* kSetup = R"({
  "host": {
    "Utente": { "CodiceAttivita": "F", "codicefiscale": "RSSMRA70A01H501U", "Items": { "chiave": "valore" } },
    "Paziente": { "CodiceRegione": "050" },
    "Variabile": { "idpostazione": "1" },
    "Archivio": {
      "Priorita": { "U": "entro 24 ore" },
      "RAO": [ { "codice": "RAO.P12", "regione": "050", "xml": "<visite/>" } ]
    },
    "Prescrizione": { "Lista": ["ecg", "eco"] },
    "DB": { "$fail": ["call Execute"] },
    "$fail": ["call Variabile"]
  },
  "lines": {
    "ecg": { "Tipo": 3, "Descrizione": "ELETTROCARDIOGRAMMA" },
    "eco": { "Catalogo": { "Branca": "A01,P00011" } },
    "new": { "Flag03": "|||||||NO", "$missing": ["Monitoraggio"], "$fail": ["put Priorita", "get CodiceDMR"] }
  },
  "steps": [ { "event": "init" } ]
})";

// One fresh host per use, so each case starts with an empty journal and no fault left over from
// another case. Members are initialised in declaration order: the scenario before the host built
// from it, and the host before the objects fetched from it.
struct Fixture {
    // The file name given here is a label only; nothing here reads a file with that name.
    Scenario scenario = parse_scenario(kSetup, "objects.json");
    // Backed by the SQLite archive. The in-memory archive is only exercised in the other test
    // file.
    Host host{scenario, open_sqlite_archive()};
    // Root object of the host. Every clsRegole trace below starts from it.
    Variant cls = host.clsRegole();
    // Fetching the line named "new" gives the object traced as "line:new".
    Variant line = host.line("new");

    // One text per access, oldest first. The tests compare only the last one, because nested
    // accesses add their own entries before it.
    std::vector<std::string> calls() const { return host.journal().calls(); }
};

// Stands in for the dialog UI. It records each dialog it is asked to show and always answers with
// the same fixed triple.
class FakePresenter : public TaskDialogPresenter {
public:
    // The answer's three fields end up as Framework's DialogCancel, DialogResult and
    // DialogResult3, which read false, 102 and true after Show in the task dialog test.
    TaskDialogAnswer show_task_dialog(const TaskDialogSettings& d) override
    {
        shown.push_back(d);
        return {false, 102, true};
    }
    // Settings in the order the dialogs were shown, so the second Show can be checked apart from
    // the first.
    std::vector<TaskDialogSettings> shown;
};

} // namespace

// Trace format: "get path.member", "put path.member = value", "call path.Method(args)" or "enum
// path". The member keeps the spelling the caller used. Values are written JSON-like, with markers
// for empty, nothing, lines and other objects.
TEST(HostTrace, RecordsEachAccessAsOneText)
{
    // Each case pairs one access with the text the journal's last entry must show.
    struct Case {
        std::function<void(Fixture&)> access;
        const char* trace;
    } cases[] = {
        {[](Fixture& f) { get(f.cls, u"Utente"); }, "get clsRegole.Utente"},
        {[](Fixture& f) { get(f.line, u"tipo"); }, "get line:new.tipo"},  // as the rule spells it
        {[](Fixture& f) { get(get(f.line, u"Catalogo"), u"Branca"); }, "get line:new.Catalogo.Branca"},
        {[](Fixture& f) { put(f.line, u"TipoAccesso", u"1"); }, "put line:new.TipoAccesso = \"1\""},
        {[](Fixture& f) { put(f.line, u"IgnoraPriorita", true); }, "put line:new.IgnoraPriorita = true"},
        {[](Fixture& f) { put(f.line, u"MassimaQtPerRicetta", int32_t(1)); }, "put line:new.MassimaQtPerRicetta = 1"},
        {[](Fixture& f) { put(f.line, u"MassimaQtPerRicetta", 1.5); }, "put line:new.MassimaQtPerRicetta = 1.5"},
        {[](Fixture& f) { put(f.line, u"NotaPrescrizione", u"a\r\n\"b\""); },
         R"(put line:new.NotaPrescrizione = "a\r\n\"b\"")"},
        {[](Fixture& f) { put(f.line, u"Diagnosi", u"visita è"); }, "put line:new.Diagnosi = \"visita è\""},
        {[](Fixture& f) { put(get(f.cls, u"Framework"), u"DialogParameter", Variant()); },
         R"(put clsRegole.Framework.DialogParameter = {"$empty":true})"},
        {[](Fixture& f) { put(get(f.cls, u"Framework"), u"DialogParameter", Variant::null()); },
         "put clsRegole.Framework.DialogParameter = null"},
        {[](Fixture& f) { put(get(f.cls, u"Framework"), u"DialogParameter", Variant::nothing()); },
         R"(put clsRegole.Framework.DialogParameter = {"$nothing":true})"},
        {[](Fixture& f) { put(get(f.cls, u"Framework"), u"DialogParameter", f.line); },
         R"(put clsRegole.Framework.DialogParameter = {"$line":"new"})"},
        {[](Fixture& f) { put(get(f.cls, u"Framework"), u"DialogParameter", get(f.line, u"Catalogo")); },
         R"(put clsRegole.Framework.DialogParameter = {"$object":"line:new.Catalogo"})"},
        {[](Fixture& f) { call(get(get(f.cls, u"Utente"), u"Items"), u"GetItem", {u"k", u""}); },
         R"(call clsRegole.Utente.Items.GetItem("k", ""))"},
        {[](Fixture& f) { call(get(get(f.cls, u"Archivio"), u"Priorita"), u"Descrizione", {u"U"}); },
         R"(call clsRegole.Archivio.Priorita.Descrizione("U"))"},
        {[](Fixture& f) { call(get(get(f.cls, u"Archivio"), u"RAO"), u"getRAO", {u"RAO.P12", u"050"}); },
         R"(call clsRegole.Archivio.RAO.getRAO("RAO.P12", "050"))"},
        {[](Fixture& f) { call(f.line, u"AddNotaPrescrizioneFissa", {u"x"}); },
         R"(call line:new.AddNotaPrescrizioneFissa("x"))"},
        {[](Fixture& f) { enumerate(get(get(f.cls, u"Prescrizione"), u"Lista")); }, "enum clsRegole.Prescrizione.Lista"},
    };
    // A nested access such as Catalogo.Branca records "get line:new.Catalogo" first and then "get
    // line:new.Catalogo.Branca". Only the last entry names the access under test.
    for (const auto& c : cases) {
        Fixture f;
        c.access(f);
        const auto calls = f.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.trace);
    }
}

// A failure carries a tag that says where it came from: removed or injected by the scenario, an
// unknown member, a read-only member, a wrong argument count, or a value that is not a collection.
// The access is still journaled, with its error filled in.
TEST(HostTrace, FailingAccessesRaiseFailureAndAreStillRecorded)
{
    // error is a substring that must appear in what() of the Failure raised.
    struct Case {
        std::function<void(Fixture&)> access;
        const char* trace;
        const char* error;
    } cases[] = {
        {[](Fixture& f) { get(f.line, u"Monitoraggio"); }, "get line:new.Monitoraggio", "removed by the scenario"},
        {[](Fixture& f) { put(f.line, u"monitoraggio", u"x"); }, "put line:new.monitoraggio = \"x\"", "removed by the scenario"},
        {[](Fixture& f) { put(f.line, u"Priorita", u"B"); }, "put line:new.Priorita = \"B\"", "injected by the scenario"},
        {[](Fixture& f) { get(f.line, u"CODICEDMR"); }, "get line:new.CODICEDMR", "injected by the scenario"},
        {[](Fixture& f) { call(get(f.cls, u"DB"), u"Execute", {u"select 1"}); }, "call clsRegole.DB.Execute(\"select 1\")",
         "injected by the scenario"},
        {[](Fixture& f) { call(f.cls, u"Variabile", {u"idpostazione"}); }, "call clsRegole.Variabile(\"idpostazione\")",
         "injected by the scenario"},
        {[](Fixture& f) { get(f.line, u"Colore"); }, "get line:new.Colore", "has no member Colore"},
        {[](Fixture& f) { put(f.cls, u"Utente", Variant()); }, R"(put clsRegole.Utente = {"$empty":true})", "read-only"},
        {[](Fixture& f) { call(f.line, u"AddNotaPrescrizioneFissa", {}); }, "call line:new.AddNotaPrescrizioneFissa()",
         "wrong number of arguments"},
        {[](Fixture& f) { enumerate(f.line); }, "enum line:new", "not a collection"},
    };
    for (const auto& c : cases) {
        Fixture f;
        try {
            c.access(f);
            // Reached only when the access returned normally, which counts as a failed case.
            ADD_FAILURE() << "no failure for " << c.trace;
        } catch (const Failure& e) {
            // Only part of the message is checked, so the wording around the tag can change
            // without breaking these cases.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        // The trace is read after the throw, which shows the entry is written even when the access
        // fails.
        const auto calls = f.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.trace);
        // The journal's entries are a variant. The last one must be an Access, or std::get throws
        // bad_variant_access. Its error text must not be empty.
        const auto& last = std::get<Access>(f.host.journal().entries().back());
        EXPECT_FALSE(last.error.empty()) << c.trace;
    }
}

// host.faults reaches the objects that have no key of their own: getRAO,
// the catalogues it finds, the task dialog and its component, the list.
TEST(HostTrace, FaultsOfObjectsWithoutAKeyOfTheirOwn)
{
    // Under host.faults, a path from clsRegole, such as "Archivio.RAO.getRAO" or
    // "Framework.TaskDialog.TaskDialog1", gives "$fail" and "$missing" markers to objects that are
    // made on demand and have no seed key of their own.
    const Scenario scenario = parse_scenario(R"({
      "host": {
        "Archivio": { "RAO": [ { "codice": "RAO.P12", "regione": "050", "xml": "<visite/>" } ] },
        "faults": {
          "Archivio.RAO.getRAO": { "$missing": ["RAO"] },
          "Framework.TaskDialog": { "$fail": ["call Show"] },
          "Framework.TaskDialog.TaskDialog1": { "$fail": ["put WindowTitle", "call AddButton"] },
          "Prescrizione.Lista": { "$fail": ["enum"] }
        }
      },
      "steps": [ { "event": "init" } ]
    })", "faults.json");
    // Fails the getRAO call itself, so the lookup raises before any catalogue is found. The other
    // scenario fails members of the catalogue it returns.
    const Scenario rao_fails = parse_scenario(R"({
      "host": { "faults": { "Archivio.RAO": { "$fail": ["call getRAO"] } } }, "steps": [ { "event": "init" } ] })",
                                              "faults.json");
    // Fetches the dialog again on each use. Each fetch is a new object, as the task dialog test
    // shows, yet the faults still reach it through its path.
    auto task_dialog = [](const Variant& cls) { return get(get(cls, u"Framework"), u"TaskDialog"); };
    struct Case {
        // Holds a reference. Both scenarios outlive the cases array, which lives in the same
        // scope.
        const Scenario& scenario;
        std::function<void(const Variant&)> access;
        const char* trace;
        const char* error;
    } cases[] = {
        {rao_fails, [](const Variant& c) { call(get(get(c, u"Archivio"), u"RAO"), u"getRAO", {u"X", u"050"}); },
         R"(call clsRegole.Archivio.RAO.getRAO("X", "050"))", "injected by the scenario"},
        {scenario,
         [](const Variant& c) { get(call(get(get(c, u"Archivio"), u"RAO"), u"getRAO", {u"RAO.P12", u"050"}), u"RAO"); },
         "get rao:RAO.P12.RAO", "removed by the scenario"},
        {scenario, [&](const Variant& c) { call(task_dialog(c), u"Show", {int32_t(1)}); },
         "call clsRegole.Framework.TaskDialog.Show(1)", "injected by the scenario"},
        {scenario, [&](const Variant& c) { put(get(task_dialog(c), u"TaskDialog1"), u"WindowTitle", u"t"); },
         R"(put clsRegole.Framework.TaskDialog.TaskDialog1.WindowTitle = "t")", "injected by the scenario"},
        {scenario, [&](const Variant& c) { call(get(task_dialog(c), u"TaskDialog1"), u"AddButton", {int32_t(1), u"a"}); },
         R"(call clsRegole.Framework.TaskDialog.TaskDialog1.AddButton(1, "a"))", "injected by the scenario"},
        {scenario, [](const Variant& c) { enumerate(get(get(c, u"Prescrizione"), u"Lista")); },
         "enum clsRegole.Prescrizione.Lista", "injected by the scenario"},
    };
    for (const auto& c : cases) {
        // A new host per case keeps the journal's last entry tied to the case under test.
        Host host(c.scenario, open_sqlite_archive());
        try {
            c.access(host.clsRegole());
            ADD_FAILURE() << "no failure for " << c.trace;
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        const auto calls = host.journal().calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.trace);
    }
    // Without the markers the same objects answer.
    Host clean(rao_fails, open_sqlite_archive());
    // rao_fails has no Prescrizione and no fault on Lista, so enumerating the list succeeds and
    // yields nothing.
    EXPECT_TRUE(enumerate(get(get(clean.clsRegole(), u"Prescrizione"), u"Lista")).empty());
}

// The sweep's own faults: exactly the access at one place of the journal
// fails, or one member of one object is missing.
TEST(HostTrace, InjectedFaultsStrikeOneAccessOrOneMember)
{
    // The sweep's faults live in the host context, apart from the scenario, and can be changed
    // while the host runs.
    Fixture f;
    // at() makes an index past the journal's end throw out_of_range instead of reading past the
    // end.
    auto error_of = [&](std::size_t k) { return std::get<Access>(f.host.journal().entries().at(k)).error; };
    // failing counts journal entries from zero, so 1 strikes only the second access. Here the
    // first and third identical gets succeed.
    f.host.context().injected.failing = 1;
    EXPECT_NO_THROW(get(f.line, u"Flag03"));
    EXPECT_THROW(get(f.line, u"Flag03"), Failure);
    EXPECT_NO_THROW(get(f.line, u"Flag03"));
    EXPECT_EQ(error_of(0), "");
    EXPECT_NE(error_of(1).find("host failure on get line:new.Flag03 (injected by the sweep)"), std::string::npos);
    EXPECT_EQ(error_of(2), "");

    // Clearing the journal restarts the entry count at zero, which both the failing index and
    // error_of rely on.
    f.host.journal().clear();
    // Resetting to a default value drops the failing index before the missing member is set.
    f.host.context().injected = {};
    // The member is removed only on the object at this path, and whatever the case of its name.
    // TIPO and Tipo both fail here, while ecg's Tipo still answers.
    f.host.context().injected.missing_path = "line:new";
    f.host.context().injected.missing_member = "tipo";
    EXPECT_THROW(get(f.line, u"TIPO"), Failure);
    EXPECT_THROW(put(f.line, u"Tipo", int32_t(3)), Failure);
    EXPECT_NO_THROW(get(f.host.line("ecg"), u"Tipo"));
    // The message repeats the member as the caller spelled it, TIPO, not as it was set.
    EXPECT_NE(error_of(0).find("has no member TIPO (removed by the sweep)"), std::string::npos);

    f.host.journal().clear();
    f.host.context().injected = {};
    // Traced: entry 0 is get Prescrizione, entry 1 is get Lista and entry 2 is the enum. So
    // failing = 2 strikes the enumeration, and the two gets before it succeed.
    f.host.context().injected.failing = 2; // get Prescrizione, get Lista, enum
    EXPECT_THROW(enumerate(get(get(f.cls, u"Prescrizione"), u"Lista")), Failure);
    EXPECT_NE(error_of(2).find("host failure on enum clsRegole.Prescrizione.Lista (injected by the sweep)"),
              std::string::npos);
}

// A line the scenario gives no value for still answers with a default: Tipo 2, MassimaQtPerRicetta
// 0, Eliminato false and empty texts. Values from the scenario replace these defaults.
TEST(HostObjects, LinesHoldTheirValuesWithDefaultsAndKeepTheTypeWritten)
{
    Fixture f;
    EXPECT_TRUE(get(f.line, u"Tipo").same_as(Variant(int32_t(2))));
    EXPECT_TRUE(get(f.line, u"MassimaQtPerRicetta").same_as(Variant(int32_t(0))));
    EXPECT_TRUE(get(f.line, u"Eliminato").same_as(Variant(false)));
    EXPECT_TRUE(get(f.line, u"NotaPrescrizioneFissa").same_as(Variant(u"")));
    EXPECT_TRUE(get(get(f.line, u"Catalogo"), u"Branca").same_as(Variant(u"")));
    // Member names match whatever their case, also on nested objects such as Catalogo.
    EXPECT_TRUE(get(get(f.host.line("eco"), u"catalogo"), u"BRANCA").same_as(Variant(u"A01,P00011")));
    EXPECT_TRUE(get(f.host.line("ecg"), u"Tipo").same_as(Variant(int32_t(3))));

    put(f.line, u"LockVisita", true);
    EXPECT_TRUE(get(f.line, u"LockVisita").same_as(Variant(true)));
    // A put keeps the type written, not the type held before: the bool becomes the int -1.
    put(f.line, u"LockVisita", int32_t(-1));
    EXPECT_TRUE(get(f.line, u"LockVisita").same_as(Variant(int32_t(-1))));

    // Each call appends its text with no separator, so "Nota. " and "Altra." give "Nota. Altra.".
    // Method names also match whatever their case.
    call(f.line, u"AddNotaPrescrizioneFissa", {u"Nota. "});
    call(f.line, u"addnotaprescrizionefissa", {u"Altra."});
    EXPECT_TRUE(get(f.line, u"NotaPrescrizioneFissa").same_as(Variant(u"Nota. Altra.")));
}

// Services the rule reaches through clsRegole: the prescription's list, the per-user settings
// store, priority descriptions and RAO catalogue lookup.
TEST(HostObjects, ContextServices)
{
    Fixture f;
    // The prescription's lines, in the host's order, by identity.
    const auto lista = enumerate(get(get(f.cls, u"Prescrizione"), u"Lista"));
    // The list holds the very line objects the host gives out, checked with same_as, and not
    // copies of them.
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_TRUE(lista[0].same_as(f.host.line("ecg")));
    EXPECT_TRUE(lista[1].same_as(f.host.line("eco")));

    // The settings store, per user, seeded from the scenario.
    Variant items = get(get(f.cls, u"Utente"), u"Items");
    EXPECT_TRUE(call(items, u"GetItem", {u"chiave"}).same_as(Variant(u"valore")));
    // A missing key gives the empty text. With a second argument it gives that argument instead.
    EXPECT_TRUE(call(items, u"GetItem", {u"assente"}).same_as(Variant(u"")));
    EXPECT_TRUE(call(items, u"GetItem", {u"assente", u"predefinito"}).same_as(Variant(u"predefinito")));
    call(items, u"SetItem", {u"RAO.Veneto.Check.1", u"3"});
    // SetItem writes through to the host's settings, next to the key seeded from the scenario.
    EXPECT_EQ(f.host.settings(), (std::map<std::string, std::string>{{"RAO.Veneto.Check.1", "3"}, {"chiave", "valore"}}));

    // Priority descriptions; RAO lookups match code and region exactly.
    Variant archivio = get(f.cls, u"Archivio");
    EXPECT_TRUE(call(get(archivio, u"Priorita"), u"Descrizione", {u"U"}).same_as(Variant(u"entro 24 ore")));
    // An unknown priority code gives the empty text, not a failure.
    EXPECT_TRUE(call(get(archivio, u"Priorita"), u"Descrizione", {u"X"}).same_as(Variant(u"")));
    Variant rao = call(get(archivio, u"RAO"), u"getRAO", {u"RAO.P12", u"050"});
    EXPECT_TRUE(get(rao, u"RAO").same_as(Variant(u"<visite/>")));
    // A found catalogue is traced under its own path "rao:<code>", not under the getRAO call that
    // returned it.
    EXPECT_EQ(f.calls().back(), "get rao:RAO.P12.RAO");
    // Both code and region must match exactly, with no case folding and no mapping between "^" and
    // ".". A miss gives nothing rather than a failure.
    EXPECT_TRUE(call(get(archivio, u"RAO"), u"getRAO", {u"RAO^P12", u"050"}).is_nothing());
    EXPECT_TRUE(call(get(archivio, u"RAO"), u"getRAO", {u"RAO.P12", u"051"}).is_nothing());
    EXPECT_TRUE(call(get(archivio, u"RAO"), u"getRAO", {u"rao.p12", u"050"}).is_nothing());
}

// Each Show passes the dialog's collected properties, buttons and enablings to the attached
// presenter. It then copies the answer into Framework's Dialog members.
TEST(HostObjects, EveryFetchOfTheTaskDialogIsFresh)
{
    Fixture f;
    FakePresenter presenter;
    f.host.attach(&presenter);
    Variant framework = get(f.cls, u"Framework");

    Variant first = get(framework, u"TaskDialog");
    Variant td1 = get(first, u"TaskDialog1");
    put(td1, u"WindowTitle", u"Tipo Accesso");
    put(td1, u"MainIcon", int32_t(5));
    // A property set twice keeps its first place and its first spelling, but takes the last value.
    // So there are 2 properties, and the first is WindowTitle = "Priorità".
    put(td1, u"windowtitle", u"Priorità");  // set again: keeps its first place
    // Given as label then id, the button is stored as the pair (id, label): (101, "Prima visita").
    call(td1, u"AddButton", {u"Prima visita", int32_t(101)});
    call(td1, u"EnableButton", {int32_t(105), false});
    call(first, u"Show", {int32_t(1)});

    ASSERT_EQ(presenter.shown.size(), 1u);
    const TaskDialogSettings& d = presenter.shown[0];
    ASSERT_EQ(d.properties.size(), 2u);
    EXPECT_EQ(d.properties[0].first, "WindowTitle");
    EXPECT_TRUE(d.properties[0].second.same_as(Variant(u"Priorità")));
    ASSERT_EQ(d.buttons.size(), 1u);
    EXPECT_TRUE(d.buttons[0].first.same_as(Variant(int32_t(101))));
    EXPECT_TRUE(d.buttons[0].second.same_as(Variant(u"Prima visita")));
    ASSERT_EQ(d.enabling.size(), 1u);
    EXPECT_TRUE(get(framework, u"DialogCancel").same_as(Variant(false)));
    EXPECT_TRUE(get(framework, u"DialogResult").same_as(Variant(int32_t(102))));
    EXPECT_TRUE(get(framework, u"DialogResult3").same_as(Variant(true)));

    // A second fetch has none of the first one's buttons or properties.
    Variant second = get(framework, u"TaskDialog");
    // A second fetch is a new object, so nothing set on the first dialog carries over.
    EXPECT_FALSE(second.same_as(first));
    call(second, u"Show", {int32_t(1)});
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_TRUE(presenter.shown[1].properties.empty());
    EXPECT_TRUE(presenter.shown[1].buttons.empty());
    EXPECT_EQ(f.calls().back(), "call clsRegole.Framework.TaskDialog.Show(1)");
    // presenter is declared after f and is destroyed before it. Detaching here leaves the host
    // with no pointer to it.
    f.host.attach(nullptr);
}

// Seeding modes as the cases show them. Fill adds only what the archive lacks. Replace swaps each
// part the file gives for the file's own. Merge overwrites by key and keeps keys the archive alone
// has, but replaces the visit rows. A priority that is not a text (U: 3) never reaches the
// archive.
TEST(HostArchiveData, EachCommandMeetsTheArchiveInItsOwnWay)
{
    const Scenario file = parse_scenario(R"({
      "host": {
        "Utente": { "codicefiscale": "RSSMRA70A01H501U", "Items": { "k1": "file", "k2": "file" } },
        "Archivio": {
          "Priorita": { "B": "file", "P": "file", "U": 3 },
          "RAO": [ { "codice": "RAO.P12", "regione": "050", "xml": "file" },
                   { "codice": "RAO.P06", "regione": "050", "xml": "file" } ],
          "arcvisite": [ { "monitoraggio": "RAO^P06", "codiceregioneasl": "050" } ]
        }
      },
      "steps": [ { "event": "init" } ] })",
                                         "dati.json");
    // Gives no host part, so every seeding mode leaves the archive untouched.
    const Scenario nothing = parse_scenario(R"({"steps": [{"event": "init"}]})", "niente.json");
    using Rao = std::vector<RaoCatalogue>;
    using Map = std::map<std::string, std::string>;
    // The archive's own visit row and the row the file gives, kept apart to show which one
    // survives each mode.
    const ArcvisiteRow archive_row{"RAO^P12", "050"}, file_row{"RAO^P06", "050"};
    struct Case {
        const Scenario* scenario;
        Seeding seeding;
        Rao rao;
        Map priorities, settings;
        std::vector<ArcvisiteRow> arcvisite;
    } cases[] = {
        // run, play: the archive keeps what it has and takes what it lacks.
        {&file, Seeding::Fill,
         Rao{{"RAO.P06", "050", "file"}, {"RAO.P12", "050", "archivio"}, {"RAO.P16", "050", "archivio"}},
         Map{{"B", "archivio"}, {"P", "file"}}, Map{{"k1", "archivio"}, {"k2", "file"}}, {archive_row}},
        // test: what the file gives replaces the archive's part.
        {&file, Seeding::Replace, Rao{{"RAO.P06", "050", "file"}, {"RAO.P12", "050", "file"}},
         Map{{"B", "file"}, {"P", "file"}}, Map{{"k1", "file"}, {"k2", "file"}}, {file_row}},
        // import: entries by key; the visit rows replace the table's.
        {&file, Seeding::Merge,
         Rao{{"RAO.P06", "050", "file"}, {"RAO.P12", "050", "file"}, {"RAO.P16", "050", "archivio"}},
         Map{{"B", "file"}, {"P", "file"}}, Map{{"k1", "file"}, {"k2", "file"}}, {file_row}},
        // A file that gives nothing leaves the archive as it is, whatever the command.
        {&nothing, Seeding::Replace, Rao{{"RAO.P12", "050", "archivio"}, {"RAO.P16", "050", "archivio"}},
         Map{{"B", "archivio"}}, Map{{"k1", "archivio"}}, {archive_row}},
    };
    for (const auto& c : cases) {
        auto archive = open_sqlite_archive();
        archive->put_rao({"RAO.P12", "050", "archivio"});
        archive->put_rao({"RAO.P16", "050", "archivio"});
        archive->put_priority("B", "archivio");
        // Settings are stored per user. This row is written under the user that scenario_user
        // reports for each scenario, so the check below reads the same store that seeding wrote
        // to.
        archive->set_setting(c.scenario == &file ? "RSSMRA70A01H501U" : "", "k1", "archivio");
        archive->add_arcvisite(archive_row);
        seed_archive(*archive, c.scenario->host, c.seeding);
        // Labels a failing check with the seeding's enum number and the scenario's file name.
        const std::string how = std::to_string(static_cast<int>(c.seeding)) + " " + c.scenario->file.string();
        EXPECT_EQ(archive->rao_catalogues(), c.rao) << how;
        EXPECT_EQ(archive->priorities(), c.priorities) << how;
        EXPECT_EQ(archive->settings(scenario_user(c.scenario->host)), c.settings) << how;
        EXPECT_EQ(archive->arcvisite(), c.arcvisite) << how;
    }
}

// The host answers RAO lookups and priority descriptions from the archive it is given, and file
// values that are not texts as the file gives them. A code known to neither, such as P, gives the
// empty text.
TEST(HostArchiveData, TheHostReadsCataloguesAndDescriptionsFromTheArchive)
{
    const Scenario s = parse_scenario(R"({
      "host": { "Archivio": { "Priorita": { "U": 3, "B": null } } },
      "steps": [ { "event": "init" } ] })",
                                      "host.json");
    auto archive = open_sqlite_archive();
    archive->put_rao({"RAO.P12", "050", "<visite/>"});
    archive->put_priority("D", "entro 30 giorni");
    // The archive is moved into the host. From here on only the host reads it.
    Host host{s, std::move(archive)};
    const Variant archivio = get(host.clsRegole(), u"Archivio");
    const Variant rao = call(get(archivio, u"RAO"), u"getRAO", {u"RAO.P12", u"050"});
    // concat_text gives the catalogue's text as a plain string, so it compares with == instead of
    // same_as.
    EXPECT_EQ(get(rao, u"RAO").concat_text(), u"<visite/>");
    EXPECT_TRUE(call(get(archivio, u"RAO"), u"getRAO", {u"RAO.P12", u"051"}).is_nothing());
    const Variant priorita = get(archivio, u"Priorita");
    EXPECT_TRUE(call(priorita, u"Descrizione", {u"D"}).same_as(Variant(u"entro 30 giorni")));
    EXPECT_TRUE(call(priorita, u"Descrizione", {u"P"}).same_as(Variant(u""))); // unknown: empty text
    // Values that are not texts are answered as the file gives them.
    EXPECT_TRUE(call(priorita, u"Descrizione", {u"U"}).same_as(Variant(int32_t{3})));
    // The file's null comes back as null, not as the empty text that an unknown code gets.
    EXPECT_TRUE(call(priorita, u"Descrizione", {u"B"}).is_null());
}
