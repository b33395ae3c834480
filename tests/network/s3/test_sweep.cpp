#include "network/s3/sweep.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/log_capture.hpp"

namespace quillmoor::network::s3 {
namespace {

using support::json::Json;
using xml::ListBucketPage;
using xml::ObjectSummary;

keys::S3Endpoint endpoint(std::string prefix = "") {
    return *keys::parse_endpoint(Json{{"bucket", "media"}, {"access_key_id", "AK"}, {"base_prefix", prefix}}, Json());
}

ListBucketPage page(std::vector<std::string> keys, std::optional<std::string> token = std::nullopt) {
    ListBucketPage p;
    for (auto& k : keys) p.contents.push_back({std::move(k), 1, 100});
    p.is_truncated = token.has_value();
    p.next_continuation_token = std::move(token);
    return p;
}

// "D /a" for a folder, "F /a/b" for a file.
std::vector<std::string> shown(const models::change_item::ChangeSet& set) {
    std::vector<std::string> out;
    for (const auto& item : set.changes) out.push_back((item.is_folder ? "D " : "F ") + item.path);
    return out;
}

// Runs a whole sweep over pages as the synchronisation would, cursor to cursor.
std::vector<std::string> sweep(const keys::S3Endpoint& ep, std::vector<ListBucketPage> pages,
                               std::size_t* most_pending = nullptr) {
    std::vector<std::string> out;
    EnumCursor cursor;
    for (const auto& p : pages) {
        auto step = sweep_page(ep, cursor, p);
        EXPECT_TRUE(step) << step.error().message;
        if (!step) return out;
        for (auto& line : shown(step->changes)) out.push_back(line);
        EXPECT_EQ(step->changes.has_more, p.is_truncated);
        EXPECT_EQ(step->changes.cursor.has_value(), p.is_truncated);
        if (step->changes.cursor) {
            cursor = *decode_cursor(*step->changes.cursor);
            EXPECT_EQ(cursor.token, p.next_continuation_token);
            if (most_pending) *most_pending = std::max(*most_pending, cursor.pending.size());
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(S3Sweep, ReportsFoldersOnceBeforeTheirContents) {
    auto ep = endpoint();
    EXPECT_EQ(sweep(ep, {page({})}), Lines{});
    EXPECT_EQ(sweep(ep, {page({"a/b/c.txt", "a/d.txt"})}), (Lines{"D /a", "D /a/b", "F /a/b/c.txt", "F /a/d.txt"}));
    EXPECT_EQ(sweep(ep, {page({"a/b/", "a/b/c.txt"})}), (Lines{"D /a", "D /a/b", "F /a/b/c.txt"}));
    EXPECT_EQ(sweep(ep, {page({"a/x", "b/y"}, "t1"), page({"b/z", "c"})}),
              (Lines{"D /a", "F /a/x", "D /b", "F /b/y", "F /b/z", "F /c"}));
    auto marker = sweep_page(ep, {}, page({"a/b/"}));
    EXPECT_FALSE(marker->changes.changes[1].modified_at) << "a folder carries no time, even with a marker";
    auto photos = endpoint("photos/");
    EXPECT_EQ(sweep(photos, {page({"photos/", "photos/2024/a.jpg"})}), (Lines{"D /2024", "F /2024/a.jpg"}));
}

TEST(S3Sweep, ObjectsThatAreAlsoFoldersGiveWayToTheFolder) {
    auto ep = endpoint();
    testing::LogCapture log("quillmoor_lib::network::s3");
    EXPECT_EQ(sweep(ep, {page({"a/b", "a/b/c"})}), (Lines{"D /a", "D /a/b", "F /a/b/c"}));
    EXPECT_EQ(sweep(ep, {page({"a/b", "a/b!x", "a/b/c"})}), (Lines{"D /a", "F /a/b!x", "D /a/b", "F /a/b/c"}));
    // Across a page boundary: a/b waits in the cursor and is never reported as a file.
    EXPECT_EQ(sweep(ep, {page({"a/a", "a/b"}, "t1"), page({"a/b/c"})}),
              (Lines{"D /a", "F /a/a", "D /a/b", "F /a/b/c"}));
    EXPECT_EQ(log.count_containing("collide at '/a/b'"), 3u);
    // Without a collision the waiting file comes out with the next page.
    EXPECT_EQ(sweep(ep, {page({"a/b"}, "t1"), page({"a/c"})}), (Lines{"D /a", "F /a/b", "F /a/c"}));
}

// A key followed by many keys it is a string prefix of ("x", "x-0001", …)
// must not pile up in the cursor page after page: only files a later key can
// still turn into folders wait, and those are prefixes of the page's last key.
TEST(S3Sweep, HeldBackFilesStayFewOnAnyKeyLayout) {
    auto ep = endpoint();
    std::vector<ListBucketPage> pages;
    std::vector<std::string> keys{"x"};
    for (int i = 0; i < 5000; ++i) keys.push_back(fmt::format("x-{:05}", i));
    keys.push_back("x/inside");
    for (std::size_t start = 0; start < keys.size(); start += 1000) {
        std::vector<std::string> chunk(keys.begin() + start, keys.begin() + std::min(keys.size(), start + 1000));
        bool last = start + 1000 >= keys.size();
        pages.push_back(page(chunk, last ? std::nullopt : std::optional<std::string>(fmt::format("t{}", start))));
    }
    std::size_t most_pending = 0;
    auto lines = sweep(ep, pages, &most_pending);
    EXPECT_LE(most_pending, 2u);
    ASSERT_EQ(lines.size(), 5002u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "F /x"), 0) << "x turned out to be a folder";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "D /x"), 1);
    EXPECT_EQ(lines.back(), "F /x/inside");
}

TEST(S3Sweep, UnrepresentableKeysAreCountedAndLeftOut) {
    testing::LogCapture log("quillmoor_lib::network::s3");
    auto photos = endpoint("photos/");
    EXPECT_EQ(sweep(photos, {page({"photos/", "photos/a//b", "photos/./x", "photos/ok"})}), (Lines{"F /ok"}));
    EXPECT_EQ(log.count_containing("skipped 3 key(s) unrepresentable"), 1u);
}

TEST(S3Sweep, CursorsAndRefusals) {
    auto ep = endpoint();
    EnumCursor resumed{"tok", "a/b", {}};
    auto step = sweep_page(ep, resumed, page({"a/c"}));
    EXPECT_EQ(shown(step->changes), (Lines{"F /a/c"})) << "/a was reported before the cursor";
    EXPECT_EQ(*decode_cursor("{}"), EnumCursor{});
    EXPECT_EQ(encode_cursor({"t", std::nullopt, {{"k", 5, std::nullopt}}}),
              R"({"token":"t","prev":null,"pending":[{"key":"k","size":5,"modified_at":null}]})");
    EXPECT_TRUE(decode_cursor("not json").error().message.starts_with("Invalid S3 cursor: "));
    EXPECT_EQ(decode_cursor(R"({"token":"a","token":"b"})").error().message,
              "Invalid S3 cursor: duplicate field `token`");
    ListBucketPage tokenless = page({"a"});
    tokenless.is_truncated = true;
    auto refused = sweep_page(ep, {}, tokenless);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "The server reported more results but returned no continuation token (ListObjectsV2 enumerate). "
              "Refusing to treat a partial listing as a complete one.");
}

TEST(S3Sweep, FolderEntries) {
    EXPECT_EQ(folder_entry("/Photos/2024", std::nullopt),
              (connector::RemoteEntry{"/Photos/2024", "2024", true, std::nullopt, std::nullopt}));
    EXPECT_EQ(folder_entry("", 7).name, "");
    EXPECT_EQ(folder_chain(endpoint(), "a/b/c/"), (std::set<std::string>{"/a", "/a/b", "/a/b/c"}));
    EXPECT_TRUE(folder_chain(endpoint(), "a//b").empty());
}

} // namespace
} // namespace quillmoor::network::s3
