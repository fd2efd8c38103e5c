// The catalogue flags of a line (Flag03): the field reader on any text and
// position, and every check that reads a flag, through the events that run
// them (beforeadd: specialist only, residents, inclusions, access type;
// refresh: quantity, access type; associabili: the line pairs).
#include <fuzzer/FuzzedDataProvider.h>

#include "checks/checks.h"
#include "fuzz_doctor.h"
#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/scenarios/scenario.h"
#include "xml/xml_pugi.h"
#include "plugin/regola.h"

using namespace rgl;
using namespace rgl::host;

namespace {

LineSetup line(FuzzedDataProvider& in, const char* id, const std::string& flag)
{
    LineSetup l;
    l.id = id;
    l.members.values = {{"Flag03", flag},
                        {"Tipo", in.ConsumeIntegralInRange(1, 4)},
                        {"CodiceDMR", fuzz::word(in)},
                        {"CodicePrescrizione", fuzz::word(in)},
                        {"Descrizione", "VISITA"}};
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(256);
    const std::string b = in.ConsumeRandomLengthString(256);

    // The reader itself, over every field and past them.
    const Variant flag(from_utf8(a));
    for (int field = 0; field < 12; ++field) {
        const CampoFlag f(flag, static_cast<Flag03>(field));
        if (f.text().size() > flag.to_text().size()) __builtin_trap();
        (void)InLista(f.text(), from_utf8(b));
    }

    Scenario s;
    s.lines.push_back(line(in, "a", a));
    s.lines.push_back(line(in, "b", b));
    s.host.lista = {"b"};
    static const char* const attivita[] = {"", "F", "P", "X"};
    s.host.utente.values = {{"CodiceAttivita", attivita[in.ConsumeIntegralInRange(0, 3)]}};
    s.host.paziente.values = {{"CodiceRegione", in.ConsumeBool() ? "050" : fuzz::word(in)}};

    fuzz::Doctor doctor(in);
    PugiXmlReaderFactory xml;
    Regola regola(doctor, xml);
    Host host(s, open_memory_archive(), Seeding::Replace);
    host.attach(&doctor);
    const Variant regole = host.clsRegole();
    Variant beforeadd(Array::vector({host.line("a"), Variant(false)}));
    regola.Evento(u"prescrizione.beforeadd", 1, regole, beforeadd);
    Variant refresh(Array::vector({host.line("a")}));
    regola.Evento(u"prescrizione.refresh", 1, regole, refresh);
    Variant pair(Array::vector({host.line("a"), host.line("b"), Variant(true)}));
    regola.Evento(u"prescrizione.associabili", 1, regole, pair);
    host.attach(nullptr);
    return 0;
}
