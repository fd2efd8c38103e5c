// The RAO catalogue reader on Windows: the platform's XML DOM component
// (MSXML 6), created by its registered class, with DTDs prohibited and
// nothing external resolved.
#pragma once

#include "core/xml.h"

namespace rgl::win {

class MsxmlReaderFactory final : public XmlReaderFactory {
public:
    std::unique_ptr<XmlReader> create() override;
};

} // namespace rgl::win
