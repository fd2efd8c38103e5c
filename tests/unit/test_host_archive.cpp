// The replacement host's archive, on every engine: SQLite in memory, an
// SQLite file, and a PostgreSQL server when RGL_TEST_PG names one (the
// cases are skipped otherwise). The rule's start-up statement must give the
// same rows everywhere; values are bound, never spliced into SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/failure.h"
#include "host/archive/archive.h"
#include "plugin/avvio.h"

using namespace rgl;
using namespace rgl::host;

namespace {

ArcvisiteRow row(const char* monitoraggio, const char* region)
{
    ArcvisiteRow r;
    if (monitoraggio) r.monitoraggio = monitoraggio;
    if (region) r.codiceregioneasl = region;
    return r;
}

std::vector<ArcvisiteRow> sorted(std::vector<ArcvisiteRow> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

const char* const kUsers[] = {"RSSMRA70A01H501U", "VRDLGU80B02F205X", ""};

class ArchiveTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        const std::string& engine = GetParam();
        if (engine == "postgresql") {
            const char* pg = std::getenv("RGL_TEST_PG");
            if (!pg || !*pg) GTEST_SKIP() << "RGL_TEST_PG is not set: no PostgreSQL server to test on";
            location_ = pg;
        } else if (engine == "sqlite-file") {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '_');
            // A name with blanks and letters beyond ASCII, as a practice's
            // folder may have: the file is opened, made and unmade by it.
            location_ = (std::filesystem::temp_directory_path() /
                         ("rgl archivio à α " + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                          name + ".db"))
                            .string();
            std::filesystem::remove(location_);
        }
        archive_ = open();
        // Made here, the archive is kept (empty) before the cases use it.
        archive_->begin();
        archive_->commit();
        empty(*archive_);
    }
    void TearDown() override
    {
        if (!archive_) return;
        archive_->rollback();
        empty(*archive_);
        archive_.reset();
        if (GetParam() == "sqlite-file") std::filesystem::remove(location_);
    }

    std::unique_ptr<Archive> open() const
    {
        if (GetParam() == "postgresql") return open_postgresql_archive(location_, {.create = true});
        return open_sqlite_archive(location_, {.create = true});
    }
    // A server archive outlives the test: each case starts and ends empty.
    static void empty(Archive& a)
    {
        a.clear_arcvisite();
        a.clear_rao();
        a.clear_priorities();
        for (const char* u : kUsers) a.clear_settings(u);
    }
    bool keeps_content() const { return GetParam() != "sqlite"; }

    std::string location_; // empty: SQLite in memory
    std::unique_ptr<Archive> archive_;
};

} // namespace

TEST_P(ArchiveTest, StartUpStatementRewritesOldVenetoCodesOnly)
{
    for (const auto& r : {row("RAO^P12", "050"), row("RAO^P12", "051"), row("RAO.P12", "050"), row("rao^P3", "050"),
                          row("XRAO^P1", "050"), row(nullptr, "050"), row("RAO^", "050"), row("RAO^P12", nullptr),
                          row("RAO^Città", "050")})
        archive_->add_arcvisite(r);

    const auto expected = sorted({row("RAO.P12", "050"), row("RAO^P12", "051"), row("RAO.P12", "050"),
                                  row("rao^P3", "050"), row("XRAO^P1", "050"), row(nullptr, "050"), row("RAO.", "050"),
                                  row("RAO^P12", nullptr), row("RAO.Città", "050")});
    archive_->execute(to_utf8(kIstruzioneAvvio));
    EXPECT_EQ(archive_->arcvisite(), expected);
    // Idempotent: a second start-up (another workstation) changes nothing.
    archive_->execute(to_utf8(kIstruzioneAvvio));
    EXPECT_EQ(archive_->arcvisite(), expected);
}

TEST_P(ArchiveTest, ExecuteTakesOneStatementPerText)
{
    const std::string update = to_utf8(kIstruzioneAvvio);
    struct Case {
        std::string text;
        const char* error; // nullptr: runs; "": refused, in the engine's words
    } cases[] = {
        {update, nullptr},
        {update + ";", nullptr},
        {update + " ; -- done\n", nullptr},
        {update + "; delete from archivi.arcvisite", "more than one statement"},
        {update + "; drop table archivi.arcvisite;", "more than one statement"},
        {update + "; garbage", ""},
        {"", "no statement"},
        {"-- only a comment", "no statement"},
        {"updat archivi.arcvisite set monitoraggio = 'x'", "SQL error"},
        {"select * from archivi.nosuch", "SQL error"},
    };
    for (const auto& c : cases) {
        archive_->clear_arcvisite();
        archive_->add_arcvisite(row("RAO^P12", "051"));
        if (!c.error) {
            EXPECT_NO_THROW(archive_->execute(c.text)) << c.text;
            continue;
        }
        try {
            archive_->execute(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(c.error), std::string::npos) << c.text << " -> " << f.what();
        }
        // A refused text runs nothing, not even its first statement.
        EXPECT_EQ(archive_->arcvisite(), std::vector<ArcvisiteRow>{row("RAO^P12", "051")}) << c.text;
    }
}

TEST_P(ArchiveTest, SettingsAreKeptPerUser)
{
    archive_->set_setting(kUsers[0], "RAO.Veneto.Check.1", "3");
    archive_->set_setting(kUsers[0], "RAO.Veneto.Check.1", "4");
    archive_->set_setting(kUsers[0], "rglTorvaR83.RAO.NonAvvisare", "");
    archive_->set_setting(kUsers[1], "rglTorvaR83.RAO.NonAvvisare", "1");
    EXPECT_EQ(archive_->setting(kUsers[0], "RAO.Veneto.Check.1"), "4");
    EXPECT_EQ(archive_->setting(kUsers[0], "rglTorvaR83.RAO.NonAvvisare"), ""); // stored, and empty
    EXPECT_EQ(archive_->setting(kUsers[1], "RAO.Veneto.Check.1"), std::nullopt);
    EXPECT_EQ(archive_->settings(kUsers[1]),
              (std::map<std::string, std::string>{{"rglTorvaR83.RAO.NonAvvisare", "1"}}));
    EXPECT_TRUE(archive_->settings("nobody").empty());

    archive_->clear_settings(kUsers[0]);
    EXPECT_TRUE(archive_->settings(kUsers[0]).empty());
    EXPECT_EQ(archive_->settings(kUsers[1]).size(), 1u);
}

TEST_P(ArchiveTest, RaoCataloguesAreFoundByExactCodeAndRegion)
{
    const std::string text = "<visite><visita><priorita>b</priorita></visita></visite>";
    archive_->put_rao({"RAO.P12", "050", "vecchio"});
    archive_->put_rao({"RAO.P12", "050", text}); // replaces
    archive_->put_rao({"RAO.P12", "051", "altra regione"});
    archive_->put_rao({"RAO^P06", "050", "Priorità: già «citata»"});

    EXPECT_EQ(archive_->rao("RAO.P12", "050"), text);
    EXPECT_EQ(archive_->rao("RAO.P12", "051"), "altra regione");
    EXPECT_EQ(archive_->rao("RAO^P06", "050"), "Priorità: già «citata»");
    for (const auto& [code, region] : std::vector<std::pair<const char*, const char*>>{
             {"rao.p12", "050"}, {"RAO.P12 ", "050"}, {"RAO.P1", "050"}, {"RAO.P12", "50"}, {"RAO%", "050"}, {"", ""}})
        EXPECT_EQ(archive_->rao(code, region), std::nullopt) << code << " " << region;

    EXPECT_EQ(archive_->rao_catalogues(), (std::vector<RaoCatalogue>{{"RAO.P12", "050", text},
                                                                      {"RAO.P12", "051", "altra regione"},
                                                                      {"RAO^P06", "050", "Priorità: già «citata»"}}));
    archive_->clear_rao();
    EXPECT_TRUE(archive_->rao_catalogues().empty());
}

TEST_P(ArchiveTest, PriorityDescriptions)
{
    archive_->put_priority("B", "entro 10 giorni");
    archive_->put_priority("P", "entro 90 giorni");
    archive_->put_priority("P", "entro 120 giorni");
    EXPECT_EQ(archive_->priority("P"), "entro 120 giorni");
    EXPECT_EQ(archive_->priority("b"), std::nullopt);
    EXPECT_EQ(archive_->priorities(),
              (std::map<std::string, std::string>{{"B", "entro 10 giorni"}, {"P", "entro 120 giorni"}}));
    archive_->clear_priorities();
    EXPECT_TRUE(archive_->priorities().empty());
}

TEST_P(ArchiveTest, ValuesAreStoredAsGivenNeverRunAsSql)
{
    const std::string nasty = "x'); delete from archivi.rao; --";
    archive_->put_rao({"RAO.P12", "050", "intatto"});
    archive_->put_rao({nasty, "050", nasty});
    archive_->set_setting(nasty, nasty, nasty);
    archive_->put_priority(nasty, nasty);
    archive_->add_arcvisite(row(nasty.c_str(), "050"));
    EXPECT_EQ(archive_->rao(nasty, "050"), nasty);
    EXPECT_EQ(archive_->rao("RAO.P12", "050"), "intatto");
    EXPECT_EQ(archive_->setting(nasty, nasty), nasty);
    EXPECT_EQ(archive_->priority(nasty), nasty);
    EXPECT_EQ(archive_->arcvisite(), std::vector<ArcvisiteRow>{row(nasty.c_str(), "050")});
    archive_->clear_settings(nasty);
}

TEST_P(ArchiveTest, AUnitOfWorkIsKeptOrUndoneAsAWhole)
{
    archive_->add_arcvisite(row("RAO^P12", "050"));

    archive_->begin();
    archive_->execute(to_utf8(kIstruzioneAvvio));
    archive_->put_rao({"RAO.P12", "050", "testo"});
    archive_->set_setting(kUsers[0], "RAO.Veneto.Check.1", "3");
    // A failing statement inside does not spoil what follows.
    EXPECT_THROW(archive_->execute("select * from archivi.nosuch"), Failure);
    archive_->add_arcvisite(row("RAO^P06", "050"));
    EXPECT_EQ(archive_->arcvisite(), sorted({row("RAO.P12", "050"), row("RAO^P06", "050")}));
    archive_->rollback();
    EXPECT_EQ(archive_->arcvisite(), std::vector<ArcvisiteRow>{row("RAO^P12", "050")});
    EXPECT_TRUE(archive_->rao_catalogues().empty());
    EXPECT_TRUE(archive_->settings(kUsers[0]).empty());

    archive_->begin();
    archive_->execute(to_utf8(kIstruzioneAvvio));
    archive_->commit();
    archive_->rollback(); // nothing left to undo
    EXPECT_EQ(archive_->arcvisite(), std::vector<ArcvisiteRow>{row("RAO.P12", "050")});
}

TEST_P(ArchiveTest, WhatARunLeavesIsThereForTheNext)
{
    if (!keeps_content()) GTEST_SKIP() << "an archive in memory ends with its run";
    archive_->add_arcvisite(row("RAO^P12", "050"));
    archive_->set_setting(kUsers[0], "RAO.Veneto.Check.1", "3");
    archive_->put_rao({"RAO.P12", "050", "testo"});
    archive_->execute(to_utf8(kIstruzioneAvvio));
    {
        // Closed in the middle of a unit of work: that part is undone.
        auto other = open();
        other->begin();
        other->set_setting(kUsers[0], "rglTorvaR83.RAO.NonAvvisare", "1");
    }
    archive_.reset();

    archive_ = open();
    EXPECT_EQ(archive_->arcvisite(), std::vector<ArcvisiteRow>{row("RAO.P12", "050")});
    EXPECT_EQ(archive_->settings(kUsers[0]), (std::map<std::string, std::string>{{"RAO.Veneto.Check.1", "3"}}));
    EXPECT_EQ(archive_->rao("RAO.P12", "050"), "testo");
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveTest, ::testing::Values("sqlite", "sqlite-file", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HostArchive, BadLocationsGiveAClearFailure)
{
    try {
        open_sqlite_archive("/nonexistent-folder/archive.db", {.create = true});
        ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("/nonexistent-folder/archive.db"), std::string::npos) << f.what();
    }
    try {
        open_postgresql_archive("postgresql://medico:segreto@/archivio?host=/nonexistent-folder");
        ADD_FAILURE() << "connected";
    } catch (const Failure& f) {
        const std::string what = f.what();
        EXPECT_NE(what.find("cannot connect"), std::string::npos) << what;
        EXPECT_EQ(what.find("segreto"), std::string::npos) << what;
    }
}

TEST(HostArchive, NamesInMessagesHideThePassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "in memory"},
        {"pratica.db", "pratica.db"},
        {"postgresql:///postgres?host=/tmp/x&user=postgres", "postgresql:///postgres?host=/tmp/x&user=postgres"},
        {"postgresql://medico:segreto@db.asl/archivio", "postgresql://medico:***@db.asl/archivio"},
        {"postgres://medico@db.asl/archivio", "postgres://medico@db.asl/archivio"},
        {"postgresql://db.asl/archivio?user=medico&password=segreto&sslmode=require",
         "postgresql://db.asl/archivio?user=medico&password=***&sslmode=require"},
        {"postgresql://db.asl/archivio?password=segreto", "postgresql://db.asl/archivio?password=***"},
    };
    for (const auto& [location, shown] : cases) EXPECT_EQ(archive_name(location), shown) << location;
}

// Every form a password can take in an --archive value: the value as shown
// never holds it, nor does a library's message that quotes the value or a
// piece of the password.
TEST(HostArchive, PasswordsAreMaskedInEveryForm)
{
    struct Case {
        const char* location;
        const char* shown;
        const char* secret;
    } cases[] = {
        {"postgresql://u:secret@[::1", "postgresql://u:***@[::1", "secret"},
        {"postgresql://u:se%zzcret@host/db", "postgresql://u:***@host/db", "se%zzcret"},
        {"postgresql://u:se%2Fcret@host/db", "postgresql://u:***@host/db", "se/cret"},
        {"postgresql://u:se/cret@host/db", "postgresql://u:***@host/db", "se/cret"},
        {"postgresql://u:se?cret@host/db", "postgresql://u:***@host/db", "se?cret"},
        {"postgresql://u:s@cret@host/db", "postgresql://u:***@host/db", "s@cret"},
        {"postgresql://host/db?password=secret", "postgresql://host/db?password=***", "secret"},
        {"postgresql://host/db?user=u&pass%77ord=secret&sslmode=require",
         "postgresql://host/db?user=u&pass%77ord=***&sslmode=require", "secret"},
        {"POSTGRESQL://u:secret@host/db", "POSTGRESQL://u:***@host/db", "secret"},
        {"Postgres://host/db?PASSWORD=secret", "Postgres://host/db?PASSWORD=***", "secret"},
        {"host=db.asl password=secret dbname=archivio", "host=db.asl password=*** dbname=archivio", "secret"},
        {"host=db.asl password = 'sec ret\\'s' dbname=archivio", "host=db.asl password = *** dbname=archivio",
         "sec ret's"},
        {"dbname=postgresql://u:secret@host/db", "dbname=***", "secret"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(is_postgresql_location(c.location)) << c.location;
        EXPECT_EQ(archive_name(c.location), c.shown) << c.location;
        const std::string message = std::string("invalid URI: \"") + c.location + "\" (token \"" + c.secret + "\")";
        const std::string masked = mask_secrets(message, c.location);
        EXPECT_EQ(masked.find(c.secret), std::string::npos) << masked;
        EXPECT_NE(masked.find(c.shown), std::string::npos) << masked;
    }
    for (const char* file : {"pratica.db", "./host=x.db", "/tmp/a=b", "postgresql:/not-a-uri", ""})
        EXPECT_FALSE(is_postgresql_location(file)) << file;
    EXPECT_EQ(postgresql_conninfo("POSTGRESQL://h/db"), "postgresql://h/db");
}

// Every option whose value libpq keeps secret, not the password alone, is
// masked in each form a location can give it.
TEST(HostArchive, EverySecretOptionIsMaskedInEveryForm)
{
    const auto& options = secret_options();
    for (const char* option : {"password", "sslpassword"})
        EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;
    for (const std::string& option : options) {
        std::string upper = option;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        char first[4];
        std::snprintf(first, sizeof first, "%%%02X", static_cast<unsigned char>(option[0]));
        const std::string encoded = first + option.substr(1);
        const struct {
            std::string location, shown, secret;
        } cases[] = {
            {"postgresql://host/db?" + option + "=secret&sslmode=bogus",
             "postgresql://host/db?" + option + "=***&sslmode=bogus", "secret"},
            {"postgresql://host/db?user=u&" + encoded + "=secret", "postgresql://host/db?user=u&" + encoded + "=***",
             "secret"},
            {"Postgres://host/db?" + upper + "=se%2Fcret", "Postgres://host/db?" + upper + "=***", "se/cret"},
            {"host=db.asl " + option + "=secret sslmode=bogus", "host=db.asl " + option + "=*** sslmode=bogus",
             "secret"},
            {"host=db.asl " + upper + " = 'sec ret\\'s' dbname=archivio",
             "host=db.asl " + upper + " = *** dbname=archivio", "sec ret's"},
            {"dbname=postgresql://host/db?" + option + "=secret", "dbname=***", "secret"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(archive_name(c.location), c.shown) << c.location;
            const std::string message = "invalid value: \"" + c.location + "\" (token \"" + c.secret + "\")";
            const std::string masked = mask_secrets(message, c.location);
            EXPECT_EQ(masked.find(c.secret), std::string::npos) << masked;
            EXPECT_NE(masked.find(c.shown), std::string::npos) << masked;
        }
    }
}

// A location whose password libpq would read in pieces (a '/' typed into
// it) or not at all (a broken URI) is refused before any connection, and
// the refusal never holds the password.
TEST(HostArchive, ServerRefusalsNeverShowThePassword)
{
    const char* const locations[] = {
        "postgresql://u:secret@[::1",        "postgresql://u:se%zzcret@/db?host=/nonexistent-folder",
        "postgresql://u:se/cret@/db?host=/nonexistent-folder", "postgresql://u:se?cret@/db",
        "postgresql:///db?host=/nonexistent-folder&password=secret&bad%zz=1",
        "POSTGRESQL://u:secret@/db?host=/nonexistent-folder",
        "host=/nonexistent-folder password=secret dbname=archivio",
        "host=/nonexistent-folder password='secret",
        // libpq's refusals of other options, with a secret beside them.
        "postgresql:///db?host=/nonexistent-folder&sslpassword=secret&sslmode=bogus",
        "postgresql:///db?host=/nonexistent-folder&sslpassword=se%zzcret",
        "postgresql:///db?host=/nonexistent-folder&sslpass%77ord=secret&sslmode=bogus",
        "host=/nonexistent-folder sslpassword=secret sslmode=bogus",
        "host=/nonexistent-folder sslpassword='secret x' sslmode=bogus",
        "host=/nonexistent-folder sslpassword='secret",
        "dbname=postgresql:///db?sslpassword=secret host=/nonexistent-folder",
    };
    for (const char* location : locations) {
        try {
            open_postgresql_archive(location, ArchiveOpening{false, 2});
            ADD_FAILURE() << "connected to " << location;
        } catch (const Failure& f) {
            const std::string what = f.what();
            EXPECT_NE(what.find("cannot connect"), std::string::npos) << what;
            for (const char* piece : {"secret", "cret", "se%zz"})
                EXPECT_EQ(what.find(piece), std::string::npos) << location << " -> " << what;
        }
    }
    // A password with a blank in it is masked whole, not word by word:
    // libpq's own words stay as they are.
    try {
        open_postgresql_archive("host=/nonexistent-folder password='a b'", ArchiveOpening{false, 2});
        ADD_FAILURE() << "connected";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("password=***: connection to server on socket"), std::string::npos)
            << f.what();
    }
}
