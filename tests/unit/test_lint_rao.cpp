// The RAO catalogue check: what a maintainer is told about a catalogue
// text, finding by finding, in document order; and the lint-rao command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/lint_rao.h"
#include "host/xml_pugi.h"

using namespace rgl;
using namespace rgl::host;

namespace {

// <visite> of one class with its indications (each a diagnosi text).
std::string visite(const std::string& classe, const std::vector<std::string>& diagnosi)
{
    std::string out = "<visite><visita><priorita>" + classe + "</priorita>";
    for (const auto& d : diagnosi) out += "<indicazioni><diagnosi>" + d + "</diagnosi></indicazioni>";
    return out + "</visita></visite>";
}

std::string rao(const std::string& body) { return "<rao codice=\"RAO.P12\">" + body + "</rao>"; }

} // namespace

TEST(LintRao, FindingsInDocumentOrder)
{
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
        {rao("<visite/>" + visite("b", {"Dispnea"})), {"visite 1: no visita element: the rule stops filling"}},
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
         {"visite 1 (class \"d\"), indication 1: empty", "visite 2 (class \"p\"), indication 1: no diagnosi element",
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
    };
    PugiXmlReaderFactory xml;
    for (const auto& c : cases) {
        const auto found = lint_rao(xml, c.text);
        std::string all;
        for (const auto& f : found) all += "  " + f + "\n";
        ASSERT_EQ(found.size(), c.findings.size()) << c.text << "\nfound:\n" << all;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(c.findings[i]), std::string::npos)
                << c.text << "\nfinding " << i << ": " << found[i] << "\nshould hold: " << c.findings[i];
    }
}

TEST(LintRao, CommandReportsPerCatalogueAndExitsByOutcome)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("rgl_lint_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const std::string good = (folder / "buono.xml").string(), bad = (folder / "rotto.xml").string();
    std::ofstream(good) << rao(visite("b", {"Dispnea"}));
    std::ofstream(bad) << rao(visite("z", {"Dispnea"}));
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
             ": visite 1 (class \"z\"): the class is not one of u, b, d, p, emergenza: its indications show no "
             "waiting time and cannot be chosen\n2 catalogues checked: 1 ok, 1 with problems\n",
         ""},
        {{}, "", 2, "", "lint-rao: name catalogue files, or an archive with --archive\n"},
        {{good, (folder / "nessuno.xml").string()},
         "",
         2,
         good + ": ok\n1 catalogue checked: 1 ok, 0 with problems\n",
         (folder / "nessuno.xml").string() + ": no such file\n"},
        {{}, (folder / "vuoto.db").string(), 2, "",
         "--archive: the archive " + (folder / "vuoto.db").string() + ": no such file: `import` makes one, or give --create\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(command_lint_rao(c.files, c.archive, xml, out, err), c.status) << out.str() << err.str();
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
    std::filesystem::remove_all(folder);
}
