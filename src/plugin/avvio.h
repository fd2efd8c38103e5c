// Start-up check: once per user, rewrites the old "RAO^" monitoring codes
// of Veneto visits in the host's archive into the current "RAO." form.
#pragma once

#include "core/text.h"
#include "core/variant.h"

namespace rgl {

inline constexpr TextView kChiaveAvvio = u"RAO.Veneto.Check.1";
inline constexpr TextView kAvvioFatto = u"3";
inline constexpr TextView kIstruzioneAvvio =
    u"update archivi.arcvisite set monitoraggio='RAO.' || substring(monitoraggio,5) "
    u"where (codiceregioneasl = '050') and (monitoraggio like 'RAO^%')";

void ControlloAvvio(const Variant& clsRegole);

} // namespace rgl
