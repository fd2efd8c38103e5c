/*
 * Exercises XmlDocument and XmlElement: load parses a UTF-16 text and reports success, elements
 * finds elements by tag, and element handles walk children and read their text. The tests cover
 * texts refused as not well-formed and texts that declare a DTD, the error a refusal leaves (kind,
 * byte offset, message, opened element), the depth limit kMaxXmlDepth, handles that keep reading
 * after their document reloads or is destroyed, and each_name's visit of element and attribute
 * names. A failed load leaves the document empty, so refusal cases also check that no element is
 * found.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "xml/xml.h"

using namespace rgl;

namespace {

// The text of the first `tag` element's child `child`.
Text first_text(const XmlDocument& r, TextView tag, TextView child)
{
    // When no element matches, the "(none)" marker makes the comparison fail visibly instead of
    // indexing an empty vector.
    auto found = r.elements(tag);
    if (found.empty()) return u"(none)";
    // child_text throws Failure when the child is missing, as MissingChildren shows.
    return found[0].child_text(child);
}

} // namespace

TEST(XmlPugi, ReadsTheCatalogueLayout)
{
    XmlDocument r;
    // The declaration names ISO-8859-1, yet the text is handed over as UTF-16 and load still
    // accepts it.
    ASSERT_TRUE(r.load(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        u"<rao><visite><visita><priorita>b</priorita>"
                        u"<indicazioni><diagnosi>Dolore toracico</diagnosi></indicazioni>"
                        u"<indicazioni><diagnosi>Cardiopalmo</diagnosi></indicazioni></visita>"
                        u"<visita><priorita>ignored</priorita></visita></visite>"
                        u"<visite><visita><priorita>p</priorita></visita></visite></rao>"));
    auto visite = r.elements(u"visite");
    ASSERT_EQ(visite.size(), 2u);
    // child returns the first matching child only, so the second visita of this visite, the one
    // holding "ignored", is never reached.
    auto visita = visite[0].child(u"visita");
    ASSERT_TRUE(visita);
    EXPECT_EQ(visita.child_text(u"priorita"), u"b");
    auto indicazioni = visita.children(u"indicazioni");
    ASSERT_EQ(indicazioni.size(), 2u);
    EXPECT_EQ(indicazioni[0].child_text(u"diagnosi"), u"Dolore toracico");
    EXPECT_EQ(indicazioni[1].child_text(u"diagnosi"), u"Cardiopalmo");
    EXPECT_EQ(visite[1].child(u"visita").child_text(u"priorita"), u"p");
    // children yields an empty vector, not a failure, when no child matches.
    EXPECT_TRUE(visite[1].child(u"visita").children(u"indicazioni").empty());
}

TEST(XmlPugi, FindsElementsAnywhereInDocumentOrder)
{
    XmlDocument r;
    // Nested matches count too: n=2 sits inside n=1 and n=3 sits under b and c, giving four in
    // all.
    ASSERT_TRUE(r.load(u"<a><visite n='1'><visite n='2'/></visite><b><c><visite n='3'/></c></b><visite n='4'/></a>"));
    EXPECT_EQ(r.elements(u"visite").size(), 4u);
    EXPECT_TRUE(r.elements(u"Visite").empty());  // tags are case-sensitive
    ASSERT_TRUE(r.load(u"<visite><visita><priorita>u</priorita></visita></visite>"));
    // The root element is itself one of the elements a search can return.
    EXPECT_EQ(first_text(r, u"visite", u"visita"), u"u");  // the root itself counts
}

TEST(XmlPugi, MissingChildren)
{
    XmlDocument r;
    ASSERT_TRUE(r.load(u"<visite><visita/></visite>"));
    auto v = r.elements(u"visite");
    ASSERT_EQ(v.size(), 1u);
    // A missing child gives a handle that tests false, while child_text on a missing child throws.
    EXPECT_FALSE(v[0].child(u"nothing"));
    EXPECT_THROW(v[0].child(u"visita").child_text(u"priorita"), Failure);
}

TEST(XmlPugi, ElementText)
{
    // Each xml is read through its root a and its first child d. The expected texts show that
    // whitespace is kept, entities and character references are expanded, CDATA is taken
    // literally, the text of nested elements is joined, comments are dropped and CRLF becomes LF.
    struct Case {
        TextView xml;
        TextView text;
    } cases[] = {
        {u"<a><d>Dolore toracico</d></a>", u"Dolore toracico"},
        {u"<a><d>  blanks kept  </d></a>", u"  blanks kept  "},
        {u"<a><d></d></a>", u""},
        {u"<a><d/></a>", u""},
        {u"<a><d>x &amp; y &lt;z&gt; &quot;q&quot; &apos;</d></a>", u"x & y <z> \"q\" '"},
        {u"<a><d>caf&#233; &#x20AC;</d></a>", u"café €"},
        {u"<a><d><![CDATA[<b>&amp;</b>]]></d></a>", u"<b>&amp;</b>"},
        {u"<a><d>a<i>b</i>c</d></a>", u"abc"},
        {u"<a><d>a<!-- note -->b</d></a>", u"ab"},
        {u"<a><d>one\r\ntwo</d></a>", u"one\ntwo"},
        {u"<a><d>Città più àèìòù</d></a>", u"Città più àèìòù"},
        {u"<a><d>Altro (10%)**</d><d>second</d></a>", u"Altro (10%)**"},
    };
    // A fresh document for each case, so nothing from an earlier case can leak into the next.
    for (const auto& c : cases) {
        XmlDocument r;
        ASSERT_TRUE(r.load(c.xml)) << to_utf8(c.xml);
        EXPECT_EQ(first_text(r, u"a", u"d"), c.text) << to_utf8(c.xml);
    }
}

TEST(XmlPugi, RefusesWhatIsNotAWellFormedDocument)
{
    // Every case must be refused. The NUL case passes an explicit length of 8, since a plain
    // literal would end at the \0.
    const TextView cases[] = {
        u"",
        u"   ",
        u"not xml",
        u"<a>",
        u"<a></b>",
        u"<a/><b/>",         // two roots
        u"text<a/>",         // text outside the root
        u"<a/>tail",
        u"<![CDATA[x]]><a/>",
        u"<a>&undefined;</a>",
        u"<a>&#0;</a>",
        u"<a>&#xD800;</a>",
        u"<a>&#x110000;</a>",
        u"<a>&#;</a>",
        u"<a>fish & chips</a>",
        u"<a x='&undefined;'/>",
        u"<a>\x01</a>",
        TextView(u"<a>\0</a>", 8),
        u"<a>\xFFFF</a>",
    };
    for (TextView xml : cases) {
        XmlDocument r;
        EXPECT_FALSE(r.load(xml)) << to_utf8(xml);
        // After a refusal the document exposes no elements at all.
        EXPECT_TRUE(r.elements(u"a").empty()) << to_utf8(xml);
    }
}

// No DTD is processed: a document that declares one is refused, so no
// entity is ever expanded and nothing outside the text is ever read.
TEST(XmlPugi, RefusesDocumentTypeDeclarations)
{
    // These are a bare declaration, an internal entity, an external SYSTEM entity, an external
    // DTD, and entities defined through other entities. All are refused at the declaration itself.
    const TextView cases[] = {
        u"<!DOCTYPE a><a/>",
        u"<!DOCTYPE a [<!ENTITY x \"boom\">]><a><visite>&x;</visite></a>",
        u"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a><visite>&x;</visite></a>",
        u"<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>",
        u"<!DOCTYPE a [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;\">]><a>&c;</a>",
    };
    for (TextView xml : cases) {
        XmlDocument r;
        EXPECT_FALSE(r.load(xml)) << to_utf8(xml);
        EXPECT_TRUE(r.elements(u"visite").empty());
    }
}

TEST(XmlPugi, AFailedLoadForgetsTheEarlierDocument)
{
    XmlDocument r;
    ASSERT_TRUE(r.load(u"<visite/>"));
    EXPECT_EQ(r.elements(u"visite").size(), 1u);
    // The failed second load discards the document the first one produced.
    EXPECT_FALSE(r.load(u"<visite>"));
    EXPECT_TRUE(r.elements(u"visite").empty());
}

// An element shares the parsed text with its document: kept after the
// document has loaded other texts, and after it is gone, it still reads
// what it read (a handle into a freed tree would be a fault under ASan).
TEST(XmlPugi, AnElementOutlivesItsDocument)
{
    // The handles are declared outside the block so that they outlive the document d.
    XmlElement visita;
    std::vector<XmlElement> indicazioni;
    {
        XmlDocument d;
        ASSERT_TRUE(d.load(u"<rao>\n<visita><priorita>b</priorita><indicazioni>Dispnea</indicazioni></visita></rao>"));
        visita = d.root().child(u"visita");
        // The copy taken before the reload must keep reading the first text.
        const XmlElement copy = visita;
        ASSERT_TRUE(d.load(u"<altro/>"));
        EXPECT_EQ(copy.child_text(u"priorita"), u"b");
        ASSERT_FALSE(d.load(u"<rotto>"));
        // Even after a later load and a failed load, children still come from the first text.
        indicazioni = visita.children(u"indicazioni");
    }
    // The offset is in bytes: "<rao>" is 5 bytes and the newline 1, so <visita> begins at 6.
    EXPECT_EQ(visita.offset(), 6u);
    EXPECT_EQ(visita.child_text(u"priorita"), u"b");
    ASSERT_EQ(indicazioni.size(), 1u);
    EXPECT_EQ(indicazioni[0].text(), u"Dispnea");
}

// An empty handle, and a document never loaded, hold nothing.
TEST(XmlPugi, EmptyHandles)
{
    // A default-constructed element holds nothing: every query is empty, its offset is 0, and only
    // child_text throws.
    const XmlElement none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.child(u"a"));
    EXPECT_TRUE(none.children(u"a").empty());
    EXPECT_EQ(none.text(), u"");
    EXPECT_EQ(none.offset(), 0u);
    EXPECT_THROW(none.child_text(u"a"), Failure);

    const XmlDocument never;
    EXPECT_FALSE(never.root());
    EXPECT_TRUE(never.elements(u"a").empty());
    bool visited = false;
    // The lambda returns true, which means go on. For a document never loaded it is never called.
    never.each_name([&](const XmlName&) { return visited = true; });
    EXPECT_FALSE(visited);
}

// Nesting is bounded: a catalogue has five levels, and a text nested
// deeper than kMaxXmlDepth is refused at its first element too deep, without
// recursion however deep it goes.
TEST(XmlPugi, NestingIsBounded)
{
    // Each "<visite>" is 8 bytes, so the n-th opening tag begins at byte 8 × (n − 1).
    auto nested = [](std::size_t depth) {
        std::string xml;
        for (std::size_t i = 0; i < depth; ++i) xml += "<visite>";
        for (std::size_t i = 0; i < depth; ++i) xml += "</visite>";
        return xml;
    };
    XmlDocument r;
    // Exactly kMaxXmlDepth levels still load.
    ASSERT_TRUE(r.load(from_utf8(nested(kMaxXmlDepth))));
    EXPECT_EQ(r.elements(u"visite").size(), kMaxXmlDepth);
    // One level too deep and 200000 levels are both refused. The large depth checks that the
    // reader does not recurse.
    for (std::size_t depth : {kMaxXmlDepth + 1, std::size_t{200000}}) {
        EXPECT_FALSE(r.load(from_utf8(nested(depth))));
        EXPECT_EQ(r.error().kind, XmlLoadError::Kind::too_deep);
        // The first element too deep follows kMaxXmlDepth opening tags of 8 bytes each. With a
        // limit of 3, for example, the fourth <visite> would begin at byte 24.
        EXPECT_EQ(r.error().offset, kMaxXmlDepth * 8) << "the first element too deep";
        EXPECT_TRUE(r.elements(u"visite").empty());
    }
}

// Where elements begin, and where a text shows that it is not well-formed:
// byte offsets into the UTF-8 text.
TEST(XmlPugi, Places)
{
    XmlDocument r;
    ASSERT_TRUE(r.load(u"<?xml version=\"1.0\"?>\r\n<rao>\n  <visite>città</visite><visite/></rao>"));
    // The declaration `<?xml version="1.0"?>` is 21 bytes and CRLF adds 2, so <rao> begins at 23.
    EXPECT_EQ(r.root().offset(), 23u);
    auto v = r.elements(u"visite");
    ASSERT_EQ(v.size(), 2u);
    // After <rao> (5 bytes), the newline (1) and two spaces (2), the first <visite> begins at 23 +
    // 8 = 31.
    EXPECT_EQ(v[0].offset(), 31u);
    // <visite> is 8 bytes, "città" is 6 in UTF-8 because à takes two, and </visite> is 9, giving
    // 54.
    EXPECT_EQ(v[1].offset(), 31u + 8 + 6 + 9) << "after a letter of two bytes";
    EXPECT_EQ(v[0].text(), u"città");

    // Each refusal with its place and what it says is wrong there.
    struct Case {
        // The text is given as UTF-8, so each offset is a byte offset into that text.
        std::string xml;
        std::size_t offset;
        std::string what;
        // opened is the offset of the start tag still open where the error is found, when the
        // message concerns one. For example, in "<a><b>x</a>" it is the 3 of <b>, against 7 for
        // </a>.
        std::optional<std::size_t> opened = std::nullopt;
    } refused[] = {
        {"", 0, "no root element"},
        {"   ", 3, "no root element"},  // the end of the text
        {"<a></b>", 3, "the end tag </b> does not close <a>, the element open there", 0},
        {"<a><b>x</a>", 7, "the end tag </a> comes while <b> is still open: its end tag </b> is missing", 3},
        {"<a/></a>", 4, "the end tag </a> closes no element: the root element has ended"},
        {"<a><!-- </a> --><b x='>'>", 16, "the element <b> is never closed: the text ends before its end tag </b>"},
        {"<a/>\n<b/>", 5, "a second root element <b>: a document has one, which holds all the others"},
        {"<a/>\n tail", 6, "text outside the root element"},
        {"<!DOCTYPE a><a/>", 0, "a document type declaration (<!DOCTYPE ...>), which the rule's reader refuses"},
        {"<a/><![CDATA[x]]>", 4, "a CDATA section outside the root element"},
        {"<a>one\r\ntwo &bad; three</a>", 12,
         "the entity &bad; is not defined (only &lt; &gt; &amp; &apos; &quot; and character references are)"},
        {"<a>x & y</a>", 5, "an \"&\" that begins no entity reference (write &amp; for the character itself)"},
        {"<a>&#1;</a>", 3, "the character reference &#1; names no character XML allows"},
        {"<a>\n<b x='&bad;'/></a>", 4, "in the attribute x of <b>: the entity &bad; is not defined"},  // its element
        {"<a>\x01</a>", 3, "the control character U+0001, which no XML text may hold"},
        {"<a>citt\xC3\xA0\x01</a>", 9, "the control character U+0001"},
        {"<a>x < y</a>", 5, "a \"<\" that begins no tag (write &lt; for the character itself)"},
        {"<a><b x=1/></a>", 8, "an attribute that is not well written"},
        {"<a><!-- x </a>", 13, "a comment that is not closed by -->"},
    };
    // Markup inside comments and quoted attribute values is skipped, so in "<a><!-- </a> --><b
    // x='>'>" the unclosed <b> is found at 16. An attribute error is placed at its element, as in
    // the 4 of <b>. "citt\xC3\xA0\x01" puts U+0001 at 3 + 4 + 2 = 9.
    for (const auto& c : refused) {
        EXPECT_FALSE(r.load(from_utf8(c.xml))) << c.xml;
        EXPECT_EQ(r.error().kind, XmlLoadError::Kind::not_well_formed) << c.xml;
        EXPECT_EQ(r.error().offset, c.offset) << c.xml;
        // Only the start of the message is compared, so a message may carry further detail after
        // it.
        EXPECT_EQ(r.error().what.substr(0, c.what.size()), c.what) << c.xml;
        EXPECT_EQ(r.error().opened, c.opened) << c.xml;
        // A refused text leaves no root behind.
        EXPECT_FALSE(r.root());
    }
}

// Every element and attribute with its place, for the check of the names.
TEST(XmlPugi, Names)
{
    XmlDocument r;
    ASSERT_TRUE(r.load(u"<rao codice=\"RAO.P12\">\n  <visite  classe='b&amp;c'/><x:y><z a=''/></x:y><w/></rao>"));
    std::vector<XmlName> names;
    r.each_name([&](const XmlName& n) {
        names.push_back(n);
        return true;
    });
    // Five elements and three attributes, visited in document order with each element before its
    // attributes.
    ASSERT_EQ(names.size(), 8u);
    // An empty optional marks the root, which has no parent.
    constexpr std::optional<std::size_t> root;
    struct Expected {
        XmlName::Kind kind;
        TextView name;
        std::optional<std::size_t> element;  // the attribute's element, the element's parent
        // Offsets point at the element's "<" or at the attribute's name. For example, codice
        // follows "<rao " at 5, and classe follows "<visite" and two spaces at 25 + 7 + 2 = 34.
        std::size_t offset;
        // Attribute values arrive with their entities expanded, so b&amp;c becomes b&c.
        TextView value;
    } expected[] = {
        {XmlName::Kind::element, u"rao", root, 0, u""},
        {XmlName::Kind::attribute, u"codice", 0, 5, u"RAO.P12"},
        {XmlName::Kind::element, u"visite", 0, 25, u""},
        {XmlName::Kind::attribute, u"classe", 2, 34, u"b&c"},
        {XmlName::Kind::element, u"x:y", 0, 52, u""},
        {XmlName::Kind::element, u"z", 4, 57, u""},
        {XmlName::Kind::attribute, u"a", 5, 60, u""},
        {XmlName::Kind::element, u"w", 0, 72, u""},
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].kind, expected[i].kind) << i;
        EXPECT_EQ(names[i].name, expected[i].name) << i;
        EXPECT_EQ(names[i].element, expected[i].element) << i;
        EXPECT_EQ(names[i].offset, expected[i].offset) << i;
        EXPECT_EQ(names[i].value, expected[i].value) << i;
    }
    // No further than the visit wants.
    std::size_t visited = 0;
    // Returning false ends the visit: the third call returns false, so exactly three names are
    // seen.
    r.each_name([&](const XmlName&) { return ++visited < 3; });
    EXPECT_EQ(visited, 3u);
}
