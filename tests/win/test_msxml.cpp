// The RAO catalogue reader on the platform's XML DOM component: the same
// answers as every other reader for the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue_rows.h"
#include "core/failure.h"
#include "win/msxml_reader.h"

namespace rgl::test {
namespace {

// Each call builds a new reader through the factory, so no document loaded in one test or loop
// turn is still there in the next.
std::unique_ptr<XmlReader> reader()
{
    win::MsxmlReaderFactory factory;
    return factory.create();
}

// The text is UTF-16 with CRLF line ends, even though its declaration names a byte encoding. It
// holds two visita: the first with an escaped ampersand and blanks at both ends of its diagnosi,
// the second with a CDATA section, a line break inside the text and a second diagnosi.
constexpr TextView kCatalogo =
    u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    u"<visite>\r\n"
    u"  <visita><priorita>b</priorita><indicazioni><diagnosi> Dolore &amp; febbre </diagnosi></indicazioni></visita>\r\n"
    u"  <visita><priorita>d</priorita><indicazioni><diagnosi><![CDATA[<città>]]> e\r\naltro</diagnosi>"
    u"<diagnosi>due</diagnosi></indicazioni></visita>\r\n"
    u"</visite>";

TEST(MsxmlReader, ReadsTheCatalogue)
{
    auto r = reader();
    // This is an ASSERT because the lines after it index into what the load produced.
    ASSERT_TRUE(r->load(kCatalogo));
    // elements looks through the whole document by tag name and returns matches in document order.
    // The same call also finds the root visite in TagsAreExact.
    auto visite = r->elements(u"visita");
    ASSERT_EQ(visite.size(), 2u);
    EXPECT_EQ(visite[0]->child_text(u"priorita"), u"b");
    EXPECT_EQ(visite[1]->child_text(u"priorita"), u"d");

    auto indicazioni = visite[0]->child(u"indicazioni");
    ASSERT_NE(indicazioni, nullptr);
    EXPECT_EQ(indicazioni->child_text(u"diagnosi"), u" Dolore & febbre ") << "entities decoded, blanks kept";
    auto seconda = visite[1]->child(u"indicazioni");
    ASSERT_NE(seconda, nullptr);
    // The second visita has two diagnosi, and child_text returns the first. The CRLF inside it is
    // expected back as a bare LF.
    EXPECT_EQ(seconda->child_text(u"diagnosi"), u"<città> e\naltro") << "CDATA kept, line ends as LF";
    EXPECT_EQ(seconda->children(u"diagnosi").size(), 2u);
    // All character data below the element, in document order.
    EXPECT_EQ(visite[0]->child_text(u"indicazioni"), u" Dolore & febbre ");
}

TEST(MsxmlReader, TagsAreExact)
{
    auto r = reader();
    ASSERT_TRUE(r->load(kCatalogo));
    // The tag match is case-sensitive, and "*" is taken as a literal name, not as a wildcard.
    EXPECT_TRUE(r->elements(u"Visita").empty());
    EXPECT_TRUE(r->elements(u"*").empty());
    auto visite = r->elements(u"visite");
    ASSERT_EQ(visite.size(), 1u);
    EXPECT_EQ(visite[0]->child(u"Visita"), nullptr);
    // For a missing child, child returns nullptr but child_text throws Failure.
    EXPECT_THROW(visite[0]->child_text(u"assente"), Failure);
}

TEST(MsxmlReader, RefusesWhatIsNotOneWellFormedDocument)
{
    // These are, in order: empty text, an unclosed root, two roots, an undeclared entity, a
    // DOCTYPE with an internal subset, one naming an external file, and a bare DOCTYPE. Any
    // DOCTYPE at all is expected to be refused.
    const TextView refused[] = {
        u"",
        u"<visite>",
        u"<visite/><visite/>",
        u"<visite>&nbsp;</visite>",
        u"<!DOCTYPE visite [<!ENTITY x \"y\">]><visite>&x;</visite>",
        u"<!DOCTYPE visite SYSTEM \"file:///C:/windows/win.ini\"><visite/>",
        u"<!DOCTYPE visite><visite/>",
    };
    for (TextView text : refused) {
        auto r = reader();
        // Loading a good document first lets the check below show that a failed load drops the
        // earlier content, not just that nothing was loaded.
        ASSERT_TRUE(r->load(u"<visite><visita/></visite>"));
        EXPECT_FALSE(r->load(text)) << to_utf8(text);
        EXPECT_TRUE(r->elements(u"visita").empty()) << "a failed load leaves an empty document: " << to_utf8(text);
    }
}

// The repository's catalogues (read through Wine's drive Z:, the Unix
// root) give the rows the portable reader gives on Linux.
TEST(MsxmlReader, EveryCatalogueAsThePortableReaderReadsIt)
{
    const std::filesystem::path root = std::filesystem::path("Z:" RGL_SOURCE_ROOT);
    // The file is opened in binary so its line ends are compared byte for byte with the generated
    // rows.
    std::ifstream in(root / "tests/win/catalogue_rows.expected", std::ios::binary);
    ASSERT_TRUE(in) << "the record of the rows, under " << root.string();
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    win::MsxmlReaderFactory xml;
    // all_catalogue_rows renders every catalogue under root through the given factory. The
    // comparison is against the whole recorded text at once.
    EXPECT_EQ(all_catalogue_rows(xml, root), expected);
}

} // namespace
} // namespace rgl::test
