/*
 * Exercises the Microsoft Graph client, first on literal JSON, addresses and responses, then
 * against a CloudFake that holds a small drive. The direct tests fix how records are read, how
 * they turn into changes and which message a failed request shows. The tests with the fake follow
 * listings and delta links from page to page, and read the fake's log to see which requests went
 * out and with what headers. One fake serves the whole suite and is reset before each test, so
 * scripted answers and logged requests belong to a single test.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "cloud/api_support.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/graph/client.hpp"
#include "cloud_fake.hpp"
#include "helpers/log_capture.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::graph_api {
namespace {

namespace json = support::json;
using testing::CloudFake;
using types::CloudErrorKind;

http::Response answer(long status, std::string body, std::vector<http::Header> headers = {}) {
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

TEST(GraphRecords, ItemsReadTheirFacetsAndRefuseWrongTypes) {
    auto item = [](const char* text) { return decode_body<DriveItem>(text); };
    // A folder is known by the presence of the facet, not by its contents: {} is enough, while
    // null counts as absent.
    EXPECT_TRUE(item(R"({"id":"1","folder":{}})")->folder);
    EXPECT_TRUE(item(R"({"id":"1","folder":{"childCount":3},"eTag":"x","root":{}})")->folder);
    EXPECT_FALSE(item(R"({"id":"1","folder":null})")->folder);
    EXPECT_FALSE(item(R"({"id":"1","name":null})")->name);
    EXPECT_FALSE(item(R"({"id":"1"})")->size);
    // Only the id is required, and it must be a string. A size has to be a whole number of at
    // least 0, and a repeated key fails the item.
    for (const char* bad : {R"({"name":"a"})", R"({"id":5})", R"({"id":"1","size":-1})", R"({"id":"1","size":1.5})",
                            R"({"id":"1","id":"2"})"})
        EXPECT_FALSE(item(bad)) << bad;
    EXPECT_EQ(item(R"({"id":"1","id":"2"})").error(), "duplicate field `id`");

    // displayName is required, while userPrincipalName may be missing and is then left empty.
    EXPECT_FALSE(decode_body<MeResponse>(R"({"id":"u"})"));
    EXPECT_FALSE(decode_body<MeResponse>(R"({"id":"u","displayName":"N"})")->user_principal_name);

    // The flag says whether the upload must create a new file: true makes an existing name an
    // error, false replaces that file.
    EXPECT_EQ(upload_session_body(true).dump(), R"({"item":{"@microsoft.graph.conflictBehavior":"fail"}})");
    EXPECT_EQ(upload_session_body(false)["item"]["@microsoft.graph.conflictBehavior"], "replace");
    // Only the parts that are given go into the body, so a rename does not mention the parent and
    // a move does not mention the name.
    EXPECT_EQ(item_update_body(std::nullopt, "n").dump(), R"({"name":"n"})");
    EXPECT_EQ(item_update_body("p", std::nullopt).dump(), R"({"parentReference":{"id":"p"}})");
    EXPECT_EQ(item_update_body(std::nullopt, std::nullopt).dump(), "{}");
}

// Reads one page, whose second item has no id, in both ways. The delta decoder fails the page, so
// a change cannot be lost unnoticed; the children reader leaves the item out and keeps the other
// two.
TEST(GraphRecords, DeltaPagesFailWholeWhileChildrenPagesDropWhatTheyCannotRead) {
    const char* page = R"({"value":[{"id":"1","name":"a"},{"name":"no id"},{"id":"3","name":"c"}],
                           "@odata.nextLink":"next"})";
    EXPECT_EQ(decode_body<DeltaResponse>(page).error(), "missing field `id`");
    auto children = ChildrenPage::read(json::Json::parse(page));
    ASSERT_EQ(children.items.size(), 2u);
    EXPECT_EQ(children.items[1].id, "3");
    EXPECT_EQ(children.next_link, "next");
    // A value that is not an array gives no items, yet the next link is kept and the listing can
    // go on. A link that is not a string counts as no link.
    auto odd = ChildrenPage::read(json::Json::parse(R"({"value":{"id":"1"},"@odata.nextLink":"n"})"));
    EXPECT_TRUE(odd.items.empty());
    EXPECT_EQ(odd.next_link, "n");
    EXPECT_FALSE(ChildrenPage::read(json::Json::parse(R"({"value":[],"@odata.nextLink":5})")).next_link);
}

TEST(GraphRecords, ItemsBecomeChanges) {
    auto change = [](const char* text) { return decode_body<DriveItem>(text).value().to_change_item(); };
    auto deep = change(R"({"id":"i","name":"a.txt","size":4,"file":{"mimeType":"text/plain"},
        "lastModifiedDateTime":"2024-03-01T12:00:00.123+02:00","parentReference":{"path":"/drive/root:/Documents/Sub"}})");
    // The parent path loses everything up to "root:", and the name is added:
    // "/drive/root:/Documents/Sub" and "a.txt" give "/Documents/Sub/a.txt".
    EXPECT_EQ(deep.path, "/Documents/Sub/a.txt");
    EXPECT_EQ(deep.mime_type, "text/plain");
    EXPECT_EQ(deep.size, 4);
    // 12:00 at +02:00 is 10:00 UTC; the fraction of a second is dropped.
    EXPECT_EQ(deep.modified_at, 1709287200);
    // A parent that is the root itself and a parent without a path both put the file directly
    // under "/".
    EXPECT_EQ(change(R"({"id":"i","name":"a.txt","parentReference":{"path":"/drive/root:"}})").path, "/a.txt");
    EXPECT_EQ(change(R"({"id":"i","name":"a.txt","parentReference":{}})").path, "/a.txt");
    EXPECT_FALSE(change(R"({"id":"i","name":"a.txt","file":{},"lastModifiedDateTime":"yesterday"})").modified_at);
    // Before 1970, as for a local file: 0, never a negative time.
    EXPECT_EQ(
        change(R"({"id":"i","name":"a.txt","file":{},"lastModifiedDateTime":"1601-01-01T00:00:00Z"})").modified_at, 0);
    // The offset is applied before the limit: one second past midnight at +01:00 is 1 - 3600 =
    // -3599, which becomes 0.
    EXPECT_EQ(
        change(R"({"id":"i","name":"a.txt","file":{},"lastModifiedDateTime":"1970-01-01T00:00:01+01:00"})").modified_at,
        0);
    // A deleted item may come with nothing but its id. Its name is then empty and its path "/", so
    // neither tells which item is gone.
    auto gone = change(R"({"id":"i","deleted":{"state":"deleted"}})");
    EXPECT_TRUE(gone.deleted);
    EXPECT_EQ(gone.name, "");
    EXPECT_EQ(gone.path, "/");
}

TEST(GraphAddresses, PathsAreEncodedAndIdsKept) {
    // Leading slashes are dropped, however many there are, and the inner ones become %2F. Other
    // text is encoded by its UTF-8 bytes, so "É" gives %C3%89, while "~" stays as it is.
    EXPECT_EQ(encode_path("/Documents/Q1 Report.docx"), "Documents%2FQ1%20Report.docx");
    EXPECT_EQ(encode_path("//Été~"), "%C3%89t%C3%A9~");
    // The first character decides: a leading slash means a path below the root, anything else is
    // taken as an id. "root" without a slash is therefore addressed as an item id.
    EXPECT_EQ(item_addressing_url("B", "/"), "B/me/drive/root:/");
    EXPECT_EQ(item_addressing_url("B", "01ABC!123"), "B/me/drive/items/01ABC!123");
    EXPECT_EQ(item_addressing_url("B", "root"), "B/me/drive/items/root");
}

TEST(GraphErrors, StatusesMapToTheirErrors) {
    // The body is not even JSON here: a 401 asks for a new sign-in whatever it says.
    EXPECT_EQ(GraphClient::map_error_response(answer(401, "x")).kind, CloudErrorKind::AuthRequired);
    EXPECT_EQ(GraphClient::map_error_response(answer(429, "", {{"Retry-After", "30"}})).retry_after, 30u);
    EXPECT_EQ(GraphClient::map_error_response(answer(429, "", {{"Retry-After", "+30"}})).retry_after, 30u);
    // A date in Retry-After is not turned into seconds, so the message names no waiting time.
    EXPECT_EQ(
        GraphClient::map_error_response(answer(429, "", {{"Retry-After", "Fri, 01 Jan 2027 00:00:00 GMT"}})).display(),
        "Rate limited");
}

TEST(GraphErrors, AFailureShowsGraphsOwnMessageOrTheStatusInWords) {
    testing::LogCapture log("quillmoor_lib::cloud::graph_api");
    // Longer than the 200 characters that are shown, so the last row checks the cut and the "…"
    // put after it.
    const std::string long_message(300, 'x');
    struct Case {
        long status;
        std::string body;
        std::string display;
    };
    // Only the first line of the message is shown, here up to the "\r\n". If the message is
    // missing, blank or not in JSON at all, the words for the status take its place.
    const Case cases[] = {
        {400, R"({"error":{"code":"invalidRequest","message":"Invalid request\r\nDetails follow"}})",
         "API error (400): Invalid request"},
        {404, R"({"error":{"code":"itemNotFound"}})", "API error (404): Not Found"},
        {404, "<!doctype html><html><body>404</body></html>", "API error (404): Not Found"},
        {500, "", "API error (500): Internal Server Error"},
        {503, R"({"error":{"code":"serviceNotAvailable","message":"   "}})", "API error (503): Service Unavailable"},
        {400, R"({"error":{"message":")" + long_message + R"("}})",
         "API error (400): " + long_message.substr(0, 200) + "…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphClient::map_error_response(answer(c.status, c.body)).display(), c.display);
    // The log keeps the body as it was received, including the code and the HTML that the shown
    // message leaves out.
    EXPECT_EQ(log.count_containing(R"(Microsoft Graph answered 400: {"error":{"code":"invalidRequest")"), 1u);
    EXPECT_EQ(log.count_containing("Microsoft Graph answered 404: <!doctype html>"), 1u);
}

// Sets up the fake for each test with folders on two levels and a client and drive that use the
// accepted token. The fake is static, because GoogleTest builds a new fixture object for each
// test.
class GraphAgainstFake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fake = std::make_unique<CloudFake>(); }
    static void TearDownTestSuite() { s_fake.reset(); }
    void SetUp() override {
        s_fake->control("/_fake/reset", json::Json::object());
        s_fake->accept_tokens({"at-good"});
        // Two entries per page: the three files in "Q1 Reports" need a second page, while the two
        // entries at the root fit on one.
        s_fake->control("/_fake/drive",
                        {{"page_size", 2},
                         {"entries", json::Json::array({{{"path", "/Documents"}, {"folder", true}},
                                                        {{"path", "/Documents/Q1 Reports"}, {"folder", true}},
                                                        {{"path", "/Documents/Q1 Reports/a.txt"}, {"content", "a"}},
                                                        {{"path", "/Documents/Q1 Reports/b.txt"}, {"content", "b"}},
                                                        {{"path", "/Documents/Q1 Reports/c.txt"}, {"content", "c"}},
                                                        {{"path", "/top.txt"}, {"content", "top"}}})}});
    }
    template <class T> T run(asio::awaitable<T> task) { return support::block_on(m_runtime, std::move(task)); }

    // Comes before the client and the drive so that it is destroyed after them.
    support::Runtime m_runtime{2, 1};
    GraphClient m_client{"at-good"};
    std::unique_ptr<drive::Drive> m_drive =
        drive::provider_for(models::source::CloudProvider::OneDrive).open("at-good");
    static inline std::unique_ptr<CloudFake> s_fake;
};

TEST_F(GraphAgainstFake, ChildrenFollowNextLinksAndDeltaEndsWithItsLink) {
    auto children = run(m_client.list_children("/Documents/Q1 Reports"));
    ASSERT_TRUE(children) << children.error().display();
    ASSERT_EQ(children->size(), 3u);
    EXPECT_EQ((*children)[2].name, "c.txt");
    auto asked = s_fake->requests_to("/v1.0/me/drive/root:");
    // Three files at two per page take two requests, and the caller gets them as one list.
    ASSERT_EQ(asked.size(), 2u);
    // The folder path is one encoded piece between "root:" and ":/children", so its inner slash
    // must appear as %2F.
    EXPECT_EQ(
        asked[0]["path"],
        "/v1.0/me/drive/root:/Documents%2FQ1%20Reports:/children?$select=id,name,size,folder,file,parentReference");
    EXPECT_EQ(run(m_client.list_children("root"))->size(), 2u);
    // "root" uses the address of the root folder, not one built from an id, and its two entries
    // need a single request.
    EXPECT_TRUE(s_fake->requests_to("/v1.0/me/drive/root/children?$select=").size() == 1u);

    std::vector<std::string> paths;
    std::optional<std::string> position;
    std::optional<std::string> final_token;
    // Runs until the page marked last, taking the position from each page to the next call. The
    // final token is read from that last page.
    for (bool last = false; !last;) {
        auto page = run(m_drive->change_page(position));
        ASSERT_TRUE(page) << page.error().display();
        for (const auto& change : page->changes) paths.push_back(change.path);
        position = page->position;
        last = page->last;
        final_token = page->final_token;
    }
    EXPECT_EQ(paths.size(), 6u);
    EXPECT_EQ(paths.back(), "/Documents/Q1 Reports/c.txt");
    ASSERT_TRUE(final_token);
    // The token is a whole delta link, not a bare value, and fetch_delta requests it as given.
    // That is why its origin has to be checked, as the next test does.
    EXPECT_TRUE(final_token->starts_with(s_fake->url("/v1.0/me/drive/root/delta?token=latest.")));
    EXPECT_EQ(s_fake->requests_to("/v1.0/me/drive/root/delta")[0]["path"],
              "/v1.0/me/drive/root/delta?$select=id,name,size,lastModifiedDateTime,file,folder,deleted,"
              "parentReference,root");

    s_fake->control("/_fake/change", {{"delete", {"/top.txt"}}});
    auto changed = run(m_client.fetch_delta(final_token));
    ASSERT_TRUE(changed) << changed.error().display();
    ASSERT_EQ(changed->value.size(), 1u);
    // Only the deletion comes back, not the five entries that stayed the same.
    EXPECT_TRUE(changed->value[0].deleted);

    auto expired = run(m_client.fetch_delta(s_fake->url("/v1.0/me/drive/root/delta?token=bogus")));
    ASSERT_FALSE(expired);
    EXPECT_TRUE(m_drive->position_expired(expired.error()));
}

TEST_F(GraphAgainstFake, TheTokenGoesOnlyToTheGraphOrigin) {
    // "localhost" names the same fake but another origin; https is not needed only in the test mode.
    std::string port = std::to_string(s_fake->port());
    // Each link differs from the Graph address in one respect: the host name, the port, or a user
    // name put before the host.
    const std::string foreign[] = {"http://localhost:" + port + "/v1.0/me/drive/root/delta?token=latest.0",
                                   "http://127.0.0.1:1/v1.0/me", "http://user@127.0.0.1:" + port + "/v1.0/me"};
    for (const auto& link : foreign) {
        auto refused = run(m_client.fetch_delta(link));
        ASSERT_FALSE(refused) << link;
        EXPECT_TRUE(refused.error().display().starts_with("API error (0): Refused to send the account's token to "));
        // The message names where the token would have gone but leaves out the query, which holds
        // the position in the change feed.
        EXPECT_EQ(refused.error().display().find("token=latest"), std::string::npos);
    }
    // An empty log shows that the links were refused before a request went out, not after the fake
    // had answered.
    EXPECT_TRUE(s_fake->log().empty());

    // The foreign link now comes inside an otherwise good answer. The listing must fail as a whole
    // instead of returning the first page, and the log holds that page's request alone.
    s_fake->script("GET", "/v1.0/me/drive/root/children", 200,
                   {{"json", {{"value", json::Json::array()}, {"@odata.nextLink", foreign[0]}}}});
    EXPECT_FALSE(run(m_client.list_children("")));
    EXPECT_EQ(s_fake->log().size(), 1u);

    // A change page's next link is asked for ahead of the caller: a foreign
    // one is refused there too, and the refusal is the next page's answer.
    s_fake->script("GET", "/v1.0/me/drive/root/delta", 200,
                   {{"json", {{"value", json::Json::array()}, {"@odata.nextLink", foreign[0]}}}});
    auto first = run(m_drive->change_page(std::nullopt));
    ASSERT_TRUE(first) << first.error().display();
    auto next = run(m_drive->change_page(first->position));
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().display().starts_with("API error (0): Refused to send the account's token to "));
    // One request for the children and one for the first delta page: the foreign link added none,
    // neither ahead of the caller nor on the caller's request.
    EXPECT_EQ(s_fake->log().size(), 2u);

    // Without the test mode, an http address is refused even where both origins are the same. The
    // variable has to be set again, because later tests in this process talk to the fake over
    // http.
    unsetenv("QUILLMOOR_E2E");
    EXPECT_FALSE(api::token_may_go_to(s_fake->url("/v1.0/me"), s_fake->url("/v1.0")));
    setenv("QUILLMOOR_E2E", "1", 1);
}

TEST_F(GraphAgainstFake, ItemRequestsAndDownloads) {
    auto me = run(m_client.get_me());
    ASSERT_TRUE(me) << me.error().display();
    EXPECT_EQ(me->display_name, "Fake User");
    // Asked for without and then with the leading slash; both must lead to the same request.
    auto item = run(m_client.get_item_by_path("Documents/Q1 Reports/a.txt"));
    ASSERT_TRUE(item) << item.error().display();
    EXPECT_TRUE(run(m_client.get_item_by_path("/Documents/Q1 Reports/a.txt")));
    auto paths = s_fake->requests_to("/v1.0/me/drive/root:/Documents");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]["path"], paths[1]["path"]);
    EXPECT_EQ(run(m_client.get_item_by_path("/none")).error().status, 404);

    // Downloads go by item id. The client first asks Graph for the item and then fetches the
    // content from the address it is sent to.
    auto file = run(m_client.download_file(item->id, "a.txt"));
    ASSERT_TRUE(file) << file.error().display();
    std::ifstream in(*file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a");
    std::filesystem::remove(*file);
    auto blob = s_fake->requests_to("/_fake/blob/");
    ASSERT_EQ(blob.size(), 1u);
    // The pre-signed address is on another origin: the token stayed behind.
    EXPECT_FALSE(blob[0]["headers"].contains("Authorization"));

    EXPECT_TRUE(run(m_client.update_item(item->id, std::nullopt, std::string("renamed.txt"))));
    // Index 1, because the download above already made the first request under this address. The
    // body holds the name alone, as no new parent was given.
    EXPECT_EQ(s_fake->requests_to("/v1.0/me/drive/items/")[1]["body"], R"({"name":"renamed.txt"})");
    // A delete does not take just any 2xx as success: the scripted 202 comes back as an error with
    // that status. The script is then used up, and the second call really deletes the item.
    s_fake->script("DELETE", "/v1.0/me/drive/items/" + item->id, 202);
    EXPECT_EQ(run(m_client.delete_item(item->id)).error().status, 202);
    EXPECT_TRUE(run(m_client.delete_item(item->id)));
    EXPECT_EQ(run(GraphClient("at-bad").get_me()).error().kind, CloudErrorKind::AuthRequired);
    // A 200 whose JSON breaks off: as with a refused link, status 0 tells that the error did not
    // come from the service.
    s_fake->script("GET", "/v1.0/me", 200, {{"body", "[1,"}});
    EXPECT_TRUE(run(m_client.get_me()).error().display().starts_with("API error (0): Failed to parse response: "));
}

} // namespace
} // namespace quillmoor::cloud::graph_api
