/*
 * Checks how a file request is sorted by the fields it carries, resolved to a path or a named
 * outcome, and handed to the desktop to be opened or revealed. Lambdas play the archive catalogue
 * and the extractor, and a recording launcher plays the desktop, so only small temporary files are
 * touched. Expected outcomes are compared as JSON, which pins the type tags and field names.
 */
#include "previews/opening/file_access.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"

namespace {

namespace opening = quillmoor::previews::opening;
namespace desktop = quillmoor::platform::desktop;
using quillmoor::testing::TempDir;
using Json = nlohmann::ordered_json;

// A launcher that records what it was given and answers as told.
struct FakeDesktop {
    // Two logs let a test tell an open from a reveal.
    std::vector<std::string> opened, revealed;
    // Read at the time of each call, so a test may switch it between steps.
    bool refuse = false;
    // The callbacks hold a pointer to this object, so the launcher must not outlive it. The first
    // callback opens and the second reveals.
    desktop::Launcher launcher() {
        auto answer = [this](std::vector<std::string>& log,
                             const std::string& path) -> quillmoor::support::Result<void> {
            // Logged before the refusal, so a refused call is recorded too.
            log.push_back(path);
            if (refuse)
                return std::unexpected(quillmoor::support::make_error(quillmoor::support::ErrorKind::Io, "no handler"));
            return {};
        };
        return {[this, answer](const std::string& p) { return answer(opened, p); },
                [this, answer](const std::string& p) { return answer(revealed, p); }};
    }
};

TEST(FileAccess, ChoosesTheBranchFromTheFieldsGiven) {
    using B = opening::Branch;
    // A number together with a member name wins even when the fourth field is set. A member name
    // without a number falls back to Local, and an empty fourth field still counts as given.
    EXPECT_EQ(opening::branch_of({"/a", 5, "m.txt", std::nullopt}), B::ArchiveMember);
    EXPECT_EQ(opening::branch_of({"/a", 5, "m.txt", "r"}), B::ArchiveMember);
    EXPECT_EQ(opening::branch_of({"/a", 5, std::nullopt, std::nullopt}), B::Local);
    EXPECT_EQ(opening::branch_of({"/a", std::nullopt, "m.txt", std::nullopt}), B::Local);
    EXPECT_EQ(opening::branch_of({"/a", 5, std::nullopt, ""}), B::Remote);
}

TEST(FileAccess, ArchiveMembersResolveThroughTheCatalogueAndTheExtractor) {
    TempDir dir;
    auto archive = (dir / "bundle.zip").string();
    std::ofstream(archive) << "zip";
    // Id 1 is an archive on disk, 2 is known to the catalogue but gone from disk, and other ids
    // fail the lookup. The file's content is irrelevant because extraction is faked.
    opening::ArchiveSteps steps{
        [&](std::uint64_t id) -> std::expected<std::string, std::string> {
            if (id == 1) return archive;
            if (id == 2) return (dir / "deleted.zip").string();
            return std::unexpected(std::string("Query returned no rows"));
        },
        [&](const std::string&, const std::string& member) -> std::expected<std::string, std::string> {
            if (member == "locked.txt") return std::unexpected(std::string("Archive is password protected"));
            return (dir / "extracted" / member).string() + "\xff";
        }};
    // The extractor's path ends in byte FF, which is not valid UTF-8. The answer must carry U+FFFD
    // (EF BF BD) in its place, since the JSON library throws when dumping invalid UTF-8.
    EXPECT_EQ(Json(*opening::resolve_archive_member(steps, 1, "a.txt")),
              Json({{"type", "Resolved"}, {"path", (dir / "extracted" / "a.txt").string() + "\xEF\xBF\xBD"}}));
    // The fake extractor would succeed for a.txt, so this outcome shows that the archive's
    // existence is checked first.
    EXPECT_EQ(Json(*opening::resolve_archive_member(steps, 2, "a.txt")).dump(),
              Json({{"type", "ArchiveNotFound"}, {"archive_path", (dir / "deleted.zip").string()}}).dump());
    EXPECT_EQ(Json(*opening::resolve_archive_member(steps, 1, "locked.txt")).dump(),
              R"({"type":"ExtractionFailed","archive_path":")" + archive +
                  R"(","error":"Archive is password protected"})");
    // A failed lookup is an error of the call, whereas a missing archive or a failed extraction is
    // an ordinary outcome.
    EXPECT_EQ(opening::resolve_archive_member(steps, 3, "a.txt").error(),
              "Failed to find archive: Query returned no rows");
}

TEST(FileAccess, OpensResolvedFilesAndCarriesTheOtherOutcomesOver) {
    TempDir dir;
    auto file = (dir / "notes.txt").string();
    std::ofstream(file) << "x";
    FakeDesktop fake;
    auto resolved = opening::resolve_local_file(file);
    EXPECT_EQ(Json(resolved).dump(), R"({"type":"Resolved","path":")" + file + "\"}");
    EXPECT_EQ(Json(*opening::open_resolved(resolved, fake.launcher())).dump(), R"({"type":"Success"})");
    EXPECT_EQ(fake.opened, std::vector<std::string>{file});

    auto missing = opening::resolve_local_file((dir / "gone.txt").string());
    EXPECT_EQ(Json(*opening::open_resolved(missing, fake.launcher())).dump(),
              R"({"type":"FileNotFound","path":")" + (dir / "gone.txt").string() + "\"}");
    EXPECT_EQ(Json(*opening::open_resolved(quillmoor::models::resolution::Error{"Download failed: x"}, fake.launcher()))
                  .dump(),
              R"({"type":"Error","message":"Download failed: x"})");
    // Still one entry: outcomes other than Resolved pass through without reaching the launcher.
    EXPECT_EQ(fake.opened.size(), 1u);

    fake.refuse = true;
    EXPECT_EQ(opening::open_resolved(resolved, fake.launcher()).error(), "Failed to open file: no handler");
}

TEST(FileAccess, RevealsOnlyPathsThatExist) {
    TempDir dir;
    auto file = (dir / "notes.txt").string();
    std::ofstream(file) << "x";
    FakeDesktop fake;
    EXPECT_TRUE(opening::reveal_local_file(file, fake.launcher()));
    EXPECT_EQ(fake.revealed, std::vector<std::string>{file});
    // A missing path is an error here, while opening one gives a FileNotFound outcome.
    EXPECT_EQ(opening::reveal_local_file("/cloud-source/3/Documents/a.txt", fake.launcher()).error(),
              "File not found: /cloud-source/3/Documents/a.txt");
    fake.refuse = true;
    EXPECT_EQ(opening::reveal_local_file(file, fake.launcher()).error(), "Failed to open file manager: no handler");
}

} // namespace
