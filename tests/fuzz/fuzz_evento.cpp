// The rule's entry point, Evento, on the replacement host with everything
// drawn from the input: the event name and option, a Param of any shape
// (length, lower bound, dimensions, element types, nesting), the members
// of the lines and host objects (any value, missing, or failing), the RAO
// catalogue, and the doctor's answers. Evento must always return: no
// exception may leave it, and the sanitizers must stay quiet.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "fuzz_doctor.h"
#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#include "xml/xml_pugi.h"
#include "plugin/regola.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// The three line ids: each becomes a scenario line, a possible "$line" value, an element drawn by
// host.line and a candidate for the prescription's list.
const char* const kLines[] = {"a", "b", "c"};

// One member value, one of ten shapes with equal odds, except that any selector from 8 upwards
// gives a word, so words come up two times in ten; the "$line" object names one of kLines.
json value(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return in.ConsumeIntegral<int32_t>();
    case 1: return in.ConsumeIntegralInRange(-1, 4);
    case 2: return in.ConsumeFloatingPoint<double>();
    case 3: return in.ConsumeBool();
    case 4: return nullptr;
    case 5: return json{{"$empty", true}};
    case 6: return json{{"$nothing", true}};
    case 7: return json{{"$line", kLines[in.ConsumeIntegralInRange(0, 2)]}};
    default: return fuzz::word(in);
    }
}

// Some of `members` missing, some failing on get, put or call.
Faults faults(FuzzedDataProvider& in, const std::vector<std::string>& members)
{
    Faults f;
    // When the first flag is false, no member is missing or failing, so many runs reach the rule's
    // logic past the host's faults.
    if (!in.ConsumeBool()) return f;
    for (const auto& m : members) {
        std::string name = m;
        // Fault keys are lower case, so a put failure on "CodiceAttivita" is stored as "put
        // codiceattivita".
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only four of the eight draws act, so each member keeps its normal behaviour half the
        // time.
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: f.missing.insert(name); break;
        case 1: f.failing.insert("get " + name); break;
        case 2: f.failing.insert("put " + name); break;
        case 3: f.failing.insert("call " + name); break;
        default: break;
        }
    }
    return f;
}

ObjectSetup object(FuzzedDataProvider& in, const std::vector<std::string>& members)
{
    ObjectSetup s;
    // A member whose flag is false gets no value at all, which differs from one marked missing in
    // the faults.
    for (const auto& m : members)
        if (in.ConsumeBool()) s.values.emplace_back(m, value(in));
    s.faults = faults(in, members);
    return s;
}

std::string catalogue(FuzzedDataProvider& in)
{
    // Half the time the catalogue is raw bytes; the skeleton below can still be malformed, because
    // a word may be raw bytes too.
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(512);
    std::string xml = "<rao><visite>";
    for (int v = in.ConsumeIntegralInRange(0, 3); v > 0; --v) {
        xml += "<visita><priorita>" + fuzz::word(in) + "</priorita>";
        for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
            xml += "<indicazioni><diagnosi>" + fuzz::word(in) + "</diagnosi></indicazioni>";
        xml += "</visita>";
    }
    // For example, one visit with priority "U" and no indications gives
    // "<rao><visite><visita><priorita>U</priorita></visite></rao>" with the visita tags around the
    // priority.
    return xml + "</visite></rao>";
}

Scenario setup(FuzzedDataProvider& in)
{
    std::vector<std::string> line_names;
    for (const auto& [name, v] : line_members()) line_names.push_back(name);
    Scenario s;
    for (const char* id : kLines) {
        LineSetup l;
        l.id = id;
        l.members = object(in, line_names);
        // Any drawn "Catalogo" value is dropped, so a line's catalogue only ever comes from
        // l.catalogo with its single "Branca" member.
        l.members.values.erase(std::remove_if(l.members.values.begin(), l.members.values.end(),
                                              [](const auto& v) { return v.first == "Catalogo"; }),
                               l.members.values.end());
        if (in.ConsumeBool()) l.catalogo = object(in, {"Branca"});
        s.lines.push_back(std::move(l));
    }
    HostSetup& h = s.host;
    h.regole = faults(in, {"Utente", "Paziente", "Prescrizione", "Framework", "Archivio", "DB", "Variabile"});
    h.utente = object(in, {"CodiceAttivita", "codicefiscale"});
    // The items object starts with faults only; the one item is added below, and gives_items is
    // set only together with it.
    h.items = ObjectSetup{{}, faults(in, {"GetItem", "SetItem"})};
    if (in.ConsumeBool()) {
        h.items.values.emplace_back("rglTorvaR83.RAO.NonAvvisare", fuzz::word(in));
        h.gives_items = true;
    }
    h.paziente = object(in, {"CodiceRegione"});
    h.prescrizione = ObjectSetup{{}, faults(in, {"Lista"})};
    for (const char* id : kLines)
        if (in.ConsumeBool()) h.lista.push_back(id);
    h.framework = object(in, {"DialogCancel", "DialogResult", "DialogResult3", "DialogParameter"});
    h.framework.faults = faults(in, {"TaskDialog", "DialogCancel", "DialogResult", "DialogResult3", "DialogParameter"});
    h.archivio = ObjectSetup{{}, faults(in, {"Priorita", "RAO"})};
    h.priorita.faults = faults(in, {"Descrizione"});
    for (const char* letter : {"U", "B", "D", "P"})
        if (in.ConsumeBool()) h.priorita.values.emplace_back(letter, in.ConsumeBool() ? value(in) : json(fuzz::word(in)));
    // Priorities are always given, unlike items and RAO entries, which are flagged only when
    // something was added.
    h.gives_priorita = true;
    h.db = ObjectSetup{{}, faults(in, {"Execute"})};
    // Zero to two RAO entries, each a priority word, a second word and a catalogue text; gives_rao
    // stays unset when none is drawn.
    for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) {
        h.rao.push_back({fuzz::word(in), fuzz::word(in), catalogue(in)});
        h.gives_rao = true;
    }
    return s;
}

// Declared ahead because param and element call each other.
Variant element(FuzzedDataProvider& in, const Host& host, int depth);

// A host array of any shape: one or two dimensions (rarely none or three),
// any lower bounds, a few elements, nested arrays inside.
Variant param(FuzzedDataProvider& in, const Host& host, int depth)
{
    auto a = std::make_shared<Array>();
    int dims = 1;
    // Out of ten selector values: one gives no dimensions, two give two, one gives three and the
    // other six give one.
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: dims = 0; break;
    case 1:
    case 2: dims = 2; break;
    case 3: dims = 3; break;
    default: break;
    }
    // The element count is the product of the dimension counts, so 3 by 2 gives 6 and any zero
    // count gives none; with no dimensions there are no elements, and at most 125 are made.
    std::size_t total = dims ? 1 : 0;
    for (int d = 0; d < dims; ++d) {
        Array::Bound b;
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: b.lower = in.ConsumeIntegral<int32_t>(); break;
        // The extreme lower bounds exercise arithmetic on bounds near the limits of int32.
        case 1: b.lower = in.ConsumeBool() ? INT32_MIN : INT32_MAX; break;
        case 2: b.lower = 1; break;
        default: b.lower = 0; break;
        }
        b.count = in.ConsumeIntegralInRange<std::size_t>(0, 5);
        total *= b.count;
        a->bounds.push_back(b);
    }
    // Elements are stored flat in one sequence, whatever the number of dimensions.
    for (std::size_t i = 0; i < total; ++i) a->items.push_back(element(in, host, depth + 1));
    return Variant(a);
}

Variant element(FuzzedDataProvider& in, const Host& host, int depth)
{
    switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0: return Variant();
    case 1: return Variant::null();
    case 2: return Variant(in.ConsumeBool());
    case 3: return Variant(in.ConsumeIntegral<int32_t>());
    case 4: return Variant(in.ConsumeFloatingPoint<double>());
    case 5: return Variant(from_utf8(fuzz::word(in)));
    case 6: return Variant::nothing();
    case 7: return host.clsRegole();
    case 8:
        // Nesting stops after depth 4, so the recursion through param always ends; deeper draws
        // give an empty Variant.
        if (depth < 4) return param(in, host, depth);
        return Variant();
    default: return host.line(kLines[in.ConsumeIntegralInRange(0, 2)]);
    }
}

Text event_name(FuzzedDataProvider& in)
{
    static const char* const names[] = {"init", "prescrizione.beforeadd", "prescrizione.refresh",
                                        "prescrizione.associabili", "PRESCRIZIONE.BeforeAdd", "Init", ""};
    // One draw in ten gives a raw name of up to 32 bytes; the list also holds case variants and
    // the empty name.
    if (in.ConsumeIntegralInRange(0, 9) == 0) return from_utf8(in.ConsumeRandomLengthString(32));
    return from_utf8(names[in.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Every step reads from the same provider, so the scenario takes the first bytes and the
    // doctor's answers and the events take what follows.
    const Scenario scenario = setup(in);
    fuzz::Doctor doctor(in);
    PugiXmlReaderFactory xml;
    Regola regola(doctor, xml);
    Host host(scenario, open_memory_archive(), Seeding::Replace);
    // The doctor answers the host's task dialogs while attached; it is detached before returning.
    host.attach(&doctor);
    // One to four events run on the same Regola and host, so the state one event leaves is seen by
    // the next.
    for (int events = in.ConsumeIntegralInRange(1, 4); events > 0; --events) {
        const Text event = event_name(in);
        // Half the time the option is 0 to 3, otherwise any int32.
        const int32_t option = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 3) : in.ConsumeIntegral<int32_t>();
        // Mostly the shapes the host sends: the line and the refusal flag,
        // or two lines and the associable flag.
        Variant p = in.ConsumeBool() ? param(in, host, 0)
                                     : Variant(Array::vector({element(in, host, 0), element(in, host, 0),
                                                              element(in, host, 0)}));
        regola.Evento(event, option, host.clsRegole(), p);
    }
    host.attach(nullptr);
    return 0;
}
