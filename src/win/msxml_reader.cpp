/*
 * Reads XML through the platform's MSXML 6 DOM, exposed as the XmlReader and XmlElement
 * interfaces. MsxmlReader creates the DOM document with synchronous loading, no validation, no
 * external resolution, kept white space and DTDs prohibited. load parses a string, and elements
 * lists matching elements anywhere in it. Each result wraps a DOM node in an MsxmlElement, which
 * looks only among that node's direct children. Node access goes through small wrappers that turn
 * a failed HRESULT into check's failure.
 */
#include "win/msxml_reader.h"

#include <windows.h>
#include <msxml2.h>

#include <string>

#include "core/failure.h"
#include "win/com.h"

namespace rgl::win {

namespace {

// DOMDocument60 and IXMLDOMDocument2, which the platform headers at hand do
// not name.
constexpr CLSID kDomDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID kIXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

using Node = ComPtr<IXMLDOMNode>;

// Each of these wrappers raises on a failed call. An absent first child, sibling or parent leaves
// the returned pointer empty, and callers test for that to mean the end.
DOMNodeType type_of(IXMLDOMNode* n)
{
    DOMNodeType t = NODE_INVALID;
    check(n->get_nodeType(&t), "IXMLDOMNode::get_nodeType");
    return t;
}

Text name_of(IXMLDOMNode* n)
{
    Bstr name;
    check(n->get_nodeName(name.put()), "IXMLDOMNode::get_nodeName");
    return name.text();
}

Node first_child(IXMLDOMNode* n)
{
    Node c;
    check(n->get_firstChild(c.put()), "IXMLDOMNode::get_firstChild");
    return c;
}

Node next_sibling(IXMLDOMNode* n)
{
    Node s;
    check(n->get_nextSibling(s.put()), "IXMLDOMNode::get_nextSibling");
    return s;
}

Node parent_of(IXMLDOMNode* n)
{
    Node p;
    check(n->get_parentNode(p.put()), "IXMLDOMNode::get_parentNode");
    return p;
}

// Comments, text and other non-element nodes never match, whatever their name.
bool is_element(IXMLDOMNode* n, TextView tag) { return type_of(n) == NODE_ELEMENT && name_of(n) == tag; }

// All character data below `root`, CDATA included, in document order.
// Walks without recursion: a deeply nested text must not exhaust the stack.
Text text_below(IXMLDOMNode* root)
{
    Text out;
    Node n = first_child(root);
    // Counts the levels below `root`, so the climb back up stops at root instead of going on to
    // root's own siblings.
    int depth = 1;
    while (n) {
        const DOMNodeType t = type_of(n.get());
        // Elements add nothing themselves and are descended into below. Comments and processing
        // instructions add nothing.
        if (t == NODE_TEXT || t == NODE_CDATA_SECTION) {
            UniqueVariant value;
            check(n->get_nodeValue(value.put()), "IXMLDOMNode::get_nodeValue");
            // A value that is not a string adds nothing.
            const BSTR b = V_VT(value.get()) == VT_BSTR ? V_BSTR(value.get()) : nullptr;
            if (b) out.append(reinterpret_cast<const char16_t*>(b), SysStringLen(b));
        }
        if (Node c = first_child(n.get())) {
            n = c;
            ++depth;
            continue;
        }
        while (n) {
            if (Node s = next_sibling(n.get())) {
                n = s;
                break;
            }
            // For example, take root with children A (which holds a1) and B. The walk goes A
            // (depth 1), then a1 (depth 2). a1 has no sibling, so depth drops to 1 and n climbs to
            // A, whose sibling B is next. B has neither child nor sibling, so depth reaches 0 and
            // the walk ends.
            n = --depth == 0 ? Node() : parent_of(n.get());
        }
    }
    return out;
}

class MsxmlElement final : public XmlElement {
public:
    explicit MsxmlElement(Node node) : node_(std::move(node)) {}

    // Only the first matching direct child counts; none gives null.
    std::unique_ptr<XmlElement> child(TextView tag) const override
    {
        Node c = first(tag);
        return c ? std::make_unique<MsxmlElement>(std::move(c)) : nullptr;
    }

    // Direct children only, in document order; deeper descendants with the same tag are not
    // returned.
    std::vector<std::unique_ptr<XmlElement>> children(TextView tag) const override
    {
        std::vector<std::unique_ptr<XmlElement>> out;
        for (Node c = first_child(node_.get()); c; c = next_sibling(c.get()))
            if (is_element(c.get(), tag)) out.push_back(std::make_unique<MsxmlElement>(c));
        return out;
    }

    Text child_text(TextView tag) const override
    {
        Node c = first(tag);
        // A present but empty child yields empty text. Only a missing child raises.
        if (!c) fail("the element " + to_utf8(name_of(node_.get())) + " has no " + to_utf8(tag));
        return text_below(c.get());
    }

private:
    Node first(TextView tag) const
    {
        for (Node c = first_child(node_.get()); c; c = next_sibling(c.get()))
            if (is_element(c.get(), tag)) return c;
        return Node();
    }

    Node node_;
};

class MsxmlReader final : public XmlReader {
public:
    // Every setting is made before any load, so each document this reader parses is read with
    // them.
    MsxmlReader()
    {
        ComPtr<IUnknown> unknown;
        check(CoCreateInstance(kDomDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.put_void()),
              "creating the XML DOM document (MSXML 6)");
        doc_ = unknown.query<IXMLDOMDocument2>(kIXMLDOMDocument2);
        if (!doc_) fail("the XML DOM document (MSXML 6) has no IXMLDOMDocument2");
        check(doc_->put_async(VARIANT_FALSE), "XML DOM async");
        check(doc_->put_validateOnParse(VARIANT_FALSE), "XML DOM validateOnParse");
        check(doc_->put_resolveExternals(VARIANT_FALSE), "XML DOM resolveExternals");
        // Blanks are part of the text, as written.
        check(doc_->put_preserveWhiteSpace(VARIANT_TRUE), "XML DOM preserveWhiteSpace");
        set_property(u"ProhibitDTD", true);
    }

    bool load(TextView xml) override
    {
        // Cleared first, so a failed load makes elements return nothing rather than the previous
        // document's content.
        loaded_ = false;
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT hr = doc_->loadXML(Bstr(xml).get(), &ok);
        if (FAILED(hr) || ok != VARIANT_TRUE) return false;
        // A document type declaration is refused even where the component
        // lets one through.
        ComPtr<IXMLDOMDocumentType> doctype;
        // loaded_ stays false here too, so elements returns nothing for such a document.
        if (FAILED(doc_->get_doctype(doctype.put())) || doctype) return false;
        loaded_ = true;
        return true;
    }

    std::vector<std::unique_ptr<XmlElement>> elements(TextView tag) const override
    {
        std::vector<std::unique_ptr<XmlElement>> out;
        // Before any successful load the list is empty, rather than a query on an empty document.
        if (!loaded_) return out;
        ComPtr<IXMLDOMNodeList> list;
        check(doc_->getElementsByTagName(Bstr(tag).get(), list.put()), "IXMLDOMDocument::getElementsByTagName");
        LONG count = 0;
        check(list->get_length(&count), "IXMLDOMNodeList::get_length");
        for (LONG i = 0; i < count; ++i) {
            Node n;
            check(list->get_item(i, n.put()), "IXMLDOMNodeList::get_item");
            // "*" would match every element: only this very tag is wanted.
            if (n && is_element(n.get(), tag)) out.push_back(std::make_unique<MsxmlElement>(std::move(n)));
        }
        return out;
    }

private:
    // Sets a boolean DOM property as a VT_BOOL VARIANT; a refused property raises.
    void set_property(TextView name, bool value)
    {
        UniqueVariant v;
        V_VT(v.get()) = VT_BOOL;
        V_BOOL(v.get()) = value ? VARIANT_TRUE : VARIANT_FALSE;
        check(doc_->setProperty(Bstr(name).get(), *v), "XML DOM property");
    }

    ComPtr<IXMLDOMDocument2> doc_;
    bool loaded_ = false;
};

} // namespace

std::unique_ptr<XmlReader> MsxmlReaderFactory::create() { return std::make_unique<MsxmlReader>(); }

} // namespace rgl::win
