/*
 * These tests send JSON arguments to the get_folder_contents command and compare its JSON answer
 * with expected names or exact text. Most run every case under both listing plans, so the two must
 * agree on content and order. The fixture's list helper selects the plan, confirms it is in force
 * and makes the call; tests that expect a refusal call the command directly. Source 1 is a local
 * tree under "/r", while sources 2 and 3 are remote and also answer to a root name holding their
 * id.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/listing_fixture.hpp"
#include "persistence/listings/folder_listing.hpp"

using namespace quillmoor;
using persistence::listings::ListingPlan;
using support::json::Json;

namespace {

// A plan added here is run by every loop below; plan_name needs a case for it too, since it calls
// anything but Indexed "path-prefix".
constexpr ListingPlan PLANS[] = {ListingPlan::Indexed, ListingPlan::PathPrefix};

const char* plan_name(ListingPlan plan) { return plan == ListingPlan::Indexed ? "indexed" : "path-prefix"; }

// The names of the files of a listing, in order.
std::vector<std::string> names(const nlohmann::ordered_json& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file["name"].get<std::string>());
    return out;
}

class FolderListing : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    // Failures are recorded with EXPECT_ because GoogleTest's ASSERT_ macros cannot be used in a
    // function that returns a value. After a failed call the caller gets a null JSON value.
    nlohmann::ordered_json list(ListingPlan plan, Json args) {
        catalogue.use_plan(plan);
        // Without this check a switch that did nothing would let both rounds run the same plan and
        // still pass.
        EXPECT_EQ(persistence::listings::current_plan(catalogue.db()), plan);
        auto out = catalogue.call("get_folder_contents", std::move(args));
        EXPECT_TRUE(out) << plan_name(plan) << ": " << out.error();
        return out ? *out : nlohmann::ordered_json();
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(FolderListing, ListsDirectEntriesOfAFolderInBothPlans) {
    // The arguments are raw strings, so "back\\slash" is a JSON escape for one backslash, as it is
    // in the C++ literals beside it. Subfolders sort without regard to case: byte order would put
    // "Docs" before "a_b". Sorting by size reorders the files only. In a LIKE pattern '_' matches
    // any character, so "/r/a_b" would also take in "axb" if it were not matched literally.
    struct Case {
        const char* args;
        Strings files;
        Strings subfolders;
        Strings bundles;
    } cases[] = {
        {R"({"sourceId":1,"folderPath":"/r"})",
         {"a.txt", "zip.zip"},
         {"100%", "a_b", "axb", "back\\slash", "Docs", "docs", "Docs 2", "empty"},
         {"App.app"}},
        {R"({"sourceId":1,"folderPath":"/r","showHidden":true})",
         {".hidden.txt", "a.txt", "zip.zip"},
         {".git", "100%", "a_b", "axb", "back\\slash", "Docs", "docs", "Docs 2", "empty"},
         {"App.app"}},
        // Paths compare exactly: "Docs" and "docs" are two folders.
        {R"({"sourceId":1,"folderPath":"/r/Docs"})", {"x.pdf"}, {"sub"}, {}},
        {R"({"sourceId":1,"folderPath":"/r/docs"})", {"z.txt"}, {}, {}},
        {R"({"sourceId":1,"folderPath":"/r/DOCS"})", {}, {}, {}},
        // '_', '%' and '\' are plain name characters.
        {R"({"sourceId":1,"folderPath":"/r/a_b"})", {"q.txt"}, {}, {}},
        {R"({"sourceId":1,"folderPath":"/r/100%"})", {"p.txt"}, {}, {}},
        {R"({"sourceId":1,"folderPath":"/r/back\\slash"})", {"s.txt"}, {}, {}},
        {R"({"sourceId":1,"folderPath":"\\r\\Docs"})", {}, {}, {}},
        // Archive members are never listed, not even inside the archive.
        {R"({"sourceId":1,"folderPath":"/r/zip.zip"})", {}, {}, {}},
        {R"({"sourceId":1,"folderPath":"/r/Docs","sortBy":"size","sortDir":"desc"})", {"x.pdf"}, {"sub"}, {}},
        {R"({"sourceId":1,"folderPath":"/r","sortBy":"size","sortDir":"desc"})",
         {"zip.zip", "a.txt"},
         {"100%", "a_b", "axb", "back\\slash", "Docs", "docs", "Docs 2", "empty"},
         {"App.app"}},
        // A disconnected source lists nothing.
        {R"({"sourceId":4,"folderPath":"/d"})", {}, {}, {}},
    };
    for (auto plan : PLANS) {
        for (const auto& c : cases) {
            auto out = list(plan, Json::parse(c.args));
            EXPECT_EQ(names(out["files"]), c.files) << plan_name(plan) << " " << c.args;
            EXPECT_EQ(out["subfolders"].get<Strings>(), c.subfolders) << plan_name(plan) << " " << c.args;
            // Bundles are folders listed apart: "App.app" must appear here and not among the
            // subfolders.
            EXPECT_EQ(names(out["bundles"]), c.bundles) << plan_name(plan) << " " << c.args;
            // The key is left out altogether for these sources, not sent as an empty list.
            EXPECT_FALSE(out.contains("cloudSubfolders")) << c.args;
        }
    }
}

TEST_F(FolderListing, FiltersNarrowFilesAndSubfoldersAlikeInBothPlans) {
    // A subfolder stays when something inside it matches. "PDF" matches no file directly in "/r"
    // but keeps "Docs" for its x.pdf, which also shows that types ignore case. In "a_t" the '_'
    // stands for any character and so finds "a.txt", unlike an underscore in a folder path. An
    // empty list of color labels narrows nothing, just as an empty tag list does.
    struct Case {
        const char* args;
        Strings files;
        Strings subfolders;
    } cases[] = {
        {R"({"sourceId":1,"folderPath":"/r","filters":{"typeFilters":["PDF"]}})", {}, {"Docs"}},
        {R"({"sourceId":1,"folderPath":"/r/Docs","filters":{"searchText":"y"}})", {}, {"sub"}},
        {R"({"sourceId":1,"folderPath":"/r","filters":{"searchText":"q OR s"}})", {}, {"a_b", "axb", "back\\slash"}},
        // Words of the name query keep their wildcards.
        {R"({"sourceId":1,"folderPath":"/r","filters":{"searchText":"a_t"}})", {"a.txt"}, {}},
        // Source ids and path prefixes never change a listing.
        {R"({"sourceId":1,"folderPath":"/r/Docs","filters":{"sourceIds":[99],"pathPrefixes":["/elsewhere"]}})",
         {"x.pdf"},
         {"sub"}},
        // A tag filter without tags narrows nothing; one with tags no file has, everything.
        {R"({"sourceId":1,"folderPath":"/r/Docs","filters":{"tagFilter":{"tagIds":[],"mode":"and"}}})",
         {"x.pdf"},
         {"sub"}},
        {R"({"sourceId":1,"folderPath":"/r/Docs","filters":{"tagFilter":{"tagIds":[7],"mode":"or"}}})", {}, {}},
        {R"({"sourceId":1,"folderPath":"/r","filters":{"colorLabelFilter":{"kind":"specific","labelIds":[]}}})",
         {"a.txt", "zip.zip"},
         {"100%", "a_b", "axb", "back\\slash", "Docs", "docs", "Docs 2", "empty"}},
    };
    for (auto plan : PLANS) {
        for (const auto& c : cases) {
            auto out = list(plan, Json::parse(c.args));
            EXPECT_EQ(names(out["files"]), c.files) << plan_name(plan) << " " << c.args;
            EXPECT_EQ(out["subfolders"].get<Strings>(), c.subfolders) << plan_name(plan) << " " << c.args;
        }
    }
}

TEST_F(FolderListing, RemoteSourcesNameTheirRootAndGiveSubfolderPaths) {
    for (auto plan : PLANS) {
        auto root = list(plan, Json::parse(R"({"sourceId":2,"folderPath":"/"})"));
        // The root name with the source's own id and a plain "/" must give the same answer,
        // compared as whole records.
        EXPECT_EQ(root, list(plan, Json::parse(R"({"sourceId":2,"folderPath":"/cloud-source/2"})")));
        EXPECT_EQ(names(root["files"]), Strings{"top.txt"});
        // Comparing the dumped text also fixes the key order, name before id. The id is the
        // folder's full path, so one level down it is "/Photos/2024" and not "2024", and can be
        // sent back as a folderPath.
        EXPECT_EQ(root["cloudSubfolders"].dump(), R"([{"name":"Photos","id":"/Photos"}])");
        auto photos = list(plan, Json::parse(R"({"sourceId":2,"folderPath":"/Photos"})"));
        EXPECT_EQ(photos["cloudSubfolders"].dump(), R"([{"name":"2024","id":"/Photos/2024"}])");
        auto share = list(plan, Json::parse(R"({"sourceId":3,"folderPath":"/cloud-source/3"})"));
        // A remote source without subfolders still sends the key, with an empty list.
        EXPECT_EQ(share["cloudSubfolders"].dump(), "[]");
        EXPECT_EQ(names(share["files"]), Strings{"share.txt"});
        // A local source takes the same path literally.
        auto local = list(plan, Json::parse(R"({"sourceId":1,"folderPath":"/cloud-source/1"})"));
        // Nothing lies under that path in source 1, so the answer is empty, and it has no
        // cloudSubfolders key.
        EXPECT_EQ(local.dump(), R"({"files":[],"subfolders":[],"bundles":[]})");
    }
}

// The window names a share's folders below its root "/cloud-source/{id}";
// each lists its own children as the same folder from the share's "/" does.
TEST_F(FolderListing, RemoteFoldersBelowTheRootNameListTheirOwnChildren) {
    // The folders and files are stored under "/inbox", without the root name, so a listing has to
    // strip that name before it looks them up. The additions stay in this test's own fixture;
    // elsewhere source 3 is expected to have no subfolders.
    catalogue.add_folder(3, "/inbox");
    catalogue.add_folder(3, "/inbox/deep");
    catalogue.add_file(3, "/inbox/a.txt", 1);
    catalogue.add_file(3, "/inbox/deep/b.txt", 2);
    // Each pair holds a path with the root name and the plain path it must equal. The rows cover a
    // trailing slash, a doubled slash after the root name, a deeper folder and the root name with
    // nothing but a slash behind it.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sourceId":3,"folderPath":"/cloud-source/3/inbox"})", R"({"sourceId":3,"folderPath":"/inbox"})"},
        {R"({"sourceId":3,"folderPath":"/cloud-source/3/inbox/"})", R"({"sourceId":3,"folderPath":"/inbox"})"},
        {R"({"sourceId":3,"folderPath":"/cloud-source/3//inbox"})", R"({"sourceId":3,"folderPath":"/inbox"})"},
        {R"({"sourceId":3,"folderPath":"/cloud-source/3/inbox/deep"})", R"({"sourceId":3,"folderPath":"/inbox/deep"})"},
        {R"({"sourceId":3,"folderPath":"/cloud-source/3/"})", R"({"sourceId":3,"folderPath":"/"})"},
        {R"({"sourceId":2,"folderPath":"/cloud-source/2/Photos"})", R"({"sourceId":2,"folderPath":"/Photos"})"},
    };
    for (auto plan : PLANS) {
        for (const auto& [named, plain] : cases) {
            auto expected = list(plan, Json::parse(plain));
            EXPECT_EQ(list(plan, Json::parse(named)), expected) << plan_name(plan) << " " << named;
        }
        // Two empty answers would also be equal, so the contents are checked against literal names
        // as well.
        auto inbox = list(plan, Json::parse(R"({"sourceId":3,"folderPath":"/cloud-source/3/inbox"})"));
        EXPECT_EQ(names(inbox["files"]), Strings{"a.txt"});
        // Even when asked through the root name, the ids are plain paths: "/inbox/deep", not
        // "/cloud-source/3/inbox/deep".
        EXPECT_EQ(inbox["cloudSubfolders"].dump(), R"([{"name":"deep","id":"/inbox/deep"}])");
        auto deep = list(plan, Json::parse(R"({"sourceId":3,"folderPath":"/cloud-source/3/inbox/deep"})"));
        EXPECT_EQ(names(deep["files"]), Strings{"b.txt"});
        EXPECT_EQ(deep["subfolders"].get<Strings>(), Strings{});
    }
}

// Trailing slashes name the same folder, in both plans and for remote
// sources, whose subfolder ids come from the folder without them.
TEST_F(FolderListing, ATrailingSlashListsTheSameFolder) {
    // Several slashes count as one, and "//" on a remote source must come down to "/" and not to
    // an empty path. The row with a filter checks that filtered listings treat the path in the
    // same way.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"sourceId":1,"folderPath":"/r/Docs/"})", R"({"sourceId":1,"folderPath":"/r/Docs"})"},
        {R"({"sourceId":1,"folderPath":"/r//"})", R"({"sourceId":1,"folderPath":"/r"})"},
        {R"({"sourceId":1,"folderPath":"/r/Docs/","filters":{"typeFilters":["pdf"]}})",
         R"({"sourceId":1,"folderPath":"/r/Docs","filters":{"typeFilters":["pdf"]}})"},
        {R"({"sourceId":2,"folderPath":"/Photos/"})", R"({"sourceId":2,"folderPath":"/Photos"})"},
        {R"({"sourceId":2,"folderPath":"//"})", R"({"sourceId":2,"folderPath":"/"})"},
    };
    for (auto plan : PLANS) {
        for (const auto& [slashed, plain] : cases) {
            auto expected = list(plan, Json::parse(plain));
            // At least one of the two lists must have an entry, or the comparison below could pass
            // on two empty answers.
            EXPECT_FALSE(expected["files"].empty() && expected["subfolders"].empty()) << plain;
            EXPECT_EQ(list(plan, Json::parse(slashed)), expected) << plan_name(plan) << " " << slashed;
        }
    }
}

TEST_F(FolderListing, AnswersTheWholeRecordInItsKeyOrder) {
    // The exact text pins the key order and shows that fields without a value are sent as null,
    // not dropped. A new or moved field in the record changes this string.
    auto out = list(ListingPlan::Indexed, Json::parse(R"({"sourceId":1,"folderPath":"/r/Docs"})"));
    EXPECT_EQ(out.dump(), R"({"files":[{"id":6,"sourceId":1,"name":"x.pdf","extension":"pdf","path":"/r/Docs/x.pdf",)"
                          R"("size":5,"modifiedAt":1005,"archiveId":null,"archivePath":null,"remoteId":null,)"
                          R"("mimeType":null,"isBundle":false}],"subfolders":["sub"],"bundles":[]})");
    // An unknown source is not an error: it answers with the three empty lists and no
    // cloudSubfolders key.
    auto unknown = list(ListingPlan::PathPrefix, Json::parse(R"({"sourceId":77,"folderPath":"/"})"));
    EXPECT_EQ(unknown.dump(), R"({"files":[],"subfolders":[],"bundles":[]})");
}

TEST_F(FolderListing, RefusesBadQueriesAndArguments) {
    // After JSON parsing the search text is a quote followed by x, with no closing quote. The
    // calls here skip the list helper, which would record each refusal as a test failure.
    auto bad_query = catalogue.call("get_folder_contents",
                                    Json::parse(R"({"sourceId":1,"folderPath":"/r","filters":{"searchText":"\"x"}})"));
    EXPECT_EQ(bad_query.error(), "INVALID_QUERY:Unterminated quote");
    // The id is read as an unsigned integer, so -1 is refused as an argument, unlike the unknown
    // source 77, which gets an empty listing.
    auto negative = catalogue.call("get_folder_contents", Json::parse(R"({"sourceId":-1,"folderPath":"/r"})"));
    EXPECT_EQ(negative.error(),
              "invalid args `sourceId` for command `get_folder_contents`: invalid value: integer `-1`, expected u64");
    // Only the refusal is checked, so the wording for a fractional id is left open.
    auto fraction = catalogue.call("get_folder_contents", Json::parse(R"({"sourceId":1.5,"folderPath":"/r"})"));
    EXPECT_FALSE(fraction);
    auto no_path = catalogue.call("get_folder_contents", Json::parse(R"({"sourceId":1})"));
    EXPECT_EQ(no_path.error(),
              "invalid args `folderPath` for command `get_folder_contents`: missing field `folderPath`");
}

TEST_F(FolderListing, LeavesTheCatalogueCountsIntact) {
    // The check runs inside the lambda, where the connection is available; an empty list of
    // mismatches is what passes.
    catalogue.db().with_connection([](persistence::Connection& c) -> persistence::DbResult<void> {
        EXPECT_TRUE(quillmoor::testing::file_count_mismatches(c).empty());
        return {};
    });
}
