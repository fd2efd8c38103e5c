// The registered class, created by its ProgID and called through IDispatch
// as the host calls it, with C++ host objects that count their references.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "registry_rows.h"
#include "rgl_version_text.h"

namespace rgl::test {
namespace {

// ---- The host's world --------------------------------------------------------

// Flag03 with the given fields set, the others empty: {{7, L"NO"}}.
std::wstring flag03(std::initializer_list<std::pair<int, const wchar_t*>> fields)
{
    // Worked example: {{7, L"NO"}} gives last = 7 and eight parts. The join puts a bar before
    // parts 1 to 7, giving "|||||||NO". An empty list gives a single empty part, so the result is
    // "". If an index repeats, the later pair wins.
    int last = 0;
    for (const auto& f : fields) last = std::max(last, f.first);
    std::vector<std::wstring> parts(static_cast<std::size_t>(last + 1));
    for (const auto& f : fields) parts[static_cast<std::size_t>(f.first)] = f.second;
    std::wstring out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? L"|" : L"") + parts[i];
    return out;
}

// The line is left not deleted and with an empty MassimaQtPerRicetta, so a refresh has something
// to write. The Descrizione set here is the first paragraph of the message-box text expected in
// RefusalFlagReachesTheCallersArray.
ComPtr<FakeObject> riga(const char* name, UniqueVariant tipo, const std::wstring& flag, const wchar_t* dmr)
{
    auto r = FakeObject::make(name);
    r->prop(L"Tipo", std::move(tipo))
        .prop(L"Flag03", vStr(flag.c_str()))
        .prop(L"Descrizione", vStr(L"Visita di controllo"))
        .prop(L"CodiceDMR", vStr(dmr))
        .prop(L"CodicePrescrizione", vStr(L"89.01"))
        .prop(L"Eliminato", vBool(false))
        .prop(L"MassimaQtPerRicetta", vEmpty());
    return r;
}

// This is the graph of host objects the rule reaches through clsRegole: Utente (with its Items
// settings), Paziente, Prescrizione with an empty Lista, and DB. The shared settings map and
// statements log let tests see what the rule wrote.
struct Host {
    Host()
    {
        // Default member initializers run before this body, so settings, statements and every
        // FakeObject already exist here. The lambdas copy the shared_ptr, so the map outlives any
        // single call and is the same map the test reads through settings.
        auto store = settings;
        items->method(L"GetItem", [store](std::span<VARIANT*> args, VARIANT* result) {
            UniqueVariant key;
            // The key is coerced to a string first, so a numeric key finds the same entry as its
            // text.
            VariantChangeType(key.get(), args[0], 0, VT_BSTR);
            auto found = store->find(V_BSTR(key.get()));
            if (found != store->end()) {
                V_VT(result) = VT_BSTR;
                V_BSTR(result) = SysAllocString(found->second.c_str());
                return S_OK;
            }
            // On a miss, the second argument, if given, comes back as the default. With only a
            // key, the result is left as the caller passed it.
            return args.size() > 1 ? VariantCopyInd(result, args[1]) : S_OK;
        });
        items->method(L"SetItem", [store](std::span<VARIANT*> args, VARIANT*) {
            UniqueVariant key, value;
            VariantChangeType(key.get(), args[0], 0, VT_BSTR);
            VariantChangeType(value.get(), args[1], 0, VT_BSTR);
            (*store)[V_BSTR(key.get())] = V_BSTR(value.get());
            return S_OK;
        });
        utente->prop(L"CodiceAttivita", vStr(L"F")).prop(L"codicefiscale", vStr(L"RSSMRA70A01L736X"));
        utente->prop(L"Items", vDisp(items.get()));
        paziente->prop(L"CodiceRegione", vStr(L"050"));
        lista->items({});
        prescrizione->prop(L"Lista", vDisp(lista.get()));
        auto log = statements;
        // Each statement's text is appended to statements, so a test can count how many ran and
        // check what they said.
        db->method(L"Execute", [log](std::span<VARIANT*> args, VARIANT*) {
            UniqueVariant s;
            VariantChangeType(s.get(), args[0], 0, VT_BSTR);
            log->push_back(V_BSTR(s.get()));
            return S_OK;
        });
        regole->prop(L"Utente", vDisp(utente.get()))
            .prop(L"Paziente", vDisp(paziente.get()))
            .prop(L"Prescrizione", vDisp(prescrizione.get()))
            .prop(L"DB", vDisp(db.get()));
        // Whatever name is asked for, Variabile answers the string "1".
        regole->method(L"Variabile", [](std::span<VARIANT*>, VARIANT* result) {
            V_VT(result) = VT_BSTR;
            V_BSTR(result) = SysAllocString(L"1");
            return S_OK;
        });
    }

    // These are the seven host objects, given to RefWatch so it can report any reference count the
    // rule leaves changed.
    std::vector<FakeObject*> objects() const
    {
        return {regole.get(), utente.get(), items.get(), paziente.get(), prescrizione.get(), lista.get(), db.get()};
    }

    std::shared_ptr<std::map<std::wstring, std::wstring>> settings = std::make_shared<std::map<std::wstring, std::wstring>>();
    std::shared_ptr<std::vector<std::wstring>> statements = std::make_shared<std::vector<std::wstring>>();
    ComPtr<FakeObject> regole = FakeObject::make("clsRegole");
    ComPtr<FakeObject> utente = FakeObject::make("Utente");
    ComPtr<FakeObject> items = FakeObject::make("Items");
    ComPtr<FakeObject> paziente = FakeObject::make("Paziente");
    ComPtr<FakeObject> prescrizione = FakeObject::make("Prescrizione");
    ComPtr<FakeObject> lista = FakeObject::make("Lista");
    ComPtr<FakeObject> db = FakeObject::make("DB");
};

// ---- How Param and clsRegole reach Evento -------------------------------------

enum class ParamForm { ByRefArray, RefToArray, RefToArrayRef };
// Each form is a different wrapping of the same argument. Evento is expected to read through every
// one, and to write back through the Param forms.
enum class RegoleForm { Dispatch, ByRefDispatch, RefToDispatch };

const char* name_of(ParamForm f)
{
    switch (f) {
    case ParamForm::ByRefArray: return "Param VT_BYREF|VT_ARRAY|VT_VARIANT";
    case ParamForm::RefToArray: return "Param VT_BYREF|VT_VARIANT -> VT_ARRAY|VT_VARIANT";
    case ParamForm::RefToArrayRef: return "Param VT_BYREF|VT_VARIANT -> VT_BYREF|VT_ARRAY|VT_VARIANT";
    }
    // This is reached only for a value outside the listed enumerators.
    return "?";
}

const char* name_of(RegoleForm f)
{
    switch (f) {
    case RegoleForm::Dispatch: return "clsRegole VT_DISPATCH";
    case RegoleForm::ByRefDispatch: return "clsRegole VT_BYREF|VT_DISPATCH";
    case RegoleForm::RefToDispatch: return "clsRegole VT_BYREF|VT_VARIANT -> VT_DISPATCH";
    }
    return "?";
}

// The caller's Param array, fixed in size (as a script's Dim p(2) is).
class Param {
public:
    // p_ is a second copy of the array pointer. The by-ref forms point at p_, so a rule that
    // replaced the array through the reference would change p_, and intact() would see it.
    Param(std::initializer_list<const VARIANT*> items, ParamForm form = ParamForm::ByRefArray)
        : array_(make_array(items)), p_(array_)
    {
        // FADF_FIXEDSIZE makes SafeArrayRedim refuse, so the rule cannot resize the caller's
        // array.
        array_->fFeatures |= FADF_STATIC | FADF_FIXEDSIZE;
        VariantInit(&holder_);
        VariantInit(&arg_);
        if (form == ParamForm::ByRefArray) {
            V_VT(&arg_) = VT_BYREF | VT_ARRAY | VT_VARIANT;
            V_ARRAYREF(&arg_) = &p_;
            return;
        }
        // In both branches arg_ is a reference to holder_. holder_ holds the array itself, or one
        // more reference to p_, so the rule must follow one or two levels to reach the elements.
        if (form == ParamForm::RefToArray) {
            V_VT(&holder_) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(&holder_) = p_;
        } else {
            V_VT(&holder_) = VT_BYREF | VT_ARRAY | VT_VARIANT;
            V_ARRAYREF(&holder_) = &p_;
        }
        V_VT(&arg_) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&arg_) = &holder_;
    }
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;
    // holder_ and arg_ only borrow the array, so they are not cleared; the array is destroyed
    // once, here.
    ~Param()
    {
        array_->fFeatures &= ~(FADF_STATIC | FADF_FIXEDSIZE);
        SafeArrayDestroy(array_);
    }

    VARIANT& arg() { return arg_; }
    // This reads element i straight from the array's data, so i must be below its element count.
    std::string operator[](LONG i) const { return show(static_cast<VARIANT*>(array_->pvData)[i]); }
    // This is false if the rule replaced or emptied the array it was given.
    bool intact() const { return p_ == array_ && array_->rgsabound[0].cElements >= 1; }

private:
    SAFEARRAY* array_;
    SAFEARRAY* p_;
    VARIANT holder_;
    VARIANT arg_;
};

class Regole {
public:
    // The object does not AddRef d_. The host object must outlive it, and the by-ref form points
    // at the member d_ itself.
    Regole(IDispatch* d, RegoleForm form = RegoleForm::Dispatch) : d_(d)
    {
        VariantInit(&holder_);
        VariantInit(&arg_);
        switch (form) {
        case RegoleForm::Dispatch:
            V_VT(&arg_) = VT_DISPATCH;
            V_DISPATCH(&arg_) = d_;
            break;
        case RegoleForm::ByRefDispatch:
            V_VT(&arg_) = VT_BYREF | VT_DISPATCH;
            V_DISPATCHREF(&arg_) = &d_;
            break;
        case RegoleForm::RefToDispatch:
            V_VT(&holder_) = VT_DISPATCH;
            V_DISPATCH(&holder_) = d_;
            V_VT(&arg_) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&arg_) = &holder_;
            break;
        }
    }
    VARIANT& arg() { return arg_; }

private:
    IDispatch* d_;
    VARIANT holder_;
    VARIANT arg_;
};

// ---- Message boxes -------------------------------------------------------------

// Answers the rule's message boxes from a second thread, as the doctor
// would, and keeps what they said.
class Doctor {
public:
    // thread_ is declared last, so the answer, flag, mutex and list are all constructed before run
    // starts on the new thread.
    explicit Doctor(int answer) : answer_(answer), thread_([this] { run(); }) {}
    Doctor(const Doctor&) = delete;
    Doctor& operator=(const Doctor&) = delete;
    ~Doctor()
    {
        // Setting stop_ ends both the outer poll and the wait for a box to close, so join returns
        // within about one sleep.
        stop_ = true;
        thread_.join();
    }

    struct Box {
        std::wstring title, text;
        HWND owner;
    };
    // This returns a copy made under the lock, because run may still be appending.
    std::vector<Box> boxes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

private:
    void run()
    {
        while (!stop_) {
            // It polls for the first visible window of the standard dialog class and records its
            // title, its dialog-item text and its owner.
            HWND box = FindWindowW(L"#32770", nullptr);
            if (box && IsWindowVisible(box)) {
                wchar_t title[256] = {}, text[1024] = {};
                GetWindowTextW(box, title, 256);
                GetDlgItemTextW(box, 0xFFFF, text, 1024);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    boxes_.push_back({title, text, GetWindow(box, GW_OWNER)});
                }
                // Posting WM_COMMAND with the answer's ID answers the box as a button press would.
                // The wait that follows keeps the same box from being recorded twice.
                PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer_), 0);
                while (IsWindow(box) && !stop_) Sleep(10);
            }
            Sleep(20);
        }
    }

    int answer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

// ---- The rule ---------------------------------------------------------------------

class Regola83 : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLSID clsid;
        // This fails when the ProgID is not registered.
        ASSERT_EQ(CLSIDFromProgID(win::kProgId, &clsid), S_OK) << "is the DLL registered?";
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, rule.put_void()), S_OK);
    }

    // A name that is not found reports a failure and returns DISPID_UNKNOWN, so the Invoke that
    // follows fails as well.
    DISPID id(const wchar_t* name)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(rule->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "member";
        return id;
    }

    HRESULT get(const wchar_t* name, WORD flags, UniqueVariant& result)
    {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return rule->Invoke(id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &none, result.put(), nullptr, nullptr);
    }

    HRESULT evento(const wchar_t* event, LONG option, VARIANT& regole, VARIANT& param)
    {
        UniqueVariant name = vStr(event), opt = vI4(option);
        // IDispatch takes arguments last first, so the call is Evento(event, option, clsRegole,
        // Param). The VARIANTs are bitwise copies with no ownership taken. name and opt stay alive
        // until the function returns, and the by-ref copies still point at the caller's storage.
        VARIANTARG args[4] = {param, regole, *opt, *name};  // in reverse order
        DISPPARAMS params{args, nullptr, 4, 0};
        EXCEPINFO excep{};
        UINT arg_error = 0;
        return rule->Invoke(id(L"Evento"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &excep,
                            &arg_error);
    }

    ComPtr<IDispatch> rule;
};

TEST_F(Regola83, IdentityAsTheHostReadsIt)
{
    struct Case {
        const wchar_t* member;
        const char* expected;
    };
    const Case cases[] = {
        {L"ID", "I4 83"},
        {L"Descrizione", "BSTR DIV Oravav"},
        {L"Help", "BSTR Regole prescrittive relative al catalogo CVP della Regione Veneto"},
        {L"CodiceRegioneASL", "BSTR 050"},
        {L"Opzioni", "BSTR Attivo,Non attivo,Attivo senza LIP"},
        {L"Default", "I4 1"},
        {L"versione", "BSTR " RGL_VERSIONE_TEXT},
    };
    for (const Case& c : cases) {
        // The versione entry is checked only as a method call, because the type library declares
        // Versione as a call, not a property get. The name lookup is expected to find it despite
        // the case.
        UniqueVariant v;
        // A Basic client that uses the result asks with both bits.
        EXPECT_EQ(get(c.member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, v), S_OK);
        EXPECT_EQ(show(*v), c.expected);
        if (std::wstring(c.member) != L"versione") {
            EXPECT_EQ(get(c.member, DISPATCH_PROPERTYGET, v), S_OK);
            EXPECT_EQ(show(*v), c.expected);
        }
    }
}

TEST_F(Regola83, TypeLibraryDeclaresTheMembersInSlotOrder)
{
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(rule->GetTypeInfo(0, 0, info.put()), S_OK);
    // The interface side of the dual interface has the vtable slots.
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> vtable;
    // Index -1 selects the interface half of the dual interface, whose functions carry vtable
    // offsets in oVft.
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, vtable.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    std::vector<std::pair<SHORT, std::string>> slots;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
        win::Bstr name;
        vtable->GetDocumentation(f->memid, name.put(), nullptr, nullptr, nullptr);
        // Every invkind other than a property get is labelled a call.
        std::string kind = f->invkind == INVOKE_PROPERTYGET ? "get " : "call ";
        slots.emplace_back(f->oVft, kind + to_utf8(name.text()));
        vtable->ReleaseFuncDesc(f);
    }
    vtable->ReleaseTypeAttr(attr);
    // Sorting by oVft puts the members in vtable order.
    std::sort(slots.begin(), slots.end());
    std::vector<std::string> names;
    for (const auto& s : slots) names.push_back(s.second);
    EXPECT_EQ(names, (std::vector<std::string>{"get ID", "get Descrizione", "get Help", "get CodiceRegioneASL",
                                               "get Opzioni", "get Default", "call Versione", "call Evento"}));
    // IUnknown's 3 methods and IDispatch's 4 come first, so the first member is at 7 pointers: 56
    // bytes on a 64-bit build, 28 on a 32-bit one.
    EXPECT_EQ(slots.front().first, static_cast<SHORT>(7 * sizeof(void*))) << "right after IDispatch";
}

TEST_F(Regola83, AssociationFlagReachesTheCallersArrayInEveryForm)
{
    // This covers all 3 × 3 = 9 pairings. Each gets a new host and lines, so no logs or reference
    // counts carry over.
    for (ParamForm pf : {ParamForm::ByRefArray, ParamForm::RefToArray, ParamForm::RefToArrayRef}) {
        for (RegoleForm rf : {RegoleForm::Dispatch, RegoleForm::ByRefDispatch, RegoleForm::RefToDispatch}) {
            Host host;
            auto a = riga("A", vI4(2), flag03({{4, L"*"}}), L"A1");
            auto b = riga("B", vI4(2), flag03({{4, L"*"}}), L"B1");
            std::vector<FakeObject*> all = host.objects();
            all.push_back(a.get());
            all.push_back(b.get());
            UniqueVariant va = vDisp(a.get()), vb = vDisp(b.get()), flag = vBool(true);
            Param param({va.get(), vb.get(), flag.get()}, pf);
            Regole regole(host.regole.get(), rf);
            // RefWatch is taken after all setup, so only changes made during the event count.
            RefWatch refs(all);

            EXPECT_EQ(evento(L"prescrizione.associabili", 1, regole.arg(), param.arg()), S_OK);
            // show prints VARIANT_FALSE as "BOOL 0" and VARIANT_TRUE as "BOOL -1". The True flag
            // at index 2 must come back False through every form.
            EXPECT_EQ(param[2], "BOOL 0") << name_of(pf) << ", " << name_of(rf);
            EXPECT_EQ(param[0], "DISPATCH") << name_of(pf);
            EXPECT_TRUE(param.intact()) << name_of(pf);
            EXPECT_EQ(refs.changes(), "") << name_of(pf) << ", " << name_of(rf);
        }
    }
}

TEST_F(Regola83, RefusalFlagReachesTheCallersArray)
{
    // Only the two Param forms whose array is reached through one reference are tried here.
    for (ParamForm pf : {ParamForm::ByRefArray, ParamForm::RefToArray}) {
        Host host;
        // Field 7 of Flag03 is "NO", and the host's CodiceAttivita is "F". With these, the test
        // expects a message box and a refusal.
        auto line = riga("Riga", vI4(2), flag03({{7, L"NO"}}), L"V1");
        UniqueVariant vl = vDisp(line.get()), flag = vBool(false);
        Param param({vl.get(), flag.get()}, pf);
        Regole regole(host.regole.get());
        std::vector<FakeObject*> all = host.objects();
        all.push_back(line.get());
        RefWatch refs(all);

        // A window of the host's, to own the box.
        HWND main = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                    nullptr, nullptr, nullptr);
        // Making this window active is what the test relies on for the owner check below.
        SetActiveWindow(main);
        std::vector<Doctor::Box> boxes;
        {
            // The Doctor lives in its own scope, so its thread is joined and its boxes copied
            // before the window is destroyed.
            Doctor doctor(IDOK);
            EXPECT_EQ(evento(L"prescrizione.beforeadd", 1, regole.arg(), param.arg()), S_OK);
            boxes = doctor.boxes();
        }
        DestroyWindow(main);

        EXPECT_EQ(param[1], "BOOL -1") << name_of(pf);
        ASSERT_EQ(boxes.size(), 1u) << name_of(pf);
        EXPECT_EQ(boxes[0].title, L"DIV Oravav");
        EXPECT_EQ(boxes[0].text, L"Visita di controllo\r\n\r\nPrestazione di pertinenza esclusiva del medico specialista");
        EXPECT_EQ(boxes[0].owner, main) << "owned by the host's active window";
        EXPECT_EQ(refs.changes(), "") << name_of(pf);
    }
}

TEST_F(Regola83, ChecksRunOnlyWhenTheyShould)
{
    struct Case {
        const char* what;
        const wchar_t* event;
        LONG option;
        bool flag;
        std::vector<std::string> line_log;
    };
    // The leading blank in the fourth case shows the event name is not trimmed. With a flag
    // already True, only the line's Tipo is expected to be read.
    const Case cases[] = {
        {"a flag that arrives True: nothing beyond Tipo", L"prescrizione.beforeadd", 1, true, {"get Tipo"}},
        {"option 2: nothing at all", L"prescrizione.beforeadd", 2, false, {}},
        {"an option the rule does not know", L"prescrizione.beforeadd", 7, false, {}},
        {"an event with blanks around it", L" prescrizione.beforeadd", 1, false, {}},
        {"refresh under option 2: nothing", L"prescrizione.refresh", 2, false, {}},
    };
    for (const Case& c : cases) {
        Host host;
        auto line = riga("Riga", vI4(2), flag03({{7, L"NO"}}), L"V1");
        UniqueVariant vl = vDisp(line.get()), flag = vBool(c.flag);
        Param param({vl.get(), flag.get()});
        Regole regole(host.regole.get());
        // A Doctor is present in every case, so an unexpected box is answered and recorded instead
        // of blocking the test.
        Doctor doctor(IDOK);
        EXPECT_EQ(evento(c.event, c.option, regole.arg(), param.arg()), S_OK) << c.what;
        EXPECT_EQ(line->log(), c.line_log) << c.what;
        EXPECT_EQ(param[1], c.flag ? "BOOL -1" : "BOOL 0") << c.what;
        EXPECT_TRUE(doctor.boxes().empty()) << c.what;
    }
}

TEST_F(Regola83, TipoArrivesAsAnyNumberTheHostMaySend)
{
    struct Case {
        const char* what;
        std::function<UniqueVariant()> tipo;
        bool checked;  // a line of type 2 or 3 goes on to the checks
    };
    // In the DECIMAL case the value is set before the type, because a DECIMAL fills the whole
    // VARIANT, including its type field.
    DECIMAL three;
    VarDecFromI4(3, &three);
    // CY holds ten-thousandths, so 20000 is 2. The I8 2^32 + 2 (4294967298) case must not be taken
    // as its low 32 bits, 2. True is -1, and neither it nor Null nor 1 is 2 or 3.
    const Case cases[] = {
        {"I2 2", [] { UniqueVariant v; V_VT(v.get()) = VT_I2; V_I2(v.get()) = 2; return v; }, true},
        {"UI1 3", [] { UniqueVariant v; V_VT(v.get()) = VT_UI1; V_UI1(v.get()) = 3; return v; }, true},
        {"R4 2", [] { UniqueVariant v; V_VT(v.get()) = VT_R4; V_R4(v.get()) = 2.0f; return v; }, true},
        {"CY 2", [] { UniqueVariant v; V_VT(v.get()) = VT_CY; V_CY(v.get()).int64 = 20000; return v; }, true},
        {"DECIMAL 3", [&] { UniqueVariant v; V_DECIMAL(v.get()) = three; V_VT(v.get()) = VT_DECIMAL; return v; }, true},
        {"I8 2", [] { UniqueVariant v; V_VT(v.get()) = VT_I8; V_I8(v.get()) = 2; return v; }, true},
        {"BSTR \"2\"", [] { return vStr(L"2"); }, true},
        {"I4 1", [] { return vI4(1); }, false},
        {"I8 2^32+2", [] { UniqueVariant v; V_VT(v.get()) = VT_I8; V_I8(v.get()) = (1LL << 32) + 2; return v; }, false},
        {"True (-1)", [] { return vBool(true); }, false},
        {"Null", [] { return vNull(); }, false},
    };
    for (const Case& c : cases) {
        Host host;
        // With CodiceAttivita "M" no box is expected, so whether CodiceAttivita was read shows
        // whether the line went on to the checks.
        host.utente->prop(L"CodiceAttivita", vStr(L"M"));  // no specialist check
        auto line = riga("Riga", c.tipo(), flag03({}), L"V1");
        UniqueVariant vl = vDisp(line.get()), flag = vBool(false);
        Param param({vl.get(), flag.get()});
        Regole regole(host.regole.get());
        Doctor doctor(IDNO);
        EXPECT_EQ(evento(L"prescrizione.beforeadd", 1, regole.arg(), param.arg()), S_OK) << c.what;
        EXPECT_EQ(host.utente->touched("get CodiceAttivita"), c.checked) << c.what;
    }
}

TEST_F(Regola83, HostFailuresDoNotEscapeEvento)
{
    struct Case {
        const char* what;
        const wchar_t* event;
        std::function<void(Host&, FakeObject&)> breaks;
        std::wstring flag;
    };
    // Each Flag03 is chosen so the event reaches the member that fails. The expectation is that
    // the failure is absorbed: S_OK, the flag left False, no box, and every reference count
    // balanced.
    const Case cases[] = {
        {"Paziente.CodiceRegione raises", L"prescrizione.beforeadd",
         [](Host& h, FakeObject&) { h.paziente->failing(L"CodiceRegione", L"archivio non disponibile"); },
         flag03({{2, L"1"}})},
        {"Utente.CodiceAttivita raises", L"prescrizione.beforeadd",
         [](Host& h, FakeObject&) { h.utente->failing(L"CodiceAttivita", L"utente sconosciuto"); }, flag03({{7, L"NO"}})},
        {"the line's Flag03 raises", L"prescrizione.beforeadd",
         [](Host&, FakeObject& l) { l.failing(L"Flag03", L"riga corrotta"); }, flag03({})},
        {"MassimaQtPerRicetta refuses the put", L"prescrizione.refresh",
         [](Host&, FakeObject& l) { l.failing(L"MassimaQtPerRicetta", L"sola lettura"); }, flag03({{4, L"*"}})},
        {"DB.Execute raises", L"init", [](Host& h, FakeObject&) { h.db->failing(L"Execute", L"archivio bloccato"); },
         flag03({})},
    };
    for (const Case& c : cases) {
        Host host;
        auto line = riga("Riga", vI4(2), c.flag, L"V1");
        // The break is applied before RefWatch is taken, so the watch counts only what the event
        // itself does.
        c.breaks(host, *line.get());
        UniqueVariant vl = vDisp(line.get()), flag = vBool(false);
        Param param({vl.get(), flag.get()});
        Regole regole(host.regole.get());
        std::vector<FakeObject*> all = host.objects();
        all.push_back(line.get());
        RefWatch refs(all);
        Doctor doctor(IDOK);
        EXPECT_EQ(evento(c.event, 1, regole.arg(), param.arg()), S_OK) << c.what;
        EXPECT_EQ(param[1], "BOOL 0") << c.what;
        EXPECT_TRUE(doctor.boxes().empty()) << c.what;
        EXPECT_EQ(refs.changes(), "") << c.what;
    }
}

TEST_F(Regola83, InitRunsTheMigrationOnceAndRecordsIt)
{
    Host host;
    UniqueVariant nothing = vEmpty();
    Param param({nothing.get()});
    Regole regole(host.regole.get());
    RefWatch refs(host.objects());
    // "INIT" in upper case and "init" elsewhere both reach the handler, so event names are
    // expected to match without regard to case.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(evento(L"INIT", 2, regole.arg(), param.arg()), S_OK);
    ASSERT_EQ(host.statements->size(), 1u) << "the second init finds the marker";
    // A match of rfind at position 0 is a starts-with test.
    EXPECT_EQ(host.statements->front().rfind(L"update archivi.arcvisite", 0), 0u);
    EXPECT_EQ((*host.settings)[L"RAO.Veneto.Check.1"], L"3");
    EXPECT_EQ(refs.changes(), "");
}

TEST_F(Regola83, RefreshLimitsTheQuantity)
{
    Host host;
    auto line = riga("Riga", vI4(2), flag03({{4, L"*"}}), L"V1");
    UniqueVariant vl = vDisp(line.get());
    Param param({vl.get()});
    Regole regole(host.regole.get());
    RefWatch refs({line.get()});
    EXPECT_EQ(evento(L"Prescrizione.Refresh", 3, regole.arg(), param.arg()), S_OK);
    // Under option 3, a refresh is expected to set the quantity limit to the I4 1.
    EXPECT_EQ(show(line->value(L"MassimaQtPerRicetta")), "I4 1");
    EXPECT_EQ(refs.changes(), "");
}

TEST_F(Regola83, LinesOnThePrescriptionAreReleased)
{
    Host host;
    host.utente->prop(L"CodiceAttivita", vStr(L"M"));
    auto on1 = riga("InPrescrizione1", vI4(2), flag03({}), L"X1");
    auto on2 = riga("InPrescrizione2", vI4(2), flag03({{3, L"Z9"}}), L"X2");
    {
        std::vector<UniqueVariant> lines;
        lines.push_back(vDisp(on1.get()));
        lines.push_back(vDisp(on2.get()));
        // The lines put into Lista are the ones the rule enumerates during beforeadd. They and the
        // enumerator must all be released by the time Evento returns.
        host.lista->items(std::move(lines));
    }
    auto line = riga("Nuova", vI4(2), flag03({}), L"V1");
    UniqueVariant vl = vDisp(line.get()), flag = vBool(false);
    Param param({vl.get(), flag.get()});
    Regole regole(host.regole.get());
    std::vector<FakeObject*> all = host.objects();
    for (FakeObject* o : {on1.get(), on2.get(), line.get()}) all.push_back(o);
    RefWatch refs(all);
    Doctor doctor(IDNO);
    EXPECT_EQ(evento(L"prescrizione.beforeadd", 1, regole.arg(), param.arg()), S_OK);
    EXPECT_EQ(refs.changes(), "");
    EXPECT_EQ(live_enumerators(), 0);
}

TEST_F(Regola83, ArgumentsThatAreNotWhatTheRuleExpects)
{
    Host host;
    Regole regole(host.regole.get());
    auto a = riga("A", vI4(2), flag03({{4, L"*"}}), L"A1");
    UniqueVariant va = vDisp(a.get()), flag = vBool(true);
    {
        // The same line object fills both elements. The element at index 1 is where the flag would
        // go, and it must stay as the DISPATCH it was.
        Param two({va.get(), va.get()});  // associabili with two elements: nothing happens
        EXPECT_EQ(evento(L"prescrizione.associabili", 1, regole.arg(), two.arg()), S_OK);
        EXPECT_EQ(two[1], "DISPATCH");
    }
    {
        UniqueVariant number = vI4(5), empty = vEmpty();
        // A Param that is not an array, and an empty clsRegole, must still return S_OK and leave
        // the number as it was.
        EXPECT_EQ(evento(L"prescrizione.beforeadd", 1, regole.arg(), *number.get()), S_OK);
        EXPECT_EQ(evento(L"init", 1, *empty.get(), *number.get()), S_OK);
        EXPECT_EQ(show(*number), "I4 5");
    }
    {
        UniqueVariant error;
        V_VT(error.get()) = VT_ERROR;
        V_ERROR(error.get()) = DISP_E_PARAMNOTFOUND;
        Param odd({va.get(), error.get(), flag.get()});
        EXPECT_EQ(evento(L"prescrizione.associabili", 1, regole.arg(), odd.arg()), S_OK);
        EXPECT_EQ(odd[2], "BOOL -1") << "a Param the rule cannot read is left as it is";
    }
    // Here a and va each hold one reference to the line, so 2 means the rule kept none.
    EXPECT_EQ(a->refs(), 2u);
}

// ---- The server ----------------------------------------------------------------

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

TEST(Server, CanUnloadOnceEverythingIsReleased)
{
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(win::kProgId, &clsid), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()), S_OK);
    // The DLL is already in this process because CoGetClassObject loaded it in process.
    HMODULE dll = GetModuleHandleW(L"rglTorvaR83.dll");
    ASSERT_NE(dll, nullptr);
    auto can_unload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(can_unload, nullptr);

    EXPECT_EQ(can_unload(), S_FALSE) << "the factory is alive";
    ComPtr<IDispatch> rule;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, rule.put_void()), S_OK);
    ComPtr<IUnknown> aggregated;
    // Passing an outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(rule.get(), IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(can_unload(), S_FALSE) << "locked, and the rule is alive";
    rule.reset();
    EXPECT_EQ(can_unload(), S_FALSE) << "still locked";
    // The lock outlives both the factory and the rule, so the factory is fetched again just to
    // take the lock off.
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(can_unload(), S_OK);
}

} // namespace
} // namespace rgl::test

namespace rgl::test {

// --measure-trace: the cost of one event through COM with the rule's trace
// off and on (make bench), beside what the event's host calls cost alone.
int measure_trace()
{
    CLSID clsid;
    ComPtr<IDispatch> rule;
    if (FAILED(CLSIDFromProgID(win::kProgId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, rule.put_void()))) {
        std::puts("rglTorvaR83.Regola is not registered");
        return 1;
    }
    LPOLESTR evento_name[] = {const_cast<LPOLESTR>(L"Evento")};
    DISPID evento = DISPID_UNKNOWN;
    // The result of the lookup is not checked, so an unknown name leaves evento as DISPID_UNKNOWN.
    rule->GetIDsOfNames(IID_NULL, evento_name, 1, LOCALE_USER_DEFAULT, &evento);

    Host host;
    auto line = riga("Riga", vI4(2), flag03({{4, L"*"}}), L"V1");
    UniqueVariant vl = vDisp(line.get());
    Param param({vl.get()});
    Regole regole(host.regole.get());
    const auto now = [] {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return t.QuadPart;
    };
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The median over rounds of the time per call of `f`, in microseconds.
    const auto median_us = [&](const std::function<void()>& f) {
        constexpr int kRounds = 9, kEach = 400;
        std::vector<double> rounds;
        for (int r = 0; r < kRounds; ++r) {
            const auto start = now();
            for (int i = 0; i < kEach; ++i) f();
            rounds.push_back(1e6 * double(now() - start) / double(frequency.QuadPart) / kEach);
        }
        std::sort(rounds.begin(), rounds.end());
        return rounds[kRounds / 2];
    };
    // param and regole are built once and reused in every call. The Invoke result is ignored.
    const auto refresh = [&] {
        UniqueVariant name = vStr(L"prescrizione.refresh"), opt = vI4(1);
        VARIANTARG args[4] = {param.arg(), regole.arg(), *opt, *name};
        DISPPARAMS params{args, nullptr, 4, 0};
        rule->Invoke(evento, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    };
    // One host call as the rule makes it: the name looked up, then a get.
    const auto host_call = [&] {
        LPOLESTR names[] = {const_cast<LPOLESTR>(L"Tipo")};
        DISPID id = DISPID_UNKNOWN;
        line->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        UniqueVariant result;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        line->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr);
    };

    const double off = median_us(refresh);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"rgl_trace_bench";
    CreateDirectoryW(folder.c_str(), nullptr);
    HKEY key = nullptr;
    // The value's size counts the terminating null: (length + 1) × 2 bytes.
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\rglTorvaR83\\Traccia", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    RegSetValueExW(key, L"Cartella", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    Sleep(2100);  // the rule reads its setting again within two seconds
    const double on = median_us(refresh);
    // Deleting the key turns the trace off again for anything that runs after.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\rglTorvaR83\\Traccia");

    // The event's host calls, from its trace line.
    std::size_t calls = 0, bytes = 0;
    WIN32_FIND_DATAW found{};
    // Only each file's first line is read, and every "verb" key in it counts as one host call. If
    // there are several files, calls adds up across them, while bytes keeps the last file's line.
    // Each file is deleted so the folder can be removed.
    HANDLE find = FindFirstFileW((folder + L"\\rglTorvaR83-*.jsonl").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring path = folder + L"\\" + found.cFileName;
            std::ifstream in(path.c_str(), std::ios::binary);
            std::string first;
            std::getline(in, first);
            bytes = first.size();
            for (std::size_t at = first.find("\"verb\""); at != std::string::npos; at = first.find("\"verb\"", at + 1))
                ++calls;
            in.close();
            DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
    // The host calls are estimated as calls × one_call, so a trace with no file found reports 0
    // calls.
    const double one_call = median_us(host_call);
    std::printf("prescrizione.refresh through COM, %zu host calls, median of 9 rounds of 400:\n", calls);
    std::printf("  trace off:         %8.2f us per event\n", off);
    std::printf("  trace on:          %8.2f us per event (a line of %zu bytes)\n", on, bytes);
    std::printf("  the trace's cost:  %8.2f us per event\n", on - off);
    std::printf("  the host calls:    %8.2f us per event (%zu x %.2f us, in-process host objects)\n",
                double(calls) * one_call, calls, one_call);
    return 0;
}

} // namespace rgl::test
