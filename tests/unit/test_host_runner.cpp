// The scenario runner: the scripted doctor (message boxes, task dialogs,
// forms), the step's expectations, and the `test` and `run` commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "core/failure.h"
#include "core/form.h"
#include "host/archive/archive.h"
#include "host/scenarios/runner.h"
#include "host/scenarios/scenario.h"
#include "host/scenarios/scripted_ui.h"
#include "host/scenarios/values.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// True when any of the lines contains part. The tests match a fragment of a message, so the rest
// of its wording can change without breaking them.
bool has(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Joins lines for a failure message. An empty list shows as "(none)" so it is not mistaken for
// missing output.
std::string all(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out.empty() ? "(none)\n" : out;
}

// A step's dialog entries, played by the scripted doctor.
struct Script {
    // Wraps dialog entries, given as JSON text, in a one-step scenario parsed as "ui.json", and
    // starts that step on the scripted doctor.
    explicit Script(const std::string& dialogs)
        : scenario(parse_scenario(R"J({"steps": [{"event": "x", "dialogs": )J" + dialogs + "}]}", "ui.json"))
    {
        ui.begin_step(scenario.steps[0].dialogs);
    }
    // Ends the step before reading the journal, so entries left unused are reported too. Calling
    // it ends the step, so it is called once per Script.
    std::vector<std::string> problems()
    {
        ui.end_step();
        return journal.problems();
    }
    // The members are declared in this order because ui's initializer takes journal by reference,
    // so journal must be built before ui.
    Scenario scenario;
    Journal journal;
    // The second argument is a callback that answers Variant::nothing() for any string it is
    // given.
    ScriptedUi ui{journal, [](const std::string&) { return Variant::nothing(); }};
};

// The RAO list as far as the scripted doctor sees it: rows to focus, Ok
// enabled on row 1 only, "Ignora" asking a question first.
class FakeForm : public Form {
public:
    // With no ui, cmdButton(2) shows nothing and leaves the form open.
    explicit FakeForm(Ui* ui = nullptr) : ui_(ui) {}
    const FormSchema& schema() const override
    {
        // Built once, on the first call, and shared by every FakeForm.
        static const FormSchema schema{"frmListaRAO", {}, [](const Form&) { return Text(u"VISITA CARDIOLOGICA"); }};
        return schema;
    }
    // Each load clears the focus and is counted, so a test can check that the scripted doctor
    // loaded the form exactly once.
    void load() override
    {
        set_loaded(true);
        focused = -1;
        ++loads;
    }
    void focus_row(int row) override { focused = row; }
    void click(std::string_view control) override
    {
        if (control == "cmdButton(1)") {
            if (focused == 1) set_loaded(false);
        } else if (control == "cmdButton(2)") {
            if (ui_ && ui_->message_box(u"Ignorare?", 292, u"RAO") == vbYes) set_loaded(false);
        } else if (control == "cmdButton(0)") {
            set_loaded(false);
        } else {
            // Any other control goes to the base class. The form cases expect an unknown button to
            // be reported as one the form lacks.
            Form::click(control);
        }
    }
    void close() override
    {
        // Only the scripted doctor's close box reaches this. The form's own buttons call
        // set_loaded(false) directly, so closed_by_box tells the two apart.
        closed_by_box = true;
        set_loaded(false);
    }
    Variant property(std::string_view path) const override
    {
        if (path == "Caption") return Variant(u"VISITA CARDIOLOGICA");
        // Ok is enabled exactly while row 1 is focused, which matches the condition in click.
        if (path == "cmdButton(1).Enabled") return Variant(focused == 1);
        // Two rows: a "$group" heading row and one data row, as the checks in the form cases
        // expect.
        if (path == "Grid1.Rows")
            return Variant(Array::vector({Variant(Array::vector({Variant(u"$group"), Variant(u"Priorità: B")})),
                                          Variant(Array::vector({Variant(u""), Variant(u"Dolore"), Variant(u"B")}))}));
        // Any other path goes to the base class. The form cases expect such a path to be reported
        // as a property the form lacks.
        return Form::property(path);
    }

    // -1 means no row is focused.
    int focused = -1;
    int loads = 0;
    bool closed_by_box = false;

private:
    Ui* ui_;
};

} // namespace

// The box is always shown with the title "DIV Oravav" and each case's text and style. Entries that
// ask for another title or text must report a difference. In the text case the first seven
// characters, "ECO\r\n\r\n", agree, so the difference is at character 8: 'A' against 'S'.
TEST(ScriptedUi, MessageBoxes)
{
    struct Case {
        const char* entries;
        const char* text;
        int style;
        int answer;
        std::vector<std::string> problems;  // parts of the messages, in order; none when empty
    } cases[] = {
        {R"J([{"msgbox": "ok", "title": "DIV Oravav", "style": 64, "text": "ECO\r\n\r\nSolo specialista"}])J",
         "ECO\r\n\r\nSolo specialista", 64, vbOK, {}},
        {R"J([{"msgbox": "yes"}])J", "Rimuovere?", 292, vbYes, {}},
        {R"J([{"msgbox": "no"}])J", "Rimuovere?", 292, vbNo, {}},
        // Another text: both in full, escapes visible, and where they part.
        {R"J([{"msgbox": "ok", "text": "ECO\r\n\r\nAltro"}])J", "ECO\r\n\r\nSolo specialista", 64, vbOK,
         {R"J(dialog 1: message box text: expected "ECO\r\n\r\nAltro", found "ECO\r\n\r\nSolo specialista" (first difference at character 8))J"}},
        {R"J([{"msgbox": "ok", "title": "Oravav"}])J", "x", 64, vbOK,
         {R"J(message box title: expected "Oravav", found "DIV Oravav")J"}},
        {R"J([{"msgbox": "no", "style": 64}])J", "x", 292, vbNo,
         {"message box style: expected 64 (OK, information icon), found 292 (Yes/No, question icon, default button 2)"}},
        // An answer the box does not offer: its default button.
        {R"J([{"msgbox": "yes"}])J", "x", 64, vbOK, {R"J(the message box has no "yes" button)J"}},
        // Nothing expected: the default button, OK or No.
        {"[]", "Prestazione", 64, vbOK,
         {R"J(the rule showed a message box with title "DIV Oravav", style 64, text "Prestazione", which the script does not expect (no dialog entry left); answered OK)J"}},
        {"[]", "Rimuovere?", 292, vbNo, {"which the script does not expect (no dialog entry left); answered No"}},
        // Another kind of dialog expected: not taken, so it is also left unused.
        {R"J([{"taskdialog": 101}])J", "x", 64, vbOK,
         {"dialog 1: expected a task dialog answered 101, but the rule showed a message box",
          "dialog 1: expected a task dialog answered 101, but the rule showed no further dialog"}},
        // One shown, one left over.
        {R"J([{"msgbox": "ok"}, {"msgbox": "no", "text": "Aggiungere?"}])J", "x", 64, vbOK,
         {R"J(dialog 2: expected a message box answered "no", text "Aggiungere?", but the rule showed no further dialog)J"}},
    };
    for (const auto& c : cases) {
        Script s(c.entries);
        // Returns the answer from the entry. When no entry fits, it returns the box's default: OK
        // for style 64 and No for 292, as the cases expect.
        EXPECT_EQ(s.ui.message_box(from_utf8(c.text), c.style, u"DIV Oravav"), c.answer) << c.entries;
        const auto problems = s.problems();
        // The count is asserted first so the loop below can index both lists.
        ASSERT_EQ(problems.size(), c.problems.size()) << c.entries << "\n" << all(problems);
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i] << "\nshould hold\n" << c.problems[i];
    }
}

// "cancel" is answered with cancel set and result 8, and an unscripted dialog, or one shown where
// a message box was expected, is answered the same way. A number is reported as given, even 7,
// which no button has. The verification flag follows the entry.
TEST(ScriptedUi, TaskDialogs)
{
    // A dialog with a title, common buttons 8, its own buttons 101 and 102, and button 105
    // disabled.
    TaskDialogSettings priority;
    priority.properties = {{"WindowTitle", Variant(u"Priorità")}, {"CommonButtons", Variant(int32_t(8))}};
    priority.buttons = {{Variant(int32_t(101)), Variant(u"Urgente\nentro 24 ore")}, {Variant(int32_t(102)), Variant(u"Breve")}};
    priority.enabling = {{Variant(int32_t(105)), Variant(false)}};
    TaskDialogSettings warning;
    // A dialog with common buttons 9 and a verification text, for the cases where "verification"
    // is answered.
    warning.properties = {{"CommonButtons", Variant(int32_t(9))}, {"VerificationText", Variant(u"Non mostrare più")}};

    // A property the dialog never set is found as {"$empty":true}, so expecting MainIcon 1 reports
    // that. Buttons are compared row by row, as grids are.
    struct Case {
        const TaskDialogSettings& dialog;
        const char* entries;
        TaskDialogAnswer answer;
        const char* problem;  // nullptr: none
    } cases[] = {
        {priority,
         R"J([{"taskdialog": 102, "expect": {"WindowTitle": "Priorità", "buttons": [[101, "Urgente\nentro 24 ore"], [102, "Breve"]], "disabled": [105]}}])J",
         {false, 102, false}, nullptr},
        {priority, R"J([{"taskdialog": "cancel"}])J", {true, 8, false}, nullptr},
        {priority, R"J([{"taskdialog": 102, "expect": {"MainIcon": 1}}])J", {false, 102, false},
         R"J(dialog 1: task dialog MainIcon: expected 1, found {"$empty":true})J"},
        {priority, R"J([{"taskdialog": 101, "expect": {"buttons": [[101, "Urgente"]]}}])J", {false, 101, false},
         "task dialog buttons: 2 of 2 rows differ (expected 1 rows, found 2):\n    row 1 expected: [101,\"Urgente\"]\n"
         "          found:    [101,\"Urgente\\nentro 24 ore\"]"},
        {priority, R"J([{"taskdialog": 101, "expect": {"disabled": []}}])J", {false, 101, false},
         "task dialog disabled: expected [], found [105]"},
        // The entry states what the host reports, whatever the buttons.
        {priority, R"J([{"taskdialog": 7}])J", {false, 7, false}, nullptr},
        {warning, R"J([{"taskdialog": 1, "verification": true}])J", {false, 1, true}, nullptr},
        {warning, R"J([{"taskdialog": 8, "verification": true}])J", {true, 8, true}, nullptr},
        {priority, "[]", {true, 8, false}, "the rule showed a task dialog titled \"Priorità\", which the script does not expect"},
        {priority, R"J([{"msgbox": "ok"}])J", {true, 8, false},
         R"J(expected a message box answered "ok", but the rule showed a task dialog titled "Priorità")J"},
    };
    for (const auto& c : cases) {
        Script s(c.entries);
        const TaskDialogAnswer a = s.ui.show_task_dialog(c.dialog);
        EXPECT_EQ(a.cancel, c.answer.cancel) << c.entries;
        EXPECT_EQ(a.result, c.answer.result) << c.entries;
        EXPECT_EQ(a.verification, c.answer.verification) << c.entries;
        // The journal records the dialog even when no problem is found.
        ASSERT_FALSE(s.journal.entries().empty());
        const auto problems = s.problems();
        if (!c.problem)
            EXPECT_TRUE(problems.empty()) << c.entries << "\n" << all(problems);
        else
            EXPECT_TRUE(has(problems, c.problem)) << c.entries << "\n" << all(problems);
    }
}

// Each case shows the form and then checks that it loaded once, whether it is still open, and
// whether the scripted doctor closed it with its close box because the actions left it open or
// went wrong. "VISITA" is the first 6 characters of the caption, so the report says the actual
// text goes on at character 7.
TEST(ScriptedUi, Forms)
{
    struct Case {
        const char* entries;
        bool open_after;      // the form's own buttons did not close it
        bool closed_by_box;
        const char* problem;  // nullptr: none
    } cases[] = {
        {R"J([{"form": "frmListaRAO", "do": [
              {"check": {"Caption": "VISITA CARDIOLOGICA", "cmdButton(1).Enabled": false,
                         "Grid1.Rows": [["$group", "Priorità: B"], ["", "Dolore", "B"]]}},
              {"focus": 1}, {"check": {"cmdButton(1).Enabled": true}}, {"click": "cmdButton(1)"}]}])J",
         false, false, nullptr},
        {R"J([{"form": "frmListaRAO", "do": [{"dblclick": 0}]}])J", false, true,
         "dialog 1, action 1: frmListaRAO has no grid"},
        {R"J([{"form": "frmListaRAO", "do": [{"check": {"Caption": "VISITA"}}, {"click": "cmdButton(0)"}]}])J", false, false,
         R"J(dialog 1, action 1: Caption: expected "VISITA", found "VISITA CARDIOLOGICA" (the actual text goes on after the expected one ends, at character 7))J"},
        {R"J([{"form": "frmListaRAO", "do": [{"check": {"Grid1.Rows": [["", "Dolore", "B"]]}}, {"close": true}]}])J", false, true,
         "Grid1.Rows: 2 of 2 rows differ (expected 1 rows, found 2):\n    row 1 expected: [\"\",\"Dolore\",\"B\"]\n"
         "          found:    [\"$group\",\"Priorità: B\"]\n    row 2 expected: (no such row)"},
        {R"J([{"form": "frmListaRAO", "do": [{"check": {"Label9.Caption": ""}}, {"close": true}]}])J", false, true,
         "Label9.Caption: frmListaRAO has no property Label9.Caption"},
        // A disabled Ok does nothing: the form stays open, and is closed.
        {R"J([{"form": "frmListaRAO", "do": [{"click": "cmdButton(1)"}]}])J", false, true,
         "dialog 1: the form frmListaRAO is still open after its actions; closed with its close box"},
        {R"J([{"form": "frmListaRAO", "do": [{"click": "cmdButton(9)"}]}])J", false, true,
         "dialog 1, action 1: frmListaRAO has no button cmdButton(9)"},
        {R"J([{"form": "frmListaRAO", "do": [{"click": "cmdButton(0)"}, {"focus": 1}]}])J", false, false,
         "dialog 1, action 2: the form frmListaRAO is already closed"},
        {R"J([{"form": "frmQuesiti", "do": [{"click": "Command1(1)"}]}])J", false, true,
         "dialog 1: expected the form frmQuesiti, but the rule showed the form frmListaRAO; closed with its close box"},
        {"[]", false, true, "the rule showed the form frmListaRAO, which the script does not expect"},
    };
    for (const auto& c : cases) {
        Script s(c.entries);
        FakeForm form;
        // Plays the first entry's actions on the form. If the form is still open afterwards, the
        // scripted doctor closes it with close().
        s.ui.show_modal(form);
        EXPECT_EQ(form.loads, 1) << c.entries;
        // Every case expects the form to end closed, either by its own buttons or by the close
        // box.
        EXPECT_EQ(form.loaded(), c.open_after) << c.entries;
        EXPECT_EQ(form.closed_by_box, c.closed_by_box) << c.entries;
        const auto problems = s.problems();
        if (!c.problem)
            EXPECT_TRUE(problems.empty()) << c.entries << "\n" << all(problems);
        else
            EXPECT_TRUE(has(problems, c.problem)) << c.entries << "\n" << all(problems);
    }
}

// Each of the two clicks on cmdButton(2) shows "Ignorare?" while the form is open, and each box
// takes the next entry after the form's. "no" leaves the form open and "yes" closes it, so the
// form ends closed by its own button and every entry is used.
TEST(ScriptedUi, DialogOpenedFromAFormTakesTheNextEntry)
{
    Script s(R"J([{"form": "frmListaRAO", "do": [{"click": "cmdButton(2)"}, {"click": "cmdButton(2)"}]},
                 {"msgbox": "no", "text": "Ignorare?"}, {"msgbox": "yes"}])J");
    FakeForm form(&s.ui);
    s.ui.show_modal(form);
    EXPECT_FALSE(form.loaded());
    EXPECT_FALSE(form.closed_by_box);
    EXPECT_TRUE(s.problems().empty());
}

// Whole scenarios through the rule.
namespace {

// Parses the scenario text as the file "t.json" and runs it with default options. The result is
// the list of failure messages, empty when the scenario passes.
std::vector<std::string> run(const std::string& text)
{
    return run_scenario(parse_scenario(text, "t.json"), RunOptions{});
}

// A specialist-only service: the rule refuses it with a message box.
const char* kSpecialist = R"J(
  "name": "specialist",
  "lines": { "eco": { "Tipo": 2, "Flag03": "|||||||NO", "Descrizione": "ECO" },
             "altro": { "Tipo": 1 } },)J";

} // namespace

// "eco" is refused with a message box, so the step expects param 1 to become true. "altro" is
// accepted after a read of its Tipo. Differences count characters from 1: "ECO\r\nP" against
// "ECO\r\n\r" parts at character 6, and "TIPO" against "Tipo" after "get line:altro." parts at
// character 17.
TEST(Runner, DialogsAndExpectationsOfAStep)
{
    struct Case {
        std::string steps;
        const char* failure;  // nullptr: the scenario passes
    } cases[] = {
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false],
              "dialogs": [{"msgbox": "ok", "title": "DIV Oravav", "style": 64,
                           "text": "ECO\r\n\r\nPrestazione di pertinenza esclusiva del medico specialista"}],
              "expect": {"param": [{"$line": "eco"}, true]}}])J",
         nullptr},
        // A message box the rule never shows.
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "altro"}, false],
              "dialogs": [{"msgbox": "ok", "text": "ALTRO"}]}])J",
         R"J(t.json: "specialist", step 1, dialog 1: expected a message box answered "ok", text "ALTRO", but the rule showed no further dialog)J"},
        // Another text.
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false],
              "dialogs": [{"msgbox": "ok", "text": "ECO\r\nPrestazione"}]}])J",
         R"J(message box text: expected "ECO\r\nPrestazione", found "ECO\r\n\r\nPrestazione di pertinenza esclusiva del medico specialista" (first difference at character 6))J"},
        // Types count: Boolean True is not -1.
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false], "dialogs": [{"msgbox": "ok"}],
              "expect": {"param": [{"$line": "eco"}, -1]}}])J",
         "step 1: param(1): expected -1, found true"},
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false], "dialogs": [{"msgbox": "ok"}],
              "expect": {"param": [{"$line": "altro"}, true]}}])J",
         R"J(param(0): expected {"$line":"altro"}, found {"$line":"eco"})J"},
        {R"J([{"event": "prescrizione.refresh", "param": [{"$line": "eco"}],
              "expect": {"lines": {"eco": {"Tipo": 2, "Descrizione": "ECO", "Eliminato": false, "Catalogo": {"Branca": "x"}}}}}])J",
         R"J(step 1: line eco, Catalogo: Branca: expected "x", found "")J"},
        {R"J([{"event": "prescrizione.beforeadd", "option": 2, "param": [{"$line": "eco"}, false],
              "expect": {"untouched": true, "calls": [], "statements": [], "param": [{"$line": "eco"}, false]}}])J",
         nullptr},
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "altro"}, false], "expect": {"untouched": true}}])J",
         R"J(step 1: expected no host call, found 1, the first "get line:altro.Tipo")J"},
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "altro"}, false],
              "expect": {"calls": ["get line:altro.Tipo", "get line:altro.Flag03"]}}])J",
         R"J(step 1: calls: expected 2 calls, found 1; the first missing one: "get line:altro.Flag03")J"},
        {R"J([{"event": "prescrizione.beforeadd", "param": [{"$line": "altro"}, false],
              "expect": {"calls": ["get line:altro.TIPO"]}}])J",
         R"J(calls: call 1 of 1: expected "get line:altro.TIPO", found "get line:altro.Tipo" (first difference at character 17))J"},
        // Host state carries over from step to step.
        {R"J([{"event": "init", "expect": {"host": {"Utente.Items": {"RAO.Veneto.Check.1": "3"}}, "statements": [
               "update archivi.arcvisite set monitoraggio='RAO.' || substring(monitoraggio,5) where (codiceregioneasl = '050') and (monitoraggio like 'RAO^%')"]}},
             {"event": "init", "expect": {"statements": [], "host": {"Utente.Items": {}}}}])J",
         R"J(step 2: Utente.Items (user ""): expected {}, found {"RAO.Veneto.Check.1":"3"})J"},
        {R"J([{"event": "init", "expect": {"host": {"Framework.DialogParameter": null}}}])J",
         R"J(step 1: Framework.DialogParameter: expected null, found {"$empty":true})J"},
    };
    for (const auto& c : cases) {
        // kSpecialist ends with a comma, so the scenario object is closed around it and the steps.
        const auto failures = run("{" + std::string(kSpecialist) + R"J("steps": )J" + c.steps + "}");
        if (!c.failure)
            EXPECT_TRUE(failures.empty()) << c.steps << "\n" << all(failures);
        else
            EXPECT_TRUE(has(failures, c.failure)) << c.steps << "\n" << all(failures);
    }
}

// "lista": "host": the line beforeadd accepted joins Prescrizione.Lista, a
// refused one does not; what a step then adds or removes is checked as it
// runs, the file having been checked for everything else.
TEST(Runner, HostListsTheLinesBeforeaddAccepted)
{
    // "altro" is accepted without a dialog, while "eco" is refused with a message box answered ok.
    const std::string accepted = R"J({"event": "prescrizione.beforeadd", "param": [{"$line": "altro"}, false]})J";
    const std::string refused = R"J({"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false],
                                     "dialogs": [{"msgbox": "ok"}]})J";
    struct Case {
        const char* mode;
        std::string steps;
        const char* failure;  // nullptr: the scenario passes
    } cases[] = {
        {"host", "[" + accepted + R"J(, {"event": "init", "lista": {"remove": ["altro"]}}])J", nullptr},
        {"host", "[" + accepted + R"J(, {"event": "init", "lista": {"add": ["altro"]}}])J",
         "step 2: lista.add[0]: line altro is in Prescrizione.Lista already"},
        {"host", "[" + refused + R"J(, {"event": "init", "lista": {"remove": ["eco"]}}])J",
         "step 2: lista.remove[0]: line eco is not in Prescrizione.Lista"},
        // As the file says: the accepted line has not joined.
        {"file", "[" + accepted + R"J(, {"event": "init", "lista": {"add": ["altro"]}}])J", nullptr},
    };
    for (const auto& c : cases) {
        // The mode is the scenario's top-level "lista" field, put in front of the shared lines.
        const auto failures = run(std::string("{\"lista\": \"") + c.mode + "\", " + kSpecialist + R"J("steps": )J" +
                                  c.steps + "}");
        if (!c.failure)
            EXPECT_TRUE(failures.empty()) << c.steps << "\n" << all(failures);
        else
            EXPECT_TRUE(has(failures, c.failure)) << c.steps << "\n" << all(failures);
    }
}

// As the found rows show, init turns the 050 row's "RAO^P12" into "RAO.P12": "RAO." followed by
// the text from character 5, "P12". The expectation leaves that row unchanged, so exactly one
// failure must come. Its message lists both sets of rows sorted, with each row's keys in
// alphabetical order, not in the order the file wrote them.
TEST(Runner, ArchiveStatementsAndRows)
{
    const auto failures = run(R"J({
      "host": {
        "Variabile": { "idpostazione": "1" },
        "Archivio": { "arcvisite": [ { "monitoraggio": "RAO^P12", "codiceregioneasl": "050" },
                                     { "monitoraggio": "RAO^P12", "codiceregioneasl": "051" },
                                     { "monitoraggio": "RAO.P07" } ] }
      },
      "steps": [ { "event": "init", "expect": { "arcvisite": [
          { "monitoraggio": "RAO.P07", "codiceregioneasl": null },
          { "monitoraggio": "RAO^P12", "codiceregioneasl": "051" },
          { "monitoraggio": "RAO^P12", "codiceregioneasl": "050" } ] } } ]
    })J");
    EXPECT_TRUE(has(failures,
                    R"J(arcvisite: expected the rows [{"codiceregioneasl":null,"monitoraggio":"RAO.P07"},{"codiceregioneasl":"050","monitoraggio":"RAO^P12"},{"codiceregioneasl":"051","monitoraggio":"RAO^P12"}], found [{"codiceregioneasl":null,"monitoraggio":"RAO.P07"},{"codiceregioneasl":"050","monitoraggio":"RAO.P12"},{"codiceregioneasl":"051","monitoraggio":"RAO^P12"}])J"))
        << all(failures);
    EXPECT_EQ(failures.size(), 1u) << all(failures);
}

namespace {

// A folder of scenario files, removed afterwards.
struct Folder {
    // Like the replay tests' folder, but with a "sub" folder made inside it for nested scenarios.
    // Files are written in text mode.
    Folder()
    {
        path = std::filesystem::temp_directory_path() /
               ("rgl_scenarios_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path / "sub");
    }
    ~Folder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
    std::filesystem::path path;
};

// The rule makes no host call for the event "nothing", so "untouched" holds.
const char* kPassing = R"J({"name": "passes", "steps": [{"event": "nothing", "expect": {"untouched": true}}]})J";
// The rule makes host calls on init, so this scenario fails.
const char* kFailing = R"J({"name": "fails", "steps": [{"event": "init", "expect": {"untouched": true}}]})J";

} // namespace

// Folders are searched below their top level, and notes.txt is skipped as not a scenario. Any
// failure gives exit 1, and the last line counts the outcomes. A single passing file gives exit 0.
TEST(Commands, TestCountsScenariosAndExitsByTheOutcome)
{
    Folder f;
    f.write("a.json", kPassing);
    f.write("sub/b.json", kFailing);
    f.write("notes.txt", "not a scenario");
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, {}, out, err), 1);
    const std::string text = out.str();
    // A failure is reported on out with the file, the scenario's name and the step.
    EXPECT_NE(text.find("b.json: \"fails\", step 1: expected no host call"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n1 passed, 1 failed\n")) << text;
    EXPECT_EQ(err.str(), "");

    std::ostringstream out2, err2;
    EXPECT_EQ(command_test({(f.path / "a.json").string()}, {}, out2, err2), 0);
    EXPECT_EQ(out2.str(), "1 passed, 0 failed\n");
}

// One invalid file stops the whole run with exit 2 before the valid a.json runs, so out stays
// empty. run refuses the same file, and test refuses a missing path.
TEST(Commands, InvalidFilesAreRefusedBeforeAnythingRuns)
{
    Folder f;
    f.write("a.json", kPassing);
    f.write("b.json", R"J({"steps": [{"event": "init", "dialogs": [{"inputbox": "ok"}]}]})J");
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, {}, out, err), 2);
    EXPECT_EQ(out.str(), "");  // nothing ran
    EXPECT_NE(err.str().find("b.json: steps[0].dialogs[0]: unknown kind of dialog entry"), std::string::npos) << err.str();

    std::ostringstream out2, err2;
    EXPECT_EQ(command_run((f.path / "b.json").string(), {}, out2, err2), 2);
    EXPECT_EQ(out2.str(), "");
    EXPECT_EQ(command_test({(f.path / "none").string()}, {}, out2, err2), 2);
    EXPECT_NE(err2.str().find("none: no such file or folder"), std::string::npos) << err2.str();
}

// A number out of range is a wrong value like any other: test names the
// file and still ends with its closing line; run refuses the file.
TEST(Commands, NumberOutOfRangeIsAnInvalidFile)
{
    Folder f;
    f.write("a.json", kPassing);
    f.write("b.json", R"J({"steps": [{"event": "init", "option": 1e400}]})J");
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, {}, out, err), 2);
    EXPECT_NE(err.str().find("b.json: steps[0].option: the number 1e400 is out of range"), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("nothing was run"), std::string::npos) << err.str();
    std::ostringstream out2, err2;
    EXPECT_EQ(command_run((f.path / "b.json").string(), {}, out2, err2), 2);
    EXPECT_NE(err2.str().find("out of range"), std::string::npos) << err2.str();
}

// The order of calls matters. The first test leaves the new archive without the marker, so the
// first run still performs the migration and stores it. The second run then finds the marker, sees
// no statement, and fails.
TEST(Commands, FileArchiveIsKeptFromRunToRunAndLeftAsItWasByTests)
{
    Folder f;
    const std::string update =
        "update archivi.arcvisite set monitoraggio='RAO.' || substring(monitoraggio,5) where (codiceregioneasl = "
        "'050') and (monitoraggio like 'RAO^%')";
    // The start-up migration runs once per user: the marker stays in the archive.
    f.write("init.json", R"J({"host": {"Utente": {"codicefiscale": "RSSMRA70A01H501U"}, "Variabile": {"idpostazione": "1"}},
        "steps": [{"event": "init", "expect": {"statements": [")J" + update + R"J("]}}]})J");
    // The same with its own (empty) settings: these replace the archive's in a test.
    f.write("own.json", R"J({"host": {"Utente": {"codicefiscale": "RSSMRA70A01H501U", "Items": {}}, "Variabile": {"idpostazione": "1"}},
        "steps": [{"event": "init", "expect": {"statements": [")J" + update + R"J("]}},
                  {"event": "init", "expect": {"statements": []}}]})J");
    RunOptions options;
    options.archive = (f.path / "archivio.db").string();
    // The archive file is created when it is first opened.
    options.opening.create = true;
    const std::string file = (f.path / "init.json").string();
    const std::string own = (f.path / "own.json").string();
    std::ostringstream out, err;
    EXPECT_EQ(command_test({file, own}, options, out, err), 0) << out.str();
    EXPECT_EQ(command_run(file, options, out, err), 0) << out.str();
    // Cleared so that the second run's output is searched on its own.
    out.str("");
    EXPECT_EQ(command_run(file, options, out, err), 1);
    EXPECT_NE(out.str().find("expected: statements: expected 1 statement, found 0"), std::string::npos) << out.str();
    // A test takes what its scenario leaves out from the archive (the
    // marker), starts from what it gives, and changes nothing in the archive.
    out.str("");
    // init.json reads the marker from the archive and fails. own.json gives empty settings of its
    // own and passes. Afterwards the archive still holds only the marker.
    EXPECT_EQ(command_test({file, own}, options, out, err), 1) << out.str();
    EXPECT_NE(out.str().find("init.json"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("own.json"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1 passed, 1 failed"), std::string::npos) << out.str();
    auto archive = open_sqlite_archive(options.archive);
    EXPECT_EQ(archive->settings("RSSMRA70A01H501U"), (std::map<std::string, std::string>{{"RAO.Veneto.Check.1", "3"}}));

    // An address that cannot be reached, carrying a password. The message must show the user with
    // "***" and never the password itself.
    options.archive = "postgresql://medico:segreto@/archivio?host=/nonexistent-folder";
    std::ostringstream err2;
    EXPECT_EQ(command_test({file}, options, out, err2), 2);
    EXPECT_NE(err2.str().find("--archive: cannot connect to the archive postgresql://medico:***@"), std::string::npos)
        << err2.str();
    EXPECT_EQ(err2.str().find("segreto"), std::string::npos) << err2.str();
}

TEST(Commands, RunTellsWhatTheRuleDid)
{
    Folder f;
    f.write("s.json", "{" + std::string(kSpecialist) + R"J("steps": [
        {"event": "prescrizione.beforeadd", "param": [{"$line": "eco"}, false], "dialogs": [{"msgbox": "ok"}]},
        {"event": "prescrizione.refresh", "param": [{"$line": "eco"}], "dialogs": [{"msgbox": "ok"}]}]})J");
    std::ostringstream out, err;
    // One dialog entry is never shown, so run exits 1 with one difference. The report still shows
    // the steps, the params spelled False and True, the box's text split at each CRLF into "| "
    // lines (an empty one for the blank line), and the line's values.
    EXPECT_EQ(command_run((f.path / "s.json").string(), {}, out, err), 1);
    const std::string text = out.str();
    for (const char* part : {
             "Rule 83 \"DIV Oravav\", version 01.00.0035",
             "Step 1: event \"prescrizione.beforeadd\", option 1 (Attivo)",
             "  param: [line eco, False]",
             "  * Message box \"DIV Oravav\", style 64 (OK, information icon)\n      | ECO\n      | \n"
             "      | Prestazione di pertinenza esclusiva del medico specialista\n    answer: OK\n",
             "  param after: [line eco, True]",
             "  !! dialog 1: expected a message box answered \"ok\", but the rule showed no further dialog",
             "  eco: Descrizione \"ECO\", Flag03 \"|||||||NO\"",
             "1 difference from the file",
         })
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
}

// With verbose, each scenario's outcome and time go to out, with failures indented under it.
// c.json names an event the rule ignores: that gives a warning on err with the nearest event name,
// not a failure, so the count is 2 passed, 1 failed. Its name holds XML special characters that
// must come back intact from the JUnit file.
TEST(Commands, TestForCiServers)
{
    Folder f;
    f.write("a.json", kPassing);
    f.write("sub/b.json", kFailing);
    f.write("sub/c.json", R"J({"name": "typo <&>", "steps": [{"event": "prescrizione.beforadd"}]})J");
    const std::string junit = (f.path / "out.xml").string();

    RunOptions options;
    options.junit = junit;
    options.verbose = true;
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, options, out, err), 1);
    // Every scenario, its outcome and time; the failures under it.
    const std::string text = out.str();
    for (const char* part : {"ok    ", "a.json: \"passes\" (", " ms)\n", "FAIL  ",
                             "sub/b.json: \"fails\" (", "      ", "step 1: expected no host call",
                             "\n2 passed, 1 failed\n"})
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
    // A step whose event the rule ignores is pointed out.
    EXPECT_NE(err.str().find("c.json: \"typo <&>\", step 1: warning: the rule does not act on the event "
                             "\"prescrizione.beforadd\" (did you mean \"prescrizione.beforeadd\"?)"),
              std::string::npos)
        << err.str();

    // The JUnit file: a testsuite per file, a testcase per scenario, the
    // failure with its step and full message. (tests/junit validates it
    // against the schema.)
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(junit.c_str())) << junit;
    const pugi::xml_node suites = doc.child("testsuites");
    ASSERT_TRUE(suites);
    std::vector<std::string> names;
    for (const auto& suite : suites.children("testsuite")) {
        // Each file is its own testsuite, holding one test.
        EXPECT_EQ(suite.attribute("tests").as_int(), 1);
        EXPECT_TRUE(suite.attribute("time"));
        EXPECT_EQ(std::string(suite.attribute("timestamp").value()).size(), 19u) << suite.attribute("timestamp").value();
        EXPECT_FALSE(std::string(suite.attribute("hostname").value()).empty());
        const pugi::xml_node c = suite.child("testcase");
        ASSERT_TRUE(c);
        // The file is named by the suite's "file" property, which must equal the suite's name.
        EXPECT_FALSE(c.attribute("file")) << "not in the schemas: the suite's properties name the file";
        EXPECT_EQ(std::string(suite.attribute("name").value()),
                  suite.child("properties").find_child_by_attribute("property", "name", "file").attribute("value").value());
        EXPECT_TRUE(c.attribute("classname"));
        EXPECT_TRUE(c.attribute("time"));
        names.push_back(c.attribute("name").value());
        // Only "fails" carries a failure: its message attribute starts with the step, and its body
        // holds the full text.
        if (names.back() == "fails") {
            const pugi::xml_node failure = c.child("failure");
            ASSERT_TRUE(failure);
            EXPECT_TRUE(std::string(failure.attribute("message").value()).starts_with("step 1: expected no host call"))
                << failure.attribute("message").value();
            EXPECT_NE(std::string(failure.text().get()).find("step 1: expected no host call"), std::string::npos);
        } else {
            EXPECT_FALSE(c.child("failure"));
        }
    }
    // Suites come in the order the files were found: a.json, then sub/b.json and sub/c.json.
    EXPECT_EQ(names, (std::vector<std::string>{"passes", "fails", "typo <&>"}));

    // --filter: by name or by file, without regard to case.
    options = {};
    std::ostringstream out2, err2;
    // The filter matches part of a name or path, regardless of case: "FaIl" matches only "fails",
    // and "a.json" only a.json. A filter that matches nothing exits 2 and states how many
    // scenarios were found.
    options.filter = "FaIl";
    EXPECT_EQ(command_test({f.path.string()}, options, out2, err2), 1);
    EXPECT_TRUE(out2.str().ends_with("0 passed, 1 failed; 2 left out by --filter\n")) << out2.str();
    options.filter = "a.json";
    std::ostringstream out3;
    EXPECT_EQ(command_test({f.path.string()}, options, out3, err2), 0);
    EXPECT_EQ(out3.str(), "1 passed, 0 failed; 2 left out by --filter\n");
    options.filter = "nessuno";
    std::ostringstream out4, err4;
    EXPECT_EQ(command_test({f.path.string()}, options, out4, err4), 2);
    EXPECT_NE(err4.str().find("no scenario's name or file contains \"nessuno\" (--filter), among the 3 found"),
              std::string::npos)
        << err4.str();

    // --progress where no terminal is: one line per scenario on standard
    // error, from the first; the report on standard output as without it.
    options.filter.clear();
    options.progress = ProgressStyle::lines;
    std::ostringstream out5, err5;
    command_test({f.path.string()}, options, out5, err5);
    // "\n" is put in front of err so that a progress line at the very start is found as well. out
    // must hold no progress lines.
    EXPECT_NE(("\n" + err5.str()).find("\n[1/3] "), std::string::npos) << err5.str();
    EXPECT_NE(err5.str().find("\n[3/3] "), std::string::npos) << err5.str();
    EXPECT_EQ(out5.str().find("[1/3]"), std::string::npos) << out5.str();
}

// A file that is not a valid scenario stops the run (exit 2), and is in the
// JUnit report as an error, so that the CI server shows why nothing ran
// rather than no report.
TEST(Commands, AnInvalidFileIsAnErrorInTheReport)
{
    // A truncated JSON file stops everything with exit 2. The JUnit file is still written, with
    // one suite for rotto.json holding an error of type "scenario-file", and the same message
    // appears on err.
    Folder f;
    f.write("a.json", kPassing);
    f.write("rotto.json", R"J({"name": "rotto", "steps": [)J");
    const std::string junit = (f.path / "out.xml").string();
    RunOptions options;
    options.junit = junit;
    std::ostringstream out, err;
    EXPECT_EQ(command_test({f.path.string()}, options, out, err), 2);
    EXPECT_NE(err.str().find("nothing was run"), std::string::npos) << err.str();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(junit.c_str())) << junit;
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    ASSERT_TRUE(suite);
    EXPECT_TRUE(std::string(suite.attribute("name").value()).ends_with("rotto.json")) << suite.attribute("name").value();
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    const pugi::xml_node error = suite.child("testcase").child("error");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.attribute("type").value(), "scenario-file");
    const std::string message = error.attribute("message").value();
    EXPECT_NE(message.find("rotto.json"), std::string::npos) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << "the report says what the terminal said\n" << err.str();
    // No suite follows, since a.json never ran.
    EXPECT_FALSE(suite.next_sibling("testsuite")) << "the valid file did not run";
}

// Each path gives nothing to check: an empty folder ("sub", made by Folder), a pattern that
// matches no file, and a missing path. Each exits 2 with out empty, and run refuses a folder as
// well.
TEST(Commands, NothingToCheckIsAMistake)
{
    Folder f;
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {(f.path / "sub").string(), "no scenario files (*.json) in " + (f.path / "sub").string() + " or below"},
        {(f.path / "*.jsn").string(), "*.jsn: no file matches this pattern (no scenario files found)"},
        {(f.path / "nessuno").string(), "nessuno: no such file or folder"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(command_test({c.path}, {}, out, err), 2) << c.path;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream out, err;
    EXPECT_EQ(command_run(f.path.string(), {}, out, err), 2);
    EXPECT_NE(err.str().find(": a folder, not a file"),
              std::string::npos)
        << err.str();
}

// Row 1 agrees and is left out. Row 2 differs in its second cell, and row 3 exists only in the
// expected grid, so 2 of 3 rows differ.
TEST(Commands, GridsDifferRowByRow)
{
    // Only the rows that differ, counted from 1, expected above found.
    const json expected = json::parse(R"J([["a", "B"], ["b", "D"], ["c", "P"]])J");
    const Variant found(Array::vector({Variant(Array::vector({Variant(u"a"), Variant(u"B")})),
                                       Variant(Array::vector({Variant(u"b"), Variant(u"U")}))}));
    EXPECT_EQ(mismatch(found, expected, {}),
              "2 of 3 rows differ (expected 3 rows, found 2):\n"
              "    row 2 expected: [\"b\",\"D\"]\n"
              "          found:    [\"b\",\"U\"]\n"
              "    row 3 expected: [\"c\",\"P\"]\n"
              "          found:    (no such row)");
}
