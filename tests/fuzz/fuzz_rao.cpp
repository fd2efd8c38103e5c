// The RAO catalogue text as the list reads it and as lint-rao checks it:
// any bytes, then the list model built from them, grouped, focused and
// described as the doctor and the renderers would.
#include <string>

#include "core/failure.h"
#include "host/archive/archive_memory.h"
#include "host/scenarios/host_objects.h"
#include "host/commands/lint_rao.h"
#include "host/scenarios/scenario.h"
#include "rao/frm_lista_rao.h"

using namespace rgl;

namespace {

// A doctor's action on the list: one the list refuses (a row of a hidden
// grid) is a Failure, as on screen.
template <class F>
void attempt(F&& action)
{
    try {
        action();
    } catch (const Failure&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)host::lint_rao(text);

    host::Scenario scenario;
    host::Host host(scenario, host::open_memory_archive(), host::Seeding::Replace);
    frmListaRAO form({host.clsRegole(), Variant(u"VISITA CARDIOLOGICA"), Variant(from_utf8(text))});
    form.load();
    (void)NoteInTestoSemplice(form.footnote_html());
    for (std::optional<int> column : {std::optional<int>(1), std::optional<int>(2), std::optional<int>(3),
                                      std::optional<int>()}) {
        attempt([&] { form.group(column); });
        const int rows = static_cast<int>(form.rows().size());
        for (int row = 0; row < rows && row < 64; ++row) {
            attempt([&] { form.focus_row(row); });
            (void)form.property("cmdButton(1).Enabled");
        }
        (void)form.property("Grid1.Rows");
        (void)form.describe();
    }
    if (!form.rows().empty()) attempt([&] { form.dblclick_row(static_cast<int>(form.rows().size()) - 1); });
    if (form.loaded()) form.close();
    return 0;
}
