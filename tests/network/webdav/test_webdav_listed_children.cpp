#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "network/webdav/listed_children.hpp"
#include "platform/private_temp.hpp"

namespace quillmoor::network::webdav {

namespace {

std::set<std::string> private_temp_names() {
    std::set<std::string> names;
    auto folder = platform::private_temp_dir();
    if (!folder) return names;
    for (const auto& entry : std::filesystem::directory_iterator(*folder)) names.insert(entry.path().filename());
    return names;
}

// Children with every field present and absent in turn, including the
// values a careless encoding loses: an empty ETag, a negative time, size 0.
TaggedEntry child(std::size_t i) {
    TaggedEntry t;
    t.entry.name = fmt::format("n\u00e9-{}{}", i, i % 7 == 0 ? std::string(300, 'x') : std::string());
    t.entry.path = "/folder/" + t.entry.name;
    t.entry.is_dir = i % 5 == 0;
    if (i % 3 != 0) t.entry.size = i % 4 == 0 ? 0 : i * 1'000'003;
    if (i % 2 == 0) t.entry.modified = i % 8 == 0 ? -static_cast<std::int64_t>(i) : static_cast<std::int64_t>(i);
    if (i % 6 == 1) t.etag = i % 12 == 1 ? "" : fmt::format("W/\"{}\"", i);
    return t;
}

std::vector<TaggedEntry> read_back(const ListedChildren& children, std::size_t at_a_time) {
    std::vector<TaggedEntry> all;
    auto reader = children.read();
    for (;;) {
        auto batch = reader.next(at_a_time);
        EXPECT_TRUE(batch) << batch.error().display();
        if (!batch || batch->empty()) return all;
        EXPECT_LE(batch->size(), at_a_time);
        all.insert(all.end(), batch->begin(), batch->end());
    }
}

// However many children a folder has, they come back whole and in order,
// as often as they are read; past the held part they live in a file whose
// name is gone at once, so nothing is left in the temporary folder.
TEST(ListedChildren, ComeBackWholeAndInOrderHeldOrKeptAside) {
    const auto names_before = private_temp_names();
    for (std::size_t count : {std::size_t{0}, std::size_t{3}, ListedChildren::HELD_LIMIT,
                              ListedChildren::HELD_LIMIT + 1, 3 * ListedChildren::HELD_LIMIT + 7}) {
        SCOPED_TRACE(count);
        std::vector<TaggedEntry> expected;
        ListedChildren children;
        for (std::size_t i = 0; i < count; ++i) {
            expected.push_back(child(i));
            ASSERT_TRUE(children.add(child(i)));
        }
        ASSERT_TRUE(children.seal());
        EXPECT_EQ(children.size(), count);
        EXPECT_EQ(children.spilled(), count > ListedChildren::HELD_LIMIT);
        EXPECT_EQ(private_temp_names(), names_before);

        EXPECT_EQ(read_back(children, 1000), expected);
        EXPECT_EQ(read_back(children, 1), expected) << "a second reader starts from the first child";
        auto all = children.all();
        ASSERT_TRUE(all) << all.error().display();
        EXPECT_EQ(*all, expected);
    }
}

} // namespace

} // namespace quillmoor::network::webdav
