// How long the RAO list takes to come up on screen, by catalogue size: from
// the call that shows the form to the dialog's first idle moment, when it
// has been laid out, filled and painted (a modal dialog tells its owner
// with WM_ENTERIDLE once its queue is empty, paint messages included). The
// list model's own fill (reading the catalogue, building the rows) is timed
// apart, so what the window costs can be told from what the model costs.
//
// Usage: bench_lista_rao.exe [RUNS [SIZE...]]   (median of RUNS, default 7;
//        sizes 10, 100 and 1000 by default; a size "10MB" is one indication
//        of ten megabytes)
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"
#include "win/form_window.h"

namespace {

using namespace rgl;
using Clock = std::chrono::steady_clock;

// A catalogue of `n` indications over the four priorities, of the lengths
// real ones have (a few wrap in their column).
Text catalogue(int n)
{
    static const char16_t* const priorities[] = {u"u", u"b", u"d", u"p"};
    Text xml = u"<rao>";
    for (int p = 0; p < 4; ++p) {
        xml += u"<visite><visita><priorita>";
        xml += priorities[p];
        xml += u"</priorita>";
        for (int i = p; i < n; i += 4) {
            const std::string number = std::to_string(i + 1);
            xml += u"<indicazioni><diagnosi>Indicazione clinica ";
            xml += Text(number.begin(), number.end());
            xml += i % 7 == 0 ? u": dolore toracico atipico in paziente con fattori di rischio cardiovascolare "
                                u"multipli e recente comparsa di dispnea da sforzo"
                              : u" con sintomi persistenti";
            xml += u"</diagnosi></indicazioni>";
        }
        xml += u"</visita></visite>";
    }
    return xml + u"</rao>";
}

// A catalogue of one indication of `bytes` characters: the largest a
// catalogue within the host's 16 MB can hold, words and blanks as a text.
Text huge_catalogue(std::size_t bytes)
{
    Text text;
    text.reserve(bytes);
    while (text.size() < bytes) text += u"indicazione clinica molto lunga ";
    text.resize(bytes);
    return u"<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>" + text +
           u"</diagnosi></indicazioni></visita></visite></rao>";
}

Clock::time_point g_idle;
bool g_seen_idle = false;

// The dialog's owner: notes the first idle moment and closes the dialog.
LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ENTERIDLE && wp == MSGF_DIALOGBOX && !g_seen_idle) {
        g_idle = Clock::now();
        g_seen_idle = true;
        PostMessageW(reinterpret_cast<HWND>(lp), WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW wc{};
    wc.lpfnWndProc = owner_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"rgl_bench_owner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);

    std::printf("%-12s %12s %12s %12s\n", "indications", "model ms", "shown ms", "dialog ms");
    std::vector<int> sizes; // a negative size: one indication of that many megabytes
    for (int i = 2; i < argc; ++i) {
        const std::string size = argv[i];
        sizes.push_back(size.ends_with("MB") ? -std::max(1, std::atoi(argv[i])) : std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty()) sizes = {10, 100, 1000};
    for (const int n : sizes) {
        const frmListaRAO::Dati dati{Variant(), Variant(u"VISITA CARDIOLOGICA"),
                                     Variant(n > 0 ? catalogue(n) : huge_catalogue(static_cast<std::size_t>(-n) << 20))};
        std::vector<double> model, shown;
        for (int r = 0; r < runs + 1; ++r) {  // the first run warms up
            frmListaRAO f(dati);
            auto start = Clock::now();
            f.load();
            const double fill = ms(Clock::now() - start);
            f.close();

            g_seen_idle = false;
            start = Clock::now();
            win::show_form_dialog(f, owner);
            if (!g_seen_idle) {
                std::fprintf(stderr, "the dialog never went idle (%d indications)\n", n);
                return 1;
            }
            if (r == 0) continue;
            model.push_back(fill);
            shown.push_back(ms(g_idle - start));
        }
        const double mm = median(model), sm = median(shown);
        const std::string label = n > 0 ? std::to_string(n) : "1 of " + std::to_string(-n) + " MB";
        std::printf("%-12s %12.1f %12.1f %12.1f\n", label.c_str(), mm, sm, sm - mm);
    }
    DestroyWindow(owner);
    CoUninitialize();
    return 0;
}
