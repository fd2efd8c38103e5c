#include "host/xml_pugi.h"

#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "core/failure.h"

namespace rgl {

namespace {

// Entity references are decoded here rather than by the parser: pugixml
// leaves an unknown reference as plain text, where an XML parser must
// refuse it. No DTD is ever read, so only the five predefined entities and
// character references exist.
bool is_xml_char(unsigned long cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool decode_character_reference(std::string_view ref, std::string& out)
{
    // ref is what stands between "&#" and ";".
    int base = 10;
    if (!ref.empty() && ref[0] == 'x') {
        base = 16;
        ref.remove_prefix(1);
    }
    if (ref.empty() || ref.size() > 8) return false;
    unsigned long cp = 0;
    for (char c : ref) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        cp = cp * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    if (!is_xml_char(cp)) return false;
    append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

bool decode_references(std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        std::size_t end = raw.find(';', i + 1);
        if (end == std::string_view::npos) return false;
        std::string_view name = raw.substr(i + 1, end - i - 1);
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "apos")
            out.push_back('\'');
        else if (name == "quot")
            out.push_back('"');
        else if (name.size() > 1 && name[0] == '#') {
            if (!decode_character_reference(name.substr(1), out)) return false;
        } else
            return false;
        i = end;
    }
    return true;
}

// Visits every node below root, in document order, without recursion: a
// deeply nested text must not exhaust the stack.
template <class Visit>
bool walk(pugi::xml_node root, Visit visit)
{
    pugi::xml_node n = root.first_child();
    while (n) {
        if (!visit(n)) return false;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling()) n = n.parent();
        if (n == root) break;
        n = n.next_sibling();
    }
    return true;
}

// Decodes the references in every text and attribute value; false at the
// first one that is not defined.
bool decode_tree(pugi::xml_node root)
{
    std::string decoded;
    return walk(root, [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata) {
            if (!decode_references(n.value(), decoded)) return false;
            n.set_value(decoded.c_str());
        }
        for (pugi::xml_attribute a : n.attributes()) {
            if (!decode_references(a.value(), decoded)) return false;
            a.set_value(decoded.c_str());
        }
        return true;
    });
}

// Characters that no XML document may hold, written out or not.
bool only_xml_chars(TextView text)
{
    for (char16_t c : text)
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF) return false;
    return true;
}

bool blank(const char* s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

// Exactly one root element, nothing but blanks beside it, and no document
// type declaration. The parser runs in fragment mode so that it shows what
// stands outside the root instead of dropping it.
bool well_formed_document(const pugi::xml_document& doc)
{
    int roots = 0;
    for (pugi::xml_node c : doc.children()) {
        switch (c.type()) {
        case pugi::node_element: ++roots; break;
        case pugi::node_pcdata:
            if (!blank(c.value())) return false;
            break;
        default: return false;  // a DOCTYPE, or CDATA outside the root
        }
    }
    return roots == 1;
}

void text_of(pugi::xml_node node, std::string& out)
{
    walk(node, [&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        return true;
    });
}

bool has_tag(pugi::xml_node n, const std::string& tag)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), tag.c_str()) == 0;
}

class PugiElement : public XmlElement {
public:
    explicit PugiElement(pugi::xml_node node) : node_(node) {}

    std::unique_ptr<XmlElement> child(TextView tag) const override
    {
        pugi::xml_node c = first(to_utf8(tag));
        return c ? std::make_unique<PugiElement>(c) : nullptr;
    }

    std::vector<std::unique_ptr<XmlElement>> children(TextView tag) const override
    {
        const std::string t = to_utf8(tag);
        std::vector<std::unique_ptr<XmlElement>> out;
        for (pugi::xml_node c : node_.children())
            if (has_tag(c, t)) out.push_back(std::make_unique<PugiElement>(c));
        return out;
    }

    Text child_text(TextView tag) const override
    {
        const std::string t = to_utf8(tag);
        pugi::xml_node c = first(t);
        if (!c) fail("the element " + std::string(node_.name()) + " has no " + t);
        std::string text;
        text_of(c, text);
        return from_utf8(text);
    }

private:
    pugi::xml_node first(const std::string& tag) const
    {
        for (pugi::xml_node c : node_.children())
            if (has_tag(c, tag)) return c;
        return {};
    }

    pugi::xml_node node_;
};

class PugiReader : public XmlReader {
public:
    bool load(TextView xml) override
    {
        // The text is already decoded: the encoding named in an XML
        // declaration does not apply to it. Entities are decoded afterwards,
        // and a DOCTYPE is kept only as a node, to be refused.
        constexpr unsigned options = pugi::parse_fragment | pugi::parse_doctype | pugi::parse_cdata |
                                     pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_wconv_attribute;
        doc_.reset();
        if (!only_xml_chars(xml)) return false;
        const std::string utf8 = to_utf8(xml);
        pugi::xml_parse_result r = doc_.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
        if (r && well_formed_document(doc_) && decode_tree(doc_)) return true;
        doc_.reset();
        return false;
    }

    std::vector<std::unique_ptr<XmlElement>> elements(TextView tag) const override
    {
        const std::string t = to_utf8(tag);
        std::vector<std::unique_ptr<XmlElement>> out;
        collect(doc_, t, out);
        return out;
    }

private:
    static void collect(pugi::xml_node root, const std::string& tag, std::vector<std::unique_ptr<XmlElement>>& out)
    {
        walk(root, [&](pugi::xml_node n) {
            if (has_tag(n, tag)) out.push_back(std::make_unique<PugiElement>(n));
            return true;
        });
    }

    pugi::xml_document doc_;
};

} // namespace

std::unique_ptr<XmlReader> PugiXmlReaderFactory::create() { return std::make_unique<PugiReader>(); }

} // namespace rgl
