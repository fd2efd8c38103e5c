// Identity of rule 83 as the host shows it in its rule list. The version is
// defined here once: the DLL's version resource is built from it too.
#pragma once

#define RGL_VERSION_MAJOR 1
#define RGL_VERSION_MINOR 0
#define RGL_VERSION_REVISION 35

#ifdef __cplusplus
#include <cstdint>

#include "core/text.h"

namespace rgl {

inline constexpr int32_t kID = 83;
inline constexpr TextView kDescrizione = u"DIV Oravav";
inline constexpr TextView kHelp = u"Regole prescrittive relative al catalogo CVP della Regione Veneto";
inline constexpr TextView kCodiceRegioneASL = u"050";  // Veneto
inline constexpr TextView kOpzioni = u"Attivo,Non attivo,Attivo senza LIP";
inline constexpr int32_t kDefault = 1;

// Title of every message box the checks show.
inline constexpr TextView kTitolo = kDescrizione;

} // namespace rgl
#endif
