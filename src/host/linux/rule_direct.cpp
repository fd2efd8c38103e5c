// The rule linked into the replacement host, with the portable catalogue
// reader.
#include "host/scenarios/rule_client.h"
#include "xml/xml_pugi.h"
#include "plugin/regola.h"

namespace rgl::host {

namespace {

class DirectRule final : public RuleClient {
public:
    // regola_ is given a reference to xml_, which is declared before it and so is constructed
    // first; putting regola_ first would hand Regola a factory not yet built.
    explicit DirectRule(Ui& ui) : regola_(ui, xml_)
    {
        // The rule's identity is read once here, and identity() returns this copy without asking
        // the rule again.
        identity_ = {regola_.ID(),      regola_.Descrizione(), regola_.Help(),    regola_.CodiceRegioneASL(),
                     regola_.Opzioni(), regola_.Default(),     regola_.Versione()};
    }
    const RuleIdentity& identity() const override { return identity_; }
    void evento(TextView event, int32_t option, const Variant& clsRegole, Variant& param) override
    {
        regola_.Evento(event, option, clsRegole, param);
    }

private:
    PugiXmlReaderFactory xml_;
    Regola regola_;
    RuleIdentity identity_;
};

} // namespace

std::unique_ptr<RuleClient> make_rule_client(Ui& ui) { return std::make_unique<DirectRule>(ui); }

// This is always empty in this build, where the rule is linked in.
std::string rule_unavailable() { return {}; }

} // namespace rgl::host
