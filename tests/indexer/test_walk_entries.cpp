/*
 * Checks how the walker takes extensions from names, recognises bundle folders and words an
 * elapsed time, on fixed inputs except for one test that needs real files and folders.
 */
#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "indexer/walker/entries.hpp"
#include "indexer/walker/walker.hpp"
#include "walk_fixtures.hpp"

using namespace quillmoor::indexer::walker;

// The extension is what follows the last dot, with its case kept, but a dot that opens the name
// does not count: .config.json gives json and .bashrc gives none.
TEST(WalkEntries, ExtensionOfAName) {
    struct Case {
        const char* name;
        std::optional<std::string> extension;
    } cases[] = {
        {"report.pdf", "pdf"},
        {"archive.tar.GZ", "GZ"},
        {".bashrc", std::nullopt},
        {".config.json", "json"},
        {"README", std::nullopt},
        {"trailing.", ""},
        {"a..b", "b"},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = raw_extension(c.name);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.extension) << c.name;
    }
}

// A trailing slash is ignored, while a name that is nothing but .app is no bundle.
TEST(WalkEntries, BundleExtensionIgnoresAsciiCaseOnly) {
    struct Case {
        const char* path;
        bool bundle;
    } cases[] = {
        {"/x/Tool.app", true}, {"/x/Tool.APP", true}, {"/x/Tool.aPp", true}, {"/x/Tool.apps", false},
        {"/x/Tool.ap", false}, {"/x/.app", false},    {"/x/app", false},     {"/x/Tool.app/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(has_bundle_extension(c.path), c.bundle) << c.path;
}

TEST(WalkEntries, IsMacosBundleNeedsAnExistingFolder) {
    quillmoor::testing::TempDir dir;
    // Writing x inside it makes Folder.app a directory, while File.app becomes a plain file with a
    // bundle name.
    quillmoor::testing::write_file(dir / "Folder.app/x");
    quillmoor::testing::write_file(dir / "File.app");
    EXPECT_TRUE(is_macos_bundle((dir / "Folder.app").string()));
    EXPECT_FALSE(is_macos_bundle((dir / "File.app").string()));
    EXPECT_FALSE(is_macos_bundle((dir / "Missing.app").string()));
}

TEST(WalkEntries, ElapsedTimeHasTwoDecimalsAndAUnit) {
    using namespace std::chrono;
    // The unit follows the size of the value: 840100 microseconds stay below one second and so
    // print as 840.10ms.
    EXPECT_EQ(format_elapsed(milliseconds(1520)), "1.52s");
    EXPECT_EQ(format_elapsed(microseconds(840100)), "840.10ms");
    EXPECT_EQ(format_elapsed(nanoseconds(2500)), "2.50µs");
}
