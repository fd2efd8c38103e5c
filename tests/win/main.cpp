// The Windows tests run in a single-threaded apartment, as the host's user
// interface thread is. With --measure, prints how long creating the rule
// takes instead (--measure-trace: an event's cost with the rule's trace off
// and on); with --apartments N, uses the rule from N short-lived
// apartment threads in turn and fails unless the DLL is then unloaded
// (apartments.cpp; --apartments N --hold-dll keeps a reference of its own
// to the DLL, to see that check fail).
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "registry_rows.h"

namespace rgl::test {
int run_apartments(int count, bool hold_dll);
int measure_trace();
}

namespace {

double milliseconds_since(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int measure()
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(rgl::win::kProgId, &clsid))) {
        std::puts("rglTorvaR83.Regola is not registered");
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        IDispatch* rule = nullptr;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&rule));
        const double ms = milliseconds_since(start);
        if (FAILED(hr)) return 1;
        rule->Release();
        std::printf("CoCreateInstance %s: %.2f ms\n", i == 0 ? "(first, loads the DLL)" : "(again)", ms);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc;
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) {
        rc = measure();
    } else if (argc > 1 && std::strcmp(argv[1], "--measure-trace") == 0) {
        rc = rgl::test::measure_trace();
    } else if (argc > 2 && std::strcmp(argv[1], "--apartments") == 0) {
        rc = rgl::test::run_apartments(std::atoi(argv[2]), argc > 3 && std::strcmp(argv[3], "--hold-dll") == 0);
    } else {
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    CoUninitialize();
    return rc;
}
