// Reading scenario files: a valid file gives the host's setup and the steps;
// an invalid one is refused with the file, the place in it and what is wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/scenarios/scenario.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// The fixtures folder is found from this source file's own path, not from the working directory.
// Two parent_path calls climb from the file to the folder above its own, and "runner" is joined
// there. A __FILE__ given as a relative path is still resolved against wherever the test runs.
const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path().parent_path() / "runner";

} // namespace

// load_scenario reads the fixture from disk by its path. The test then follows one value from each
// part of the document: the name, the host archive, the list, the lines, and the single step with
// its form dialog.
TEST(Scenario, ReadsTheDocumentedExample)
{
    const Scenario s = load_scenario(kFixtures / "esempio.json");
    EXPECT_EQ(s.name, "first visit settled by an RAO indication");
    ASSERT_EQ(s.host.rao.size(), 1u);
    // Only one known element is searched for inside the RAO text, so the rest of the fixture's XML
    // can change without touching this check.
    EXPECT_NE(s.host.rao[0].text.find("<diagnosi>Dolore toracico</diagnosi>"), std::string::npos);
    EXPECT_EQ(s.host.lista, std::vector<std::string>{"ecg"});
    ASSERT_EQ(s.lines.size(), 2u);
    ASSERT_EQ(s.steps.size(), 1u);
    const Step& step = s.steps[0];
    EXPECT_EQ(step.event, "prescrizione.beforeadd");
    ASSERT_EQ(step.dialogs.size(), 1u);
    // std::get throws if the first dialog entry holds an alternative other than FormEntry, and
    // gtest then reports the exception as a failure of this test.
    const auto& form = std::get<FormEntry>(step.dialogs[0].what);
    EXPECT_EQ(form.name, "frmListaRAO");
    ASSERT_EQ(form.actions.size(), 3u);
    EXPECT_EQ(form.actions[1].kind, FormAction::Kind::Focus);
    EXPECT_EQ(form.actions[1].row, 1);
    // where is a place for messages, counted from 1: the action at index 2 of the first dialog
    // reads as "dialog 1, action 3".
    EXPECT_EQ(form.actions[2].where, "dialog 1, action 3");
}

// Covers the three shapes a step's param can take: a JSON array of single values, an object with
// lbound and items, and an object with rows for a two-dimensional array.
TEST(Scenario, ParamShapes)
{
    // parse_scenario takes the text itself, together with the file name its messages begin with.
    const Scenario s = parse_scenario(R"J({"lines": {"a": {}}, "steps": [
        {"event": "e", "param": [{"$line": "a"}, false, 1, 1.5, null, {"$empty": true}, {"$nothing": true}, "x"]},
        {"event": "e", "param": {"lbound": 1, "items": [true]}},
        {"event": "e", "param": {"rows": [[1, 2], [3, 4], [5, 6]]}}]})J",
                                      "p.json");
    // Every $line name resolves to the same text here, so the first array element can be compared
    // with a fixed Variant whatever name the text used.
    const LineLookup none = [](const std::string&) { return Variant(u"a line"); };

    // make_param turns each JSON value into a Variant. false stays boolean, 1 becomes a 32-bit
    // integer, 1.5 a floating number and null Variant::null(). {"$empty": true} becomes a default
    // Variant, {"$nothing": true} becomes Variant::nothing(), and a text becomes a UTF-16 string.
    // The expected array below lists them in the same order.
    const Variant va = make_param(s.steps[0].param, none);
    Array& a = va.to_array();
    ASSERT_EQ(a.items.size(), 8u);
    const Variant expected[] = {Variant(u"a line"), Variant(false), Variant(int32_t(1)), Variant(1.5), Variant::null(),
                                Variant(), Variant::nothing(), Variant(u"x")};
    // The index streamed on failure tells which of the eight elements differs.
    for (std::size_t i = 0; i < a.items.size(); ++i) EXPECT_TRUE(a.items[i].same_as(expected[i])) << i;

    const Variant vb = make_param(s.steps[1].param, none);
    Array& b = vb.to_array();
    // The lower bound is 1, so the single item is reached as at(1): at counts from the declared
    // lower bound, not from 0.
    EXPECT_TRUE(b.at(1).same_as(Variant(true)));

    const Variant vc = make_param(s.steps[2].param, none);
    Array& c = vc.to_array();
    // Three rows of two give two dimensions: the first counts the rows (3), the second the
    // elements in each row (2).
    ASSERT_EQ(c.bounds.size(), 2u);
    EXPECT_EQ(c.bounds[0].count, 3u);
    EXPECT_EQ(c.bounds[1].count, 2u);
    // The first dimension varies fastest: (0,0) (1,0) (2,0) (0,1) ...
    EXPECT_TRUE(c.items[1].same_as(Variant(int32_t(3))));
    // Rows [1,2], [3,4], [5,6] are stored as 1, 3, 5, 2, 4, 6. So items[1] is row 1, element 0,
    // value 3, and items[3] is row 0, element 1, value 2.
    EXPECT_TRUE(c.items[3].same_as(Variant(int32_t(2))));
}

// Each case holds a whole scenario text and a part of the error it must produce. Places in
// messages follow the JSON keys, with [n] for array positions counted from 0, and a key in quotes
// inside brackets when the key itself holds a dot.
TEST(Scenario, InvalidFilesAreRefusedWithThePlaceAndTheReason)
{
    struct Case {
        const char* text;
        const char* message;  // after "bad.json: "
    } cases[] = {
        {R"J({"steps": [{"event": "init"})J", "not valid JSON: parse error at line 1, column 29"},
        {R"J([1, 2])J", "expected an object, found an array"},
        {R"J({"name": "x"})J", "a scenario needs \"steps\""},
        {R"J({"steps": []})J", "steps: a scenario needs at least one step"},
        {R"J({"steps": [{"event": "init"}], "comment": "x"})J",
         "comment: unknown key \"comment\"; allowed here: name, host, lines, steps"},
        {R"J({"steps": [{"event": "init", "event": "refresh"}]})J", "steps[0].event: the key is given twice"},
        {R"J({"steps": [{"event": 5}]})J", "steps[0].event: expected a text, found an integer"},
        {R"J({"steps": [{"option": 1}]})J", "steps[0]: a step needs \"event\""},
        {R"J({"steps": [{"event": "e", "option": 4294967296}]})J", "steps[0].option: the integer 4294967296 does not fit 32 bits"},
        {R"J({"steps": [{"event": "e", "option": 1.0}]})J", "steps[0].option: expected an integer, found a number"},
        {R"J({"steps": [{"event": "e", "param": [{"$line": "nope"}]}]})J", "steps[0].param[0].$line: no line \"nope\" in \"lines\""},
        {R"J({"steps": [{"event": "e", "param": [[1]]}]})J", "steps[0].param[0]: not a value: [1]"},
        {R"J({"steps": [{"event": "e", "param": [{"$empty": false}]}]})J", "steps[0].param[0].$empty: must be true"},
        {R"J({"steps": [{"event": "e", "param": {"rows": [[1, 2], [3]]}}]})J",
         "steps[0].param.rows[1]: every row needs 2 elements, as the first one"},
        {R"J({"steps": [{"event": "e", "param": {"lbound": 1}}]})J", "steps[0].param: expected both \"lbound\" and \"items\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"inputbox": "ok"}]}]})J",
         "steps[0].dialogs[0]: unknown kind of dialog entry (keys \"inputbox\"); expected one of \"msgbox\", \"taskdialog\", \"form\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"msgbox": "ok", "taskdialog": 1}]}]})J",
         "steps[0].dialogs[0]: a dialog entry is one dialog"},
        {R"J({"steps": [{"event": "e", "dialogs": [{"msgbox": "cancel"}]}]})J",
         "steps[0].dialogs[0].msgbox: expected \"ok\", \"yes\" or \"no\", found \"cancel\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"msgbox": "ok", "Text": "x"}]}]})J",
         "steps[0].dialogs[0].Text: unknown key \"Text\" (did you mean \"text\"?)"},
        {R"J({"steps": [{"event": "e", "dialogs": [{"taskdialog": "ok"}]}]})J",
         "steps[0].dialogs[0].taskdialog: expected a button id or \"cancel\", found \"ok\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"taskdialog": 1, "expect": {"Title": "x"}}]}]})J",
         "steps[0].dialogs[0].expect.Title: unknown key \"Title\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmAltro"}]}]})J",
         "steps[0].dialogs[0].form: unknown form \"frmAltro\"; the rule's forms are frmTempistica, frmQuesiti, frmListaRAO"},
        {R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmQuesiti", "do": [{"press": "Command1(1)"}]}]}]})J",
         "steps[0].dialogs[0].do[0]: unknown action {\"press\":\"Command1(1)\"}"},
        {R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmQuesiti", "do": [{"type": "Text1(0)"}]}]}]})J",
         "steps[0].dialogs[0].do[0]: \"type\" needs \"text\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmQuesiti", "do": [{"key": "F1"}]}]}]})J",
         "steps[0].dialogs[0].do[0].key: expected \"Esc\" or \"Enter\", found \"F1\""},
        {R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmListaRAO", "do": [{"focus": -1}]}]}]})J",
         "steps[0].dialogs[0].do[0].focus: grid rows are counted from 0"},
        {R"J({"lines": {"a": {"flag03": "x"}}, "steps": [{"event": "e"}]})J",
         "lines.a.flag03: unknown key \"flag03\" (did you mean \"Flag03\"?)"},
        {R"J({"lines": {"a": {"Descrizone": "x"}}, "steps": [{"event": "e"}]})J",
         "lines.a.Descrizone: unknown key \"Descrizone\" (did you mean \"Descrizione\"?)"},
        {R"J({"lines": {"a": {"$missing": ["Descrizone"]}}, "steps": [{"event": "e"}]})J",
         "lines.a.$missing[0]: no member \"Descrizone\" here (did you mean \"Descrizione\"?)"},
        {R"J({"lines": {"a": {"$fail": ["read Tipo"]}}, "steps": [{"event": "e"}]})J",
         "lines.a.$fail[0]: expected \"get Member\", \"put Member\" or \"call Member\", found \"read Tipo\""},
        {R"J({"lines": {"a": {"$missing": ["Colore"]}}, "steps": [{"event": "e"}]})J",
         "lines.a.$missing[0]: no member \"Colore\" here"},
        {R"J({"lines": {"a": {"Catalogo": {"Codice": "x"}}}, "steps": [{"event": "e"}]})J",
         "lines.a.Catalogo.Codice: unknown key \"Codice\""},
        {R"J({"host": {"DB": {"$fail": ["call Run"]}}, "steps": [{"event": "e"}]})J",
         "host.DB.$fail[0]: no member \"Run\" here; members: Execute"},
        {R"J({"host": {"Utente": {"Items": {"k": 1}}}, "steps": [{"event": "e"}]})J",
         "host.Utente.Items.k: expected a text, found an integer"},
        {R"J({"host": {"Prescrizione": {"Lista": ["x"]}}, "steps": [{"event": "e"}]})J",
         "host.Prescrizione.Lista[0]: no line \"x\" in \"lines\""},
        {R"J({"host": {"Archivio": {"RAO": [{"codice": "C", "regione": "050"}]}}, "steps": [{"event": "e"}]})J",
         "host.Archivio.RAO[0]: an RAO entry needs either \"xml\" or \"file\""},
        {R"J({"host": {"Archivio": {"RAO": [{"codice": "C", "regione": "050", "file": "rao/nessuno.xml"}]}}, "steps": [{"event": "e"}]})J",
         "host.Archivio.RAO[0].file: rao/nessuno.xml: no such file"},
        {R"J({"host": {"Archivio": {"RAO": [{"codice": "C", "regione": "050", "file": "."}]}}, "steps": [{"event": "e"}]})J",
         "host.Archivio.RAO[0].file: .: a folder, not a file"},
        {R"J({"host": {"Archivio": {"arcvisite": [{"monitoraggio": 12}]}}, "steps": [{"event": "e"}]})J",
         "host.Archivio.arcvisite[0].monitoraggio: expected a text, found an integer"},
        {R"J({"steps": [{"event": "e", "expect": {"host": {"Utente.Itemz": {}}}}]})J",
         "steps[0].expect.host[\"Utente.Itemz\"]: unknown key \"Utente.Itemz\""},
        {R"J({"steps": [{"event": "e", "expect": {"lines": {"a": {}}}}]})J", "steps[0].expect.lines.a: no line \"a\" in \"lines\""},
        {R"J({"steps": [{"event": "e", "expect": {"calls": ["get x", 1]}}]})J", "steps[0].expect.calls[1]: expected a text"},
        {R"J({"steps": [{"event": "e", "expect": {"untouched": 1}}]})J", "steps[0].expect.untouched: expected true or false"},
        {R"J({"steps": [{"event": "e", "paziente": "Rossi"}]})J", "steps[0].paziente: no patient \"Rossi\" in \"host.Pazienti\""},
        {R"J({"host": {"Pazienti": {"Rossi": {}}}, "steps": [{"event": "e", "paziente": "rossi"}]})J",
         "steps[0].paziente: no patient \"rossi\""},
        {R"J({"host": {"Pazienti": {"Rossi": {"Regione": "050"}}}, "steps": [{"event": "e"}]})J",
         "host.Pazienti.Rossi.Regione: unknown key \"Regione\""},
        {R"J({"host": {"Pazienti": ["Rossi"]}, "steps": [{"event": "e"}]})J", "host.Pazienti: expected an object"},
        {R"J({"steps": [{"event": "e", "note": 1}]})J", "steps[0].note: expected a text, found an integer"},
        {R"J({"host": {"faults": {"Archivio.Rao": {}}}, "steps": [{"event": "e"}]})J",
         "host.faults[\"Archivio.Rao\"]: unknown key \"Archivio.Rao\" (did you mean \"Archivio.RAO\"?)"},
        {R"J({"host": {"faults": {"Archivio.RAO": {"$fail": ["call getRao2"]}}}, "steps": [{"event": "e"}]})J",
         "host.faults[\"Archivio.RAO\"].$fail[0]: no member \"getRao2\" here (did you mean \"getRAO\"?); members: getRAO"},
        {R"J({"host": {"faults": {"Prescrizione.Lista": {"$fail": ["get Count"]}}}, "steps": [{"event": "e"}]})J",
         "host.faults[\"Prescrizione.Lista\"].$fail[0]: no member \"Count\" here"},
        {R"J({"host": {"faults": {"Framework.TaskDialog": {"$fail": ["enum"]}}}, "steps": [{"event": "e"}]})J",
         "host.faults[\"Framework.TaskDialog\"].$fail[0]: expected \"get Member\""},
        // Sessions: Prescrizione.Lista followed through the steps before anything runs.
        {R"J({"lines": {"a": {}}, "host": {"Prescrizione": {"Lista": ["a"]}},
              "steps": [{"event": "e", "lista": {"add": ["a"]}}]})J",
         "steps[0].lista.add[0]: line \"a\" is in \"Prescrizione.Lista\" already at this step"},
        {R"J({"lines": {"a": {}}, "steps": [{"event": "e", "lista": {"add": ["a"]}}, {"event": "e"},
              {"event": "e", "lista": {"add": ["a"]}}]})J",
         "steps[2].lista.add[0]: line \"a\" is in \"Prescrizione.Lista\" already"},
        {R"J({"lines": {"a": {}}, "steps": [{"event": "e", "lista": {"add": ["a", "a"]}}]})J",
         "steps[0].lista.add[1]: line \"a\" is in"},
        {R"J({"lines": {"a": {}}, "steps": [{"event": "e", "lista": {"remove": ["a"]}}]})J",
         "steps[0].lista.remove[0]: line \"a\" is not in \"Prescrizione.Lista\" at this step"},
        {R"J({"lines": {"a": {}}, "host": {"Prescrizione": {"Lista": ["a"]}},
              "steps": [{"event": "e", "lista": {"remove": ["a"]}}, {"event": "e", "lista": {"remove": ["a"]}}]})J",
         "steps[1].lista.remove[0]: line \"a\" is not in"},
        // Without "lista": "host" a line sent to beforeadd does not join.
        {R"J({"lines": {"a": {}}, "steps": [{"event": "prescrizione.beforeadd", "param": [{"$line": "a"}, false]},
              {"event": "e", "lista": {"remove": ["a"]}}]})J",
         "steps[1].lista.remove[0]: line \"a\" is not in"},
        {R"J({"lines": {"a": {}}, "steps": [{"event": "e", "lista": {"add": ["b"]}}]})J",
         "steps[0].lista.add[0]: no line \"b\" in \"lines\""},
        {R"J({"lines": {"a": {}}, "steps": [{"event": "e", "lista": {"insert": ["a"]}}]})J",
         "steps[0].lista.insert: unknown key \"insert\""},
        {R"J({"steps": [{"event": "e", "lista": ["a"]}]})J", "steps[0].lista: expected an object, found an array"},
        {R"J({"steps": [{"event": "e", "lista": {"add": "a"}}]})J", "steps[0].lista.add: expected an array"},
        {R"J({"lista": "ospite", "steps": [{"event": "e"}]})J",
         "lista: expected \"host\" (the list follows the rule's answers) or \"file\", found \"ospite\""},
        {R"J({"lista": true, "steps": [{"event": "e"}]})J", "lista: expected a text"},
        {R"J({"steps": [{"event": "e", "paziente": 3}]})J", "steps[0].paziente: expected a text"},
        {R"J({"host": {"Pazienti": {"Rossi": {}}}, "steps": [{"event": "e", "paziente": "Bianchi"}]})J",
         "steps[0].paziente: no patient \"Bianchi\" in \"host.Pazienti\" (null is the file's own"},
    };
    // Every case must throw ScenarioError. Any other exception leaves the loop and gtest fails the
    // test. A text that parses is reported by ADD_FAILURE, and the loop goes on to the next case.
    for (const auto& c : cases) {
        try {
            parse_scenario(c.text, "bad.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScenarioError& e) {
            const std::string message = e.what();
            // rfind with start 0 can only match at position 0, so this checks that the message
            // begins with the file name given to parse_scenario.
            EXPECT_EQ(message.rfind("bad.json: ", 0), 0u) << message;
            // A part is enough, since some cases hold only the place and the first words of their
            // message; the check is a search, not an equality.
            EXPECT_NE(message.find(c.message), std::string::npos) << message << "\nshould hold\n" << c.message;
        }
    }
}

// What a session may do: a line removed and added back in one step (it
// moves to the end), a line that may have joined removed later ("lista":
// "host"), the file's own patient brought back. Its mistakes are in the
// table above.
TEST(Scenario, SessionsChangeTheListAndThePatient)
{
    // Step 0 removes a and adds it back in the same step. Step 1 sends c to beforeadd, which with
    // "lista": "host" may let c join, so step 2 may remove c, a and b without a refusal. The
    // steps' line names are accepted although "lines" comes after them in the text.
    const Scenario s = parse_scenario(R"J({"lista": "host",
        "host": {"Prescrizione": {"Lista": ["a", "b"]}, "Pazienti": {"Rossi": {}}},
        "steps": [{"event": "e", "paziente": "Rossi", "lista": {"remove": ["a"], "add": ["a"]}},
                  {"event": "prescrizione.beforeadd", "param": [{"$line": "c"}, false]},
                  {"event": "e", "paziente": null, "lista": {"remove": ["c", "a", "b"]}}],
        "lines": {"a": {}, "b": {}, "c": {}}})J", "good.json");
    // host_lista is set by the top-level "lista": "host".
    EXPECT_TRUE(s.host_lista);
    EXPECT_EQ(s.steps[0].lista_remove, std::vector<std::string>{"a"});
    EXPECT_EQ(s.steps[0].lista_add, std::vector<std::string>{"a"});
    // "paziente": null is kept as an empty name, not as an empty optional, so going back to the
    // file's own patient differs from a step that names no patient.
    EXPECT_EQ(s.steps[2].paziente, std::optional<std::string>(""));
    // The names stay in the order written, c before a and b.
    EXPECT_EQ(s.steps[2].lista_remove, (std::vector<std::string>{"c", "a", "b"}));
}

// Texts made to hurt the reader: each is refused with a short message that
// says where, and nothing is thrown but ScenarioError.
TEST(Scenario, HostileTextsAreRefusedWithAShortMessage)
{
    // One million bytes are put into a line name, a key, a msgbox answer and a text, to check that
    // messages quote such values only in part.
    const std::string huge(1'000'000, 'x');
    // 5000 nested arrays as param, far past the nesting limit. The expected message still names
    // the place, from steps[0] down through the first levels of the nesting.
    const std::string deep_param = R"J({"steps": [{"event": "e", "param": )J" + std::string(5000, '[') +
                                   std::string(5000, ']') + "}]}";
    struct Case {
        std::string text;
        const char* message; // after "bad.json: "
    } cases[] = {
        {R"J({"steps": [{"event": "e", "option": 1e400}]})J",
         "steps[0].option: the number 1e400 is out of range (line 1, column 37)"},
        {"{\"steps\": [\n{\"event\": \"e\", \"param\": [1, -2E+999]}]}",
         "steps[0].param[1]: the number -2E+999 is out of range (line 2, column 29)"},
        {R"J({"steps": [{"event": "e", "expect": {"param": [1e400]}}]})J", "steps[0].expect.param[0]: the number"},
        {deep_param, "steps[0].param[0][0][0]"},
        {std::string(100'000, '['), "nested more than 100 levels deep"},
        {std::string(50'000, '{') , "not valid JSON: parse error at line 1, column 2"},
        {R"J({"steps": [{"event": "e", "param": [{"$line": ")J" + huge + R"J("}]}]})J",
         "steps[0].param[0].$line: no line \"xxxxxxxx"},
        {R"J({"steps": [{"event": "e", ")J" + huge + R"J(": 1}]})J", "unknown key \"xxxx"},
        {R"J({"steps": [{"event": "e", "dialogs": [{"msgbox": ")J" + huge + R"J("}]}]})J",
         "(1000002 bytes)"},
        {R"J({"steps": [{"event": "e", "param": [")J" + huge + "\x01" + R"J("]}]})J", "last read: '\"xxxx"},
    };
    for (const auto& c : cases) {
        try {
            parse_scenario(c.text, "bad.json");
            // Only the first 100 bytes of an accepted text are printed, since some of these texts
            // hold a million.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 100);
        } catch (const ScenarioError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("bad.json: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message << "\nshould hold\n" << c.message;
            // Every message stays under 400 bytes even for a megabyte of input, because long
            // values are quoted by their beginning and their size. In the msgbox case, the
            // 1,000,000 x's and their two quote marks give "(1000002 bytes)".
            EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
        }
    }
    // Nesting up to the limit is read.
    const std::string nested = R"J({"steps": [{"event": "e", "expect": {"param": [{"$empty": true}]}}], "name": "n"})J";
    // This document goes seven levels deep, objects and arrays alternating, and must parse with
    // its name kept.
    EXPECT_EQ(parse_scenario(nested, "ok.json").name, "n");
}
