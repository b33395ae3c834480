/*
 * Checks folder sizes, file pages, file counts and the extension list against the listing
 * fixture's seeded catalogue. Sizes and counts are exact numbers, so a change to the seeded files
 * means changing the expectations here too. Folder sizes are computed under both listing plans,
 * which must agree. Hidden files count towards folder sizes, but pages and counts leave them out
 * unless asked, and members of archives are left out throughout.
 */
#include <gtest/gtest.h>

#include "helpers/listing_fixture.hpp"

using namespace quillmoor;
using persistence::listings::ListingPlan;
using support::json::Json;

namespace {

class SizesAndPages : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    // On failure the test goes on with a null value, which names() turns into an empty list, so
    // the comparison that follows fails as well instead of crashing.
    nlohmann::ordered_json ok(std::string_view command, const char* args) {
        auto out = catalogue.call(command, Json::parse(args));
        EXPECT_TRUE(out) << command << " " << args << ": " << out.error();
        return out ? *out : nlohmann::ordered_json();
    }
};

// Keeps the order of the answer, so comparing the result checks sorting as well as content.
std::vector<std::string> names(const nlohmann::ordered_json& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file["name"].get<std::string>());
    return out;
}

} // namespace

TEST_F(SizesAndPages, FolderSizesCountWholeSubtreesAlikeInBothPlans) {
    // Names that differ only in case are separate folders, and an unknown folder or source gives
    // zeros, not an error. The names with _ and % hold SQL LIKE wildcards and must be matched
    // literally. For a remote source the /cloud-source/<id> prefix is dropped first, so
    // /cloud-source/2/Photos gives the same 5 bytes in 2 files as /Photos.
    struct Case {
        std::int64_t source;
        const char* path;
        std::uint64_t total;
        std::uint64_t count;
    } cases[] = {
        {1, "/r/Docs", 13, 3}, // not "Docs 2", not "docs"
        {1, "/r/docs", 3, 1},
        {1, "/r/Docs 2", 11, 1},
        {1, "/r/DOCS", 0, 0},
        {1, "/r/a_b", 2, 1},
        {1, "/r/100%", 6, 1},
        {1, "/r/back\\slash", 8, 1},
        {1, "/r/empty", 0, 0},
        {1, "/r/zip.zip", 0, 0}, // members never count
        {1, "/r", 187, 14},
        {1, "/", 187, 14}, // hidden files and bundles count
        {2, "/", 6, 3},
        {2, "/Photos", 5, 2},
        {4, "/d", 5, 1},
        {99, "/", 0, 0},
        // Trailing slashes name the same folder; the answer keeps the key asked for.
        {1, "/r/Docs/", 13, 3},
        {1, "/r//", 187, 14},
        {1, "//", 187, 14},
        {2, "/Photos/", 5, 2},
        // A remote source's folders as the window names them, from its root down.
        {2, "/cloud-source/2", 6, 3},
        {2, "/cloud-source/2/Photos", 5, 2},
        {2, "/cloud-source/2/Photos/2024", 3, 1},
        {3, "/cloud-source/3/", 4, 1},
        {3, "/cloud-source/3/missing", 0, 0},
        {1, "/cloud-source/1", 0, 0}, // a local source reads it literally
    };
    for (auto plan : {ListingPlan::Indexed, ListingPlan::PathPrefix}) {
        catalogue.use_plan(plan);
        for (const auto& c : cases) {
            // The path is sent twice, yet one entry is expected: duplicates fold into a single key
            // and are not added up.
            Json args{{"sourceId", c.source}, {"folderPaths", {c.path, c.path}}};
            auto out = catalogue.call("get_folder_sizes", args);
            ASSERT_TRUE(out) << out.error();
            nlohmann::ordered_json expected{{c.path, {{"totalSize", c.total}, {"fileCount", c.count}}}};
            EXPECT_EQ(*out, expected) << (plan == ListingPlan::Indexed ? "indexed " : "path-prefix ") << c.path;
        }
    }
}

TEST_F(SizesAndPages, FolderSizesOfNoFoldersReadNothing) {
    // With the tables gone a query on them fails, so the "{}" below shows that none was made. The
    // tables that refer to files are dropped before files itself.
    catalogue.exec("DROP TABLE file_color_labels; DROP TABLE file_tags; DROP TABLE files");
    EXPECT_EQ(ok("get_folder_sizes", R"({"sourceId":1,"folderPaths":[]})").dump(), "{}");
    // The counterpart: one folder is enough to make the command read, and so fail.
    EXPECT_FALSE(catalogue.call("get_folder_sizes", Json::parse(R"({"sourceId":1,"folderPaths":["/r"]})")));
}

TEST_F(SizesAndPages, FilePagesPageThroughVisibleFilesOutsideArchives) {
    // Names sort without regard to case, which puts App.app between a.txt and config. The two
    // q.txt entries are separate files, not a repeated row.
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":1,"limit":100,"offset":0})")),
              (std::vector<std::string>{"a.txt", "App.app", "config", "d.md", "p.txt", "q.txt", "q.txt", "s.txt",
                                        "w.txt", "x.pdf", "y.pdf", "z.txt", "zip.zip"}));
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":1,"limit":2,"offset":1})")),
              (std::vector<std::string>{"App.app", "config"}));
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":1,"limit":1,"offset":0,"showHidden":true})")),
              std::vector<std::string>{".hidden.txt"});
    // An offset past the end is an empty page, not an error.
    EXPECT_EQ(ok("get_files", R"({"sourceId":1,"limit":10,"offset":500})").dump(), "[]");
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":4,"limit":10,"offset":0})")), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(ok("get_file_count", R"({"sourceId":1})"), 13);
    // The one hidden file makes 14, the same count that get_folder_sizes gives for the whole
    // source.
    EXPECT_EQ(ok("get_file_count", R"({"sourceId":1,"showHidden":true})"), 14);
    EXPECT_EQ(ok("get_file_count", R"({"sourceId":4})"), 1);
    // This is the largest unsigned 64-bit value, beyond the signed range; it is accepted and
    // simply matches no source.
    EXPECT_EQ(ok("get_file_count", R"({"sourceId":18446744073709551615})"), 0);
    // The offset has no default, so leaving it out is an error.
    EXPECT_FALSE(catalogue.call("get_files", Json::parse(R"({"sourceId":1,"limit":10})")));
}

TEST_F(SizesAndPages, FilePagesSortByColourLabelWithUnlabelledFilesLast) {
    // The ids run against sort_order: label 101 has 50 and label 102 has 10. Sorting by id would
    // put a.txt first, sorting by sort_order puts z.txt first.
    catalogue.exec("INSERT INTO color_labels (id, name, color_key, sort_order, created_at) VALUES "
                   "(101, 'late', 'red', 50, 1), (102, 'early', 'blue', 10, 1);"
                   "INSERT INTO file_color_labels (file_id, color_label_id, created_at) VALUES "
                   "((SELECT id FROM files WHERE path = '/r/a.txt'), 101, 1), "
                   "((SELECT id FROM files WHERE path = '/r/docs/z.txt'), 102, 1);");
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":1,"limit":4,"offset":0,"sortBy":"color_label"})")),
              (std::vector<std::string>{"z.txt", "a.txt", "App.app", "config"}));
    // Descending order swaps only the labelled files; unlabelled ones stay last and still run from
    // A to Z.
    EXPECT_EQ(names(ok("get_files", R"({"sourceId":1,"limit":4,"offset":0,"sortBy":"color_label","sortDir":"desc"})")),
              (std::vector<std::string>{"a.txt", "z.txt", "App.app", "config"}));
}

TEST_F(SizesAndPages, ExtensionsAreDistinctStoredValuesOutsideArchives) {
    auto zip = catalogue.add_file(1, "/r/other.zip", 1);
    // Its parent is the archive above, so "only" must not appear among the extensions.
    catalogue.add_file(1, "/r/other.zip/member.only", 1, false, false, zip);
    catalogue.add_file(1, "/r/UP.TXT", 1);
    catalogue.add_file(1, "/r/.x.secret", 1, true);
    catalogue.recount();
    // Case is kept, so TXT and txt are two entries, and capitals sort first. The hidden file adds
    // "secret". No source is named, so the list spans sources: jpg does not occur among the files
    // of source 1.
    EXPECT_EQ(ok("get_extensions", "{}").dump(), R"(["TXT","app","jpg","md","pdf","secret","txt","zip"])");
    catalogue.exec("DELETE FROM files");
    EXPECT_EQ(ok("get_extensions", "{}").dump(), "[]");
}
