// A host that uses the rule from short-lived apartment threads: one after
// another, a hundred threads each enter their own apartment, create the
// rule by its ProgID, send it an event that shows a message box (answered
// by the scripted doctor through UI automation) and end. Then the DLL is
// let go (CoFreeUnusedLibraries) and the process must end promptly: a
// thread or an unload that hangs shows as a timeout of the whole run.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "host/scenarios/runner.h"
#include "host/scenarios/scenario.h"

namespace rgl::test {

namespace {

// The specialist-only check's message box, answered with OK.
const char* kScenario = R"({
  "name": "a short-lived apartment",
  "host": {
    "Utente": { "CodiceAttivita": "P", "codicefiscale": "RSSMRA70A01H501U", "Items": {} },
    "Paziente": { "CodiceRegione": "050" }
  },
  "lines": { "specialistica": { "Tipo": 3, "Flag03": "|||||||NO", "Descrizione": "AGOASPIRATO" } },
  "steps": [
    {
      "event": "prescrizione.beforeadd", "option": 1,
      "param": [ { "$line": "specialistica" }, false ],
      "dialogs": [
        { "msgbox": "ok", "title": "DIV Oravav", "style": 64,
          "text": "AGOASPIRATO\r\n\r\nPrestazione di pertinenza esclusiva del medico specialista" }
      ],
      "expect": { "param": [ { "$line": "specialistica" }, true ] }
    }
  ]
})";

} // namespace

int run_apartments(int count)
{
    const host::Scenario scenario = host::parse_scenario(kScenario, "apartments.json");
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> failures;
        std::thread apartment([&] {
            try {
                failures = host::run_scenario(scenario, host::RunOptions{});
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
        apartment.join();
        if (!failures.empty()) {
            ++failed;
            // Every failure of the step: the first alone may be only the
            // consequence of a later one (a dialog missing after an error).
            for (const std::string& f : failures) std::printf("thread %d: %s\n", i + 1, f.c_str());
        }
    }
    CoFreeUnusedLibraries();
    const bool unloaded = GetModuleHandleW(L"rglTorvaR83.dll") == nullptr;
    std::printf("%d apartment threads, %d failed; the DLL %s\n", count, failed,
                unloaded ? "was unloaded" : "is still loaded");
    return failed == 0 ? 0 : 1;
}

} // namespace rgl::test
