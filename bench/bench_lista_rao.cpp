// Cost of filling the RAO list model: the catalogue text read and the rows
// and footnotes laid out, for catalogues of 10 to 1,000 indications.
#include <benchmark/benchmark.h>

#include "lista_rao.h"

namespace {

using namespace rgl;

void BM_ListaRAO_Riempimento(benchmark::State& state)
{
    const int indicazioni = static_cast<int>(state.range(0));
    const Text catalogo = bench::catalogo_rao(indicazioni);
    if (bench::riempi_lista_rao(catalogo) != static_cast<std::size_t>(indicazioni))
        state.SkipWithError("the list does not show every indication");
    for (auto _ : state) benchmark::DoNotOptimize(bench::riempi_lista_rao(catalogo));
    state.counters["indicazioni"] = static_cast<double>(indicazioni);
}
BENCHMARK(BM_ListaRAO_Riempimento)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
