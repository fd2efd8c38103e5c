// Cost of the rule per event, against an in-memory host that answers at
// once: what the rule itself adds to the host's own work. Each event is
// measured twice: the whole event, and the same host calls replayed
// without the rule (the "/host" figures); the difference is the rule's own,
// summed up per event at the end of the output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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

// One of the calls reads that member of that object: the check got that far.
bool legge(const std::vector<HostCall>& calls, const Bag& object, TextView member)
{
    return std::any_of(calls.begin(), calls.end(), [&](const HostCall& c) {
        return c.kind == HostCall::Kind::Get && c.object == &object && c.member == member;
    });
}

// The same host calls, made directly: what the host costs, without the rule.
// Kept out of line, so that a profile finds it by name.
[[gnu::noinline]] void replay(std::vector<HostCall>& calls)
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
    r->put(u"NotaPrescrizioneFissa", u"");
    r->put(u"LockVisita", false);
    return r;
}

struct Pratica {
    NoUi ui;
    Regola regola{ui};
    Variant clsRegole;
    std::vector<std::shared_ptr<Bag>> righe;  // the prescription's lines

    Pratica()
    {
        auto regole = std::make_shared<Bag>();
        auto utente = std::make_shared<Bag>();
        utente->put(u"CodiceAttivita", u"");
        utente->put(u"codicefiscale", u"RSSMRA70A01H501U");
        auto paziente = std::make_shared<Bag>();
        paziente->put(u"CodiceRegione", u"050");
        auto lista = std::make_shared<Bag>();
        for (int i = 0; i < 8; ++i) {
            righe.push_back(riga(u"||N|A1,B2", 3, u"90." + number_text(i)));
            lista->items.push_back(Object(righe.back()));
        }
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

    // The host's Param for a line being added, and the event that adds it.
    static Variant aggiunta(const std::shared_ptr<Bag>& line)
    {
        return Variant(Array::vector({Variant(Object(line)), Variant(false)}));
    }
    void beforeadd(Variant& param) { regola.Evento(u"prescrizione.beforeadd", 1, clsRegole, param); }
};

// Adds `line` to the prescription, in the loop. `arrivata` tells from the
// host calls of one run whether the sequence got as far as the figure
// needs: if not, the figure means nothing.
void misura_aggiunta(benchmark::State& state, bool host_only, Pratica& p, const std::shared_ptr<Bag>& line,
                     const std::function<bool(const std::vector<HostCall>&)>& arrivata, const char* fermata)
{
    auto param = [&] { return Pratica::aggiunta(line); };
    auto evento = [&](Variant& v) { p.beforeadd(v); };
    if (!arrivata(host_calls(param, evento))) state.SkipWithError(fermata);
    measure(state, host_only, param, evento);
}

// A first specialist visit with open access on a branch left without
// access type: every check runs, no dialog opens.
void BM_BeforeAdd(benchmark::State& state, bool host_only)
{
    Pratica p;
    auto line = riga(u"||1|||*||", 3, u"89.7");
    misura_aggiunta(
        state, host_only, p, line, [&](const auto&) { return line->get(u"IgnoraPriorita").bool_or(false); },
        "the sequence stopped early");
}
RGL_EVENTO(BM_BeforeAdd, rule, false);
RGL_EVENTO(BM_BeforeAdd, host, true);

// The same visit, whose catalogue flags list the services it includes, none
// of them on the prescription: the inclusion check reads every line's code.
void BM_BeforeAddInclusioni(benchmark::State& state, bool host_only)
{
    Pratica p;
    auto line = riga(u"||1|91.01,91.02, 91.03,90.40||*||", 3, u"89.7");
    misura_aggiunta(
        state, host_only, p, line, [&](const auto& calls) { return legge(calls, *p.righe.back(), u"CodiceDMR"); },
        "the inclusion check did not read the last line's code");
}
RGL_EVENTO(BM_BeforeAddInclusioni, rule, false);
RGL_EVENTO(BM_BeforeAddInclusioni, host, true);

// A visit whose catalogue leaves the access type open, on a branch that
// takes one: the last line of the same type gives it its access type and
// priority, then the inclusion check runs. No dialog opens.
void BM_AccessoAperto(benchmark::State& state, bool host_only)
{
    Pratica p;
    p.righe.back()->put(u"TipoAccesso", u"1");
    auto line = riga(u"||N||||||", 3, u"89.7");
    line->get(u"Catalogo").to_object()->put(u"Branca", u"A01");
    misura_aggiunta(
        state, host_only, p, line,
        [&](const auto& calls) {
            return equals(line->get(u"TipoAccesso"), u"1") && legge(calls, *p.righe.back(), u"Flag03");
        },
        "the access type was not taken from the prescription, or the sequence stopped early");
}
RGL_EVENTO(BM_AccessoAperto, rule, false);
RGL_EVENTO(BM_AccessoAperto, host, true);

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

namespace {

// One IDispatch host call through COM under Wine: what the host's own
// work costs the rule's events in the practice, against which the rule's
// own time is judged.
constexpr double kChiamataCOM_ns = 440;

// The console output, and at its end the rule's own time per event: the
// least CPU time of the "rule" repetitions less that of the "host" ones,
// in all and per host call.
class Riepilogo : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
            const std::string& nome = r.run_name.function_name;  // "BM_Event/rule"
            const auto barra = nome.rfind('/');
            if (barra == std::string::npos) continue;
            Evento& e = eventi_[nome.substr(0, barra)];
            const std::string_view parte = std::string_view(nome).substr(barra + 1);
            const double tempo = r.GetAdjustedCPUTime();
            if (parte == "rule")
                e.regola = tempo;
            else if (parte == "host")
                e.host = tempo;
            else
                continue;
            if (auto c = r.counters.find("host_calls"); c != r.counters.end()) e.chiamate = c->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool intestato = false;
        for (const auto& [nome, e] : eventi_) {
            if (e.regola < 0 || e.host < 0 || e.chiamate <= 0) continue;
            if (!intestato) {
                std::printf("\nRule's own CPU time per event (least of the repetitions, rule less host; "
                            "COM share against %.2f us a host call):\n",
                            kChiamataCOM_ns / 1000);
                std::printf("%-26s %10s %10s %10s %10s %12s %10s\n", "event", "host calls", "rule ns", "host ns",
                            "own ns", "own/call ns", "own/COM");
                intestato = true;
            }
            const double proprio = e.regola - e.host;
            std::printf("%-26s %10.0f %10.0f %10.0f %10.0f %12.1f %9.1f%%\n", nome.c_str(), e.chiamate, e.regola,
                        e.host, proprio, proprio / e.chiamate, 100 * proprio / (e.chiamate * kChiamataCOM_ns));
        }
        std::fflush(stdout);
    }

private:
    struct Evento {
        double regola = -1, host = -1, chiamate = 0;
    };
    std::map<std::string, Evento> eventi_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Another output format asked for: the library's own reporters, no summary.
    const bool altro_formato = std::any_of(argv + 1, argv + argc, [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_format");
    });
    if (altro_formato) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        Riepilogo riepilogo(benchmark::ConsoleReporter::OO_None);
        benchmark::RunSpecifiedBenchmarks(&riepilogo);
    }
    benchmark::Shutdown();
    return 0;
}
