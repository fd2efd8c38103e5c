// The rule's forms on screen: each form is shown as a Win32 dialog on this
// (the user interface) thread, and a second thread drives it through the
// automation proxy, as regola-host.exe does, reading every property back
// from the controls. The same actions are played on the bare form model
// too; both must tell the same story, action by action, property by
// property, and end with the same answer and the same host calls.
// Then what the proxy does not reach: the layout, the owner, common
// controls 6, the keyboard through the dialog manager, the mouse on the
// grid's header.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/form_action.h"
#include "core/host_object.h"
#include "dialogs/nota_fissa.h"
#include "host/scenarios/scripted_ui.h"
#include "host/win/form_proxy.h"
#include "oncology/frm_quesiti.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"
#include "win/form_window.h"
#include "win/win_ui.h"

namespace rgl::test {
namespace {

// ---- Threads -----------------------------------------------------------------------

// A second thread that this (the user interface) thread waits for while it
// goes on answering the messages sent to its windows.
class Worker {
public:
    // CreateThread runs in the body, after body_ has been initialised, so the new thread never
    // sees an empty function.
    explicit Worker(std::function<void()> body) : body_(std::move(body))
    {
        handle_ = CreateThread(nullptr, 0, &Worker::start, this, 0, nullptr);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Joining in the destructor keeps any locals the body captured by reference alive until the
    // thread ends.
    ~Worker() { join(); }

    // Messages keep being pumped while waiting, because the worker sends messages to this thread's
    // windows. A plain wait would block both threads. MsgWaitForMultipleObjects returns
    // WAIT_OBJECT_0 only when the thread ends; any other return means input arrived.
    void join()
    {
        // A second call, such as the destructor's after an explicit join, does nothing.
        if (!handle_) return;
        while (MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            // PeekMessageW also delivers messages sent from the worker, which a SendMessage on
            // that thread is waiting for.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    // The thread's entry point; self is the Worker, which outlives the thread because its
    // destructor joins.
    static DWORD WINAPI start(void* self)
    {
        static_cast<Worker*>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    HANDLE handle_ = nullptr;
};

// ---- Values and logs -------------------------------------------------------------

std::string show(const Variant& v)
{
    // Renders a Variant for logs: strings quoted, arrays bracketed with their items in order,
    // objects as "Object", and any other value as its text, e.g. ["a", 1].
    switch (v.type()) {
    case Variant::Type::vtEmpty: return "Empty";
    case Variant::Type::vtNull: return "Null";
    case Variant::Type::vtBoolean: return v.to_bool() ? "True" : "False";
    case Variant::Type::vtString: return "\"" + to_utf8(*v.text_if()) + "\"";
    case Variant::Type::vtArray: {
        std::string out = "[";
        // out.size() > 1 means something follows the "[", so the separator goes before every item
        // but the first.
        for (const Variant& item : v.to_array().items) out += (out.size() > 1 ? ", " : "") + show(item);
        return out + "]";
    }
    case Variant::Type::vtObject: return "Object";
    default: return to_utf8(v.to_text());
    }
}

// ---- A host for the RAO list's "Ignora" ----------------------------------------

using Trace = std::vector<std::string>;

// A scripted HostObject. Each get, put and call is recorded in the shared trace as "get
// Path.Member" and the like, so two runs can compare the host calls they made.
class Bag final : public HostObject {
public:
    Bag(std::string path, std::shared_ptr<Trace> trace) : path_(std::move(path)), trace_(std::move(trace)) {}

    Variant get(TextView m) override
    {
        trace_->push_back("get " + path_ + "." + to_utf8(m));
        // getters are looked up before values, so a getter hides a stored value of the same name.
        if (auto g = getters.find(Text(m)); g != getters.end()) return g->second();
        if (auto v = values.find(Text(m)); v != values.end()) return v->second;
        // A member in neither map fails with the bag's path and the member's name.
        fail(path_ + " has no " + to_utf8(m));
    }
    void put(TextView m, const Variant& v) override
    {
        // The put is logged before storing; a later get returns the stored value.
        trace_->push_back("put " + path_ + "." + to_utf8(m) + " = " + show(v));
        values[Text(m)] = v;
    }
    Variant call(TextView m, std::span<Variant> args) override
    {
        std::string a;
        for (const Variant& v : args) a += (a.empty() ? "" : ", ") + show(v);
        trace_->push_back("call " + path_ + "." + to_utf8(m) + "(" + a + ")");
        // Methods get the arguments as a span; an unknown method fails like an unknown property.
        if (auto f = methods.find(Text(m)); f != methods.end()) return f->second(args);
        fail(path_ + " has no method " + to_utf8(m));
    }
    std::vector<Variant> enumerate() override { return {}; }

    // values, getters and methods are filled in by Host when it builds each bag.
    std::map<Text, Variant> values;
    std::map<Text, std::function<Variant()>> getters;
    std::map<Text, std::function<Variant(std::span<Variant>)>> methods;

private:
    std::string path_;
    std::shared_ptr<Trace> trace_;
};

// The user's settings store and the host's task dialog, which answers the
// warning before "Ignora" from a queue: (DialogResult, DialogResult3).
struct Host {
    // Builds clsRegole with Utente.Items, whose GetItem and SetItem work on store, and
    // Framework.TaskDialog, whose Show pops answers. Every bag writes to the same trace.
    explicit Host(const std::map<Text, Text>& settings, std::deque<std::pair<int, bool>> answers)
        : store(std::make_shared<std::map<Text, Text>>(settings))
    {
        auto items = std::make_shared<Bag>("Items", trace);
        auto s = store;
        // GetItem returns "" for a key the store lacks.
        items->methods[u"GetItem"] = [s](std::span<Variant> a) {
            auto f = s->find(a[0].to_text());
            return f == s->end() ? Variant(u"") : Variant(f->second);
        };
        // SetItem stores the second argument's text under the first's; it returns Empty.
        items->methods[u"SetItem"] = [s](std::span<Variant> a) {
            (*s)[a[0].to_text()] = a[1].to_text();
            return Variant();
        };
        auto utente = std::make_shared<Bag>("Utente", trace);
        utente->values[u"Items"] = Variant(Object(items));
        auto framework = std::make_shared<Bag>("Framework", trace);
        auto queue = std::make_shared<std::deque<std::pair<int, bool>>>(std::move(answers));
        auto t = trace;
        // The getter is stored inside framework itself. Capturing the shared_ptr would make
        // framework own itself, so a raw pointer is captured.
        Bag* fw = framework.get();
        // Each read of TaskDialog makes a new dialog bag with its own TaskDialog1 child.
        framework->getters[u"TaskDialog"] = [t, fw, queue] {
            auto dialog = std::make_shared<Bag>("TaskDialog", t);
            dialog->values[u"TaskDialog1"] = Variant(Object(std::make_shared<Bag>("TaskDialog1", t)));
            dialog->methods[u"Show"] = [fw, queue](std::span<Variant>) {
                // An empty queue answers with the pair {8, false}; otherwise the front answer is
                // used and removed.
                const auto answer = queue->empty() ? std::pair<int, bool>{8, false} : queue->front();
                if (!queue->empty()) queue->pop_front();
                // Show leaves the answer on Framework, where the form reads DialogResult and
                // DialogResult3 afterwards.
                fw->values[u"DialogResult"] = Variant(int32_t{answer.first});
                fw->values[u"DialogResult3"] = Variant(answer.second);
                return Variant();
            };
            return Variant(Object(dialog));
        };
        auto r = std::make_shared<Bag>("clsRegole", trace);
        r->values[u"Utente"] = Variant(Object(utente));
        r->values[u"Framework"] = Variant(Object(framework));
        regole = r;
    }

    // One trace shared by every bag of this host.
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    std::shared_ptr<std::map<Text, Text>> store;
    Object regole;
};

// ---- Scripts --------------------------------------------------------------------

// A script's step: one of the doctor's actions, or a check that reads
// `paths` and the form as text.
struct Step {
    // Either action is set or paths is read, never both.
    std::optional<FormAction> action;
    std::vector<std::string> paths;
};
// Each helper wraps one FormAction; check alone makes a step without an action.
Step act(FormAction a) { return {std::move(a), {}}; }
Step type(std::string c, Text t) { return act(FormAction::type(std::move(c), std::move(t))); }
Step select(std::string c, Text t) { return act(FormAction::select(std::move(c), std::move(t))); }
Step focus(std::string c) { return act(FormAction::focus(std::move(c))); }
Step row(int r) { return act(FormAction::focus_row(r)); }
Step dblclick(int r) { return act(FormAction::dblclick_row(r)); }
Step group(std::optional<int> c) { return act(FormAction::group(c)); }
Step click(std::string c) { return act(FormAction::click(std::move(c))); }
Step key(FormKey k) { return act(FormAction::key_press(k)); }
Step close_box() { return act(FormAction::close()); }
Step check(std::vector<std::string> paths) { return {std::nullopt, std::move(paths)}; }

// Plays the steps and tells what happened: each action, its failure if
// any, each property read, the form as text at each check, and whether
// the form is still shown at the end.
std::vector<std::string> play(Form& f, const std::vector<Step>& steps)
{
    std::vector<std::string> log;
    for (const Step& s : steps) {
        // Once the form has closed, the rest of the steps are dropped and "(closed)" is logged
        // once.
        if (!f.loaded()) {
            log.push_back("(closed)");
            break;
        }
        if (!s.action) {
            log.push_back("check");
            for (const std::string& p : s.paths) {
                // Each property is read on its own, so a missing one logs its error and the check
                // goes on.
                try {
                    log.push_back("  " + p + " = " + show(f.property(p)));
                } catch (const std::exception& e) {
                    log.push_back("  " + p + ": " + e.what());
                }
            }
            log.push_back("  describe:\n" + to_utf8(f.describe()));
            continue;
        }
        // The label is taken before the action runs, so a failing action is still named in the
        // log.
        const std::string label = host::action_words(*s.action);
        try {
            // A failing action logs its message and play goes on with the next step.
            s.action->apply(f);
            log.push_back(label);
        } catch (const std::exception& e) {
            log.push_back(label + ": " + e.what());
        }
    }
    log.push_back(f.loaded() ? "still shown" : "closed");
    return log;
}

// The answer the form left, as one line.
std::string outcome(const Form& f)
{
    auto yes = [](bool b) { return b ? "True" : "False"; };
    // The RAO list has its own answer. The dynamic_cast to a reference throws std::bad_cast for a
    // form that is neither the list nor a note form.
    if (const auto* l = dynamic_cast<const frmListaRAO*>(&f))
        return std::string("confermato=") + yes(l->esito().confermato) + " indicazione=" +
               show(Variant(l->esito().indicazione)) + " priorita=" + show(Variant(l->esito().priorita));
    const EsitoNota& n = dynamic_cast<const FormNota&>(f).esito();
    return std::string("confermato=") + yes(n.confermato) + " nota=" + show(Variant(n.nota));
}

struct Run {
    std::vector<std::string> log;
    std::string outcome;
    Trace host;
    std::map<Text, Text> settings;
};

// A form made with what the RAO list is opened with (the others need none).
using MakeForm = std::function<std::unique_ptr<Form>(const Variant& regole, const Text& rao)>;

struct Case {
    Case(const char* w, MakeForm m, std::vector<Step> s, std::string e, Text r = {}, std::map<Text, Text> st = {},
         std::deque<std::pair<int, bool>> a = {})
        : what(w), make(std::move(m)), steps(std::move(s)), expected(std::move(e)), rao(std::move(r)),
          settings(std::move(st)), answers(std::move(a))
    {
    }
    const char* what;
    MakeForm make;
    std::vector<Step> steps;
    std::string expected;  // the outcome
    Text rao;              // the RAO list's catalogue
    std::map<Text, Text> settings;
    std::deque<std::pair<int, bool>> answers;  // of the warning before "Ignora"
};

// The bare model, played on this thread as well.
Run run_model(const Case& c)
{
    // Each run gets a fresh Host, so the model's trace and settings are not mixed with the
    // dialog's.
    Run r;
    Host host(c.settings, c.answers);
    auto form = c.make(Variant(host.regole), c.rao);
    form->load();
    r.log = play(*form, c.steps);
    // Closed if the steps left it open, so the outcome is read from a closed form, as in the
    // dialog run.
    if (form->loaded()) form->close();
    r.outcome = outcome(*form);
    r.host = *host.trace;
    r.settings = *host.store;
    return r;
}

// The form's dialog on this thread, driven through the proxy from another.
Run run_dialog(const Case& c)
{
    Run r;
    Host host(c.settings, c.answers);
    auto form = c.make(Variant(host.regole), c.rao);
    // r is captured by reference; this thread reads it only after join.
    Worker automation([&] {
        HWND hwnd = win::find_form_window(20000);
        auto proxy = win::attach_form(hwnd);
        // Without a proxy, only "no form window" is logged, which differs from the model's log.
        if (!proxy) {
            r.log.push_back("no form window");
            return;
        }
        proxy->load();
        r.log = play(*proxy, c.steps);
        if (proxy->loaded()) proxy->close();
    });
    // show_form_dialog runs the dialog on this thread, which answers the proxy's messages until
    // the dialog closes.
    win::show_form_dialog(*form, nullptr);
    automation.join();
    r.outcome = outcome(*form);
    r.host = *host.trace;
    r.settings = *host.store;
    return r;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Only the model is held to the expected outcome. The dialog is held to the model in its log,
// outcome, host calls and final settings.
void compare(const Case& c)
{
    const Run model = run_model(c);
    const Run dialog = run_dialog(c);
    EXPECT_EQ(model.outcome, c.expected) << c.what << " (the model)";
    EXPECT_EQ(joined(dialog.log), joined(model.log)) << c.what;
    EXPECT_EQ(dialog.outcome, model.outcome) << c.what;
    EXPECT_EQ(joined(dialog.host), joined(model.host)) << c.what;
    EXPECT_EQ(dialog.settings, model.settings) << c.what;
}

// ---- frmTempistica ------------------------------------------------------------------

std::unique_ptr<Form> tempistica(const Variant&, const Text&)
{
    auto f = std::make_unique<frmTempistica>();
    f->set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO");
    return f;
}

// Every property of the form that the first case reads back at once.
const std::vector<std::string> kTempisticaAll = {
    "Caption",
    "Label1(0).Caption",
    "Label1(1).Caption",
    "Label1(2).Caption",
    "Label1(3).Caption",
    "Text1(0).Text",
    "Text1(1).Text",
    "Combo1.Text",
    "Combo1.List",
    "Combo1.ListIndex",
    "Command1(1).Enabled",
    "Command1(1).Caption",
    "Command1(1).Default",
    "Command1(1).Cancel",
    "Command1(0).Enabled",
    "Command1(0).Caption",
    "Command1(0).Default",
    "Command1(0).Cancel",
};

TEST(Forms, TempisticaThroughTheDialog)
{
    using enum FormKey;
    // In the hours case only the end box is typed, yet the note reads "da 1h a 2h", so the start
    // box starts at 1. "10 " and " 20" become 10 and 20, so blanks are dropped.
    const Case cases[] = {
        {"as shown, then a window of 30 to 60 days",
         tempistica,
         {check(kTempisticaAll), type("Text1(0)", u"30"), type("Text1(1)", u"60"),
          check({"Command1(1).Enabled", "Text1(0).SelStart", "Text1(0).SelLength"}), click("Command1(1)")},
         "confermato=True nota=\"Controllo da eseguire da 30g a 60g.\""},
        {"blanks kept out, months, Enter",
         tempistica,
         {type("Text1(0)", u"10 "), type("Text1(1)", u" 20"), select("Combo1", u"mesi"), check({"Combo1.Text"}), key(Enter)},
         "confermato=True nota=\"Controllo da eseguire da 10m a 20m.\""},
        {"hours",
         tempistica,
         {select("Combo1", u"ore"), type("Text1(1)", u"2"), click("Command1(1)")},
         "confermato=True nota=\"Controllo da eseguire da 1h a 2h.\""},
        {"an end before the start keeps OK disabled; a click on it does nothing",
         tempistica,
         {type("Text1(0)", u"10"), type("Text1(1)", u"5"), check({"Command1(1).Enabled"}), click("Command1(1)"),
          key(Enter), check({"Caption"}), type("Text1(0)", u"0"), type("Text1(1)", u"9"), check({"Command1(1).Enabled"}),
          click("Command1(0)")},
         "confermato=False nota=\"\""},
        {"Esc", tempistica, {key(Esc)}, "confermato=False nota=\"\""},
        {"the close box",
         tempistica,
         {type("Text1(1)", u"3"), close_box()},
         "confermato=False nota=\"\""},
        {"the focus selects a box's text",
         tempistica,
         {type("Text1(1)", u"123"), check({"Text1(1).SelStart", "Text1(1).SelLength"}), focus("Text1(1)"),
          check({"Text1(1).SelStart", "Text1(1).SelLength"}), focus("Text1(0)"),
          check({"Text1(0).SelStart", "Text1(0).SelLength"}), focus("Combo1"), focus("Command1(0)"), key(Enter)},
         "confermato=True nota=\"Controllo da eseguire da 1g a 123g.\""},
        {"what the form does not have",
         tempistica,
         {select("Combo1", u"settimane"), type("Text2(0)", u"1"), type("Text1(2)", u"1"), select("Combo2", u"ore"),
          focus("Label1(0)"), click("Command1(2)"), row(0), dblclick(0), group(1),
          check({"Text1(0).Bogus", "Label1(4).Caption", "Grid1.Rows", "HTMLLabel1.Text"}), key(Esc)},
         "confermato=False nota=\"\""},
    };
    for (const Case& c : cases) compare(c);
}

// ---- frmQuesiti ------------------------------------------------------------------------

std::unique_ptr<Form> quesiti(const Variant&, const Text&) { return std::make_unique<frmQuesiti>(); }

TEST(Forms, QuesitiThroughTheDialog)
{
    using enum FormKey;
    // 4 paths, 8 labels, and 4 paths for each of the 6 lists: 36 in all.
    std::vector<std::string> all = {"Caption", "Command1(1).Enabled", "Command1(1).Default", "Command1(0).Cancel"};
    for (int i = 0; i < 8; ++i) all.push_back("Label1(" + std::to_string(i) + ").Caption");
    for (int i = 0; i < 6; ++i)
        for (const char* p : {".Text", ".List", ".ListIndex", ".ListCount"})
            all.push_back("ComboBox1(" + std::to_string(i) + ")" + p);
    // Lists left unchosen give ND for T, N and M and NA for the other three, as the first case's
    // note shows.
    const Case cases[] = {
        {"as shown, OK at once",
         quesiti,
         {check(all), click("Command1(1)")},
         "confermato=True nota=\"Codifica Stadiazione T:ND-Codifica Stadiazione N:ND-Codifica Stadiazione M:ND-"
         "Codifica Finalita Trattamento:NA-Codifica Linea Trattamento:NA-Codifica Mutazione Molecolare:NA. \""},
        {"every list chosen; Enter does nothing (OK is not the default)",
         quesiti,
         {select("ComboBox1(0)", u"T4b (labb.-cav. Or.)"), select("ComboBox1(1)", u"pN0(mol-)"),
          select("ComboBox1(2)", u"M1 (FIGO IVB)"), select("ComboBox1(3)", u"MCT - Metastatica/localmente avanzata"),
          select("ComboBox1(4)", u">IV - Maggiore Quarta"), select("ComboBox1(5)", u"EGFR - Mutazioni EGFR esoni 18,19,29,21"),
          check({"ComboBox1(1).Text", "ComboBox1(4).ListIndex"}), key(Enter), check({"Caption"}), click("Command1(1)")},
         "confermato=True nota=\"Codifica Stadiazione T:T4b (labb.-cav. Or.)-Codifica Stadiazione N:pN0(mol-)-"
         "Codifica Stadiazione M:M1 (FIGO IVB)-Codifica Finalita Trattamento:MCT-Codifica Linea Trattamento:>IV-"
         "Codifica Mutazione Molecolare:EGFR. \""},
        {"entries that differ only in case, and a trailing blank",
         quesiti,
         {select("ComboBox1(0)", u"Tx"), check({"ComboBox1(0).Text", "ComboBox1(0).ListIndex"}), select("ComboBox1(0)", u"TX"),
          check({"ComboBox1(0).Text", "ComboBox1(0).ListIndex"}), select("ComboBox1(2)", u"Mx"),
          select("ComboBox1(1)", u"N1 (FIGO IVA) "), check({"ComboBox1(1).Text"}), click("Command1(1)")},
         "confermato=True nota=\"Codifica Stadiazione T:TX-Codifica Stadiazione N:N1 (FIGO IVA)-Codifica Stadiazione "
         "M:Mx-Codifica Finalita Trattamento:NA-Codifica Linea Trattamento:NA-Codifica Mutazione Molecolare:NA. \""},
        {"Annulla", quesiti, {select("ComboBox1(0)", u"pT1"), click("Command1(0)")},
         "confermato=False nota=\"\""},
        {"the close box", quesiti, {select("ComboBox1(0)", u"pT1"), close_box()},
         "confermato=False nota=\"\""},
        {"Esc", quesiti, {focus("ComboBox1(3)"), focus("Command1(1)"), key(Esc)},
         "confermato=False nota=\"\""},
        {"what the form does not have",
         quesiti,
         {select("ComboBox1(6)", u"x"), select("ComboBox1(0)", u"tx "), select("Combo1", u"ore"), type("Text1(0)", u"1"),
          focus("Grid1"), click("cmdButton(1)"), check({"Label1(8).Caption", "ComboBox1(0).Bogus", "Text1(0).Text"}),
          click("Command1(0)")},
         "confermato=False nota=\"\""},
    };
    for (const Case& c : cases) compare(c);
}

// ---- frmListaRAO ---------------------------------------------------------------------------

std::unique_ptr<Form> lista(const Variant& regole, const Text& rao)
{
    // The form gets regole, the visit's name and the catalogue text.
    return std::make_unique<frmListaRAO>(frmListaRAO::Dati{regole, Variant(u"VISITA CARDIOLOGICA"), Variant(rao)});
}

// Every footnote mark, emergency rows, classes in both cases.
constexpr TextView kCardiologia =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rao codice=\"RAO.P12\">"
    u"<visite><visita><priorita>emergenza</priorita>"
    u"<indicazioni><diagnosi>Dolore toracico in atto o recente</diagnosi></indicazioni></visita></visite>"
    u"<visite><visita><priorita>u</priorita>"
    u"<indicazioni><diagnosi>Sincope con cardiopatia nota</diagnosi></indicazioni></visita></visite>"
    u"<visite><visita><priorita>b</priorita>"
    u"<indicazioni><diagnosi>Dispnea da sforzo di recente insorgenza</diagnosi></indicazioni>"
    u"<indicazioni><diagnosi>INDICAZIONI CLINICHE NON PREVISTE*</diagnosi></indicazioni></visita></visite>"
    u"<visite><visita><priorita>d</priorita>"
    u"<indicazioni><diagnosi>Cardiopalmo senza sintomi associati</diagnosi></indicazioni>"
    u"<indicazioni><diagnosi>altro (10%)** specificare</diagnosi></indicazioni></visita></visite>"
    u"<visite><visita><priorita>P</priorita>"
    u"<indicazioni><diagnosi>altre condizioni cliniche</diagnosi></indicazioni>"
    u"<indicazioni><diagnosi>ALTRE CONDIZIONI CLINICHE da rivalutare &amp; più</diagnosi></indicazioni></visita></visite>"
    u"</rao>";

// Groups that come back after another one.
constexpr TextView kOrtopedia =
    u"<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>Gonalgia con versamento</diagnosi></indicazioni>"
    u"<indicazioni><diagnosi>Lombosciatalgia</diagnosi></indicazioni></visita></visite><visite><visita><priorita>p"
    u"</priorita><indicazioni><diagnosi>Alluce valgo</diagnosi></indicazioni></visita></visite><visite><visita>"
    u"<priorita>b</priorita><indicazioni><diagnosi>Spalla dolorosa</diagnosi></indicazioni></visita></visite></rao>";

const std::vector<std::string> kListaAll = {
    "Caption",         "Label3(0).Caption",  "Label3(1).Caption",   "Grid1.Rows",        "Grid1.Columns",
    "Grid1.Visible",   "Grid1.FocusedRow",   "Grid1.GroupBy",       "Grid1.NoItemsText", "HTMLLabel1.Text",
    "cmdButton(0).Caption", "cmdButton(0).Cancel", "cmdButton(1).Caption", "cmdButton(1).Enabled",
    "cmdButton(1).Default", "cmdButton(2).Caption", "cmdButton(2).Enabled",
};

TEST(Forms, ListaRaoThroughTheDialog)
{
    using enum FormKey;
    // The grid's state, read after each grouping step.
    const std::vector<std::string> state = {"Grid1.Rows", "Grid1.FocusedRow", "Grid1.GroupBy", "cmdButton(1).Enabled"};
    // With this setting at "1", the case below clicks Ignora without going through the TaskDialog.
    const Text silenced = u"rglTorvaR83.RAO.NonAvvisare";
    // In each Ignora case, the last argument is the queue of answers the warning's Show pops, one
    // pair per showing.
    const Case cases[] = {
        {"as shown; a class B row chosen with Enter",
         lista,
         {check(kListaAll), row(3), check({"cmdButton(1).Enabled", "Grid1.FocusedRow"}), key(Enter)},
         "confermato=True indicazione=\"INDICAZIONI CLINICHE NON PREVISTE*\" priorita=\"b\"",
         Text(kCardiologia)},
        {"emergency rows cannot be chosen; a double click chooses",
         lista,
         {dblclick(0), check({"cmdButton(1).Enabled", "Grid1.FocusedRow"}), click("cmdButton(1)"), key(Enter),
          dblclick(7)},
         "confermato=True indicazione=\"ALTRE CONDIZIONI CLINICHE da rivalutare & più\" priorita=\"P\"",
         Text(kCardiologia)},
        {"grouping by a column, again, by another, and back",
         lista,
         {row(1), group(2), check(state), row(0), check(state), dblclick(4), check(state), group(2), check(state),
          row(2), group(std::nullopt), check(state), group(std::nullopt), check(state), group(3), check(state),
          group(1), check(state), group(2), dblclick(5)},
         "confermato=True indicazione=\"Alluce valgo\" priorita=\"p\"",
         Text(kOrtopedia)},
        {"Ignora with the warning silenced",
         lista,
         {row(2), click("cmdButton(2)")},
         "confermato=True indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia),
         {{silenced, u"1"}}},
        {"Ignora: warning cancelled with the box ticked, then no warning",
         lista,
         {click("cmdButton(2)"), check({"Caption"}), click("cmdButton(2)")},
         "confermato=True indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia),
         {},
         {{8, true}}},
        {"Ignora: warning cancelled, then confirmed",
         lista,
         {click("cmdButton(2)"), check({"Caption"}), click("cmdButton(2)")},
         "confermato=True indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia),
         {},
         {{8, false}, {1, false}}},
        {"Annulla", lista, {row(2), click("cmdButton(0)")}, "confermato=False indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia)},
        {"the close box", lista, {row(2), close_box()}, "confermato=False indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia)},
        {"Esc", lista, {focus("Grid1"), check(state), key(Esc)}, "confermato=False indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia)},
        {"a catalogue that is not XML: an empty list",
         lista,
         {check(kListaAll), click("cmdButton(1)"), key(Enter), row(0), dblclick(0), group(1), check(state),
          click("cmdButton(0)")},
         "confermato=False indicazione=\"\" priorita=\"\"",
         u"non XML"},
        {"a catalogue that breaks the filling: the list stays hidden",
         lista,
         {check(kListaAll), row(0), group(2), focus("Grid1"), key(Esc)},
         "confermato=False indicazione=\"\" priorita=\"\"",
         u"<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>Uno</diagnosi></indicazioni></visita>"
         u"</visite><visite/></rao>"},
        {"what the form does not have",
         lista,
         {group(0), group(4), row(-1), row(9), dblclick(4), type("Text1(0)", u"1"), select("Combo1", u"ore"),
          focus("Grid2"), click("cmdButton(3)"), click("Command1(1)"),
          check({"Label3(2).Caption", "Grid1.Bogus", "cmdButton(1).Bogus", "Text1(0).Text"}), close_box()},
         "confermato=False indicazione=\"\" priorita=\"\"",
         Text(kOrtopedia)},
    };
    for (const Case& c : cases) compare(c);
}

// ---- The dialogs themselves ---------------------------------------------------------------

// Shows a form's dialog and runs `look` on another thread once it is up;
// the dialog is closed afterwards if `look` left it open.
void with_dialog(Form& form, const std::function<void(HWND)>& look, HWND owner = nullptr)
{
    // The worker looks once the dialog is up. If a proxy can still be attached afterwards, it
    // closes the dialog so that show_form_dialog returns.
    Worker t([&] {
        HWND hwnd = win::find_form_window(20000);
        if (!hwnd) {
            // With no window, nothing is closed here.
            ADD_FAILURE() << form.name() << " did not come up";
            return;
        }
        look(hwnd);
        if (auto p = win::attach_form(hwnd)) p->close();
    });
    // Blocks, answering the worker's messages, until the dialog closes.
    win::show_form_dialog(form, owner);
    t.join();
}

// Every control lies within the dialog, no two overlap, and every label's
// text fits its label.
std::string layout_faults(HWND dlg)
{
    // One line per fault and "" when there is none, so a failed check lists every fault at once.
    std::ostringstream out;
    RECT client{};
    GetClientRect(dlg, &client);
    struct Item {
        int id;
        RECT r;
        HWND h;
    };
    std::vector<Item> items;
    // Walks the dialog's direct children in z-order.
    for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        // Hidden controls are skipped: they neither overlap nor take space.
        if (!(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT r{};
        GetWindowRect(h, &r);
        // The RECT's two corners are converted from screen to the dialog's client coordinates.
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        // A closed list's window reaches down over its drop-down.
        if (std::wstring(cls).find(L"ComboBox") != std::wstring::npos || std::wstring(cls) == L"COMBOBOX") {
            COMBOBOXINFO ci{};
            ci.cbSize = sizeof ci;
            // Keeps the selection field plus a bottom margin equal to its top one. For example,
            // rcItem from 3 to 20 gives a height of 23 pixels.
            if (GetComboBoxInfo(h, &ci)) r.bottom = r.top + (ci.rcItem.bottom + ci.rcItem.top);
        }
        items.push_back({GetDlgCtrlID(h), r, h});
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
            out << "control " << GetDlgCtrlID(h) << " goes beyond the dialog\n";
        if (std::wstring(cls) == L"Static" || std::wstring(cls) == L"STATIC") {
            const LONG style = static_cast<LONG>(GetWindowLongPtrW(h, GWL_STYLE));
            // Owner-drawn statics are skipped: their text is not drawn the way DrawTextW measures
            // it.
            if ((style & SS_TYPEMASK) == SS_OWNERDRAW) continue;
            wchar_t text[1024] = {};
            GetWindowTextW(h, text, 1024);
            HDC dc = GetDC(h);
            // The control's own font is selected, so the measure matches what the label draws.
            const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
            // The width is fixed to the label's and the height is 0. DT_CALCRECT grows the bottom
            // to the wrapped height, and the right edge when a word alone is wider.
            RECT m{0, 0, r.right - r.left, 0};
            DrawTextW(dc, text, -1, &m, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            if (m.bottom > r.bottom - r.top || m.right > r.right - r.left)
                out << "label " << GetDlgCtrlID(h) << " is too small for its text\n";
        }
    }
    // The grid's cells: single-line texts fit their column, wrapped ones
    // their row.
    if (HWND list = GetDlgItem(dlg, win::ids::kGrid)) {
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        HDC dc = GetDC(list);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
        for (int row = 0, n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); row < n; ++row) {
            RECT item{};
            // LVM_GETITEMRECT reads which rectangle to give from item.left before it fills the
            // RECT.
            item.left = LVIR_BOUNDS;
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            // Column 0 is not measured.
            for (int c = 1; c < columns; ++c) {
                const std::wstring text = win::list_view_cell(list, row, c, SendMessageW);
                // Less the cell's padding, 6 pixels at 96 DPI on either side.
                const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)) -
                                  MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 96);
                RECT m{0, 0, width, 0};
                // Column 1 wraps and must fit the row's height; the other columns stay on one line
                // and must fit their width.
                DrawTextW(dc, text.c_str(), -1, &m, DT_CALCRECT | DT_NOPREFIX | (c == 1 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
                if (m.right > width || m.bottom > item.bottom - item.top)
                    out << "the text of row " << row << ", column " << c << " does not fit its cell\n";
            }
        }
        SelectObject(dc, old);
        ReleaseDC(list, dc);
    }
    // Each pair is tested once: n controls make n(n−1)/2 tests.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            RECT x{};
            if (IntersectRect(&x, &items[i].r, &items[j].r))
                out << "controls " << items[i].id << " and " << items[j].id << " overlap\n";
        }
    return out.str();
}

TEST(Forms, DialogsAreLaidOutCleanly)
{
    frmTempistica t;
    // A long heading, so the form's label has to wrap.
    t.set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO CON ECOCARDIOGRAMMA E TEST DA SFORZO AL CICLOERGOMETRO, "
                       u"DESCRIZIONE LUNGA CHE VA A CAPO");
    frmQuesiti q;
    // No regole is needed for the layout; the cardiology catalogue fills the grid.
    frmListaRAO l({Variant(), Variant(u"VISITA CARDIOLOGICA"), Variant(Text(kCardiologia))});
    for (Form* f : std::initializer_list<Form*>{&t, &q, &l})
        with_dialog(*f, [&](HWND h) { EXPECT_EQ(layout_faults(h), "") << f->name(); });
}

TEST(Forms, ModalOwnedByTheHostsActiveWindow)
{
    // The host's window is made on this thread, and SetActiveWindow makes it the active window
    // that show_modal should own the dialog from.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    SetActiveWindow(host);
    frmQuesiti q;
    win::WinUi ui;
    HWND owner = nullptr;
    bool host_enabled = true;
    Worker t([&] {
        HWND hwnd = win::find_form_window(20000);
        owner = GetWindow(hwnd, GW_OWNER);
        // Read while the dialog is up, since that is when the modal should have disabled the host.
        host_enabled = IsWindowEnabled(host) != FALSE;
        // Esc closes the dialog, so show_modal returns.
        if (auto p = win::attach_form(hwnd)) p->key(FormKey::Esc);
    });
    ui.show_modal(q);
    t.join();
    EXPECT_EQ(owner, host);
    EXPECT_FALSE(host_enabled) << "modal: the host's window waits";
    // After show_modal returns, the host's window is enabled again.
    EXPECT_TRUE(IsWindowEnabled(host)) << "and is given back";
    EXPECT_FALSE(q.esito().confermato);
    DestroyWindow(host);
}

TEST(Forms, CommonControlsSix)
{
    frmTempistica t;
    with_dialog(t, [](HWND h) {
        // Version 6 buttons know their ideal size; the system's own do not.
        SIZE s{};
        // BCM_GETIDEALSIZE succeeds only with version 6 of the common controls.
        EXPECT_TRUE(SendMessageW(GetDlgItem(h, win::ids::kButton + 1), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&s)));
        EXPECT_GT(s.cx, 0);
    });
}

// ---- The keyboard, through the dialog manager ------------------------------------------------

// Keys as the keyboard sends them, to the control that has the focus.
class Keyboard {
public:
    // thread_ is the dialog's thread, whose focus this one is asked for from another thread.
    explicit Keyboard(HWND dlg) : dlg_(dlg), thread_(GetWindowThreadProcessId(dlg, nullptr)) {}

    // GetGUIThreadInfo is used because GetFocus reports only the calling thread's focus, and this
    // runs on the worker.
    HWND focus() const
    {
        GUITHREADINFO gi{};
        gi.cbSize = sizeof gi;
        GetGUIThreadInfo(thread_, &gi);
        return gi.hwndFocus;
    }
    int focus_id() const { return GetDlgCtrlID(focus()); }

    // Keys are posted, so they pass through the dialog's message loop as typed keys do. lParam's
    // bit 29 marks Alt held, and bits 30 and 31 mark a key-up.
    void press(UINT vk, bool alt = false)
    {
        HWND to = focus() ? focus() : dlg_;
        if (alt) {
            PostMessageW(to, WM_SYSCHAR, vk, 1 | (1 << 29));
        } else {
            PostMessageW(to, WM_KEYDOWN, vk, 1);
            PostMessageW(to, WM_KEYUP, vk, static_cast<LPARAM>(1 | (3u << 30)));
        }
    }
    // Waits until `done` holds (or a few seconds have passed).
    static bool until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 300; ++i) {
            if (done()) return true;
            Sleep(10);
        }
        return done();
    }

private:
    HWND dlg_;
    DWORD thread_;
};

TEST(Forms, KeyboardAsWindowsUsersExpect)
{
    {
        SCOPED_TRACE("frmTempistica: Tab order down the form, text selected, Alt+O, Esc");
        frmTempistica t;
        with_dialog(t, [](HWND h) {
            Keyboard kb(h);
            auto proxy = win::attach_form(h);
            EXPECT_TRUE(Keyboard::until([&] { return kb.focus_id() == win::ids::kText; })) << "the start box first";
            EXPECT_EQ(show(proxy->property("Text1(0).SelLength")), "1") << "its text selected";
            std::vector<int> order;
            // Four Tab presses, each waiting for the focus to move before it is recorded.
            for (int i = 0; i < 4; ++i) {
                const int before = kb.focus_id();
                kb.press(VK_TAB);
                Keyboard::until([&] { return kb.focus_id() != before; });
                order.push_back(kb.focus_id());
            }
            // OK is disabled: Tab passes it by.
            EXPECT_EQ(order, (std::vector<int>{win::ids::kText + 1, win::ids::kCombo, win::ids::kButton + 0, win::ids::kText}));
            proxy->type("Text1(1)", u"20");
            kb.press('o', true);  // Alt+O: "&OK"
            Keyboard::until([&] { return !IsWindow(h); });
            EXPECT_FALSE(IsWindow(h)) << "Alt+O pressed OK";
        });
        EXPECT_TRUE(t.esito().confermato);
        EXPECT_EQ(to_utf8(t.esito().nota), "Controllo da eseguire da 1g a 20g.");
    }
    {
        SCOPED_TRACE("frmTempistica: Enter on the default button");
        frmTempistica t;
        with_dialog(t, [](HWND h) {
            Keyboard kb(h);
            auto proxy = win::attach_form(h);
            proxy->type("Text1(1)", u"7");
            kb.press(VK_RETURN);
            EXPECT_TRUE(Keyboard::until([&] { return !IsWindow(h); }));
        });
        EXPECT_EQ(to_utf8(t.esito().nota), "Controllo da eseguire da 1g a 7g.");
    }
    {
        // The same form is shown twice. The second showing, cancelled, must not keep the first's
        // confirmed answer.
        SCOPED_TRACE("frmTempistica: Esc is Annulla, on the form shown again after a confirmed showing");
        frmTempistica t;
        with_dialog(t, [](HWND h) {
            auto proxy = win::attach_form(h);
            proxy->type("Text1(1)", u"5");
            proxy->click("Command1(1)");
            EXPECT_TRUE(Keyboard::until([&] { return !IsWindow(h); }));
        });
        ASSERT_TRUE(t.esito().confermato);
        with_dialog(t, [](HWND h) {
            Keyboard kb(h);
            win::attach_form(h)->type("Text1(1)", u"7");
            kb.press(VK_ESCAPE);
            EXPECT_TRUE(Keyboard::until([&] { return !IsWindow(h); }));
        });
        EXPECT_FALSE(t.esito().confermato);
        EXPECT_EQ(to_utf8(t.esito().nota), "");
    }
    {
        SCOPED_TRACE("frmListaRAO: arrows move the focused row; Enter does nothing on a row that cannot be chosen; Alt+O");
        frmListaRAO l({Variant(), Variant(u"VISITA"), Variant(Text(kCardiologia))});
        with_dialog(l, [](HWND h) {
            Keyboard kb(h);
            auto proxy = win::attach_form(h);
            EXPECT_TRUE(Keyboard::until([&] { return kb.focus_id() == win::ids::kGrid; })) << "the list first";
            EXPECT_EQ(show(proxy->property("Grid1.FocusedRow")), "-1") << "no row chosen yet";
            // The first Down from no row focuses row 0, an emergency row.
            kb.press(VK_DOWN);
            EXPECT_TRUE(Keyboard::until([&] { return show(proxy->property("Grid1.FocusedRow")) == "0"; }));
            EXPECT_EQ(show(proxy->property("cmdButton(1).Enabled")), "False") << "an emergency row";
            // Nothing to wait for here: the next Down follows on the same queue.
            kb.press(VK_RETURN);  // Ok is disabled: nothing
            kb.press(VK_DOWN);
            EXPECT_TRUE(Keyboard::until([&] { return show(proxy->property("cmdButton(1).Enabled")) == "True"; }));
            kb.press('o', true);  // Alt+O: "&Ok"
            EXPECT_TRUE(Keyboard::until([&] { return !IsWindow(h); }));
        });
        EXPECT_TRUE(l.esito().confermato);
        EXPECT_EQ(to_utf8(l.esito().indicazione), "Sincope con cardiopatia nota");
        EXPECT_EQ(to_utf8(l.esito().priorita), "u");
    }
}

// ---- The mouse on the grid's header and group-by box ---------------------------------------

TEST(Forms, GroupingWithTheMouse)
{
    frmListaRAO l({Variant(), Variant(u"VISITA"), Variant(Text(kOrtopedia))});
    with_dialog(l, [](HWND h) {
        auto proxy = win::attach_form(h);
        HWND list = GetDlgItem(h, win::ids::kGrid), box = GetDlgItem(h, win::ids::kGroupBox);
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        auto grouped = [&] { return show(proxy->property("Grid1.GroupBy")); };
        // Mouse messages as the button sends them, at a point of a window.
        auto press = [](HWND w, POINT down, POINT up) {
            PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
            PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
        };
        auto middle_of = [&](int column) {
            RECT r{};
            SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
            // The middle of a header item, in the header's client coordinates.
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        };

        press(header, middle_of(2), middle_of(2));
        EXPECT_TRUE(Keyboard::until([&] { return grouped() == "2"; })) << "a click on Priorità groups by it";
        // The first row is the header of the first group.
        EXPECT_EQ(show(proxy->property("Grid1.Rows")).rfind("[[\"$group\", \"Priorità: b\"]", 0), 0u);
        press(header, middle_of(2), middle_of(2));
        EXPECT_TRUE(Keyboard::until([&] { return grouped() == "-1"; })) << "a second click ungroups";

        // A header dropped on the group-by box groups by its column.
        RECT b{};
        GetWindowRect(box, &b);
        POINT drop{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        // The drop point is made relative to the header, which receives both messages of the drag.
        ScreenToClient(header, &drop);
        press(header, middle_of(3), drop);
        EXPECT_TRUE(Keyboard::until([&] { return grouped() == "3"; })) << "Tempo max attesa dropped on the box";
        // A click on the grouped column's chip takes the grouping away.
        press(box, POINT{4, 4}, POINT{4, 4});
        EXPECT_TRUE(Keyboard::until([&] { return grouped() == "-1"; }));
        // The icon column groups nothing.
        press(header, middle_of(0), middle_of(0));
        // No change is expected, so the test waits a fixed time instead of polling for one.
        Sleep(100);
        EXPECT_EQ(grouped(), "-1");
    });
}

} // namespace
} // namespace rgl::test
