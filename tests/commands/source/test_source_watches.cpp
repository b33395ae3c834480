// The folder watch and the content-search root follow a local source
// through source management: added and indexed it is watched and
// searchable, new ignore patterns renew the watch with them, a cancelled run
// leaves it unwatched and removal ends both.

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "source_fixture.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace fs = std::filesystem;

namespace {

// The paths of every "file-changes" event of the source so far.
std::set<std::string> changed_paths(const qmt::SourceFixture& f, std::int64_t id) {
    std::set<std::string> paths;
    for (const auto& event : f.sink->events())
        if (event.name == "file-changes" && event.payload["folderId"] == id)
            for (const auto& change : event.payload["changes"]) paths.insert(change["path"].get<std::string>());
    return paths;
}

bool watch_reports(const qmt::SourceFixture& f, std::int64_t id, const fs::path& file) {
    return qmt::eventually([&] { return changed_paths(f, id).contains(file.native()); });
}

} // namespace

TEST(SourceWatches, AddingIgnoreChangesAndRemovalSteerTheWatch) {
    qmt::SourceFixture f;
    auto folder = f.tree / "notes";
    qmt::SourceFixture::write_files(folder, 3);
    auto id = f.add(folder);
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
    ASSERT_TRUE(f.wait_until_idle(id));
    ASSERT_TRUE(f.watcher->wait_until_ready(id, qmt::PATIENCE)) << "watched once its first index is done";
    qmt::SourceFixture::touch(folder / "first.log", "x");
    EXPECT_TRUE(watch_reports(f, id, folder / "first.log"));

    // The renewed watch applies the new patterns: a .log file is not reported, a .txt one is.
    EXPECT_EQ(f.call("update_source_ignore_patterns", fmt::format(R"({{"id": {}, "patterns": ["*.log"]}})", id))
                  .find("error"),
              std::string::npos);
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id, 2));
    ASSERT_TRUE(f.wait_until_idle(id));
    ASSERT_TRUE(f.watcher->wait_until_ready(id, qmt::PATIENCE));
    qmt::SourceFixture::touch(folder / "second.log", "x");
    qmt::SourceFixture::touch(folder / "second.txt", "x");
    EXPECT_TRUE(watch_reports(f, id, folder / "second.txt"));
    EXPECT_FALSE(changed_paths(f, id).contains((folder / "second.log").native()));

    EXPECT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    EXPECT_FALSE(f.watcher->is_watching(id));
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
    EXPECT_EQ(f.search->calls(), (std::vector<std::string>{fmt::format("register {} {}", id, folder.native()),
                                                           fmt::format("remove {}", id)}));
}

// Content search failing never fails the add or the removal.
TEST(SourceWatches, AFailingSearchBackendIsOnlyLogged) {
    qmt::SourceFixture f;
    f.search->register_error = search::provider::SearchError::unavailable("no miner");
    f.search->remove_error = search::provider::SearchError::unavailable("no miner");
    qmt::SourceFixture::write_files(f.tree / "docs", 2);
    auto id = f.add(f.tree / "docs");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
    ASSERT_TRUE(f.wait_until_idle(id));
    EXPECT_EQ(f.call("remove_source", qmt::id_args(id)), "null");
    ASSERT_TRUE(f.wait_for_event("source-removal-result", id));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sources"), 0);
}

// A run that does not succeed leaves the source unwatched until a later one does.
TEST(SourceWatches, ACancelledRunLeavesTheSourceUnwatched) {
    qmt::SourceFixture f;
    auto folder = f.tree / "big";
    qmt::SourceFixture::write_files(folder / "sub", 3);
    f.gate.hold((folder / "sub").native());
    auto id = f.add(folder);
    ASSERT_TRUE(f.gate.wait_for_waiting(1));
    EXPECT_EQ(f.call("cancel_indexing", qmt::id_args(id)), "true");
    f.gate.release_all();
    ASSERT_TRUE(f.wait_until_idle(id));
    EXPECT_FALSE(f.watcher->is_watching(id));

    EXPECT_EQ(f.call("refresh_source", qmt::id_args(id)).find("error"), std::string::npos);
    ASSERT_TRUE(f.wait_for_event("indexing-complete", id));
    ASSERT_TRUE(f.wait_until_idle(id));
    EXPECT_TRUE(f.watcher->is_watching(id)) << "the next successful run watches it";
}
