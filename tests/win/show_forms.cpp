// Shows each of the rule's dialogs in turn, for screenshots: the form is
// shown on the main thread as the rule shows it; a second thread waits for
// its window, puts it in the state to be pictured (through the same
// automation the scenario tests use), then writes DIR\NAME.ready holding
// the window's rectangle on the screen ("left top right bottom") and waits
// for DIR\NAME.done before it closes the form.
//
// Usage: show_forms.exe DIR CATALOGUE [CATALOGUE_WITH_EVERY_NOTE]
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "host/win/form_proxy.h"
#include "oncology/frm_quesiti.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"
#include "win/form_dialog.h"
#include "win/form_window.h"

namespace {

using namespace rgl;

std::string g_dir;  // the marker folder, as given

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Text read_utf8(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return from_utf8(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Shows `form` and pictures it once `prepare` has put it in shape.
void shoot(const char* name, Form& form, const std::function<void(Form&)>& prepare)
{
    std::thread automation([&] {
        HWND hwnd = win::find_form_window(20000);
        if (!hwnd) {
            std::fprintf(stderr, "%s: no window\n", name);
            return;
        }
        auto proxy = win::attach_form(hwnd);
        try {
            if (prepare) prepare(*proxy);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name, e.what());
        }
        Sleep(300);  // let it paint
        RECT r{};
        GetWindowRect(hwnd, &r);
        const std::string base = g_dir + "\\" + name;
        {
            std::ofstream ready(base + ".tmp");
            ready << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << '\n';
        }
        MoveFileA((base + ".tmp").c_str(), (base + ".ready").c_str());
        for (int i = 0; i < 600 && !exists(base + ".done"); ++i) Sleep(50);
        if (proxy->loaded()) proxy->close();
    });
    win::show_form_dialog(form, nullptr);
    automation.join();
    std::printf("%s shown\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: show_forms DIR CATALOGUE [CATALOGUE_WITH_EVERY_NOTE]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_dir = argv[1];

    {
        frmTempistica f;
        f.set_intestazione(u"VISITA CARDIOLOGICA DI CONTROLLO");
        shoot("frmTempistica", f, nullptr);
        shoot("frmTempistica_compilato", f, [](Form& p) {
            p.type("Text1(0)", u"30");
            p.type("Text1(1)", u"60");
            p.select("Combo1", u"mesi");
        });
    }
    {
        frmQuesiti f;
        shoot("frmQuesiti", f, nullptr);
        shoot("frmQuesiti_scelte", f, [](Form& p) {
            p.select("ComboBox1(0)", u"T4b (labb.-cav. Or.)");
            p.select("ComboBox1(3)", u"MCT - Metastatica/localmente avanzata");
            p.select("ComboBox1(5)", u"EGFR - Mutazioni EGFR esoni 18,19,29,21");
        });
    }
    {
        // Each catalogue on a list of its own, as the rule makes one per showing.
        auto lista = [&](const char* name, Text rao, const std::function<void(Form&)>& prepare) {
            frmListaRAO f({Variant(), Variant(u"VISITA CARDIOLOGICA"), Variant(std::move(rao))});
            shoot(name, f, prepare);
        };
        const Text catalogue = read_utf8(argv[2]);
        lista("frmListaRAO", catalogue, [](Form& p) { p.focus_row(3); });
        lista("frmListaRAO_raggruppata", catalogue, [](Form& p) {
            p.group(2);
            p.focus_row(4);
        });
        if (argc > 3) lista("frmListaRAO_note", read_utf8(argv[3]), nullptr);
        // Indications long enough to wrap in their column.
        lista("frmListaRAO_testi_lunghi",
              u"<rao><visite><visita><priorita>b</priorita>"
              u"<indicazioni><diagnosi>Dolore toracico atipico in paziente con fattori di rischio cardiovascolare multipli, "
              u"non controllati dalla terapia in atto, e recente comparsa di dispnea da sforzo</diagnosi></indicazioni>"
              u"<indicazioni><diagnosi>Cardiopalmo</diagnosi></indicazioni>"
              u"</visita></visite><visite><visita><priorita>d</priorita>"
              u"<indicazioni><diagnosi>Soffio cardiaco di primo riscontro in paziente asintomatico, già valutato "
              u"dal medico curante con elettrocardiogramma nella norma</diagnosi></indicazioni>"
              u"</visita></visite></rao>",
              [](Form& p) { p.focus_row(0); });
        lista("frmListaRAO_vuota", u"non XML", nullptr);
    }
    CoUninitialize();
    return 0;
}
