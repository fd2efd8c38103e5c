// The archive with no SQL engine that tests build hosts on: statements are
// refused as an engine would refuse them (none, or more than one per text)
// and otherwise left alone; the rest lives in memory, with units of work.
#include <gtest/gtest.h>

#include "core/failure.h"
#include "host/archive/archive_memory.h"

using namespace rgl::host;

TEST(MemoryArchive, TakesOneStatementPerText)
{
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"update archivi.arcvisite set monitoraggio='RAO.' || substring(monitoraggio,5)", true},
        {"select 1;", true},
        {"select 1; -- done", true},
        {"select 1; /* done; */  ", true},
        {"select 'a;b', \"c;\"\"d\"", true},
        {"select 'it''s; fine'", true},
        {"-- only a comment; really\n", false},
        {"", false},
        {" ; ; ", false},
        {"select 1; select 2", false},
        {"select 1;\nselect 2;", false},
        {"select 'x'; drop table archivi.arcvisite", false},
    };
    auto archive = open_memory_archive();
    for (const Case& c : cases) {
        bool accepted = true;
        try {
            archive->execute(c.text);
        } catch (const rgl::Failure&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.text;
    }
}

TEST(MemoryArchive, KeepsWhatAUnitOfWorkCommitsAndUndoesTheRest)
{
    auto archive = open_memory_archive();
    archive->add_arcvisite({"RAO^P12", "050"});
    archive->set_setting("A", "k", "1");
    archive->begin();
    archive->add_arcvisite({"RAO^P07", std::nullopt});
    archive->set_setting("A", "k", "2");
    archive->set_setting("B", "k", "3");
    archive->put_rao({"RAO.P12", "050", "<visite/>"});
    archive->rollback();
    EXPECT_EQ(archive->arcvisite(), (std::vector<ArcvisiteRow>{{"RAO^P12", "050"}}));
    EXPECT_EQ(archive->settings("A"), (std::map<std::string, std::string>{{"k", "1"}}));
    EXPECT_TRUE(archive->settings("B").empty());
    EXPECT_FALSE(archive->rao("RAO.P12", "050"));

    archive->begin();
    archive->set_setting("B", "k", "3");
    archive->put_priority("U", "entro 24 ore");
    archive->commit();
    archive->rollback(); // nothing left to undo
    EXPECT_EQ(archive->setting("B", "k"), "3");
    EXPECT_EQ(archive->setting("A", "nessuna"), std::nullopt);
    EXPECT_EQ(archive->priority("U"), "entro 24 ore");
}
