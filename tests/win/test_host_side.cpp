// regola-host.exe's side of COM: the host's objects as IDispatch objects
// (the same trace as when the rule calls them directly, identity,
// references, failures) and the message boxes answered by UI automation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "fake_host.h"
#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#include "host/win/dialog_automation.h"
#include "host/win/host_dispatch.h"
#include "win/convert.h"
#include "win/dispatch_object.h"

namespace rgl::test {
namespace {

using host::Host;
using win::DispatchObject;
using win::host_dispatch;

const char* kSetup = R"({
  "host": {
    "Utente": { "codicefiscale": "RSSMRA70A01H501U", "Items": { "chiave": "valore" } },
    "Variabile": { "idpostazione": "1" },
    "Prescrizione": { "Lista": ["ecg", "eco"] },
    "DB": { "$fail": ["call Execute"] }
  },
  "lines": {
    "ecg": { "Tipo": 3, "Descrizione": "ELETTROCARDIOGRAMMA" },
    "eco": { "$missing": ["Monitoraggio"] }
  },
  "steps": [ { "event": "init" } ]
})";

struct HostFixture {
    // Each fixture parses the same scenario and opens its own memory archive, so two fixtures
    // start from equal state and their journals can be compared. The scenario is declared before
    // host, so it is built first.
    host::Scenario scenario = host::parse_scenario(kSetup, "bridge.json");
    Host host{scenario, host::open_memory_archive()};
};

// clsRegole as the DLL sees it: its IDispatch, called through the DLL's
// own DispatchObject.
Variant through_com(const Variant& object)
{
    // Every get, put, call and enumerate on the result goes through the host's IDispatch, not
    // through the host object directly.
    return Variant(Object(std::make_shared<DispatchObject>(host_dispatch(object.to_object()))));
}

// What the rule does, step by step; each access may fail, as the host's
// objects make it.
struct Access {
    const char* what;
    std::function<Variant(const Variant& regole)> run;
};

// Any Failure becomes the bare word "failed", so the direct and COM runs match on whether an
// access failed, not on the message text.
std::string outcome(const std::function<Variant(const Variant&)>& run, const Variant& regole)
{
    try {
        // win::inward turns the result back into a host value, so an object returned through COM
        // is described as the host's object.
        return "ok " + win::inward(run(regole)).describe();
    } catch (const Failure&) {
        return "failed";
    }
}

TEST(HostDispatch, GivesTheSameTraceAsDirectCalls)
{
    // Each access runs twice, once directly and once through COM. The last four are expected to
    // fail on both paths.
    const Access accesses[] = {
        {"get, spelled as the rule spells it", [](const Variant& r) { return get(get(r, u"utente"), u"CODICEFISCALE"); }},
        {"method with arguments", [](const Variant& r) { return call(get(get(r, u"Utente"), u"Items"), u"GetItem", {u"chiave", u""}); }},
        {"method storing", [](const Variant& r) { return call(get(get(r, u"Utente"), u"Items"), u"SetItem", {u"k", u"v"}); }},
        {"property read with arguments", [](const Variant& r) { return call(r, u"Variabile", {u"idpostazione"}); }},
        {"For Each over Lista, and the lines",
         [](const Variant& r) {
             Variant last;
             // Each line is read and written, so the journal records one Tipo read and one
             // Priorita write per element of Lista.
             for (const Variant& line : enumerate(get(get(r, u"Prescrizione"), u"Lista"))) {
                 get(line, u"Tipo");
                 put(line, u"Priorita", u"B");
                 last = line;
             }
             return last;
         }},
        {"a line written into another line",
         [](const Variant& r) {
             const std::vector<Variant> lines = enumerate(get(get(r, u"Prescrizione"), u"Lista"));
             // This stores one line object as a property of another, so an object passed in
             // through COM must reach the host as the same line.
             put(lines[0], u"NotaPrescrizione", lines[1]);
             return get(lines[0], u"NotaPrescrizione");
         }},
        {"every kind of value",
         [](const Variant& r) {
             const Variant fw = get(r, u"Framework");
             // The same property is overwritten with each kind of value in turn. Each value must
             // cross IDispatch and back, and only the last one is read.
             for (const Variant& v : {Variant(), Variant::null(), Variant(true), Variant(int32_t(-7)), Variant(2.5),
                                      Variant(u"è\r\n"), Variant::nothing(), Variant(Array::vector({u"a", int32_t(1)}, 1))})
                 put(fw, u"DialogParameter", v);
             return get(fw, u"DialogParameter");
         }},
        {"a member the object does not have", [](const Variant& r) { return get(get(r, u"Paziente"), u"Nessuno"); }},
        {"a member the scenario removed",
         [](const Variant& r) { return get(enumerate(get(get(r, u"Prescrizione"), u"Lista"))[1], u"Monitoraggio"); }},
        {"a call the scenario makes fail", [](const Variant& r) { return call(get(r, u"DB"), u"Execute", {u"select 1"}); }},
        {"a method called without its argument",
         [](const Variant& r) { return call(enumerate(get(get(r, u"Prescrizione"), u"Lista"))[0], u"AddNotaPrescrizioneFissa"); }},
        {"For Each over an object that is no collection", [](const Variant& r) { enumerate(get(r, u"Utente")); return Variant(); }},
        {"a property put on a method", [](const Variant& r) { put(get(r, u"DB"), u"Execute", u"x"); return Variant(); }},
    };
    for (const Access& a : accesses) {
        // The fixtures are fresh for each access, so each journal holds only the calls of that one
        // access.
        HostFixture direct, com;
        const std::string want = outcome(a.run, direct.host.clsRegole());
        const std::string got = outcome(a.run, through_com(com.host.clsRegole()));
        EXPECT_EQ(got, want) << a.what;
        // Equal journals mean the IDispatch layer adds no host calls, drops none and reorders
        // none.
        EXPECT_EQ(com.host.journal().calls(), direct.host.journal().calls()) << a.what;
        // This keeps the comparison above from passing when both journals are empty.
        EXPECT_FALSE(com.host.journal().calls().empty()) << a.what;
        // By now every DispatchObject made by through_com for this access has been destroyed, so
        // every IDispatch it handed out must have been released.
        EXPECT_EQ(win::host_dispatches_alive(), 0u) << a.what << ": a reference was not given back";
    }
}

TEST(HostDispatch, KeepsIdentityWhileHeld)
{
    HostFixture f;
    const Object utente = get(f.host.clsRegole(), u"Utente").to_object();
    {
        // Asking twice for the same host object gives the same interface pointer, and it is
        // counted once.
        ComPtr<IDispatch> a = host_dispatch(utente), b = host_dispatch(utente);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(win::host_dispatches_alive(), 1u);
        // Back from the client, it is the host's object again.
        const Variant back = win::inward(win::from_variant(*win::to_variant(win::outward(Variant(utente)))));
        EXPECT_EQ(back.to_object().get(), utente.get());
        // An object read twice through IDispatch is the same IDispatch.
        const Variant regole = through_com(f.host.clsRegole());
        // Utente read again through COM gives back the IDispatch that a still holds.
        EXPECT_EQ(win::dispatch_of(get(regole, u"Utente")), a.get());
    }
    // Once a and b are released, no host IDispatch may be left alive.
    EXPECT_EQ(win::host_dispatches_alive(), 0u);
}

TEST(HostDispatch, AnswersAsAutomationDoes)
{
    HostFixture f;
    ComPtr<IDispatch> db = host_dispatch(get(f.host.clsRegole(), u"DB").to_object());

    // Any spelling gives the same DISPID; _NewEnum is the enumerator's.
    auto id_of = [&](const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        // Any name the object knows must resolve with S_OK. An unknown name would fail this check.
        EXPECT_EQ(db->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    };
    EXPECT_EQ(id_of(L"Execute"), id_of(L"EXECUTE"));
    EXPECT_EQ(id_of(L"_NewEnum"), DISPID_NEWENUM);

    // A failing host call is an exception with the host's words.
    UniqueVariant statement = vStr(L"select 1");
    // args only borrows the VARIANT owned by statement, which frees it at the end of the test.
    VARIANTARG args[] = {*statement};
    DISPPARAMS params{args, nullptr, 1, 0};
    EXCEPINFO excep{};
    // The scenario makes Execute on DB fail, so Invoke returns DISP_E_EXCEPTION and fills excep.
    EXPECT_EQ(db->Invoke(id_of(L"Execute"), IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_NE(std::wstring(excep.bstrDescription ? excep.bstrDescription : L"").find(L"injected by the scenario"),
              std::wstring::npos);
    // The caller owns the strings in EXCEPINFO and frees them. SysFreeString accepts null for
    // fields left empty.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // An id that GetIDsOfNames never handed out is rejected before any host call is made.
    EXPECT_EQ(db->Invoke(987654, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS bad_put{args, &named, 1, 0}; // a put without its named argument
    EXPECT_EQ(db->Invoke(id_of(L"Execute"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &bad_put, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// A host method that writes its argument back, as a by-reference
// parameter of the host may.
class Doubler final : public HostObject {
public:
    Variant get(TextView) override { fail("no property"); }
    void put(TextView, const Variant&) override { fail("no property"); }
    Variant call(TextView, std::span<Variant> args) override
    {
        // The argument is overwritten in place: 21 becomes 42. It is also the only argument the
        // test passes.
        args[0] = Variant(args[0].to_int() * 2);
        return Variant(u"done");
    }
    std::vector<Variant> enumerate() override { fail("no collection"); }
};

TEST(HostDispatch, WritesChangedArgumentsBack)
{
    const Variant doubler(Object(std::make_shared<Doubler>()));
    Variant arg(int32_t(21));
    DispatchObject d(host_dispatch(doubler.to_object()));
    // DispatchObject must copy the argument that was changed during Invoke back into arg, as for a
    // by-reference parameter.
    const Variant result = d.call(u"Raddoppia", std::span<Variant>(&arg, 1));
    EXPECT_EQ(arg.describe(), "Integer 42");
    EXPECT_EQ(result.describe(), "Text \"done\"");
}

// ---- Message boxes answered by UI automation ------------------------------

class RecordingDoctor final : public Ui {
public:
    explicit RecordingDoctor(int answer) : answer_(answer) {}
    // Each message box is recorded with its text, style and title, and answered with the fixed
    // value given to the constructor.
    int message_box(TextView text, int style, TextView title) override
    {
        seen.push_back({Text(text), style, Text(title)});
        return answer_;
    }
    void show_modal(Form&) override {}

    struct Box {
        Text text;
        int style;
        Text title;
    };
    std::vector<Box> seen;

private:
    int answer_;
};

TEST(DialogWatch, ReadsAndAnswersMessageBoxes)
{
    struct Case {
        int style;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONINFORMATION, IDOK},                              // 64
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDYES},             // 292
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_ICONHAND, IDCANCEL},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases) {
        RecordingDoctor doctor(c.answer);
        // While the watch is active, message boxes on this thread are read and answered through
        // doctor instead of by a user.
        win::DialogWatch watch(doctor);
        // MessageBoxW blocks until the watch presses the button that matches the doctor's answer.
        const int answer = MessageBoxW(nullptr, L"Prima riga\r\nseconda è", L"Titolo", static_cast<UINT>(c.style));
        // An empty list means the watch met no dialog other than message boxes it could answer.
        EXPECT_TRUE(watch.stop().empty());
        EXPECT_EQ(answer, c.answer) << c.style;
        ASSERT_EQ(doctor.seen.size(), 1u) << c.style;
        // The watch must recover the exact style, meaning buttons, icon and default button, from
        // the box on screen.
        EXPECT_EQ(doctor.seen[0].style, c.style);
        EXPECT_EQ(doctor.seen[0].text, u"Prima riga\r\nseconda è");
        EXPECT_EQ(doctor.seen[0].title, u"Titolo");
    }
}

// The form closes with IDCANCEL on WM_CLOSE or a Cancel command, so the test can tell it was
// closed rather than answered.
INT_PTR CALLBACK form_proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    // Returning TRUE lets the system give focus to the first control.
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL)) {
        EndDialog(window, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

TEST(DialogWatch, ClosesAndReportsOtherDialogs)
{
    // A dialog with a text box: one of the rule's forms, as far as the watch
    // can tell. Its template, word by word.
    std::vector<WORD> t;
    // Each DWORD is written low word first, in the order the template's memory layout expects.
    auto dword = [&](DWORD d) {
        t.push_back(LOWORD(d));
        t.push_back(HIWORD(d));
    };
    // The window style comes first, then the extended style, which is zero here.
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME);
    dword(0);
    for (WORD w : {1, 10, 10, 100, 50, 0, 0}) t.push_back(w); // 1 item, x, y, cx, cy, no menu, default class
    // The title is copied with its terminating zero.
    for (const wchar_t* p = L"Modulo";; ++p) {
        t.push_back(*p);
        if (!*p) break;
    }
    if (t.size() % 2) t.push_back(0); // items start on a DWORD
    // The single item follows: its style, then its extended style.
    dword(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT);
    dword(0);
    for (WORD w : {5, 5, 80, 12, 1001, 0xFFFF, 0x0081, 0, 0}) t.push_back(w); // x, y, cx, cy, id, Edit, no text or data

    RecordingDoctor doctor(IDOK);
    win::DialogWatch watch(doctor);
    // The call blocks until the watch closes the form. The IDCANCEL result comes from form_proc.
    EXPECT_EQ(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, form_proc, 0), IDCANCEL);
    const std::vector<std::string> problems = watch.stop();
    // The form is reported once, and the report names its title in quotes.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"Modulo\""), std::string::npos) << problems[0];
    // A dialog that is no message box must never reach message_box.
    EXPECT_TRUE(doctor.seen.empty());
}

} // namespace
} // namespace rgl::test
