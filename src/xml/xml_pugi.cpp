// The catalogue reader on pugixml: the one XML reader of both builds, the
// replacement host's and the DLL's (which links pugixml statically).
#include "xml/xml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "core/failure.h"

namespace rgl {

namespace {

// Entity references are decoded here rather than by the parser: pugixml
// leaves an unknown reference as plain text, where an XML parser must
// refuse it. No DTD is ever read, so only the five predefined entities and
// character references exist. Line ends are normalised here too, so that
// every value stays as written in the text until it is decoded, and a
// place in a value is a place in the text.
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

// Appends raw with its line ends as LF; CR LF and a lone CR are one line
// end each.
void append_normalised(std::string_view raw, std::string& out)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            out.push_back(raw[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
}

// Decodes the references of a raw value and normalises its line ends. The
// place of the first reference that is not defined, if any.
std::optional<std::size_t> decode_references(std::string_view raw, std::string& out)
{
    out.clear();
    out.reserve(raw.size());
    std::size_t done = 0;
    for (std::size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', done)) {
        append_normalised(raw.substr(done, i - done), out);
        const std::size_t end = raw.find(';', i + 1);
        if (end == std::string_view::npos) return i;
        const std::string_view name = raw.substr(i + 1, end - i - 1);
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
        else if (name.size() <= 1 || name[0] != '#' || !decode_character_reference(name.substr(1), out))
            return i;
        done = end + 1;
    }
    append_normalised(raw.substr(done), out);
    return std::nullopt;
}

// Visits every node below root, in document order, with its depth (1 for
// root's children), without recursion: a deeply nested text must not
// exhaust the stack.
template <class Visit>
bool walk(pugi::xml_node root, Visit visit)
{
    pugi::xml_node n = root.first_child();
    std::size_t depth = 1;
    while (n) {
        if (!visit(n, depth)) return false;
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == root) break;
        n = n.next_sibling();
    }
    return true;
}

// Where a node begins in the parsed text: an element at its "<", text at
// its first character, a declaration or CDATA section at its "<!".
std::size_t offset_of(pugi::xml_node n, std::string_view text)
{
    const std::ptrdiff_t at = n.offset_debug();
    if (at <= 0) return 0;
    std::size_t o = static_cast<std::size_t>(at);
    if (n.type() == pugi::node_element) return o - 1;
    if (n.type() == pugi::node_pcdata) return o;
    while (o > 0 && text[o] != '<') --o;
    return o;
}

// Characters that no XML document may hold, written out or not: the
// index of the first one.
std::optional<std::size_t> first_non_xml_char(TextView text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> first_non_blank(const char* s)
{
    for (const char* p = s; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return static_cast<std::size_t>(p - s);
    return std::nullopt;
}

// Whether a value holds any of these characters, and so must be decoded:
// most values hold no reference and no CR, and are left as they are.
bool needs_decoding(const char* value, const char* special) { return value[std::strcspn(value, special)] != '\0'; }

void text_of(pugi::xml_node node, std::string& out)
{
    walk(node, [&](pugi::xml_node n, std::size_t) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        return true;
    });
}

bool has_tag(pugi::xml_node n, const std::string& tag)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), tag.c_str()) == 0;
}


// --- What a text that is not well-formed gets wrong --------------------------

bool is_name_char(char c)
{
    return c == '_' || c == ':' || c == '-' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || (static_cast<unsigned char>(c) & 0x80) != 0;
}

std::string_view name_at(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && is_name_char(text[end])) ++end;
    return text.substr(at, end - at);
}

struct OpenElement {
    std::string_view name;
    std::size_t offset;  // its "<"
};

// The elements open at `upto`, outermost first, by a plain scan of the
// tags: enough to name them once the parser has refused the text.
std::vector<OpenElement> open_elements(std::string_view text, std::size_t upto)
{
    std::vector<OpenElement> open;
    auto skip_past = [&](std::size_t from, std::string_view end) {
        const std::size_t e = text.find(end, from);
        return e == std::string_view::npos ? text.size() : e + end.size();
    };
    for (std::size_t i = text.find('<'); i < upto && i != std::string_view::npos; i = text.find('<', i)) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = skip_past(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skip_past(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = skip_past(i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            i = skip_past(i + 2, ">");
        } else if (rest.starts_with("</")) {
            const std::string_view name = name_at(text, i + 2);
            for (std::size_t k = open.size(); k-- > 0;)
                if (open[k].name == name) {
                    open.resize(k);
                    break;
                }
            i = skip_past(i + 2, ">");
        } else {
            const std::string_view name = name_at(text, i + 1);
            // The end of the start tag: its ">" outside quoted values.
            std::size_t e = i + 1 + name.size();
            char quote = 0;
            for (; e < text.size() && (quote || text[e] != '>'); ++e)
                if (quote ? text[e] == quote : (text[e] == '"' || text[e] == '\'')) quote = quote ? 0 : text[e];
            if (!name.empty() && !(e < text.size() && text[e - 1] == '/') && i < upto) open.push_back({name, i});
            i = std::min(e + 1, text.size());
        }
    }
    return open;
}

// A tag as a message quotes it: a long name in part (excerpt()).
std::string written_tag(std::string_view name, bool end = false) { return (end ? "</" : "<") + excerpt(name) + ">"; }

// The parser's refusal in words, with the place that best shows it.
XmlLoadError describe_refusal(std::string_view text, const pugi::xml_parse_result& r)
{
    XmlLoadError e{XmlLoadError::Kind::not_well_formed, r.offset > 0 ? static_cast<std::size_t>(r.offset) : 0, {}, {}};
    switch (r.status) {
    case pugi::status_end_element_mismatch: {
        if (e.offset >= 2 && text.substr(e.offset - 2, 2) == "</") {
            const std::string_view name = name_at(text, e.offset);
            const auto open = open_elements(text, e.offset - 2);
            e.offset -= 2;
            if (open.empty()) {
                e.what = "the end tag " + written_tag(name, true) + " closes no element: the root element has ended";
                break;
            }
            e.opened = open.back().offset;
            const bool outer = std::any_of(open.begin(), open.end(), [&](const OpenElement& o) { return o.name == name; });
            e.what = outer ? "the end tag " + written_tag(name, true) + " comes while " + written_tag(open.back().name) +
                                 " is still open: its end tag " + written_tag(open.back().name, true) + " is missing"
                           : "the end tag " + written_tag(name, true) + " does not close " + written_tag(open.back().name) +
                                 ", the element open there";
            break;
        }
        // The text ends with elements open: the innermost is the first to close.
        const auto open = open_elements(text, text.size());
        if (!open.empty()) {
            e.offset = open.back().offset;
            e.what = "the element " + written_tag(open.back().name) + " is never closed: the text ends before its end tag " +
                     written_tag(open.back().name, true);
        } else {
            e.what = "an element is never closed";
        }
        break;
    }
    case pugi::status_unrecognized_tag:
        e.what = "a \"<\" that begins no tag (write &lt; for the character itself)";
        // The parser stops after the "<"; the place is the "<" itself.
        e.offset = std::min(e.offset, text.empty() ? 0 : text.size() - 1);
        while (e.offset > 0 && text[e.offset] != '<') --e.offset;
        break;
    case pugi::status_bad_pi: e.what = "a processing instruction (<?...?>) that is not closed or not well written"; break;
    case pugi::status_bad_comment: e.what = "a comment that is not closed by -->"; break;
    case pugi::status_bad_cdata: e.what = "a CDATA section that is not closed by ]]>"; break;
    case pugi::status_bad_doctype: e.what = "a document type declaration that is not well written"; break;
    case pugi::status_bad_start_element: e.what = "a start tag that is not well written"; break;
    case pugi::status_bad_attribute: e.what = "an attribute that is not well written (name=\"value\", quotes around the value)"; break;
    case pugi::status_bad_end_element: e.what = "an end tag that is not well written (</name>)"; break;
    case pugi::status_bad_pcdata: e.what = "character data that is not well written"; break;
    default: break;
    }
    return e;
}

// An "&" that the decoding could not read, in words.
std::string bad_reference(std::string_view text, std::size_t at)
{
    const std::string_view rest = text.substr(at, 40);
    const std::size_t semicolon = rest.find(';');
    const std::size_t stop = rest.find_first_of(" \t\r\n<&\"'", 1);
    if (semicolon == std::string_view::npos || (stop != std::string_view::npos && stop < semicolon))
        return "an \"&\" that begins no entity reference (write &amp; for the character itself)";
    const std::string ref(rest.substr(0, semicolon + 1));
    if (ref.size() > 2 && ref[1] == '#') return "the character reference " + ref + " names no character XML allows";
    return "the entity " + ref + " is not defined (only &lt; &gt; &amp; &apos; &quot; and character references are)";
}

std::string character_words(char16_t c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
    return "the control character U+" + std::string(hex) + ", which no XML text may hold";
}

// The "<" of an element's start tag stands just before its name.
std::size_t start(pugi::xml_node element)
{
    const std::ptrdiff_t at = element.offset_debug();
    return at > 0 ? static_cast<std::size_t>(at) - 1 : 0;
}

pugi::xml_node first_child(pugi::xml_node node, const std::string& tag)
{
    for (pugi::xml_node c : node.children())
        if (has_tag(c, tag)) return c;
    return {};
}

Text element_text(pugi::xml_node node)
{
    // Most elements hold one piece of text: it is read in place.
    const pugi::xml_node only = node.first_child();
    if (!only) return Text();
    if (!only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
        return from_utf8(only.value());
    std::string text;
    text_of(node, text);
    return from_utf8(text);
}

// Parses a text into a document, checked and decoded as the reader's
// contract says; the refusal in `error` otherwise.
class Parser {
public:
    Parser(pugi::xml_document& doc, XmlLoadError& error) : doc_(doc), error_(error) {}

    bool parse(TextView xml)
    {
        if (auto bad = first_non_xml_char(xml))
            return not_well_formed(to_utf8(xml.substr(0, *bad)).size(), character_words(xml[*bad]));
        // The text is already decoded: the encoding named in an XML
        // declaration does not apply to it. The parser runs in fragment
        // mode so that it shows what stands outside the root instead of
        // dropping it, and keeps a DOCTYPE only as a node, to be refused.
        // References and line ends are left to decode(), below.
        constexpr unsigned options = pugi::parse_fragment | pugi::parse_doctype | pugi::parse_cdata |
                                     pugi::parse_ws_pcdata;
        const std::string utf8 = to_utf8(xml);
        const pugi::xml_parse_result r = doc_.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
        if (!r) {
            error_ = describe_refusal(utf8, r);
            return false;
        }
        return one_root(utf8) && decode(utf8);
    }

private:
    bool refuse(XmlLoadError::Kind kind, std::size_t offset, std::string what = {})
    {
        error_ = XmlLoadError{kind, offset, std::move(what), {}};
        return false;
    }
    bool not_well_formed(std::size_t offset, std::string what = {})
    {
        return refuse(XmlLoadError::Kind::not_well_formed, offset, std::move(what));
    }

    // Exactly one root element, nothing but blanks beside it, and no
    // document type declaration.
    bool one_root(std::string_view text)
    {
        bool root = false;
        for (pugi::xml_node c : doc_.children()) {
            switch (c.type()) {
            case pugi::node_element:
                if (root)
                    return not_well_formed(offset_of(c, text), "a second root element " + written_tag(c.name()) +
                                                                   ": a document has one, which holds all the others");
                root = true;
                break;
            case pugi::node_pcdata:
                if (auto at = first_non_blank(c.value()))
                    return not_well_formed(offset_of(c, text) + *at, "text outside the root element");
                break;
            case pugi::node_doctype:
                return not_well_formed(offset_of(c, text), "a document type declaration (<!DOCTYPE ...>), which the "
                                                           "rule's reader refuses");
            default: return not_well_formed(offset_of(c, text), "a CDATA section outside the root element");
            }
        }
        return root || not_well_formed(text.size(), "no root element");
    }

    // Checks the depth of every element, and decodes the references and
    // line ends of every text and attribute value.
    bool decode(std::string_view text)
    {
        std::string decoded;
        bool ok = true;
        walk(doc_, [&](pugi::xml_node n, std::size_t depth) {
            if (n.type() == pugi::node_element && depth > kMaxXmlDepth) {
                ok = refuse(XmlLoadError::Kind::too_deep, offset_of(n, text));
                return false;
            }
            if (n.type() == pugi::node_pcdata && needs_decoding(n.value(), "&\r")) {
                if (auto at = decode_references(n.value(), decoded)) {
                    const std::size_t where = offset_of(n, text) + *at;
                    ok = not_well_formed(where, bad_reference(text, where));
                    return false;
                }
                n.set_value(decoded.c_str());
            } else if (n.type() == pugi::node_cdata && needs_decoding(n.value(), "\r")) {
                decoded.clear();
                append_normalised(n.value(), decoded);
                n.set_value(decoded.c_str());
            }
            for (pugi::xml_attribute a : n.attributes()) {
                if (!needs_decoding(a.value(), "&\r")) continue;
                if (auto at = decode_references(a.value(), decoded)) {
                    // Attributes are not part of the catalogue: the element
                    // stands for the place.
                    ok = not_well_formed(offset_of(n, text), "in the attribute " + std::string(a.name()) + " of " +
                                                                 written_tag(n.name()) + ": " +
                                                                 bad_reference(a.value(), *at));
                    return false;
                }
                a.set_value(decoded.c_str());
            }
            return true;
        });
        return ok;
    }

    pugi::xml_document& doc_;
    XmlLoadError& error_;
};

} // namespace

// One parsed text, which nothing changes once it is loaded.
struct XmlTree {
    pugi::xml_document doc;
};

// --- XmlElement ---------------------------------------------------------------

XmlElement XmlElement::child(TextView tag) const
{
    const pugi::xml_node c = first_child(pugi::xml_node(node_), to_utf8(tag));
    return c ? XmlElement(tree_, c.internal_object()) : XmlElement();
}

std::vector<XmlElement> XmlElement::children(TextView tag) const
{
    const std::string t = to_utf8(tag);
    std::vector<XmlElement> out;
    for (pugi::xml_node c : pugi::xml_node(node_).children())
        if (has_tag(c, t)) out.push_back(XmlElement(tree_, c.internal_object()));
    return out;
}

Text XmlElement::text() const { return element_text(pugi::xml_node(node_)); }

Text XmlElement::child_text(TextView tag) const
{
    const std::string t = to_utf8(tag);
    const pugi::xml_node node(node_);
    const pugi::xml_node c = first_child(node, t);
    if (!c) fail("the element " + std::string(node.name()) + " has no " + t);
    return element_text(c);
}

std::size_t XmlElement::offset() const { return node_ ? start(pugi::xml_node(node_)) : 0; }

// --- XmlDocument --------------------------------------------------------------

bool XmlDocument::load(TextView xml)
{
    // A new tree each time: the elements of the text loaded before keep theirs.
    tree_.reset();
    auto tree = std::make_shared<XmlTree>();
    if (!Parser(tree->doc, error_).parse(xml)) return false;
    tree_ = std::move(tree);
    return true;
}

XmlElement XmlDocument::root() const
{
    if (!tree_) return {};
    const pugi::xml_node r = tree_->doc.document_element();
    return r ? XmlElement(tree_, r.internal_object()) : XmlElement();
}

std::vector<XmlElement> XmlDocument::elements(TextView tag) const
{
    std::vector<XmlElement> out;
    if (!tree_) return out;
    const std::string t = to_utf8(tag);
    walk(tree_->doc, [&](pugi::xml_node n, std::size_t) {
        if (has_tag(n, t)) out.push_back(XmlElement(tree_, n.internal_object()));
        return true;
    });
    return out;
}

void XmlDocument::each_name(const std::function<bool(const XmlName&)>& visit) const
{
    if (!tree_) return;
    std::size_t count = 0;
    // The place of the element open at each depth (the root's at depth
    // 1), for its children.
    std::vector<std::size_t> open;
    walk(tree_->doc, [&](pugi::xml_node n, std::size_t depth) {
        if (n.type() != pugi::node_element) return true;
        const std::size_t element = count++;
        open.resize(depth);
        open[depth - 1] = element;
        if (!visit({XmlName::Kind::element, from_utf8(n.name()),
                    depth > 1 ? std::optional<std::size_t>(open[depth - 2]) : std::nullopt, start(n), {}}))
            return false;
        // An attribute's name lies in the parsed text as the element's does.
        const std::ptrdiff_t at = n.offset_debug();
        for (pugi::xml_attribute a : n.attributes()) {
            const std::ptrdiff_t from_name = a.name() - n.name();
            ++count;
            if (!visit({XmlName::Kind::attribute, from_utf8(a.name()), element,
                        at > 0 && from_name > 0 ? static_cast<std::size_t>(at + from_name) : start(n),
                        from_utf8(a.value())}))
                return false;
        }
        return true;
    });
}

} // namespace rgl
