// The doctor's action on a form as a value: its JSON, as the DLL's trace
// writes it and scenario files hold it (both compared byte for byte), read
// back by the scenario reader into the same action; the reader's refusals;
// and applying an action runs the form's action of the same name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/form_action.h"
#include "host/scenarios/scenario.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// The action read back from a scenario whose one form entry does `entry`.
FormDo read_entry(const std::string& entry)
{
    // Builds a scenario of one step whose only dialog is a form entry with `entry` as its one "do"
    // item. It is read under the name "a.json", which the reader puts before every error message.
    const std::string text = R"J({"steps": [{"event": "e", "dialogs": [{"form": "frmListaRAO", "do": [)J" + entry +
                             "]}]}]}";
    const Scenario s = parse_scenario(text, "a.json");
    // std::get throws if the reader turned the dialog into anything other than a FormEntry.
    const auto& form = std::get<FormEntry>(s.steps.at(0).dialogs.at(0).what);
    return form.actions.at(0);
}

} // namespace

// Each action is written by json() and compared byte for byte with the expected text. That text is
// then read back through the scenario reader and must give an equal action.
TEST(FormAction, JsonOutAndBackIn)
{
    struct Case {
        FormAction action;
        const char* json;
    } cases[] = {
        {FormAction::type("Text1(0)", u"30"), R"J({"type":"Text1(0)","text":"30"})J"},
        {FormAction::type("Text1(1)", u""), R"J({"type":"Text1(1)","text":""})J"},
        // Escaped as the trace escapes: quote, backslash, CR LF, tab, other
        // control characters as \u00XX; everything else as UTF-8.
        {FormAction::type("Text1(0)", u"a\"b\\c\r\n\t\x01 è €"), "{\"type\":\"Text1(0)\",\"text\":\"a\\\"b\\\\c\\r\\n\\t\\u0001 è €\"}"},
        {FormAction::type("Text1(0)", u"\U0001F600"), "{\"type\":\"Text1(0)\",\"text\":\"\U0001F600\"}"},
        {FormAction::select("Combo1", u"mesi"), R"J({"select":"Combo1","text":"mesi"})J"},
        {FormAction::select("ComboBox1(1)", u"N1 (FIGO IVA) "), R"J({"select":"ComboBox1(1)","text":"N1 (FIGO IVA) "})J"},
        {FormAction::focus_row(0), R"J({"focus":0})J"},
        {FormAction::focus_row(12), R"J({"focus":12})J"},
        {FormAction::dblclick_row(3), R"J({"dblclick":3})J"},
        {FormAction::group(2), R"J({"group":2})J"},
        {FormAction::group(std::nullopt), R"J({"group":null})J"},
        {FormAction::click("Command1(1)"), R"J({"click":"Command1(1)"})J"},
        {FormAction::click("cmdButton(2)"), R"J({"click":"cmdButton(2)"})J"},
        {FormAction::key_press(FormKey::Esc), R"J({"key":"Esc"})J"},
        {FormAction::key_press(FormKey::Enter), R"J({"key":"Enter"})J"},
        {FormAction::close(), R"J({"close":true})J"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> json = c.action.json();
        // An action with no JSON would stop the whole test here, since there would be nothing to
        // read back.
        ASSERT_TRUE(json) << c.json;
        EXPECT_EQ(*json, c.json);
        const FormDo back = read_entry(*json);
        ASSERT_TRUE(back.action) << c.json;
        EXPECT_EQ(*back.action, c.action) << c.json;
        // The place of an accepted entry counts from 1 ("dialog 1, action 1"), while the reader's
        // error paths count from 0 ("steps[0].dialogs[0].do[0]").
        EXPECT_EQ(back.where, "dialog 1, action 1");
    }
    // The focus entering a control is no scenario action: nothing to write.
    EXPECT_EQ(FormAction::focus("Text1(0)").json(), std::nullopt);
}

// Entries written by hand may have blanks and either key order. A check entry yields no action but
// keeps its object, which dump() prints compactly.
TEST(FormAction, ScenarioEntriesAsPeopleWriteThem)
{
    // Blanks, key order and a check beside the actions.
    EXPECT_EQ(*read_entry(R"J({ "text": "mesi", "select": "Combo1" })J").action, FormAction::select("Combo1", u"mesi"));
    const FormDo check = read_entry(R"J({"check": {"Grid1.FocusedRow": 1}})J");
    EXPECT_FALSE(check.action);
    EXPECT_EQ(check.check.dump(), R"J({"Grid1.FocusedRow":1})J");
}

// Each refusal is compared as the whole message, including the path to the faulty value and the
// reason.
TEST(FormAction, TheReaderRefusesWithThePlaceAndTheReason)
{
    struct Case {
        const char* entry;
        // An unknown key names the nearest allowed key. Key names are case-sensitive, so "esc" is
        // refused. A negative row is refused, and so is 4294967296, which needs 33 bits.
        const char* message;  // the whole message
    } cases[] = {
        {R"J({"press": "Command1(1)"})J",
         "steps[0].dialogs[0].do[0]: unknown action {\"press\":\"Command1(1)\"}; "
         "actions: type, select, focus, dblclick, group, click, key, close, check"},
        {R"J("click")J", "steps[0].dialogs[0].do[0]: expected an object, found a text"},
        {R"J({"click": "Command1(1)", "key": "Esc"})J",
         "steps[0].dialogs[0].do[0]: one action per entry: found both \"click\" and \"key\""},
        {R"J({"type": "Text1(0)", "check": {"Caption": "x"}})J",
         "steps[0].dialogs[0].do[0]: one action per entry: found both \"type\" and \"check\""},
        {R"J({"type": "Text1(0)"})J", "steps[0].dialogs[0].do[0]: \"type\" needs \"text\""},
        {R"J({"select": 1, "text": "mesi"})J", "steps[0].dialogs[0].do[0].select: expected a text, found an integer"},
        {R"J({"type": "Text1(0)", "text": 30})J", "steps[0].dialogs[0].do[0].text: expected a text, found an integer"},
        {R"J({"click": "Command1(0)", "text": "x"})J",
         "steps[0].dialogs[0].do[0].text: unknown key \"text\"; allowed here: click"},
        {R"J({"type": "Text1(0)", "text": "1", "txt": "2"})J",
         "steps[0].dialogs[0].do[0].txt: unknown key \"txt\" (did you mean \"text\"?); allowed here: type, text"},
        {R"J({"key": "F1"})J", "steps[0].dialogs[0].do[0].key: expected \"Esc\" or \"Enter\", found \"F1\""},
        {R"J({"key": "esc"})J", "steps[0].dialogs[0].do[0].key: expected \"Esc\" or \"Enter\", found \"esc\""},
        {R"J({"focus": -1})J", "steps[0].dialogs[0].do[0].focus: grid rows are counted from 0"},
        {R"J({"dblclick": "2"})J", "steps[0].dialogs[0].do[0].dblclick: expected an integer, found a text"},
        {R"J({"focus": 4294967296})J", "steps[0].dialogs[0].do[0].focus: the integer 4294967296 does not fit 32 bits"},
        {R"J({"group": "Classe"})J", "steps[0].dialogs[0].do[0].group: expected an integer, found a text"},
        {R"J({"close": false})J", "steps[0].dialogs[0].do[0].close: must be true"},
        {R"J({"check": {}})J", "steps[0].dialogs[0].do[0].check: nothing to check"},
        {R"J({"check": ["Caption"]})J", "steps[0].dialogs[0].do[0].check: expected an object, found an array"},
    };
    // An entry that reads without a ScenarioError fails the case. Any other exception escapes and
    // fails the test.
    for (const Case& c : cases) {
        try {
            read_entry(c.entry);
            ADD_FAILURE() << "accepted: " << c.entry;
        } catch (const ScenarioError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("a.json: ") + c.message) << c.entry;
        }
    }
}

namespace {

// A form that tells which of its actions ran, with what.
class Recorder final : public Form {
public:
    // The schema is built once and names the form "frmProva" with no controls.
    const FormSchema& schema() const override
    {
        static const FormSchema schema{"frmProva", {}};
        return schema;
    }
    // Marks the form as loaded; no action is run here.
    void load() override { set_loaded(true); }
    void type(std::string_view c, TextView t) override { log = "type " + std::string(c) + " " + to_utf8(t); }
    void select(std::string_view c, TextView t) override { log = "select " + std::string(c) + " " + to_utf8(t); }
    void focus(std::string_view c) override { log = "focus " + std::string(c); }
    void focus_row(int r) override { log = "focus_row " + std::to_string(r); }
    void dblclick_row(int r) override { log = "dblclick_row " + std::to_string(r); }
    void group(std::optional<int> c) override { log = "group " + (c ? std::to_string(*c) : std::string("none")); }
    void click(std::string_view c) override { log = "click " + std::string(c); }
    void key(FormKey k) override { log = k == FormKey::Esc ? "key Esc" : "key Enter"; }
    void close() override { log = "close"; }

    // Each action overwrites the log, so it holds only the last action run.
    std::string log;
};

} // namespace

// Focus has no JSON form but still applies, so it is tested here and not in the round trip.
TEST(FormAction, ApplyRunsTheFormsActionOfTheSameName)
{
    struct Case {
        FormAction action;
        const char* ran;
    } cases[] = {
        {FormAction::type("Text1(0)", u"30"), "type Text1(0) 30"},
        {FormAction::select("Combo1", u"mesi"), "select Combo1 mesi"},
        {FormAction::focus("Text1(1)"), "focus Text1(1)"},
        {FormAction::focus_row(2), "focus_row 2"},
        {FormAction::dblclick_row(3), "dblclick_row 3"},
        {FormAction::group(1), "group 1"},
        {FormAction::group(std::nullopt), "group none"},
        {FormAction::click("Command1(1)"), "click Command1(1)"},
        {FormAction::key_press(FormKey::Esc), "key Esc"},
        {FormAction::key_press(FormKey::Enter), "key Enter"},
        {FormAction::close(), "close"},
    };
    for (const Case& c : cases) {
        // A fresh form for each case, so the log of one case cannot pass for the next.
        Recorder form;
        c.action.apply(form);
        EXPECT_EQ(form.log, c.ran);
    }
}
