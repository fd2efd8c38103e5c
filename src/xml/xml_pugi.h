// The catalogue reader on pugixml: the one XML reader of both builds, the
// replacement host's and the DLL's (which links pugixml statically), so
// that a catalogue text gives the same list on each.
#pragma once

#include <memory>

#include "core/xml.h"

namespace rgl {

class PugiXmlReaderFactory final : public XmlReaderFactory {
public:
    std::unique_ptr<XmlReader> create() override;
};

} // namespace rgl
