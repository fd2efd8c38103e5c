#include "plugin/avvio.h"

#include "core/host_object.h"

namespace rgl {

void ControlloAvvio(const Variant& clsRegole)
{
    Variant items = get(get(clsRegole, u"Utente"), u"Items");
    if (equals(call(items, u"GetItem", {kChiaveAvvio, u""}), kAvvioFatto)) return;
    // Workstation 2 never migrates the archive; the marker is set all the same.
    if (!equals(call(clsRegole, u"Variabile", {u"idpostazione"}), u"2"))
        call(get(clsRegole, u"DB"), u"Execute", {kIstruzioneAvvio});
    // Written only once the statement went through: a failure leaves the
    // marker unset, and the next start-up tries again.
    call(items, u"SetItem", {kChiaveAvvio, kAvvioFatto});
}

} // namespace rgl
