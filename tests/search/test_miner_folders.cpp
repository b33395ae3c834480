/*
 * Checks how one entry of the miner's folder list becomes a real path, and when a list of such
 * entries covers a folder.
 */
#include "search/tracker/miner_folders.hpp"

#include <cstdlib>

#include <glib.h>
#include <gtest/gtest.h>

using namespace quillmoor::search::tracker;

TEST(MinerFolders, EntriesExpandTheMinersAliases) {
    std::string home = g_get_home_dir();
    g_setenv("QM_TEST_FOLDER", "/srv/data", TRUE);
    g_unsetenv("QM_TEST_UNSET");
    EXPECT_EQ(expand_miner_folder("/srv/a"), "/srv/a");
    EXPECT_EQ(expand_miner_folder("~"), home);
    EXPECT_EQ(expand_miner_folder("~/Notes"), home + "/Notes");
    EXPECT_EQ(expand_miner_folder("$HOME/x"), home + "/x");
    EXPECT_EQ(expand_miner_folder("$QM_TEST_FOLDER/sub"), "/srv/data/sub");
    // An alias without a value gives no path at all, rather than a wrong one such as /sub.
    EXPECT_EQ(expand_miner_folder("$QM_TEST_UNSET/sub"), std::nullopt);
    EXPECT_EQ(expand_miner_folder("&NO_SUCH_FOLDER"), std::nullopt);
    EXPECT_EQ(expand_miner_folder(""), std::nullopt);
}

TEST(MinerFolders, AFolderIsCoveredOnlyByItselfOrAFolderAboveIt) {
    // The slash after /srv must not matter, and the entry that can't be expanded must cover
    // nothing.
    std::vector<std::string> entries = {"/data/photos", "/srv/", "$QM_TEST_UNSET"};
    g_unsetenv("QM_TEST_UNSET");
    struct Case {
        const char* folder;
        bool covered;
    } cases[] = {
        {"/data/photos", true}, {"/data/photos/", true}, {"/data/photos/2024", true}, {"/data/photos2024", false},
        {"/data", false},       {"/srv/x", true},        {"/Data/photos", false},
    };
    for (const auto& c : cases) EXPECT_EQ(covered_by(entries, c.folder), c.covered) << c.folder;
    // Appending a slash to the root would give "//", which /anything does not start with, so the
    // root needs its own check.
    EXPECT_TRUE(covered_by({"/"}, "/anything"));
}
