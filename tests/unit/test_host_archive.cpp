// The replacement host's SQLite archive: the rule's start-up statement runs
// on it verbatim, one statement per text, and it keeps the per-user
// settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/failure.h"
#include "host/archive.h"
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

} // namespace

TEST(HostArchive, StartUpStatementRewritesOldVenetoCodesOnly)
{
    auto archive = open_sqlite_archive();
    EXPECT_TRUE(archive->is_new());
    for (const auto& r : {row("RAO^P12", "050"), row("RAO^P12", "051"), row("RAO.P12", "050"), row("rao^P3", "050"),
                          row("XRAO^P1", "050"), row(nullptr, "050"), row("RAO^", "050")})
        archive->add_arcvisite(r);

    const auto expected = sorted({row("RAO.P12", "050"), row("RAO^P12", "051"), row("RAO.P12", "050"),
                                  row("rao^P3", "050"), row("XRAO^P1", "050"), row(nullptr, "050"), row("RAO.", "050")});
    archive->execute(to_utf8(kIstruzioneAvvio));
    EXPECT_EQ(sorted(archive->arcvisite()), expected);
    // Idempotent: a second start-up (another workstation) changes nothing.
    archive->execute(to_utf8(kIstruzioneAvvio));
    EXPECT_EQ(sorted(archive->arcvisite()), expected);
}

TEST(HostArchive, ExecuteTakesOneStatementPerText)
{
    const std::string update = to_utf8(kIstruzioneAvvio);
    struct Case {
        std::string text;
        const char* error;  // nullptr: runs
    } cases[] = {
        {update, nullptr},
        {update + ";", nullptr},
        {update + " ; -- done\n", nullptr},
        {update + "; delete from archivi.arcvisite", "more than one statement"},
        {update + "; drop table archivi.arcvisite;", "more than one statement"},
        {update + "; garbage", "more than one statement"},
        {"", "no statement"},
        {"-- only a comment", "no statement"},
        {"updat archivi.arcvisite set monitoraggio = 'x'", "SQL error"},
        {"select * from archivi.nosuch", "SQL error"},
    };
    for (const auto& c : cases) {
        auto archive = open_sqlite_archive();
        archive->add_arcvisite(row("RAO^P12", "050"));
        if (!c.error) {
            EXPECT_NO_THROW(archive->execute(c.text)) << c.text;
            continue;
        }
        try {
            archive->execute(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(c.error), std::string::npos) << c.text << " -> " << f.what();
        }
        // A refused text runs nothing, not even its first statement.
        EXPECT_EQ(archive->arcvisite(), std::vector<ArcvisiteRow>{row("RAO^P12", "050")}) << c.text;
    }
}

TEST(HostArchive, SettingsAreKeptPerUser)
{
    auto archive = open_sqlite_archive();
    archive->set_setting("RSSMRA70A01H501U", "RAO.Veneto.Check.1", "3");
    archive->set_setting("RSSMRA70A01H501U", "RAO.Veneto.Check.1", "4");
    archive->set_setting("VRDLGU80B02F205X", "rglTorvaR83.RAO.NonAvvisare", "1");
    EXPECT_EQ(archive->setting("RSSMRA70A01H501U", "RAO.Veneto.Check.1"), "4");
    EXPECT_EQ(archive->setting("VRDLGU80B02F205X", "RAO.Veneto.Check.1"), std::nullopt);
    EXPECT_EQ(archive->settings("VRDLGU80B02F205X"), (std::map<std::string, std::string>{{"rglTorvaR83.RAO.NonAvvisare", "1"}}));
    EXPECT_TRUE(archive->settings("nobody").empty());
}

TEST(HostArchive, FileArchiveKeepsWhatEarlierRunsLeft)
{
    const auto file = std::filesystem::temp_directory_path() / ("rgl_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".db");
    std::filesystem::remove(file);
    {
        auto archive = open_sqlite_archive(file.string());
        EXPECT_TRUE(archive->is_new());
        archive->add_arcvisite(row("RAO^P12", "050"));
        archive->set_setting("RSSMRA70A01H501U", "RAO.Veneto.Check.1", "3");
        archive->execute(to_utf8(kIstruzioneAvvio));
    }
    {
        auto archive = open_sqlite_archive(file.string());
        EXPECT_FALSE(archive->is_new());
        EXPECT_EQ(archive->arcvisite(), std::vector<ArcvisiteRow>{row("RAO.P12", "050")});
        EXPECT_EQ(archive->setting("RSSMRA70A01H501U", "RAO.Veneto.Check.1"), "3");
    }
    std::filesystem::remove(file);
}
