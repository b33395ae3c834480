// The Dropbox and OneDrive provider searches against the loopback fake:
// paging and its limits, the reply mapping, and every failure as the text
// the user reads.

#include <gtest/gtest.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/graph/drive.hpp"
#include "commands/cloud_search/search_adapters.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::cloud_search {
namespace {

namespace json = support::json;
using search::provider::MatchType;
using testing::CloudFake;
using Extensions = std::optional<std::vector<std::string>>;

// Each test gets its own runtime and fake, so recorded requests and scripted replies do not leak
// from one test to the next. The dropbox and onedrive helpers build a fresh adapter per call and
// hand it to run, which blocks until the search has finished.
class ProviderSearch : public ::testing::Test {
protected:
    ProviderSearch() { fake.accept_tokens({"at-ok"}); }

    search::cloud_search::CloudSearchResult<std::vector<ContentSearchHit>>
    run(search::cloud_search::CloudSearchAdapter& adapter, std::string query, std::size_t max = 200,
        Extensions extensions = std::nullopt) {
        // The "7" comes back in each hit, which is why every expected ContentSearchHit holds it.
        // Blocking here also matters for lifetime: the adapter is a local of the calling helper
        // and must outlive the search that runs on it.
        return support::block_on(runtime, adapter.search(std::move(query), "7", std::move(extensions), max));
    }
    auto dropbox(std::string query, std::size_t max = 200, Extensions extensions = std::nullopt,
                 std::string token = "at-ok") {
        DriveSearchAdapter adapter(cloud::drive::provider_for(models::source::CloudProvider::Dropbox),
                                   std::move(token));
        return run(adapter, std::move(query), max, std::move(extensions));
    }
    auto onedrive(std::string query, std::size_t max = 200, Extensions extensions = std::nullopt,
                  std::string token = "at-ok") {
        DriveSearchAdapter adapter(cloud::drive::provider_for(models::source::CloudProvider::OneDrive),
                                   std::move(token));
        return run(adapter, std::move(query), max, std::move(extensions));
    }
    void drive(const char* entries) {
        fake.control("/_fake/drive", json::Json{{"entries", json::Json::parse(entries)}});
    }

    support::Runtime runtime{2, 1};
    CloudFake fake;
};

// The entries are picked for the words the tests search. The xlsx matches budget by name,
// notes.txt only by its content, and /Budgets is a folder whose name matches but must not become a
// hit. The apostrophe in "it's mine.txt" is there for the quoting test.
const char* SMALL_DRIVE = R"([
    {"path": "/Work", "folder": true},
    {"path": "/Work/Budget 2024.xlsx", "size": 40, "modified": "2024-01-02T05:04:05+02:00", "id": "id:budget"},
    {"path": "/Work/notes.txt", "content": "the budget is tight", "id": "id:notes"},
    {"path": "/it's mine.txt", "content": "quoted", "id": "id:quote"},
    {"path": "/Budgets", "folder": true}
])";

// With 300 files and a maximum of 250, pages of 100 take three requests: one search and two
// continuations. The third page brings the total to 300, which is cut to 250, so the last hit is
// number 249 counted from zero.
TEST_F(ProviderSearch, DropboxPagesAHundredAtATimeUpToTheMaximum) {
    fake.control("/_fake/generate", json::Json{{"count", 300}});
    auto hits = dropbox("file", 250);
    ASSERT_TRUE(hits) << hits.error().display();
    EXPECT_EQ(hits->size(), 250u);
    EXPECT_EQ(hits->back().path, "/folder0000/file0000249.txt");
    auto first = fake.requests_to("/2/files/search_v2");
    ASSERT_EQ(first.size(), 1u);
    auto body = json::Json::parse(first[0]["body"].get<std::string>());
    EXPECT_EQ(body, json::Json::parse(R"({"query":"file","options":{"max_results":100,"filename_only":false,
        "file_status":{".tag":"active"}},"match_field_options":{"include_highlights":false}})"));
    EXPECT_EQ(first[0]["headers"]["Authorization"], "Bearer at-ok");
    EXPECT_EQ(fake.requests_to("/2/files/search/continue_v2").size(), 2u);

    // Fewer than asked: paging stops when the provider has no more.
    auto all = dropbox("file0000", 1000);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 300u);
}

// The matches walk through the fallbacks. A filename_and_content match counts as Filename and a
// missing match_type as Content. The path is path_display, then path_lower, then "/unknown". A
// missing size and a missing or unreadable time become 0, and a missing id becomes nullopt. The
// folder is left out, so five matches give four hits.
TEST_F(ProviderSearch, DropboxStopsWithoutACursorAndMapsItsMatches) {
    fake.script("POST", "/2/files/search_v2", 200, json::Json{{"json", json::Json::parse(R"({"has_more": true,
        "matches": [
          {"match_type": {".tag": "filename"}, "metadata": {".tag": "metadata", "metadata":
             {".tag": "file", "id": "id:a", "path_display": "/A.txt", "path_lower": "/a.txt", "size": 3,
              "server_modified": "2024-01-02T03:04:05Z"}}},
          {"match_type": {".tag": "filename_and_content"}, "metadata": {".tag": "metadata", "metadata":
             {".tag": "file", "path_lower": "/lower.txt", "server_modified": "2024-01-02T05:04:05+02:00"}}},
          {"match_type": {".tag": "content"}, "metadata": {".tag": "metadata", "metadata":
             {".tag": "file", "id": "id:c", "server_modified": "last tuesday"}}},
          {"metadata": {".tag": "metadata", "metadata": {".tag": "file", "id": "id:d", "path_display": "/d"}}},
          {"match_type": {".tag": "filename"}, "metadata": {".tag": "metadata", "metadata":
             {".tag": "folder", "id": "id:f", "path_display": "/Folder"}}}
        ]})")}});
    auto hits = dropbox("a", 200, std::vector<std::string>{});
    ASSERT_TRUE(hits) << hits.error().display();
    // has_more is true but the reply holds no cursor, so there is nothing to continue from. The
    // search must end with the hits it has instead of asking again or failing.
    EXPECT_TRUE(fake.requests_to("/2/files/search/continue_v2").empty());
    // An empty extension list is not sent: it asks for no filter.
    auto body = json::Json::parse(fake.requests_to("/2/files/search_v2")[0]["body"].get<std::string>());
    EXPECT_FALSE(body["options"].contains("file_extensions"));

    std::vector<ContentSearchHit> expected(4);
    expected[0] = {"/A.txt", "7", MatchType::Filename, 1704164645, 3, std::nullopt, "id:a"};
    // 05:04:05+02:00 is the same instant as the 03:04:05Z of the first hit, so both give
    // 1704164645. A mapping that dropped the offset would be 7200 seconds too high here.
    expected[1] = {"/lower.txt", "7", MatchType::Filename, 1704164645, 0, std::nullopt, std::nullopt};
    expected[2] = {"/unknown", "7", MatchType::Content, 0, 0, std::nullopt, "id:c"};
    expected[3] = {"/d", "7", MatchType::Content, 0, 0, std::nullopt, "id:d"};
    EXPECT_EQ(*hits, expected);
}

// Budget 2024.xlsx matches the query by name but has the wrong extension, and notes.txt matches
// only through its content. A single hit of type Content therefore shows both that the filter held
// and that contents are searched.
TEST_F(ProviderSearch, DropboxSendsExtensionsAndFindsContents) {
    drive(SMALL_DRIVE);
    auto hits = dropbox("budget", 200, std::vector<std::string>{"txt"});
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].path, "/Work/notes.txt");
    EXPECT_EQ((*hits)[0].match_type, MatchType::Content);
    auto body = json::Json::parse(fake.requests_to("/2/files/search_v2")[0]["body"].get<std::string>());
    EXPECT_EQ(body["options"]["file_extensions"], json::Json::parse(R"(["txt"])"));
}

// Graph is asked for 200 items a page, so 250 hits out of 300 files take two requests: 200 items
// from the first and 50 of those on the next page.
TEST_F(ProviderSearch, GraphPagesThroughItsNextLinkUpToTheMaximum) {
    fake.control("/_fake/generate", json::Json{{"count", 300}});
    auto hits = onedrive("file", 250);
    ASSERT_TRUE(hits) << hits.error().display();
    EXPECT_EQ(hits->size(), 250u);
    auto asked = fake.requests_to("/v1.0/me/drive/root/search");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["path"], "/v1.0/me/drive/root/search(q='file')?$top=200&"
                                "$select=id,name,size,lastModifiedDateTime,parentReference,file");
    EXPECT_EQ(asked[1]["headers"]["Authorization"], "Bearer at-ok");
    EXPECT_EQ((*hits)[0].path, "/folder0000/file0000000.txt");
}

// An apostrophe closes an OData string literal, so one inside the query is written twice and then
// percent-encoded: it's becomes it''s and then it%27%27s. Without the doubling the literal would
// end after "it".
TEST_F(ProviderSearch, GraphQuotesTheQueryAsODataAndMapsItems) {
    drive(SMALL_DRIVE);
    auto quoted = onedrive("it's");
    ASSERT_TRUE(quoted) << quoted.error().display();
    ASSERT_EQ(quoted->size(), 1u);
    EXPECT_EQ((*quoted)[0],
              (ContentSearchHit{"/it's mine.txt", "7", MatchType::Filename, 1709287200, 6, std::nullopt, "id:quote"}));
    EXPECT_TRUE(fake.requests_to("/v1.0/me/drive/root/search(q='it%27%27s')").size() == 1u);

    // Folders are dropped; an empty extension list keeps every file.
    auto budget = onedrive("BUDGET", 200, std::vector<std::string>{});
    ASSERT_TRUE(budget);
    ASSERT_EQ(budget->size(), 2u);
    EXPECT_EQ((*budget)[0], (ContentSearchHit{"/Work/Budget 2024.xlsx", "7", MatchType::Filename, 1704164645, 40,
                                              std::nullopt, "id:budget"}));
    EXPECT_EQ((*budget)[1].match_type, MatchType::Content);
    // The filter is in upper case and the file name in lower case, so this also shows that
    // extensions compare without regard to case. notes.txt matches the query too, but the filter
    // removes it.
    auto sheets = onedrive("budget", 200, std::vector<std::string>{"XLSX"});
    ASSERT_TRUE(sheets);
    ASSERT_EQ(sheets->size(), 1u);
    EXPECT_EQ((*sheets)[0].remote_id, "id:budget");
}

TEST_F(ProviderSearch, GraphRefusesANextLinkOffItsOrigin) {
    drive(SMALL_DRIVE);
    // localhost is the same fake, but another origin than the 127.0.0.1 the client was built for.
    std::string foreign =
        "http://localhost:" + std::to_string(fake.port()) + "/v1.0/me/drive/root/search(q='budget')?$skiptoken=1";
    fake.script("GET", "/v1.0/me/drive/root/search(q='budget')", 200,
                json::Json{{"json", {{"value", json::Json::array()}, {"@odata.nextLink", foreign}}}});
    auto hits = onedrive("budget");
    ASSERT_FALSE(hits);
    // Status 0 stands for a failure that no HTTP status caused, as in the parse errors further
    // down. The text quotes the link only up to its question mark, so the $skiptoken does not
    // show.
    EXPECT_EQ(hits.error().display(), "API error: API error (0): Refused to send the account's token to " +
                                          foreign.substr(0, foreign.find('?')) + "?<redacted>");
    // The foreign link leads to this same fake, so following it would be recorded as a second
    // request. A count of one proves that it was not sent.
    EXPECT_EQ(fake.requests_to("/v1.0/me/drive/root/search").size(), 1u);
}

// search_hit_path appends the name to what follows "root:" in the parent's path, so
// "/drive/root:/Documents/Work" and a.txt give "/Documents/Work/a.txt". In the root nothing
// follows the colon and the result is "/a.txt"; an item with neither parent nor name gives "/".
TEST(ProviderSearchPaths, GraphItemsBecomePathsAndExtensionsCompareWhole) {
    auto item = [](const char* text) {
        return cloud::graph_api::decode_body<cloud::graph_api::DriveItem>(text).value();
    };
    EXPECT_EQ(cloud::graph_api::search_hit_path(
                  item(R"({"id":"1","name":"a.txt","parentReference":{"path":"/drive/root:"}})")),
              "/a.txt");
    EXPECT_EQ(cloud::graph_api::search_hit_path(
                  item(R"({"id":"1","name":"a.txt","parentReference":{"path":"/drive/root:/Documents/Work"}})")),
              "/Documents/Work/a.txt");
    EXPECT_EQ(cloud::graph_api::search_hit_path(item(R"({"id":"1"})")), "/");
    std::vector<std::string> wanted{"pdf", "DOCX"};
    // The part after the last dot is compared whole and without regard to case, so Report.pdf.bak
    // counts as bak, not pdf. A name without a dot is compared as it stands, which is why DOCX is
    // kept and README is not.
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {{"Report.PDF", true}, {"Report.pdf.bak", false}, {"README", false}, {"DOCX", true}, {"a.docx", true}};
    for (const auto& c : cases) {
        auto file = item((std::string(R"({"id":"1","file":{},"name":")") + c.name + "\"}").c_str());
        EXPECT_EQ(cloud::graph_api::wanted_extension(file, wanted), c.kept) << c.name;
    }
    EXPECT_FALSE(cloud::graph_api::wanted_extension(item(R"({"id":"1","file":{}})"), wanted));
}

TEST_F(ProviderSearch, FailuresBecomeTheTextsTheUserReads) {
    drive(SMALL_DRIVE);
    struct Case {
        const char* name;
        bool dropbox;
        std::string method, path;
        int status;
        json::Json rule;
        std::string expected; // a prefix when it ends in "…"
    } cases[] = {
        {"dropbox 401",
         true,
         "POST",
         "/2/files/search_v2",
         401,
         {{"json", {{"error_summary", "expired_access_token/"}, {"error", {{".tag", "expired_access_token"}}}}}},
         "Authentication required: Token expired"},
        {"dropbox 429",
         true,
         "POST",
         "/2/files/search_v2",
         429,
         {{"headers", {{"Retry-After", "3"}}}},
         "Dropbox rate limited"},
        {"dropbox 409",
         true,
         "POST",
         "/2/files/search_v2",
         409,
         {{"json", {{"error_summary", "path/not_found/.."}, {"error", {{".tag", "path"}}}}}},
         "API error: API error (409): path/not_found/.."},
        {"dropbox bad body",
         true,
         "POST",
         "/2/files/search_v2",
         200,
         {{"body", "{\"matches\": 5}"}},
         "API error: API error (0): Failed to parse search_v2 response: …"},
        {"dropbox later page",
         true,
         "POST",
         "/2/files/search/continue_v2",
         500,
         {{"body", "down"}},
         "API error: API error (500): Internal Server Error"},
        {"graph 401",
         false,
         "GET",
         "/v1.0/me/drive/root/search(q='budget')",
         401,
         {{"body", "{}"}},
         "Authentication required: Token expired"},
        {"graph 429",
         false,
         "GET",
         "/v1.0/me/drive/root/search(q='budget')",
         429,
         {{"body", ""}},
         "OneDrive rate limited"},
        {"graph 404",
         false,
         "GET",
         "/v1.0/me/drive/root/search(q='budget')",
         404,
         {{"body", "{\"error\":{\"code\":\"itemNotFound\"}}"}},
         "API error: API error (404): Not Found"},
        {"graph bad body",
         false,
         "GET",
         "/v1.0/me/drive/root/search(q='budget')",
         200,
         {{"body", "<html>"}},
         "API error: API error (0): Failed to parse search response: …"},
    };
    for (const auto& c : cases) {
        // A later page needs a first one that has more.
        if (c.path.ends_with("continue_v2"))
            fake.script("POST", "/2/files/search_v2", 200,
                        json::Json{{"json", {{"matches", json::Json::array()}, {"has_more", true}, {"cursor", "c"}}}});
        fake.script(c.method, c.path, c.status, c.rule);
        // Every case searches for budget because the Graph replies are scripted for a path with
        // that word in it; another query would miss them.
        auto hits = c.dropbox ? dropbox("budget") : onedrive("budget");
        ASSERT_FALSE(hits) << c.name;
        auto text = hits.error().display();
        // The mark takes three bytes in UTF-8, which is what the substr removes. The two bad body
        // cases use it to leave open what follows "response: ".
        if (c.expected.ends_with("…"))
            EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - 3))) << c.name << ": " << text;
        else
            EXPECT_EQ(text, c.expected) << c.name;
    }
    // No status is scripted for this call: the token is not among those the fake was told to
    // accept, and the user must read the same text as for the scripted 401.
    auto refused = dropbox("budget", 200, std::nullopt, "at-revoked");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Authentication required: Token expired");
}

// No hits asked for still asks, so an account that fails is reported.
TEST_F(ProviderSearch, AZeroMaximumAnswersNoHitsButStillAsks) {
    drive(SMALL_DRIVE);
    // Comparing the result with a plain vector holds only when the search succeeded, so an error
    // cannot pass for an empty answer.
    EXPECT_EQ(dropbox("budget", 0), std::vector<ContentSearchHit>{});
    EXPECT_EQ(onedrive("budget", 0), std::vector<ContentSearchHit>{});
    EXPECT_EQ(fake.requests_to("/2/files/search_v2").size(), 1u);
    fake.script("POST", "/2/files/search_v2", 500, json::Json{{"body", "down"}});
    auto failed = dropbox("budget", 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "API error: API error (500): Internal Server Error");
    auto refused = onedrive("budget", 0, std::nullopt, "at-revoked");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Authentication required: Token expired");
}

} // namespace
} // namespace quillmoor::commands::cloud_search
