/*
 * Checks which files of a batch are reported as conflicts before they go into one destination
 * folder. plan_conflicts receives the batch, the destination and the answers given so far, and the
 * tests compare its reports with the files on disk and with earlier files of the same batch. The
 * last test covers local_case, the probe that tells whether a folder ignores case in names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/fs_fixtures.hpp"
#include "operations/plan.hpp"

namespace quillmoor::operations::plan {
namespace {

namespace fs = std::filesystem;
using persistence::files::FileInfo;
using testing::write_file;
using types::ResolutionChoice;

class ConflictPlan : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Built from dir, so it must be declared after it: members are initialised in order of
    // declaration.
    std::string dest = dir / "dest";
    std::int64_t next_id = 1;

    void SetUp() override {
        fs::create_directories(dir / "one");
        fs::create_directories(dir / "two");
        fs::create_directories(dest);
    }
    // Writes a real file of the given size and returns a catalogue entry with the same size, so
    // disk and catalogue agree. Each call takes a new id.
    FileInfo file(const char* folder, const char* name, std::int64_t size = 3) {
        std::string path = dir / folder / name;
        write_file(path, std::string(static_cast<std::size_t>(size), 'x'));
        return FileInfo{next_id++, 1, path, name, {}, {}, size, 100};
    }
};

TEST_F(ConflictPlan, TwoSameNamedFilesIntoAFreeFolderClashWithEachOther) {
    // The destination is empty, so the first file claims the name and only the second is reported.
    // Sizes 4 and 7 show which file each reported size comes from.
    std::vector batch = {file("one", "a.txt", 4), file("two", "a.txt", 7)};
    auto conflicts = plan_conflicts(batch, dest, {});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].source_path, batch[1].path);
    EXPECT_EQ(conflicts[0].destination_path, dest + "/a.txt");
    EXPECT_EQ(conflicts[0].destination_size, 4u) << "the first file's catalogue size";
    EXPECT_TRUE(conflicts[0].can_replace);
    EXPECT_EQ(conflicts[0].source_size, 7u);
}

TEST_F(ConflictPlan, NamesDifferingInCaseDoNotClashOnACaseSensitiveVolume) {
    std::vector batch = {file("one", "Report.txt"), file("two", "report.txt")};
    EXPECT_FALSE(local_case(dest));
    EXPECT_TRUE(plan_conflicts(batch, dest, {}).empty());
}

TEST_F(ConflictPlan, ATakenTargetIsAlwaysComparedWithWhatIsOnDisk) {
    // Nine bytes on disk against three in each batch file: a reported size of 9 can only come from
    // the disk, not from the other file.
    write_file(dest + "/a.txt", "existing!");
    std::vector batch = {file("one", "a.txt"), file("two", "a.txt")};
    auto both = plan_conflicts(batch, dest, {});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].destination_size, 9u);
    EXPECT_EQ(both[1].destination_size, 9u);

    struct Case {
        ResolutionChoice first;
    } answers[] = {{ResolutionChoice::Replace}, {ResolutionChoice::Skip}, {ResolutionChoice::KeepBoth}};
    for (auto [choice] : answers) {
        // An answer for the first file removes it from the report. The second is still compared
        // with the nine bytes on disk, whichever answer was given.
        auto later = plan_conflicts(batch, dest, {{batch[0].path, choice}});
        ASSERT_EQ(later.size(), 1u) << to_str(choice);
        EXPECT_EQ(later[0].source_path, batch[1].path);
        EXPECT_EQ(later[0].destination_size, 9u) << to_str(choice);
    }
}

TEST_F(ConflictPlan, AFileWhoseTargetIsItselfCannotBeReplaced) {
    auto own = file("one", "a.txt");
    // Through the alias the destination is the folder "one", so a.txt would land on itself, while
    // b.txt finds its name free there.
    fs::create_directory_symlink(dir / "one", dir / "alias");
    auto conflicts = plan_conflicts(std::vector{own, file("two", "b.txt")}, dir / "alias", {});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_FALSE(conflicts[0].can_replace);
}

TEST_F(ConflictPlan, FolderCaseProbe) {
    fs::create_directory(dir / "2024");
    EXPECT_FALSE(local_case(dir / "2024")) << "no cased letters";
    fs::create_directory(dir / "Photos");
    // This is "Photos" with the case of each letter swapped. Finding that name proves nothing
    // unless it leads to the same folder, and here it is a separate one.
    fs::create_directory(dir / "pHOTOS");
    EXPECT_FALSE(local_case(dir / "Photos")) << "a real sibling with the swapped name is another folder";
    EXPECT_FALSE(local_case("/"));
}

} // namespace
} // namespace quillmoor::operations::plan
