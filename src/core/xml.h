// The reader of the RAO catalogue text: a small, read-only view of an XML
// document, as much of it as the RAO list needs. The platform supplies the
// parser (pugixml on Linux, the system's XML DOM component on Windows)
// through XmlReaderFactory.
//
// Every implementation behaves alike, so that one catalogue text gives the
// same list on every build:
// - load() refuses a text that is not a well-formed document with one root
//   element, and any document with a document type declaration (DTDs are
//   never processed, so no entity is ever defined, expanded or fetched);
//   a reference to an undefined entity makes the text not well-formed.
// - Tags are compared exactly (case-sensitive, prefix included).
// - The text of an element is all its character data, CDATA included, in
//   document order, as written: entity references decoded, line ends
//   normalised to LF, blanks kept.
#pragma once

#include <memory>
#include <vector>

#include "core/text.h"

namespace rgl {

// One element of a loaded document. It belongs to the reader that gave it
// and must not outlive it.
class XmlElement {
public:
    virtual ~XmlElement() = default;

    // The first child element with this tag; nullptr when there is none.
    virtual std::unique_ptr<XmlElement> child(TextView tag) const = 0;
    // The child elements with this tag, in document order.
    virtual std::vector<std::unique_ptr<XmlElement>> children(TextView tag) const = 0;
    // The text of the first child element with this tag. A Failure when
    // there is no such child.
    virtual Text child_text(TextView tag) const = 0;
};

class XmlReader {
public:
    virtual ~XmlReader() = default;

    // Parses the text; true on success. A failed load leaves an empty
    // document.
    virtual bool load(TextView xml) = 0;
    // Every element with this tag, anywhere in the document, in document
    // order (an element before the elements inside it).
    virtual std::vector<std::unique_ptr<XmlElement>> elements(TextView tag) const = 0;
};

class XmlReaderFactory {
public:
    virtual ~XmlReaderFactory() = default;
    // A new reader with an empty document. A Failure when the platform's
    // parser cannot be had.
    virtual std::unique_ptr<XmlReader> create() = 0;
};

} // namespace rgl
