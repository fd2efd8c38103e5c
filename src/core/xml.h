// The reader of the RAO catalogue text: a small, read-only view of an XML
// document, as much of it as the RAO list and the catalogue check need.
// Both builds read with the same parser (src/xml), through
// XmlReaderFactory, so that one catalogue text gives the same list on each.
//
// - load() refuses a text that is not a well-formed document with one root
//   element, and any document with a document type declaration (DTDs are
//   never processed, so no entity is ever defined, expanded or fetched, and
//   nothing outside the text is ever read); a reference to an undefined
//   entity makes the text not well-formed. It also refuses a document
//   nested deeper than kMaxXmlDepth elements.
// - Tags are compared exactly (case-sensitive, prefix included).
// - The text of an element is all its character data, CDATA included, in
//   document order, as written: entity references decoded, line ends
//   normalised to LF, blanks kept.
// - Places in the text are byte offsets into its UTF-8 form.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace rgl {

// The deepest nesting of elements a document may have. A RAO catalogue has
// five levels; a text nested two hundred times deeper is not one, and is
// refused before anything is read from it.
inline constexpr std::size_t kMaxXmlDepth = 1000;

// One element of a loaded document. It belongs to the reader that gave it
// and must not outlive it.
class XmlElement {
public:
    virtual ~XmlElement() = default;

    // The first child element with this tag; nullptr when there is none.
    virtual std::unique_ptr<XmlElement> child(TextView tag) const = 0;
    // The child elements with this tag, in document order.
    virtual std::vector<std::unique_ptr<XmlElement>> children(TextView tag) const = 0;
    // The text of this element.
    virtual Text text() const = 0;
    // The text of the first child element with this tag. A Failure when
    // there is no such child.
    virtual Text child_text(TextView tag) const = 0;
    // Where the element's start tag begins ("<").
    virtual std::size_t offset() const = 0;
};

// Why a text was refused, and the place that shows it.
struct XmlLoadError {
    enum class Kind { not_well_formed, too_deep };
    Kind kind = Kind::not_well_formed;
    std::size_t offset = 0;
    // What is wrong there, in the words of someone who writes the text (UTF-8:
    // "the end tag </visita> does not close <indicazioni>, the element open
    // there"); empty when the reader cannot tell.
    std::string what;
    // The start tag of the element the fault concerns, when it is elsewhere:
    // the element that a wrong end tag meets, or that the text leaves open.
    std::optional<std::size_t> opened;
};

// A name as the document writes it: an element's tag, or an attribute's
// name with the tag of the element it stands on.
struct XmlName {
    enum class Kind { element, attribute };
    Kind kind = Kind::element;
    Text name;
    // An attribute's element, an element's parent: its place among the
    // names (counted from 0 in the order each_name gives them), before this
    // one; none for the root. A place, not the tag, so that a long tag with
    // many attributes or children is not copied for each.
    std::optional<std::size_t> element;
    std::size_t offset = 0;  // the element's "<", the attribute's first letter
    Text value;              // an attribute's value, decoded
};

class XmlReader {
public:
    virtual ~XmlReader() = default;

    // Parses the text; true on success. A failed load leaves an empty
    // document.
    virtual bool load(TextView xml) = 0;
    // Why the last load failed; meaningless after one that succeeded.
    virtual XmlLoadError error() const = 0;
    // The root element; nullptr when no document is loaded.
    virtual std::unique_ptr<XmlElement> root() const = 0;
    // Every element with this tag, anywhere in the document, in document
    // order (an element before the elements inside it).
    virtual std::vector<std::unique_ptr<XmlElement>> elements(TextView tag) const = 0;
    // Every element and attribute of the document, in document order (an
    // element, its attributes, then what it holds), each given to `visit`
    // until it returns false: what a check of the vocabulary reads, one
    // name at a time, so that a document of many names is not held twice.
    virtual void each_name(const std::function<bool(const XmlName&)>& visit) const = 0;
};

class XmlReaderFactory {
public:
    virtual ~XmlReaderFactory() = default;
    // A new reader with an empty document. A Failure when the parser cannot
    // be had.
    virtual std::unique_ptr<XmlReader> create() = 0;
};

} // namespace rgl
