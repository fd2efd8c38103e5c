// The rule as the replacement host reaches it: its identity, read once, and
// Evento. The Linux build links the rule itself; the Windows build creates
// the registered DLL through COM and calls it as the real host does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/text.h"
#include "core/ui.h"
#include "core/variant.h"

namespace rgl::host {

struct RuleIdentity {
    int32_t id = 0;
    Text descrizione;
    Text help;
    Text codice_regione_asl;
    Text opzioni;
    int32_t default_option = 0;
    Text versione;
};

class RuleClient {
public:
    virtual ~RuleClient() = default;
    virtual const RuleIdentity& identity() const = 0;
    // Sends one event; the rule writes the flags back into `param`.
    virtual void evento(TextView event, int32_t option, const Variant& clsRegole, Variant& param) = 0;
};

// The rule of this build, talking to the doctor through `ui`.
std::unique_ptr<RuleClient> make_rule_client(Ui& ui);

// Why this build cannot have the rule at all, in a sentence for the person
// at the command line; empty when it can. The Linux build links it in; the
// Windows build needs the DLL registered where it still is.
std::string rule_unavailable();

// Windows: the DLL that the registration names, in a sentence ("... is
// C:\...\rglTorvaR83.dll, version 1.00.0035"), or that none is registered.
std::string registered_rule();

} // namespace rgl::host
