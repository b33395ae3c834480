// Which folders registering and removing sources put on and take off the
// files miner's list, through a settings key file (no miner needed).
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/temp_dir.hpp"
#include "search/tracker/miner_folders.hpp"
#include "search/tracker/tracker_provider.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using search::tracker::TrackerProvider;
using Entries = std::vector<std::string>;

namespace {

// Starts each test with one folder that the user listed, /home/u/Documents, and compares the whole
// list after registering and removing. The catalogue outlives any provider a test makes.
class IndexedFolderUpkeep : public ::testing::Test {
protected:
    support::Runtime runtime{1, 1};
    quillmoor::testing::TempDir settings;
    quillmoor::testing::TempCatalogue catalogue;
    // Has to stay below settings: members are initialised in declaration order, and this path is
    // built from that directory.
    std::filesystem::path keyfile = settings / "keyfile";

    void SetUp() override { set_entries({"/home/u/Documents"}); }

    std::unique_ptr<TrackerProvider> provider() {
        return std::make_unique<TrackerProvider>(runtime, search::tracker::AddedFolders(catalogue.db()),
                                                 search::tracker::MinerEndpoints{std::nullopt, keyfile});
    }
    void set_entries(const Entries& entries) {
        auto miner = search::tracker::MinerFolders::open(keyfile);
        ASSERT_TRUE(miner) << miner.error().display();
        ASSERT_TRUE(miner->set_entries(entries));
    }
    // An unreadable file gives an entry that no test expects, so it can't pass for an empty list.
    Entries entries() {
        auto miner = search::tracker::MinerFolders::open(keyfile);
        return miner ? miner->entries() : Entries{"<unreadable>"};
    }
    void add(TrackerProvider& p, std::string id, std::string root) {
        auto registering = p.register_source(std::move(id), std::move(root));
        auto registered = support::block_on(runtime, std::move(registering));
        ASSERT_TRUE(registered) << registered.error().display();
    }
    void remove(TrackerProvider& p, std::string id) {
        auto removing = p.remove_source(std::move(id));
        auto removed = support::block_on(runtime, std::move(removing));
        ASSERT_TRUE(removed) << removed.error().display();
    }
};

} // namespace

TEST_F(IndexedFolderUpkeep, OnlyUncoveredFoldersAreAddedAndOnlyThoseAreTakenOff) {
    auto p = provider();
    // Documents already covers work, so source 1 adds nothing, and removing it below must leave
    // the user's own entry in place.
    add(*p, "1", "/home/u/Documents/work");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents"}));
    add(*p, "2", "/srv/photos");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/photos"}));
    // Shares its first letters with /srv/photos but is not inside it, so it needs an entry of its
    // own.
    add(*p, "3", "/srv/photos2");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/photos", "/srv/photos2"}));

    remove(*p, "1");
    remove(*p, "2");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/photos2"}));
    // Removing an id that was never registered succeeds and changes nothing.
    remove(*p, "404");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/photos2"}));
}

TEST_F(IndexedFolderUpkeep, RegisteringAgainMovesTheAddedFolder) {
    auto p = provider();
    add(*p, "1", "/srv/old");
    add(*p, "1", "/srv/new");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/new"}));
}

TEST_F(IndexedFolderUpkeep, AFolderStillNeededByAnotherSourceStaysCovered) {
    auto p = provider();
    add(*p, "1", "/srv/share");
    add(*p, "2", "/srv/share/team"); // covered by the folder added for 1
    add(*p, "3", "/srv/share");
    // Source 3 has the same root, so the entry has to outlive source 1.
    remove(*p, "1");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/share"}));
    // Now no source has /srv/share as its root, but it was also covering source 2, so
    // /srv/share/team takes its place.
    remove(*p, "3");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/srv/share/team"}));
    remove(*p, "2");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents"}));
}

TEST_F(IndexedFolderUpkeep, AfterARestartRemovalStillTakesOffWhatWasAdded) {
    // This provider is destroyed at the end of the statement, so the next one can learn of the
    // added folder only from what was stored.
    add(*provider(), "1", "/srv/photos");
    // Puts a further folder on the list between the two providers; removal must take off
    // /srv/photos alone.
    set_entries({"/home/u/Documents", "/srv/photos", "/mnt/user-added"});
    auto restarted = provider();
    remove(*restarted, "1");
    EXPECT_EQ(entries(), (Entries{"/home/u/Documents", "/mnt/user-added"}));
}
