// Cost of the rule per event, against an in-memory host that answers at
// once: what the rule itself adds to the host's own work. Each event is
// measured twice: the whole event, and the same host calls replayed
// without the rule (the "/host" figures); the difference is the rule's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "checks/checks.h"
#include "core/failure.h"
#include "core/form.h"
#include "core/host_object.h"
#include "plugin/regola.h"

namespace {

using namespace rgl;

class Bag;

// One host call as the rule made it, to be made again without the rule.
struct HostCall {
    enum class Kind { Get, Put, Call, Enumerate } kind;
    HostObject* object;
    Text member;
    std::vector<Variant> args;  // the value written, for a put
};

// Where the host calls of one event are written down, while it is set.
std::vector<HostCall>* registro = nullptr;

// A host object with members by name and no behaviour beyond storing them.
class Bag : public HostObject {
public:
    std::map<Text, Variant> members;
    std::vector<Variant> items;

    Variant get(TextView m) override
    {
        note(HostCall::Kind::Get, m, {});
        auto it = members.find(Text(m));
        if (it == members.end()) fail("missing member " + to_utf8(m));
        return it->second;
    }
    void put(TextView m, const Variant& v) override
    {
        note(HostCall::Kind::Put, m, {v});
        members[Text(m)] = v;
    }
    Variant call(TextView m, std::span<Variant> args) override
    {
        note(HostCall::Kind::Call, m, {args.begin(), args.end()});
        if (m == u"GetItem") return args.size() > 1 ? args[1] : Variant(Text());
        if (m == u"getRAO") return Variant::nothing();  // no RAO classification
        return Variant();
    }
    std::vector<Variant> enumerate() override
    {
        note(HostCall::Kind::Enumerate, {}, {});
        return items;
    }

private:
    void note(HostCall::Kind kind, TextView m, std::vector<Variant> args)
    {
        if (registro) registro->push_back({kind, this, Text(m), std::move(args)});
    }
};

using MakeParam = std::function<Variant()>;
using Event = std::function<void(Variant& param)>;

// The host calls one run of the event makes.
std::vector<HostCall> host_calls(const MakeParam& param, const Event& evento)
{
    std::vector<HostCall> calls;
    Variant p = param();
    registro = &calls;
    evento(p);
    registro = nullptr;
    return calls;
}

// The same host calls, made directly: what the host costs, without the rule.
void replay(std::vector<HostCall>& calls)
{
    for (HostCall& c : calls) {
        switch (c.kind) {
        case HostCall::Kind::Get: benchmark::DoNotOptimize(c.object->get(c.member)); break;
        case HostCall::Kind::Put: c.object->put(c.member, c.args[0]); break;
        case HostCall::Kind::Call: benchmark::DoNotOptimize(c.object->call(c.member, c.args)); break;
        case HostCall::Kind::Enumerate: benchmark::DoNotOptimize(c.object->enumerate()); break;
        }
    }
}

// The least time of the repetitions: what the event costs when nothing
// else on the machine gets in its way.
double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// An event figure: repeated, reported as its mean, median and least time.
#define RGL_EVENTO(f, name, host_only) \
    BENCHMARK_CAPTURE(f, name, host_only)->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", least)

// Runs the event in the loop, or (host_only) makes its Param as the host
// does and replays its host calls.
void measure(benchmark::State& state, bool host_only, const MakeParam& param, const Event& evento)
{
    std::vector<HostCall> calls = host_calls(param, evento);
    state.counters["host_calls"] = static_cast<double>(calls.size());
    for (auto _ : state) {
        Variant p = param();
        if (host_only)
            replay(calls);
        else
            evento(p);
        benchmark::DoNotOptimize(p);
    }
}

struct NoUi : Ui {
    int message_box(TextView, int, TextView) override { return vbOK; }
    void show_modal(Form& f) override { f.close(); }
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
    Regola regola{ui};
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
void BM_BeforeAdd(benchmark::State& state, bool host_only)
{
    Pratica p;
    auto line = riga(u"||1|||*||", 3, u"89.7");
    auto param = [&] { return Variant(Array::vector({Variant(Object(line)), Variant(false)})); };
    auto evento = [&](Variant& v) { p.regola.Evento(u"prescrizione.beforeadd", 1, p.clsRegole, v); };
    // The sequence must reach its last check, or the figure means nothing.
    Variant first = param();
    evento(first);
    if (!line->get(u"IgnoraPriorita").bool_or(false)) state.SkipWithError("the sequence stopped early");
    measure(state, host_only, param, evento);
}
RGL_EVENTO(BM_BeforeAdd, rule, false);
RGL_EVENTO(BM_BeforeAdd, host, true);

void BM_Associabili(benchmark::State& state, bool host_only)
{
    Pratica p;
    auto a = riga(u"G1|0||||*|1", 3, u"89.7");
    auto b = riga(u"G1|||||*|0", 3, u"89.7");
    measure(
        state, host_only,
        [&] { return Variant(Array::vector({Variant(Object(a)), Variant(Object(b)), Variant(true)})); },
        [&](Variant& param) { p.regola.Evento(u"prescrizione.associabili", 1, p.clsRegole, param); });
}
RGL_EVENTO(BM_Associabili, rule, false);
RGL_EVENTO(BM_Associabili, host, true);

void BM_Refresh(benchmark::State& state, bool host_only)
{
    Pratica p;
    auto line = riga(u"||N||*", 2, u"89.7");
    measure(
        state, host_only, [&] { return Variant(Array::vector({Variant(Object(line)), Variant(false)})); },
        [&](Variant& param) { p.regola.Evento(u"prescrizione.refresh", 1, p.clsRegole, param); });
}
RGL_EVENTO(BM_Refresh, rule, false);
RGL_EVENTO(BM_Refresh, host, true);

void BM_CampoFlag(benchmark::State& state)
{
    const Variant flag(u"A1|0|N| A11, B22 |*||1|NO");
    for (auto _ : state) benchmark::DoNotOptimize(CampoFlag(flag, Flag03::Incluse).text());
}
BENCHMARK(BM_CampoFlag);

} // namespace
