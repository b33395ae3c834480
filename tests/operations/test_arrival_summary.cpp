// What a folder upload that stopped part-way tells the user about its files.
#include "operations/network_ops/arrival_summary.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace quillmoor::operations::network_ops {
namespace {

namespace fs = std::filesystem;

// The summary is given the tree and the placed paths, but no list of what is missing. It has to
// find the remaining files on disk, so the five files really exist here, one of them in a
// sub-folder.
TEST(ArrivalSummary, NamesWhatArrivedAndWhatDidNot) {
    testing::TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub");
    std::vector<std::string> all;
    for (const char* name : {"part-001.bin", "part-002.bin", "part-003.bin", "part-004.bin", "sub/part-005.bin"}) {
        std::ofstream(tree / name) << "x";
        all.push_back((tree / name).string());
    }
    struct Case {
        const char* what;
        std::vector<std::string> placed;
        PlacedFiles kept;
        std::string expected;
    };
    // At most three names are shown and the rest is counted: four missing files give three names
    // "and 1 more". In the fourth row part-005 is placed first yet falls into the remainder, so
    // the names don't follow the order of placing. Files taken back count as not left, even though
    // two had been placed.
    const std::vector<Case> cases{
        {"taken back", {all[0], all[1]}, PlacedFiles::TakenBack, " Nothing was left on the share."},
        {"nothing placed", {}, PlacedFiles::LeftOnShare, " Nothing was left on the share."},
        {"one arrived",
         {all[0]},
         PlacedFiles::LeftOnShare,
         " Arrived: 1 file (part-001.bin). Not arrived: 4 files (part-002.bin, part-003.bin, part-004.bin and 1 "
         "more)."},
        {"all but one arrived",
         {all[4], all[0], all[1], all[2]},
         PlacedFiles::LeftOnShare,
         " Arrived: 4 files (part-001.bin, part-002.bin, part-003.bin and 1 more). Not arrived: 1 file "
         "(part-004.bin)."},
        {"everything arrived", all, PlacedFiles::LeftOnShare,
         " Arrived: 5 files (part-001.bin, part-002.bin, part-003.bin and 2 more)."},
    };
    for (const auto& c : cases) EXPECT_EQ(arrival_summary(tree, c.placed, c.kept), c.expected) << c.what;
}

} // namespace
} // namespace quillmoor::operations::network_ops
