/*
 * Tests the indexing of an archive's members into the catalogue as file rows. Each test builds a
 * scene that writes a real archive into a temporary directory and registers it as a file of a new
 * source, then runs index() and compares the returned count with the rows stored. The cases cover
 * chunked commits, a repeated run, a leftover of an earlier run, truncated and encrypted archives,
 * duplicate paths and two callers at once.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archives/listing.hpp"
#include "archives/member_indexing.hpp"
#include "helpers/archive_fixtures.hpp"
#include "helpers/tag_catalogue.hpp"
#include "persistence/files/archive_members.hpp"

using namespace quillmoor::archives;
using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
using quillmoor::testing::FixtureMember;
using quillmoor::testing::StatementCounter;
using quillmoor::testing::TagCatalogue;
using quillmoor::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The number in the name keeps every path distinct, so the rows expected equal `count`, while i %
// 7 spreads the members over folders d0 to d6: i = 8 gives "d1/f0008.txt".
std::vector<FixtureMember> numbered(int count) {
    std::vector<FixtureMember> out;
    for (int i = 0; i < count; ++i) out.push_back({.path = fmt::format("d{}/f{:04}.txt", i % 7, i), .data = "x"});
    return out;
}

// Members are initialised in the order declared here: `source` needs `cat`, and the constructor's
// `archive` needs `dir`, so reordering them would read members that do not exist yet.
struct IndexingScene {
    TempDir dir;
    TagCatalogue cat;
    std::int64_t source = cat.add_source();
    fs::path archive;
    std::int64_t archive_id = 0;

    IndexingScene(const char* name, ArchiveFormat format, const std::vector<FixtureMember>& members)
        : archive(dir / name) {
        quillmoor::testing::write_archive(archive, format, members);
        archive_id = cat.add_file(source, archive.string());
    }
    ArchiveResult<std::uint64_t> index() {
        return index_archive_contents(cat.db(), source, archive_id, archive.string());
    }
    // Counts only rows that point at the archive; the archive's own row is not among them.
    std::int64_t member_rows() {
        return cat.count(fmt::format("SELECT COUNT(*) FROM files WHERE archive_id = {}", archive_id));
    }
    std::int64_t stored_count() {
        return cat.count(fmt::format("SELECT file_count FROM sources WHERE id = {}", source));
    }
    Connection& writer() {
        Connection* conn = nullptr;
        cat.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
            // Keeps the address of the connection so that a StatementCounter can be attached to it
            // before index() runs.
            conn = &c;
            return {};
        });
        return *conn;
    }
};

} // namespace

TEST(MemberIndexing, WritesMembersInChunkTransactionsOnceAndReadsThemBackAfter) {
    IndexingScene s("big.zip", ArchiveFormat::Zip, numbered(2500));
    {
        StatementCounter commits(s.writer(), "COMMIT");
        auto inserted = s.index();
        ASSERT_TRUE(inserted) << inserted.error().display();
        EXPECT_EQ(*inserted, 2500u);
        EXPECT_EQ(commits.count(), 3) << "1000, 1000 and 500 members";
    }
    EXPECT_EQ(s.member_rows(), 2500);
    // The 2500 members plus the row of the archive itself, which add_file put in the same source.
    EXPECT_EQ(s.stored_count(), 2501);
    {
        StatementCounter commits(s.writer(), "COMMIT");
        auto again = s.index();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, 0u);
        EXPECT_EQ(commits.count(), 0) << "a complete listing is not written again";
    }
    s.cat.expect_counts_hold();
}

TEST(MemberIndexing, ALeftoverFromAnInterruptedIndexingIsReplacedNotDoubled) {
    IndexingScene s("big.tar", ArchiveFormat::Tar, numbered(1500));
    auto listed = list_archive_contents(s.archive.string());
    ASSERT_TRUE(listed);
    // Writes 1000 of the 1500 members as a first chunk with no later one, the state an interrupted
    // run leaves behind. The span points into `listed`, which has to outlive the write.
    quillmoor::persistence::files::MemberChunk first{.source_id = s.source,
                                                     .archive_id = s.archive_id,
                                                     .archive_path = s.archive.string(),
                                                     .members = std::span(*listed).first(1000),
                                                     .first = true};
    ASSERT_TRUE(s.cat.db().with_connection_mut(
        [&](Connection& c) { return quillmoor::persistence::files::write_member_chunk(c, first); }));

    auto inserted = s.index();
    ASSERT_TRUE(inserted) << inserted.error().display();
    // The count covers all 1500 members, not just the 500 that were absent, because the leftover
    // is replaced. Keeping it beside the new rows would give 2500.
    EXPECT_EQ(*inserted, 1500u);
    EXPECT_EQ(s.member_rows(), 1500);
    s.cat.expect_counts_hold();
}

TEST(MemberIndexing, DamagedArchivesFailAndPasswordProtectedOnesAddNothing) {
    IndexingScene damaged("cut.tar.gz", ArchiveFormat::TarGz, {});
    std::string noise(300'000, '\0');
    // Varied bytes keep the compressed archive from shrinking to almost nothing, so that half of
    // it still holds member data. For i = 1 the shift gives 324027, whose low byte is 187.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Overwrites the empty archive at the same path, so the archive_id taken by the scene still
    // refers to it.
    quillmoor::testing::write_archive(damaged.archive, ArchiveFormat::TarGz,
                                      {{.path = "a.bin", .data = noise}, {.path = "b.bin", .data = noise}});
    auto bytes = quillmoor::testing::read_file(damaged.archive);
    fs::resize_file(damaged.archive, bytes.size() / 2);
    auto failed = damaged.index();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ArchiveErrorKind::Corrupted);
    EXPECT_EQ(damaged.member_rows(), 0) << "no half list of a damaged archive";

    IndexingScene locked("locked.7z", ArchiveFormat::SevenZ, {});
    std::ofstream(locked.dir / "a.txt") << "secret";
    // The scene's own locked.7z is removed first because "7z a" would otherwise add to it. With
    // -mhe=on the headers are encrypted too, so even the member names cannot be listed without the
    // password.
    quillmoor::testing::run_command(fmt::format(
        "cd '{}' && rm -f locked.7z && 7z a -pSecret -mhe=on locked.7z a.txt > /dev/null", locked.dir.path().string()));
    auto none = locked.index();
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_EQ(*none, 0u);
    EXPECT_EQ(locked.member_rows(), 0);
}

TEST(MemberIndexing, RepeatedMemberPathsKeepOneRow) {
    std::vector<FixtureMember> same(26, FixtureMember{.path = "dup.txt", .data = "x"});
    IndexingScene s("dups.tar", ArchiveFormat::Tar, same);
    auto inserted = s.index();
    ASSERT_TRUE(inserted) << inserted.error().display();
    // The result counts rows, not archive entries: 26 entries with one path give 1.
    EXPECT_EQ(*inserted, 1u);
    EXPECT_EQ(s.member_rows(), 1);
    s.cat.expect_counts_hold();
}

TEST(MemberIndexing, TwoCallersForOneArchiveWriteItOnce) {
    IndexingScene s("shared.zip", ArchiveFormat::Zip, numbered(2500));
    ArchiveResult<std::uint64_t> a, b;
    std::thread first([&] { a = s.index(); });
    std::thread second([&] { b = s.index(); });
    first.join();
    second.join();
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_TRUE(b) << b.error().display();
    // Either thread may do the writing, so only the sum is fixed, for example 2500 and 0. Both
    // results are read after the joins, when no thread can still assign them.
    EXPECT_EQ(*a + *b, 2500u);
    EXPECT_EQ(s.member_rows(), 2500);
    s.cat.expect_counts_hold();
}
