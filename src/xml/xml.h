// The reader of the RAO catalogue text: a small, read-only view of an XML
// document, as much of it as the RAO list and the catalogue check need.
// Both builds read with this one reader, on pugixml, so that one catalogue
// text gives the same list on each. pugixml stays out of this header.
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
// - An element shares the parsed text with its document: it stays valid,
//   and reads the same, after the XmlDocument that gave it is gone or has
//   loaded another text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace pugi {
struct xml_node_struct;
}

namespace rgl {

// The deepest nesting of elements a document may have. A RAO catalogue has
// five levels; a text nested two hundred times deeper is not one, and is
// refused before anything is read from it.
inline constexpr std::size_t kMaxXmlDepth = 1000;

// The parsed text that a document and its elements share (src/xml).
struct XmlTree;

// One element of a loaded document: a handle, copied as a value. A handle
// made empty (XmlElement{}, or child() where there is no such child) is
// false; it has no children, no text and offset 0.
class XmlElement {
public:
    XmlElement() = default;

    explicit operator bool() const { return node_ != nullptr; }

    // The first child element with this tag; an empty handle when there is none.
    XmlElement child(TextView tag) const;
    // The child elements with this tag, in document order.
    std::vector<XmlElement> children(TextView tag) const;
    // The text of this element.
    Text text() const;
    // The text of the first child element with this tag. A Failure when
    // there is no such child.
    Text child_text(TextView tag) const;
    // Where the element's start tag begins ("<").
    std::size_t offset() const;

private:
    friend class XmlDocument;
    XmlElement(std::shared_ptr<const XmlTree> tree, pugi::xml_node_struct* node)
        : tree_(std::move(tree)), node_(node)
    {
    }

    // Keeps the parsed text, which node_ points into, for as long as the handle lives.
    std::shared_ptr<const XmlTree> tree_;
    pugi::xml_node_struct* node_ = nullptr;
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

// A parsed text. Empty until a load succeeds; a failed load leaves it
// empty. A copy shares the parsed text, which nothing changes once loaded.
class XmlDocument {
public:
    // Parses the text; true on success.
    bool load(TextView xml);
    // Why the last load failed; meaningless after one that succeeded.
    const XmlLoadError& error() const { return error_; }
    // The root element; an empty handle when no document is loaded.
    XmlElement root() const;
    // Every element with this tag, anywhere in the document, in document
    // order (an element before the elements inside it).
    std::vector<XmlElement> elements(TextView tag) const;
    // Every element and attribute of the document, in document order (an
    // element, its attributes, then what it holds), each given to `visit`
    // until it returns false: what a check of the vocabulary reads, one
    // name at a time, so that a document of many names is not held twice.
    void each_name(const std::function<bool(const XmlName&)>& visit) const;

private:
    std::shared_ptr<const XmlTree> tree_;  // none when empty
    XmlLoadError error_;
};

} // namespace rgl
