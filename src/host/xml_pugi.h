// The catalogue reader on pugixml, for the replacement host.
#pragma once

#include <memory>

#include "core/xml.h"

namespace rgl {

class PugiXmlReaderFactory : public XmlReaderFactory {
public:
    std::unique_ptr<XmlReader> create() override;
};

} // namespace rgl
