// Cost of the rule per event, against an in-memory host that answers at
// once: what the rule itself adds to the host's own work.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "checks/checks.h"
#include "core/failure.h"
#include "core/form.h"
#include "core/host_object.h"
#include "plugin/regola.h"

namespace {

using namespace rgl;

// A host object with members by name and no behaviour beyond storing them.
class Bag : public HostObject {
public:
    std::map<Text, Variant> members;
    std::vector<Variant> items;

    Variant get(TextView m) override
    {
        auto it = members.find(Text(m));
        if (it == members.end()) fail("missing member " + to_utf8(m));
        return it->second;
    }
    void put(TextView m, const Variant& v) override { members[Text(m)] = v; }
    Variant call(TextView m, std::span<Variant> args) override
    {
        if (m == u"GetItem") return args.size() > 1 ? args[1] : Variant(Text());
        if (m == u"getRAO") return Variant::nothing();  // no RAO classification
        return Variant();
    }
    std::vector<Variant> enumerate() override { return items; }
};

struct NoUi : Ui {
    int message_box(TextView, int, TextView) override { return vbOK; }
    void show_modal(Form& f) override { f.close(); }
};
struct NoXml : XmlReaderFactory {
    std::unique_ptr<XmlReader> create() override { return nullptr; }
};

std::shared_ptr<Bag> riga(Text flag, int32_t tipo, Text dmr)
{
    auto r = std::make_shared<Bag>();
    auto catalogo = std::make_shared<Bag>();
    catalogo->put(u"Branca", u"A01,P00011");
    r->put(u"Tipo", tipo);
    r->put(u"Flag03", flag);
    r->put(u"Descrizione", u"VISITA");
    r->put(u"CodiceDMR", dmr);
    r->put(u"CodicePrescrizione", u"89.7");
    r->put(u"Priorita", u"B");
    r->put(u"TipoAccesso", u"");
    r->put(u"Monitoraggio", u"");
    r->put(u"Eliminato", false);
    r->put(u"Catalogo", Object(catalogo));
    r->put(u"MassimaQtPerRicetta", int32_t{0});
    return r;
}

struct Pratica {
    NoUi ui;
    NoXml xml;
    Regola regola{ui, xml};
    Variant clsRegole;

    Pratica()
    {
        auto regole = std::make_shared<Bag>();
        auto utente = std::make_shared<Bag>();
        utente->put(u"CodiceAttivita", u"");
        utente->put(u"codicefiscale", u"RSSMRA70A01H501U");
        auto paziente = std::make_shared<Bag>();
        paziente->put(u"CodiceRegione", u"050");
        auto lista = std::make_shared<Bag>();
        for (int i = 0; i < 8; ++i) lista->items.push_back(Object(riga(u"||N|A1,B2", 3, u"90." + number_text(i))));
        auto prescrizione = std::make_shared<Bag>();
        prescrizione->put(u"Lista", Object(lista));
        auto rao = std::make_shared<Bag>();
        auto archivio = std::make_shared<Bag>();
        archivio->put(u"RAO", Object(rao));
        regole->put(u"Utente", Object(utente));
        regole->put(u"Paziente", Object(paziente));
        regole->put(u"Prescrizione", Object(prescrizione));
        regole->put(u"Archivio", Object(archivio));
        clsRegole = Object(regole);
    }
};

// A first specialist visit with open access on a branch left without
// access type: every check runs, no dialog opens.
void BM_BeforeAdd(benchmark::State& state)
{
    Pratica p;
    auto line = riga(u"||1|||*||", 3, u"89.7");
    {
        // The sequence must reach its last check, or the figure means nothing.
        Variant param = Array::vector({Variant(Object(line)), Variant(false)});
        p.regola.Evento(u"prescrizione.beforeadd", 1, p.clsRegole, param);
        if (!line->get(u"IgnoraPriorita").bool_or(false)) state.SkipWithError("the sequence stopped early");
    }
    for (auto _ : state) {
        Variant param = Array::vector({Variant(Object(line)), Variant(false)});
        p.regola.Evento(u"prescrizione.beforeadd", 1, p.clsRegole, param);
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_BeforeAdd);

void BM_Associabili(benchmark::State& state)
{
    Pratica p;
    auto a = riga(u"G1|0||||*|1", 3, u"89.7");
    auto b = riga(u"G1|||||*|0", 3, u"89.7");
    for (auto _ : state) {
        Variant param = Array::vector({Variant(Object(a)), Variant(Object(b)), Variant(true)});
        p.regola.Evento(u"prescrizione.associabili", 1, p.clsRegole, param);
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_Associabili);

void BM_Refresh(benchmark::State& state)
{
    Pratica p;
    auto line = riga(u"||N||*", 2, u"89.7");
    for (auto _ : state) {
        Variant param = Array::vector({Variant(Object(line)), Variant(false)});
        p.regola.Evento(u"prescrizione.refresh", 1, p.clsRegole, param);
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_Refresh);

void BM_CampoFlag(benchmark::State& state)
{
    const Variant flag(u"A1|0|N| A11, B22 |*||1|NO");
    for (auto _ : state) benchmark::DoNotOptimize(CampoFlag(flag, 3));
}
BENCHMARK(BM_CampoFlag);

} // namespace
