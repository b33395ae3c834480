/*
 * Checks that get_folder_contents with firstFiles shortens the sorted file list and leaves the
 * rest of the answer equal to the full listing.
 */
#include <gtest/gtest.h>

#include "helpers/listing_fixture.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

class FirstScreen : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    nlohmann::ordered_json list(Json args) {
        auto out = catalogue.call("get_folder_contents", std::move(args));
        EXPECT_TRUE(out) << out.error();
        return out ? *out : nlohmann::ordered_json();
    }
};

// Keys in extra are added to the defaults or replace them.
Json folder(Json extra = Json::object()) {
    Json args{{"sourceId", 1}, {"folderPath", "/r"}, {"showHidden", true}};
    args.update(extra);
    return args;
}

} // namespace

// The first files of the listing in its order; subfolders and bundles whole.
TEST_F(FirstScreen, FirstFilesCutOnlyTheFilesOfTheSameListing) {
    auto whole = list(folder());
    ASSERT_EQ(whole["files"].size(), 3u);
    // Each count below the three files is compared with the full answer after cutting its file
    // array to n entries.
    for (std::uint64_t n : {0, 1, 2}) {
        auto first = list(folder({{"firstFiles", n}}));
        auto expected = whole;
        expected["files"].erase(expected["files"].begin() + static_cast<std::ptrdiff_t>(n), expected["files"].end());
        EXPECT_EQ(first, expected) << n;
    }
    // A count equal to or above the number of files cuts nothing.
    for (std::uint64_t n : {3, 1000}) EXPECT_EQ(list(folder({{"firstFiles", n}})), whole) << n;
    // Sorting comes before the cut, so one file by falling size is the largest.
    auto by_size = list(folder({{"sortBy", "size"}, {"sortDir", "desc"}, {"firstFiles", 1}}));
    EXPECT_EQ(by_size["files"][0]["name"], "zip.zip");
    // Null means no cut, while a negative count is refused.
    EXPECT_EQ(list(folder({{"firstFiles", nullptr}})), whole);
    EXPECT_FALSE(catalogue.call("get_folder_contents", folder({{"firstFiles", -1}})));
}
