// The RAO catalogue check: what a maintainer is told about a catalogue
// text, finding by finding, in the order of their places; and the lint-rao
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/commands/lint_rao.h"
#include "rao/catalogo_rao.h"
#include "xml/xml_pugi.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// <visite> of one class with its indications (each a diagnosi text).
std::string visite(const std::string& classe, const std::vector<std::string>& diagnosi)
{
    // Each diagnosi gets its own <indicazioni> element; with an empty list, the <visita> holds
    // only <priorita>.
    std::string out = "<visite><visita><priorita>" + classe + "</priorita>";
    for (const auto& d : diagnosi) out += "<indicazioni><diagnosi>" + d + "</diagnosi></indicazioni>";
    return out + "</visita></visite>";
}

// The opening <rao codice="RAO.P12"> is 22 characters long, so a <visite> right after it begins at
// column 23.
std::string rao(const std::string& body) { return "<rao codice=\"RAO.P12\">" + body + "</rao>"; }

} // namespace

TEST(LintRao, Findings)
{
    // A case with an empty findings list must pass clean. The first case shows what is accepted:
    // the classes emergenza, u, B, d and P, footnote marks in place, and one indication under two
    // different classes.
    struct Case {
        std::string text;
        std::vector<std::string> findings; // each a part of one finding, in order
    } cases[] = {
        {rao(visite("emergenza", {"Dolore toracico in atto"}) + visite("u", {"INDICAZIONI CLINICHE NON PREVISTE*"}) +
             visite("B", {"Dispnea da sforzo", "Altro (10%)**"}) + visite("d", {"altro (10%)** da descrivere"}) +
             visite("P", {"Altre condizioni cliniche", "Dispnea da sforzo"})),
         {}},
        {"<rao><visite>", {"not well-formed XML"}},
        {"", {"not well-formed XML"}},
        {"<!DOCTYPE rao [<!ENTITY x \"y\">]>" + rao(visite("b", {"&x;"})), {"not well-formed XML"}},
        {rao("<visita><priorita>b</priorita></visita>"), {"no visite element"}},
        {rao("<visite/>" + visite("b", {"Dispnea"})),
         {"visite 1: no visita element: the doctor gets the list's window with no list in it"}},
        {rao("<visite><visita><indicazioni><diagnosi>x</diagnosi></indicazioni></visita></visite>"),
         {"visite 1: no priorita element"}},
        {rao(visite("b", {"Dispnea"}) + visite("x", {"Cefalea"}) + visite("", {"Vertigini"}) +
             visite("Emergenza", {"Sincope"}) + visite(" b", {"Astenia"})),
         {"visite 2 (class \"x\"): the class is not one of u, b, d, p, emergenza",
          "visite 3 (class \"\"): the class is not one of", "visite 5 (class \" b\"): the class is not one of"}},
        {rao(visite("d", {})), {"visite 1 (class \"d\"): no indications"}},
        {rao(visite("d", {"  ", "Dolore"}) +
             "<visite><visita><priorita>p</priorita><indicazioni/><indicazioni><diagnosi/></indicazioni>"
             "</visita></visite>"),
         {"visite 1 (class \"d\"), indication 1: empty",
          "visite 2 (class \"p\"), indication 1: no diagnosi element: the doctor gets the list's window with no list in "
          "it (no indication to choose, not even those before), only Ignora and Annulla",
          "visite 2 (class \"p\"), indication 2: empty"}},
        {rao(visite("b", {"Altro (10%)", "altro (10%)* descrivere", "Indicazioni cliniche non previste",
                          "INDICAZIONI CLINICHE NON PREVISTE**"})),
         {"indication 1: \"Altro (10%)\" lacks its footnote mark \"**\"",
          "indication 2: \"altro (10%)* descrivere\" lacks its footnote mark \"**\"",
          "indication 3: \"Indicazioni cliniche non previste\" lacks its footnote mark \"*\""}},
        {rao(visite("b", {"Dispnea da sforzo", "Altro (10%)**"}) + visite("d", {"Dispnea da sforzo"}) +
             visite("B", {" dispnea  DA sforzo ", "Altro (10%)**"})),
         {"visite 3 (class \"B\"), indication 1: \" dispnea  DA sforzo \" is there already, as visite 1 (class \"b\"), "
          "indication 1",
          "visite 3 (class \"B\"), indication 2: \"Altro (10%)**\" is there already, as visite 1 (class \"b\"), "
          "indication 2"}},
        {rao("<visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea</diagnosi></indicazioni></visita>"
             "<visita><priorita>d</priorita></visita></visite>"),
         {"visite 1: 2 visita elements: only the first is read"}},
        {rao(visite("b", {"Priorit\xE0 alta"})), {"not UTF-8 text"}},
        // Names the format does not have, the near ones with a suggestion;
        // namespace declarations and xml: attributes change nothing.
        {rao("<visite><visita><priorita>b</priorita><indicazione><diagnosi>x</diagnosi></indicazione>"
             "<indicazioni><diagnosi>Dispnea</diagnosi></indicazioni></visita></visite><Visite/>"),
         {"unknown element <indicazione>, which the rule does not read; did you mean <indicazioni>?",
          "unknown element <Visite>, which the rule does not read; did you mean <visite>?"}},
        {"<catalogo><rao codice=\"RAO.P12\" descrizone=\"Prima visita\" xmlns=\"urn:rao\" xml:lang=\"it\">" +
             visite("b", {"Dispnea"}) + "</rao></catalogo>",
         {"unknown element <catalogo>, which the rule does not read",
          "unknown attribute descrizone of <rao>, which the rule does not read; did you mean descrizione?"}},
        {rao("<visite classe=\"b\"><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea</diagnosi>"
             "</indicazioni></visita></visite>"),
         {"unknown attribute classe of <visite>, which the rule does not read"}},
    };
    PugiXmlReaderFactory xml;
    for (const auto& c : cases) {
        // Duplicates are sought within one class only, and compared without regard to case or
        // extra spaces. " dispnea  DA sforzo " under B repeats indication 1 of class b, while the
        // same text under d in visite 2 raises nothing.
        const auto found = lint_rao(xml, c.text).findings;
        std::string all;
        for (const auto& f : found) all += "  " + f.message + "\n";
        // ASSERT ends the test on a wrong count before the loop below indexes the expected list;
        // the text and every finding are printed to help the maintainer.
        ASSERT_EQ(found.size(), c.findings.size()) << c.text << "\nfound:\n" << all;
        // Each expected string need only be a part of the finding at the same position, so order
        // matters but the wording around that part does not.
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].message.find(c.findings[i]), std::string::npos)
                << c.text << "\nfinding " << i << ": " << found[i].message << "\nshould hold: " << c.findings[i];
    }
}

// Each finding's line and column (from 1; columns in characters): the
// element concerned, or the fault itself in a text that is not well-formed.
TEST(LintRao, FindingsCarryTheirPlace)
{
    // With kMaxXmlDepth levels of <n> inside <rao>, the deepest element is one past the limit.
    // With the limit at 1000, as the expected message reads, its start tag is at column 3003:
    // <rao> takes five columns and each of the 999 <n> before it takes three.
    auto nested = [](std::size_t levels) {
        std::string out;
        for (std::size_t i = 0; i < levels; ++i) out += "<n>";
        for (std::size_t i = 0; i < levels; ++i) out += "</n>";
        return out;
    };
    std::string many = "<rao><visite><visita><priorita>d</priorita>\n";
    for (std::size_t i = 0; i <= kMaxIndicazioniRAO; ++i)
        many += "<indicazioni><diagnosi>I" + std::to_string(i) + "</diagnosi></indicazioni>\n";
    many += "</visita></visite></rao>";
    struct Case {
        std::string text;
        std::vector<std::string> findings;  // "line:column: start of the message"
    } cases[] = {
        {"<rao>\n  <visite>\n</rao>",
         {"3:1: not well-formed XML: the end tag </rao> comes while <visite> is still open: its end tag </visite> is "
          "missing (opened at 2:3)"}},
        {"<rao>\n <visite><visita><priorita>b</priorita>\n  <indicazioni><diagnosi>x</diagnosi></indicazione>",
         {"3:38: not well-formed XML: the end tag </indicazione> does not close <indicazioni>, the element open "
          "there (opened at 3:3)"}},
        {"<rao>\n <visite>\n  <visita><priorita>b</priorita>", {"3:3: not well-formed XML: the element <visita> is "
                                                                "never closed: the text ends before its end tag </visita>"}},
        {"<rao/>\n</visite>", {"2:1: not well-formed XML: the end tag </visite> closes no element"}},
        {"<rao>\n <visite>\x01</visite></rao>", {"2:10: not well-formed XML: the control character U+0001"}},
        {"<rao>\n <visite>a < b</visite></rao>", {"2:12: not well-formed XML: a \"<\" that begins no tag"}},
        {"<rao>\n <visite>a & b</visite></rao>", {"2:12: not well-formed XML: an \"&\" that begins no entity reference"}},
        // Findings by place, whichever check found them first.
        {"<rao>\n<visite/>\n<foo/>\n</rao>", {"2:1: visite 1: no visita element", "3:1: unknown element <foo>"}},
        {"\xEF\xBB\xBF<rao>\r\n <visite> &nbsp; </visite></rao>", {"2:11: not well-formed XML"}},
        {"<!DOCTYPE rao>\n<rao/>", {"1:1: not well-formed XML"}},
        {"<rao/>\n<rao/>", {"2:1: not well-formed XML"}},
        {"\n\n  <rao>\n<visita/></rao>", {"3:3: no visite element"}},
        {"<rao>" + nested(kMaxXmlDepth) + "</rao>", {"1:3003: elements nested more than 1000 deep: the doctor gets no list"}},
        {"<rao>\n<visite>\r\n  <visita>\r <priorita>citt\xC3\xA0</priorita></visita>\n"
         "  <visita/>\n</visite>\n<visite/></rao>",
         {"3:3: visite 1 (class \"citt\xC3\xA0\"): no indications",
          "4:2: visite 1 (class \"citt\xC3\xA0\"): the class is not one of", "5:3: visite 1: 2 visita elements",
          "7:1: visite 2: no visita element"}},
        {"<rao><visite>\n<visita><indicazioni/></visita></visite></rao>", {"2:1: visite 1: no priorita element"}},
        {"<rao><visite><visita><priorita>b</priorita>\n"
         "\t<indicazioni/>\n"
         "\t<indicazioni> <diagnosi> </diagnosi></indicazioni>\n"
         "\t<indicazioni><diagnosi>Altro (10%)</diagnosi></indicazioni>\n"
         "\t<indicazioni>\n\t\t<diagnosi>altro (10%)</diagnosi></indicazioni>\n"
         "</visita></visite></rao>",
         {"2:2: visite 1 (class \"b\"), indication 1: no diagnosi element",
          "3:16: visite 1 (class \"b\"), indication 2: empty",
          "4:15: visite 1 (class \"b\"), indication 3: \"Altro (10%)\" lacks its footnote mark",
          "6:3: visite 1 (class \"b\"), indication 4: \"altro (10%)\" lacks its footnote mark",
          "6:3: visite 1 (class \"b\"), indication 4: \"altro (10%)\" is there already, as visite 1 (class \"b\"), "
          "indication 3"}},
        {"<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>Priorit\xE0</diagnosi>"
         "</indicazioni></visita></visite></rao>",
         {"1:74: not UTF-8 text"}},
        {many, {"5002:1: more than 5000 indications: the doctor sees the first 5000 only"}},
    };
    PugiXmlReaderFactory xml;
    // Columns count characters from 1. In the case with a byte that is not UTF-8 after "Priorit",
    // the 73 characters before it put the fault at 1:74.
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& f : lint_rao(xml, c.text).findings)
            found.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.message);
        ASSERT_EQ(found.size(), c.findings.size()) << c.text.substr(0, 200) << "\n" << ::testing::PrintToString(found);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].substr(0, c.findings[i].size()), c.findings[i]) << c.text.substr(0, 200);
    }
}

// A name or a class too long to quote is quoted by its beginning and its
// size, and a name far from every known one gets no suggestion.
TEST(LintRao, LongNamesAreQuotedInPart)
{
    // Long names are cut to their first 60 bytes and given with their whole size. In the class
    // case the opening quote counts among the 60, leaving 59 x's, and the two quotes make 100002
    // bytes. "visite" with its x's shows 54 x's after the six letters, 100006 bytes in all.
    const std::string longer(100000, 'x');
    const std::string start(60, 'x');
    const struct {
        std::string text, finding;
    } cases[] = {
        {rao(visite("b", {"Dispnea"}) + "<" + longer + "/>"),
         "unknown element <" + start + "... (100000 bytes)>, which the rule does not read"},
        {rao(visite("b", {"Dispnea"}) + "<visite" + longer + "/>"),
         "unknown element <visite" + std::string(54, 'x') + "... (100006 bytes)>, which the rule does not read"},
        {"<rao " + longer + "=\"\">" + visite("b", {"Dispnea"}) + "</rao>",
         "unknown attribute " + start + "... (100000 bytes) of <rao>, which the rule does not read"},
        {rao(visite(longer, {"Dispnea"})),
         "visite 1 (class \"" + std::string(59, 'x') + "... (100002 bytes)): the class is not one of u, b, d, p, "
         "emergenza: its indications show no waiting time and cannot be chosen"},
    };
    PugiXmlReaderFactory xml;
    for (const auto& c : cases) {
        const auto found = lint_rao(xml, c.text);
        // Each text has one fault, so the single finding is compared whole, to its last word.
        ASSERT_EQ(found.findings.size(), 1u) << c.finding;
        EXPECT_EQ(found.findings[0].message, c.finding);
    }
}

// A catalogue with more findings than a person reads: the first by place
// are told, whichever check found them, and the rest counted.
TEST(LintRao, FindingsBeyondTheLimitAreCounted)
{
    // 250 empty attributes, a0 to a249, on <rao>, each an unknown attribute.
    std::string attributes;
    for (int i = 0; i < 250; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
    // With the limit at 100, the first case has 250 attribute findings plus "no visite element",
    // 251 in all, so 151 are counted. The root's finding is placed first, leaving a0 to a98 told.
    // The second case has 250 findings: a0 to a99 told, 150 counted. In the third, the comment's
    // byte after </rao> adds a finding placed past all others, so it is counted, not told.
    const struct {
        std::string text;
        std::size_t more;
        std::string first, last;  // the first and the last finding told
    } cases[] = {
        // The root's own finding is found last and comes first.
        {"<rao" + attributes + "/>", 151, "no visite element", "unknown attribute a98 of <rao>"},
        {"<rao" + attributes + ">" + visite("b", {"Dispnea"}) + "</rao>", 150, "unknown attribute a0 of <rao>",
         "unknown attribute a99 of <rao>"},
        // Found first, placed last: left out.
        {"<rao" + attributes + ">" + visite("b", {"Dispnea"}) + "</rao><!-- \xE0 -->", 151,
         "unknown attribute a0 of <rao>", "unknown attribute a99 of <rao>"},
        {rao(visite("b", std::vector<std::string>(kMaxLintFindings, ""))), 0, "indication 1: empty",
         "indication 100: empty"},
        {rao(visite("b", std::vector<std::string>(kMaxLintFindings + 1, ""))), 1, "indication 1: empty",
         "indication 100: empty"},
    };
    PugiXmlReaderFactory xml;
    for (const auto& c : cases) {
        const auto found = lint_rao(xml, c.text);
        // Every case fills the list exactly, and more holds the rest: 100 and 101 empty
        // indications give 0 and 1.
        ASSERT_EQ(found.findings.size(), kMaxLintFindings) << c.first;
        EXPECT_EQ(found.more, c.more) << c.first;
        EXPECT_NE(found.findings.front().message.find(c.first), std::string::npos) << found.findings.front().message;
        EXPECT_NE(found.findings.back().message.find(c.last), std::string::npos) << found.findings.back().message;
        // Told findings come in order of line, then column.
        EXPECT_TRUE(std::is_sorted(found.findings.begin(), found.findings.end(), [](const auto& a, const auto& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        }));
    }
}

TEST(LintRao, CommandReportsPerCatalogueAndExitsByOutcome)
{
    // The folder is named after the run's random seed; every file below is written there, and the
    // folder is removed at the end of the test.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("rgl_lint_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const std::string good = (folder / "buono.xml").string(), bad = (folder / "rotto.xml").string();
    std::ofstream(good) << rao(visite("b", {"Dispnea"}));
    // Class z is refused, and the finding sits at <priorita>, column 39: the 22 characters of <rao
    // ...>, 8 of <visite> and 8 of <visita> come before it.
    std::ofstream(bad) << rao(visite("z", {"Dispnea"}));
    // A folder: its *.xml files at any depth, in order of their names;
    // nothing else.
    std::filesystem::create_directories(folder / "cartella" / "sotto");
    std::filesystem::create_directories(folder / "vuota");
    // The upper-case extension of a.XML still counts, while note.txt is skipped. a.XML, in
    // cartella/sotto, is reported before cartella/z.xml.
    const std::string nested = (folder / "cartella" / "sotto" / "a.XML").string();
    std::ofstream(nested) << rao(visite("b", {"Dispnea"}));
    std::ofstream(folder / "cartella" / "note.txt") << "not a catalogue";
    const std::string in_folder = (folder / "cartella" / "z.xml").string();
    // A <visita> straight under <rao> is not a <visite>, so this catalogue gets "no visite
    // element" at its root, 1:1.
    std::ofstream(in_folder) << "<rao>\n  <visita/>\n</rao>";
    PugiXmlReaderFactory xml;
    struct Case {
        std::vector<std::string> files;
        std::string archive;
        int status;
        std::string out, err;
    } cases[] = {
        {{good}, "", 0, good + ": ok\n1 catalogue checked: 1 ok, 0 with problems\n", ""},
        {{good, bad},
         "",
         1,
         good + ": ok\n" + bad +
             ":1:39: visite 1 (class \"z\"): the class is not one of u, b, d, p, emergenza: its indications show no "
             "waiting time and cannot be chosen\n2 catalogues checked: 1 ok, 1 with problems\n",
         ""},
        {{}, "", 2, "", "lint-rao: name catalogue files or folders, or an archive with --archive\n"},
        {{good, (folder / "nessuno.xml").string()},
         "",
         2,
         good + ": ok\n1 catalogue checked: 1 ok, 0 with problems\n",
         (folder / "nessuno.xml").string() + ": no such file\n"},
        {{}, (folder / "vuoto.db").string(), 2, "",
         "--archive: the archive " + (folder / "vuoto.db").string() + ": no such file: `import` makes one, or give --create\n"},
        {{(folder / "cartella").string()},
         "",
         1,
         nested + ": ok\n" + in_folder + ":1:1: no visite element: the doctor gets an empty list\n" +
             "2 catalogues checked: 1 ok, 1 with problems\n",
         ""},
        {{(folder / "vuota").string(), good},
         "",
         2,
         good + ": ok\n1 catalogue checked: 1 ok, 0 with problems\n",
         (folder / "vuota").string() + ": no *.xml files in the folder\n"},
    };
    // The status is 0 when every catalogue is ok, 1 when any has findings, and 2 when an input
    // can't be used. Readable catalogues are still checked and summed on out, while the problem
    // with the input goes to err.
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(command_lint_rao(c.files, c.archive, xml, out, err), c.status) << out.str() << err.str();
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }

    // For tools: one JSON document with the same findings.
    std::ostringstream out, err;
    // The JSON format exits by the same rule and writes nothing to err.
    EXPECT_EQ(command_lint_rao({good, bad}, "", xml, out, err, LintFormat::json), 1);
    EXPECT_EQ(err.str(), "");
    const auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json, (nlohmann::json{
                        {"catalogues",
                         {{{"catalogue", good}, {"ok", true}, {"findings", nlohmann::json::array()}},
                          {{"catalogue", bad},
                           {"ok", false},
                           {"findings",
                            {{{"line", 1},
                              {"column", 39},
                              {"message", "visite 1 (class \"z\"): the class is not one of u, b, d, p, emergenza: its "
                                          "indications show no waiting time and cannot be chosen"}}}}}}},
                        {"checked", 2},
                        {"ok", 1},
                        {"with_problems", 1}}))
        << out.str();

    // Findings past the limit: counted in one line, or in more_findings.
    const std::string many = (folder / "tante.xml").string();
    // kMaxLintFindings + 2 empty indications give two findings past the limit.
    std::ofstream(many) << rao(visite("b", std::vector<std::string>(kMaxLintFindings + 2, "")));
    std::ostringstream text, json_text, none;
    EXPECT_EQ(command_lint_rao({many}, "", xml, text, none), 1);
    const std::string said = text.str();
    const std::string end = many + ": 2 more findings, not listed (only the first 100 are)\n"
                                   "1 catalogue checked: 0 ok, 1 with problems\n";
    EXPECT_TRUE(said.ends_with(end)) << said.substr(said.size() - std::min(said.size(), end.size() + 100));
    // The text output has one line per told finding, one line counting the rest and the summary
    // line: 100 + 1 + 1, which is kMaxLintFindings + 2.
    EXPECT_EQ(static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n')), kMaxLintFindings + 2);
    EXPECT_EQ(command_lint_rao({many, good}, "", xml, json_text, none, LintFormat::json), 1);
    const auto counted = nlohmann::json::parse(json_text.str())["catalogues"];
    EXPECT_EQ(counted[0]["findings"].size(), kMaxLintFindings);
    EXPECT_EQ(counted[0]["more_findings"], 2);
    // A catalogue within the limit has no more_findings key at all, rather than a zero.
    EXPECT_FALSE(counted[1].contains("more_findings"));
    EXPECT_EQ(none.str(), "");
    std::filesystem::remove_all(folder);
}
