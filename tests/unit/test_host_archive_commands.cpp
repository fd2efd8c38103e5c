// A kept archive from the command line, on an SQLite file and on the
// PostgreSQL server that RGL_TEST_PG names (skipped without it): made only
// where the user asked for one (import, --create), refused when it is not
// there or is some other database, never changed by a command that fails
// or is refused; import of catalogue files, show, reset, and what `run`
// says about where the archive data it used came from.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/archive/archive.h"
#include "host/commands/archive_commands.h"
#include "host/commands/lint_rao.h"
#include "host/scenarios/runner.h"
#include "xml/xml_pugi.h"

using namespace rgl;
using namespace rgl::host;
namespace fs = std::filesystem;

namespace {

const char* kCatalogue = R"X(<rao><visite><visita><priorita>b</priorita>
<indicazioni><diagnosi>Dispnea da sforzo</diagnosi></indicazioni>
<indicazioni><diagnosi>Altro (10%)**</diagnosi></indicazioni></visita></visite></rao>)X";

// A scenario that brings a catalogue, a priority description and a setting.
const char* kPractice = R"J({"name": "practice",
  "host": {"Utente": {"codicefiscale": "RSSMRA70A01H501U", "Items": {"RAO.Veneto.Check.1": "3"}},
           "Archivio": {"Priorita": {"B": "entro 10 giorni"},
                        "RAO": [{"codice": "RAO.P12", "regione": "050", "file": "cardio.xml"}],
                        "arcvisite": [{"monitoraggio": "RAO.P12", "codiceregioneasl": "050"}]}},
  "steps": [{"event": "nothing"}]})J";

// A first cardiology visit, its RAO list closed with "Annulla"; the file
// brings the catalogue of `code`.
std::string visit(const std::string& code)
{
    return R"J({"name": "visit",
  "host": {"Utente": {"codicefiscale": "RSSMRA70A01H501U"}, "Paziente": {"CodiceRegione": "050"},
           "Archivio": {"RAO": [{"codice": ")J" +
           code + R"J(", "regione": "050", "xml": "<rao><visite><visita><priorita>u</priorita><indicazioni><diagnosi>Dal file</diagnosi></indicazioni></visita></visite></rao>"}]}},
  "lines": {"cardio": {"Tipo": 2, "Flag03": "||N||||1", "Descrizione": "PRIMA VISITA CARDIOLOGICA",
                       "Monitoraggio": "RAO.P12"}},
  "steps": [{"event": "prescrizione.beforeadd", "param": [{"$line": "cardio"}, false],
             "dialogs": [{"form": "frmListaRAO", "do": [{"click": "cmdButton(0)"}]}]}]})J";
}

const char* kInvalid = R"J({"name": "broken", "steps": [{"evnt": "init"}]})J";
const char* kNoData = R"J({"name": "no data", "steps": [{"event": "init"}]})J";

struct Folder {
    Folder()
    {
        path = fs::temp_directory_path() /
               ("rgl_commands_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path / "vuota");
        write("cardio.xml", kCatalogue);
        write("pratica.json", kPractice);
        write("visita.json", visit("RAO.P06"));
        write("visita_p12.json", visit("RAO.P12"));
        write("rotto.json", kInvalid);
        write("senza_dati.json", kNoData);
    }
    ~Folder() { fs::remove_all(path); }
    void write(const std::string& name, const std::string& body) const { std::ofstream(path / name) << body; }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

std::string bytes_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One command line, as main dispatches it.
struct Outcome {
    int status;
    std::string out, err;
};

class KeptArchive : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (server()) {
            const char* pg = std::getenv("RGL_TEST_PG");
            if (!pg || !*pg) GTEST_SKIP() << "RGL_TEST_PG is not set: no PostgreSQL server to test on";
            options_.archive = pg;
            sql("drop schema if exists archivi cascade");
        } else {
            options_.archive = f_ / "pratica.db";
        }
    }
    void TearDown() override { forget(); }
    // No archive any more: the file removed, the server's schema dropped.
    void forget()
    {
        if (options_.archive.empty()) return;
        if (server())
            sql("drop schema if exists archivi cascade");
        else
            fs::remove(options_.archive);
    }
    bool server() const { return GetParam() == "postgresql"; }

    // Runs SQL straight on the engine, behind the host's back.
    void sql(const std::string& text)
    {
        if (server()) {
            PGconn* c = PQconnectdb(options_.archive.c_str());
            ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
            PGresult* r = PQexec(c, text.c_str());
            const auto status = PQresultStatus(r);
            EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQresultErrorMessage(r);
            PQclear(r);
            PQfinish(c);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(options_.archive.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // What the archive is, to the byte for a file; for a server, every
    // table of the schema with its rows.
    std::string state()
    {
        if (!server()) return fs::exists(options_.archive) ? bytes_of(options_.archive) : "(no file)";
        PGconn* c = PQconnectdb(options_.archive.c_str());
        std::string out;
        PGresult* tables = PQexec(c, "select tablename from pg_tables where schemaname = 'archivi' order by 1");
        for (int i = 0; i < PQntuples(tables); ++i) {
            const std::string table = PQgetvalue(tables, i, 0);
            out += table + ":";
            PGresult* rows = PQexec(c, ("select * from archivi." + table + " order by 1").c_str());
            for (int r = 0; r < PQntuples(rows); ++r)
                for (int col = 0; col < PQnfields(rows); ++col) out += std::string(" ") + PQgetvalue(rows, r, col);
            PQclear(rows);
            out += "\n";
        }
        PQclear(tables);
        PQfinish(c);
        return out.empty() ? "(no schema)" : out;
    }

    Outcome command(const std::vector<std::string>& words, const std::string& input = "", bool terminal = false)
    {
        std::ostringstream out, err;
        std::istringstream in(input);
        PugiXmlReaderFactory xml;
        const std::string& name = words.at(0);
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        int status = -1;
        if (name == "run") status = command_run(rest.at(0), options_, out, err);
        if (name == "test") status = command_test(rest, options_, out, err);
        if (name == "import") status = command_import(rest, {}, options_, xml, out, err);
        if (name == "import-rao")
            status = command_import({}, {{rest.at(0), rest.size() > 1 ? rest.at(1) : ""}}, options_, xml, out, err,
                                    rest.size() > 2 && rest.at(2) == "--force");
        if (name == "lint-rao") status = command_lint_rao(rest, options_.archive, xml, out, err, LintFormat::text, options_.opening);
        if (name == "show") status = command_show(options_, xml, out, err);
        if (name == "reset") status = command_reset(options_, !rest.empty(), terminal, in, out, err);
        return {status, out.str(), err.str()};
    }

    Folder f_;
    RunOptions options_;
};

// The place in messages where the archive is missing.
std::string missing_words(bool server)
{
    return server ? "holds no archive (no schema archivi): `import` makes one, or give --create"
                  : "no such file: `import` makes one, or give --create";
}

} // namespace

TEST_P(KeptArchive, IsMadeOnlyWhereTheUserAskedForOne)
{
    const std::string missing = missing_words(server());
    struct Case {
        std::vector<std::string> words;
        bool create;
        int status;
        const char* says; // on standard error
    } cases[] = {
        // Commands that read or play an archive want one that is there.
        {{"run", f_ / "visita.json"}, false, 2, missing.c_str()},
        {{"test", f_ / "visita.json"}, false, 2, missing.c_str()},
        {{"lint-rao"}, false, 2, missing.c_str()},
        {{"show"}, false, 2, missing.c_str()},
        {{"reset", "--yes"}, false, 2, missing.c_str()},
        // Nothing is made for a command refused before it starts, even when asked.
        {{"run", f_ / "rotto.json"}, true, 2, "steps[0].evnt: unknown key \"evnt\""},
        {{"test", f_ / "rotto.json"}, true, 2, "nothing was run"},
        {{"import", f_ / "rotto.json"}, false, 2, "nothing was imported"},
        {{"import", f_ / "senza_dati.json"}, false, 2, "give no archive data"},
        {{"import-rao", f_ / "manca.xml", "RAO.P12"}, false, 2, "manca.xml: no such file"},
        // An archive made for a command that then finds nothing to do goes again.
        {{"lint-rao"}, true, 2, "holds no RAO catalogues (table rao): nothing was checked there"},
    };
    for (const auto& c : cases) {
        options_.opening.create = c.create;
        const Outcome o = command(c.words);
        EXPECT_EQ(o.status, c.status) << c.words[0] << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.words[0] << ": " << o.err;
        EXPECT_EQ(state(), server() ? "(no schema)" : "(no file)") << c.words[0];
    }
    // Made when asked for: by import, or by a command given --create.
    options_.opening.create = true;
    EXPECT_EQ(command({"show"}).status, 0);
    EXPECT_NE(state(), server() ? "(no schema)" : "(no file)");
    EXPECT_EQ(command({"show"}).out, command({"show"}).out);
    forget();
    options_.opening.create = false;
    const Outcome o = command({"import", f_ / "pratica.json"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(", a new archive."), std::string::npos) << o.out;
    EXPECT_EQ(command({"lint-rao"}).status, 0);
}

TEST_P(KeptArchive, FailedAndRefusedCommandsLeaveItAsItWas)
{
    ASSERT_EQ(command({"import", f_ / "pratica.json"}).status, 0);
    const std::string before = state();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string says;
    } cases[] = {
        {{"run", f_ / "rotto.json"}, 2, "unknown key"},
        {{"run", f_ / "vuota"}, 2, "a folder, not a file"},
        {{"test", f_ / "rotto.json"}, 2, "nothing was run"},
        {{"import", f_ / "rotto.json"}, 2, "nothing was imported"},
        {{"import", f_ / "vuota"}, 2, "no scenario files (*.json) in " + std::string(f_ / "vuota")},
        {{"import", f_ / "pratica.json", f_ / "rotto.json"}, 2, "nothing was imported"},
        {{"import-rao", f_ / "vuota", "RAO.P12"}, 2, "vuota: a folder, not a file"},
        {{"reset"}, 2, "there is no terminal to confirm on: give --yes"},
        {{"lint-rao", f_ / "manca.xml"}, 2, "manca.xml: no such file"},
        // A test leaves the archive as it found it, whatever it did.
        {{"test", f_ / "visita_p12.json"}, 0, ""},
    };
    for (const auto& c : cases) {
        const Outcome o = command(c.words);
        EXPECT_EQ(o.status, c.status) << c.words[0] << " " << c.words.back() << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.words[0] << ": " << o.err;
        EXPECT_EQ(state(), before) << c.words[0] << " " << c.words.back();
    }
}

TEST_P(KeptArchive, ADatabaseOfSomethingElseIsRefusedAndLeftAlone)
{
    if (server())
        sql("create schema archivi; create table archivi.pazienti (nome text); "
            "insert into archivi.pazienti values ('ROSSI MARIO')");
    else
        sql("create table pazienti (nome text); insert into pazienti values ('ROSSI MARIO')");
    const std::string before = state();
    for (const bool create : {false, true}) {
        options_.opening.create = create;
        for (const auto& words : std::vector<std::vector<std::string>>{
                 {"run", f_ / "visita.json"}, {"test", f_ / "visita.json"}, {"import", f_ / "pratica.json"},
                 {"import-rao", f_ / "cardio.xml", "RAO.P12"}, {"lint-rao"}, {"show"}, {"reset", "--yes"}}) {
            const Outcome o = command(words);
            EXPECT_EQ(o.status, 2) << words[0] << "\n" << o.out << o.err;
            EXPECT_NE(o.err.find(server() ? "the schema archivi holds other tables and not the archive's (arcvisite, "
                                            "rao, priorita, impostazioni): it is not an archive"
                                          : "the file holds other tables and not the archive's (arcvisite, rao, "
                                            "priorita, impostazioni): it is not an archive"),
                      std::string::npos)
                << words[0] << ": " << o.err;
            EXPECT_EQ((o.out + o.err).find("ROSSI"), std::string::npos) << words[0];
            EXPECT_EQ(state(), before) << words[0];
        }
    }
}

TEST_P(KeptArchive, ImportTakesCatalogueFilesAndShowListsWhatItHolds)
{
    Outcome o = command({"import-rao", f_ / "cardio.xml", "RAO.P12"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("cardio.xml: RAO RAO.P12, region 050 (" + std::to_string(std::string(kCatalogue).size()) +
                         " bytes)"),
              std::string::npos)
        << o.out;
    ASSERT_EQ(command({"import", f_ / "pratica.json"}).status, 0);
    f_.write("storto.xml", "<rao><visite>");
    ASSERT_EQ(command({"import-rao", f_ / "storto.xml", "RAO.P99", "--force"}).status, 0);
    const std::string senza_diagnosi = "<rao><visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea"
                                       "</diagnosi></indicazioni><indicazioni/></visita></visite></rao>";
    f_.write("senza_diagnosi.xml", senza_diagnosi);
    ASSERT_EQ(command({"import-rao", f_ / "senza_diagnosi.xml", "RAO.P98", "--force"}).status, 0);
    o = command({"show"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Archive " + archive_name(options_.archive) +
                         "\n"
                         "RAO catalogues: 3\n"
                         "  RAO RAO.P12, region 050: " +
                         std::to_string(std::string(kCatalogue).size()) +
                         " bytes, 2 indications\n"
                         "  RAO RAO.P98, region 050: " +
                         std::to_string(senza_diagnosi.size()) +
                         " bytes, 1 indication, which the doctor never sees: a visita, priorita or diagnosi is "
                         "missing, and the list shows none (lint-rao tells more)\n"
                         "  RAO RAO.P99, region 050: 13 bytes, not well-formed XML (lint-rao tells more)\n"
                         "Priority descriptions: 1\n"
                         "  \"B\": \"entro 10 giorni\"\n"
                         "Users' settings: 1 user\n"
                         "  user \"RSSMRA70A01H501U\": \"RAO.Veneto.Check.1\" = \"3\";\n"
                         "Visit table (arcvisite): 1 row\n");
}

// import --rao files a catalogue under its own codice unless told another
// code, and takes only what lint-rao finds nothing wrong with, unless
// forced; refused, it changes nothing. lint-rao then names the file.
TEST_P(KeptArchive, ImportChecksTheCatalogueItTakes)
{
    const std::string body = "<visite><visita><priorita>b</priorita><indicazioni><diagnosi>Dispnea</diagnosi>"
                             "</indicazioni></visita></visite>";
    f_.write("proprio.xml", "<rao codice=\"RAO.P12\">" + body + "</rao>");
    f_.write("anonimo.xml", "<rao>" + body + "</rao>");
    f_.write("sbagliato.xml", "<rao codice=\"RAO.P16\">\n<visitaa/>" + body + "</rao>");
    f_.write("rotto.xml", "<rao codice=\"RAO.P16\">\n" + body);  // no end tag
    ASSERT_EQ(command({"import", f_ / "pratica.json"}).status, 0);
    const std::string before = state();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string says;  // on standard output when imported, on standard error when refused
    } refused[] = {
        {{"import-rao", f_ / "proprio.xml", "RAO.P16"}, 2,
         "proprio.xml: the catalogue says codice=\"RAO.P12\", not \"RAO.P16\" as --code says"},
        {{"import-rao", f_ / "anonimo.xml"}, 2, "anonimo.xml: the catalogue names no code"},
        {{"import-rao", f_ / "sbagliato.xml"}, 2, "sbagliato.xml:2:1: unknown element <visitaa>"},
        // Its codice is there, but the XML breaks: that is what it says.
        {{"import-rao", f_ / "rotto.xml", "", "--force"}, 2, "not well-formed XML"},
        {{"import-rao", f_ / "rotto.xml", "", "--force"}, 2,
         "rotto.xml: the catalogue is not well-formed XML (above), so its code cannot be read"},
    };
    for (const auto& c : refused) {
        const Outcome o = command(c.words);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("nothing was imported"), std::string::npos) << o.err;
        EXPECT_EQ(state(), before) << c.words.at(1);
    }
    const Case imported[] = {
        {{"import-rao", f_ / "proprio.xml"}, 0, "RAO RAO.P12, region 050 (" + std::to_string(body.size() + 28) +
                                                    " bytes, the code from its codice)"},
        {{"import-rao", f_ / "proprio.xml", "RAO^P12"}, 0, "RAO RAO^P12, region 050"},  // the same code
        {{"import-rao", f_ / "anonimo.xml", "RAO.P15"}, 0, "RAO RAO.P15, region 050"},
        {{"import-rao", f_ / "proprio.xml", "RAO.P16", "--force"}, 0, "RAO RAO.P16, region 050"},
        {{"import-rao", f_ / "sbagliato.xml", "", "--force"}, 0, "RAO RAO.P16, region 050"},
    };
    for (const auto& c : imported) {
        const Outcome o = command(c.words);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
    // Where the catalogue came from, where the lines and columns are.
    const Outcome o = command({"lint-rao"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("RAO RAO.P16, region 050, from " + (f_ / "sbagliato.xml") +
                         ":2:1: unknown element <visitaa>, which the rule does not read"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("RAO RAO.P12, region 050, from " + (f_ / "proprio.xml") + ": ok"), std::string::npos)
        << "it replaced the scenario's, which named no file\n" << o.out;
}

// An archive made before catalogues kept their file: it gains the column
// when a catalogue file comes in, and reads as before until then.
TEST_P(KeptArchive, AnArchiveWithoutTheOriginColumnStillWorks)
{
    for (const char* table : kArchiveTables) {
        std::string statement = archive_table_statement(table);
        if (const auto at = statement.find(" origine text,"); at != std::string::npos)
            statement.erase(at, std::string(" origine text,").size());
        if (!server()) statement.erase(statement.find("archivi."), 8);
        sql((server() && table == std::string("arcvisite") ? "create schema archivi; " : "") + statement);
    }
    sql(server() ? "insert into archivi.rao values ('RAO.P12', '050', '<rao/>')"
                 : "insert into rao values ('RAO.P12', '050', '<rao/>')");
    Outcome o = command({"lint-rao"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("RAO RAO.P12, region 050:1:1: no visite element"), std::string::npos) << o.out;
    o = command({"import-rao", f_ / "cardio.xml", "RAO.P06"});
    EXPECT_EQ(o.status, 0) << o.err;
    o = command({"lint-rao"});
    EXPECT_NE(o.out.find("RAO RAO.P06, region 050, from " + (f_ / "cardio.xml") + ": ok"), std::string::npos) << o.out;
}

TEST_P(KeptArchive, ResetEmptiesItOnlyWhenConfirmed)
{
    ASSERT_EQ(command({"import", f_ / "pratica.json"}).status, 0);
    const std::string full = state();
    const std::string holds = "1 RAO catalogue, 1 priority description, 1 setting of 1 user, 1 arcvisite row";
    struct Case {
        std::vector<std::string> words;
        bool terminal;
        std::string input;
        int status;
        std::string says; // standard output then error
    } cases[] = {
        {{"reset"}, false, "yes\n", 2,
         "reset: this empties the archive " + archive_name(options_.archive) + " (" + holds +
             "); there is no terminal to confirm on: give --yes"},
        {{"reset"}, true, "no\n", 1, "It holds " + holds + ".\nType yes to empty it: Nothing was changed."},
        {{"reset"}, true, "", 1, "Nothing was changed."},
        {{"reset"}, true, "yes\n", 0, "is empty: " + holds + " removed."},
        {{"reset", "--yes"}, false, "", 0, "is empty already."},
    };
    for (const auto& c : cases) {
        const Outcome o = command(c.words, c.input, c.terminal);
        EXPECT_EQ(o.status, c.status) << c.input << "\n" << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
        if (c.status != 0) {
            EXPECT_EQ(state(), full);
        }
    }
    const Outcome o = command({"lint-rao"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("holds no RAO catalogues"), std::string::npos) << o.err;
}

TEST_P(KeptArchive, RunSaysWhereTheArchiveDataItUsedCameFrom)
{
    ASSERT_EQ(command({"import", f_ / "pratica.json"}).status, 0);
    const Outcome o = command({"run", f_ / "visita.json"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const std::string heading = "\nArchive " + archive_name(options_.archive) + ", what the rule read from it:\n";
    const auto at = o.out.find(heading);
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_LT(at, o.out.find("Step 1")) << o.out;
    EXPECT_NE(o.out.find("  RAO RAO.P12, region 050: from the archive\n"), std::string::npos) << o.out;
    // The file's own catalogue: not asked for by the rule, so not listed.
    EXPECT_EQ(o.out.find("RAO.P06"), std::string::npos) << o.out;

    // The archive keeps what it has: the file's catalogue is not the one used.
    const Outcome kept = command({"run", f_ / "visita_p12.json"});
    EXPECT_NE(kept.out.find("  RAO RAO.P12, region 050: from the archive\n"), std::string::npos) << kept.out;

    // On an archive without it, the file's catalogue is used (and kept).
    forget();
    options_.opening.create = true;
    const Outcome fresh = command({"run", f_ / "visita_p12.json"});
    EXPECT_NE(fresh.out.find("  RAO RAO.P12, region 050: from the scenario file\n"), std::string::npos) << fresh.out;
    options_.opening.create = false;
    const Outcome next = command({"run", f_ / "visita.json"});
    EXPECT_NE(next.out.find("  RAO RAO.P12, region 050: from the archive\n"), std::string::npos) << next.out;
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptArchive, ::testing::Values("sqlite_file", "postgresql"));

// Without --archive nothing is kept, and run says nothing about origins.
TEST(KeptArchiveInMemory, RunListsNoOrigins)
{
    Folder f;
    std::ostringstream out, err;
    EXPECT_EQ(command_run(f / "visita_p12.json", {}, out, err), 0) << out.str() << err.str();
    EXPECT_EQ(out.str().find("what the rule read"), std::string::npos) << out.str();
}
