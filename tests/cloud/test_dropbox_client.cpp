/*
 * Exercises the Dropbox client in two ways. Decoding, conversion to changes, error mapping and
 * request arguments are called directly on literal input, with no server. The client and the
 * Dropbox drive then run against a CloudFake that serves a small account, answers as scripted and
 * records what it was sent. Those tests share one fake, which is reset before each of them, and
 * run() blocks until the coroutine under test is done. An answer has to be scripted before the
 * call that is to receive it, and the recorded requests are read after it.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/api_support.hpp"
#include "cloud/drive/providers.hpp"
#include "cloud/dropbox/client.hpp"
#include "cloud_fake.hpp"
#include "helpers/log_capture.hpp"
#include "platform/private_temp.hpp"
#include "support/runtime.hpp"

namespace quillmoor::cloud::dropbox_api {
namespace {

namespace json = support::json;
using testing::CloudFake;
using types::CloudErrorKind;

// Opens in binary mode so that the bytes are compared as they were written. A file that cannot be
// opened reads as an empty string, which then fails the comparison in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a response by hand so that error mapping can be tested without a request. The default of
// no headers serves the rows in which Retry-After is missing.
http::Response answer(long status, std::string body, std::vector<http::Header> headers = {}) {
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// Decodes each row as one entry: a row without an error text must decode, the others must fail
// with a message that contains the text.
TEST(DropboxRecords, EntriesDecodeByTagAndRefuseWhatTheyCannotRead) {
    struct Case {
        const char* json;
        const char* error; // nullptr: decodes
    };
    // The rows fix the limits of each field. A size of 0 and of 2^64-1 is read, while -1 and 1.5
    // are refused with different messages. Unknown keys and a null path_lower do no harm, and a
    // deleted entry needs no id. A repeated key is refused rather than letting the later value
    // win.
    const Case cases[] = {
        {R"({".tag":"file","id":"id:1","name":"a","size":0,"client_modified":"x","server_modified":"y"})", nullptr},
        {R"({".tag":"file","id":"id:1","name":"a","size":18446744073709551615,"client_modified":"x",
             "server_modified":"y","path_lower":null})",
         nullptr},
        {R"({".tag":"folder","id":"id:2","name":"f","sharing_info":{"x":1},"property_groups":[]})", nullptr},
        {R"({".tag":"deleted","name":"gone"})", nullptr},
        {R"({".tag":"file","id":"id:1","name":"a","client_modified":"x","server_modified":"y"})",
         "missing field `size`"},
        {R"({".tag":"file","name":"a","client_modified":"x","server_modified":"y"})", "missing field `id`"},
        {R"({".tag":"file","id":"i","name":"a","size":-1,"client_modified":"x","server_modified":"y"})",
         "invalid value"},
        {R"({".tag":"file","id":"i","name":"a","size":1.5,"client_modified":"x","server_modified":"y"})",
         "invalid type"},
        {R"({".tag":"symlink","name":"a"})", "unknown variant `symlink`"},
        {R"({"name":"a"})", "missing field `.tag`"},
        {R"({".tag":"deleted","name":"a","name":"b"})", "duplicate field `name`"},
        {R"({".tag":"deleted",".tag":"file","name":"a"})", "duplicate field `.tag`"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.json);
        auto entry = decode_body<DropboxEntry>(c.json);
        if (!c.error) {
            EXPECT_TRUE(entry) << entry.error();
        } else {
            // Has to stop the test here: error() may only be read on a result that holds no value.
            ASSERT_FALSE(entry);
            EXPECT_NE(entry.error().find(c.error), std::string::npos) << entry.error();
        }
    }
    // A listing needs both has_more and cursor, so each of the first two lines leaves one out. The
    // third is complete but followed by a stray "x", which must fail the whole body.
    EXPECT_FALSE(decode_body<DropboxListFolderResult>(R"({"entries":[],"cursor":"c"})"));
    EXPECT_FALSE(decode_body<DropboxListFolderResult>(R"({"entries":[],"has_more":false})"));
    EXPECT_FALSE(decode_body<DropboxListFolderResult>(R"({"entries":[],"cursor":"c","has_more":false} x)"));
    // In an error body the summary is required and the error object optional: the first body
    // decodes with an empty error, the second fails for want of a summary.
    auto error = decode_body<DropboxError>(R"({"error_summary":"s"})");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->error);
    EXPECT_FALSE(decode_body<DropboxError>(R"({"error":{}})"));
    // A search hit wraps the entry in a second metadata object. This folder has no id or size and
    // still decodes, with the absent cursor, size and match type left empty.
    auto hit = decode_body<SearchV2Response>(R"({"matches":[{"metadata":{".tag":"metadata","metadata":
        {".tag":"folder","name":"F"}}}],"has_more":false})");
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_FALSE(hit->cursor);
    EXPECT_FALSE(hit->matches[0].metadata.metadata.size);
    EXPECT_FALSE(hit->matches[0].match_type);
}

TEST(DropboxRecords, EntriesBecomeChanges) {
    // value() throws on an entry that did not decode, so a mistake in a literal ends the test
    // instead of giving a wrong change.
    auto change = [](const char* text) { return decode_body<DropboxEntry>(text).value().to_change_item(); };
    auto report = change(R"({".tag":"file","id":"id:r","name":"Report.PDF","path_display":"/Docs/Report.PDF",
        "path_lower":"/docs/report.pdf","size":7,"client_modified":"2024-03-01T12:00:00+02:00",
        "server_modified":"2020-01-01T00:00:00Z"})");
    // The two paths and the two dates differ on purpose, to show which one is taken: the display
    // path over the lower-cased one, and client_modified over server_modified. The type is found
    // although the extension is in capitals.
    EXPECT_EQ(report.remote_id, "id:r");
    EXPECT_EQ(report.path, "/Docs/Report.PDF");
    EXPECT_EQ(report.mime_type, "application/pdf");
    EXPECT_EQ(report.size, 7);
    EXPECT_EQ(report.modified_at, 1709287200); // 2024-03-01T10:00:00Z
    EXPECT_FALSE(report.is_folder || report.deleted);

    auto bare = change(R"({".tag":"file","id":"i","name":"archive.tar.gz","size":1,"client_modified":"soon",
        "server_modified":"x"})");
    // With no path at all, the entry is placed at the root under its own name. The type follows
    // the last extension, so "archive.tar.gz" counts as gzip.
    EXPECT_EQ(bare.path, "/archive.tar.gz");
    EXPECT_EQ(bare.mime_type, "application/gzip");
    // "soon" is not a date: the time stays empty and the entry is kept.
    EXPECT_FALSE(bare.modified_at);
    EXPECT_FALSE(change(R"({".tag":"file","id":"i","name":"README","size":1,"client_modified":"x",
        "server_modified":"x"})")
                     .mime_type);

    auto gone = change(R"({".tag":"deleted","name":"Old.TXT","path_display":"/Docs/Old.TXT"})");
    // A deletion carries no id, so its lower-cased path stands in for one: "/Docs/Old.TXT" gives
    // "/docs/old.txt". The path keeps its capitals, and case_blind is set along with deleted.
    EXPECT_EQ(gone.remote_id, "/docs/old.txt");
    EXPECT_EQ(gone.path, "/Docs/Old.TXT");
    EXPECT_TRUE(gone.deleted && gone.case_blind);

    // Without path_display, the lower-cased path ends in the entry's own name.
    auto folder = change(R"({".tag":"folder","id":"id:f","name":"Docs","path_lower":"/docs"})");
    EXPECT_TRUE(folder.is_folder);
    EXPECT_EQ(folder.path, "/Docs");
    // The match between name and path has to work beyond ASCII: "Été.TXT" in lower case equals the
    // last component "été.txt", so that component takes the name's spelling while "/a" stays as it
    // came.
    auto lower = change(R"({".tag":"file","id":"id:l","name":"Été.TXT","path_lower":"/a/été.txt","size":1,
        "client_modified":"x","server_modified":"x"})");
    EXPECT_EQ(lower.path, "/a/Été.TXT");
    auto unlike = change(R"({".tag":"file","id":"id:u","name":"other.txt","path_lower":"/a/f.txt","size":1,
        "client_modified":"x","server_modified":"x"})");
    EXPECT_EQ(unlike.path, "/a/f.txt"); // refused by the writer: the name is not its last component
    EXPECT_FALSE(folder.size || folder.modified_at || folder.mime_type);
}

TEST(DropboxErrors, StatusesMapToTheirErrors) {
    // Must exist before the first response is mapped, because the counts at the end read what the
    // loop logged.
    testing::LogCapture log("quillmoor_lib::cloud::dropbox_api");
    struct Case {
        http::Response response;
        const char* display;
    };
    // A 401 means a missing permission only if its body decodes with that tag; a required_scope
    // that is not a string gives the message without a name. Without error_summary, or with a body
    // that is not JSON, it is plain "Authentication required". For other statuses the first line
    // of the summary is shown, trimmed, and the status in words if the summary is empty or
    // unreadable. 418 and 599 show the general wording for their ranges.
    const Case cases[] = {
        {answer(401, R"({"error_summary":"missing_scope/..","error":{".tag":"missing_scope",
            "required_scope":"files.content.read"}})"),
         "Quillmoor is missing the \"files.content.read\" permission for this account. Reconnecting will not fix "
         "this; the permission must be granted in the provider's app settings."},
        {answer(401, R"({"error_summary":"missing_scope/..","error":{".tag":"missing_scope","required_scope":3}})"),
         "Quillmoor is missing a permission required for this operation. Reconnecting will not fix this; the "
         "permission must be granted in the provider's app settings."},
        {answer(401, R"({"error_summary":"expired_access_token/..","error":{".tag":"expired_access_token"}})"),
         "Authentication required"},
        {answer(401, ""), "Authentication required"},
        {answer(401, "<html>"), "Authentication required"},
        {answer(401, R"({"error":{".tag":"missing_scope"}})"), "Authentication required"},
        {answer(409, R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})"),
         "API error (409): path/not_found/.."},
        {answer(500, "oops"), "API error (500): Internal Server Error"},
        {answer(404, "<!doctype html>\n<html><body>Not here</body></html>"), "API error (404): Not Found"},
        {answer(409, R"({"error_summary":"  path/conflict/folder/..\nsecond line","error":{}})"),
         "API error (409): path/conflict/folder/.."},
        {answer(400, R"({"error_summary":""})"), "API error (400): Bad Request"},
        {answer(418, ""), "API error (418): The request was refused"},
        {answer(599, ""), "API error (599): The service failed to answer"},
        {answer(429, "", {{"Retry-After", "30"}}), "Rate limited, retry after 30 seconds"},
        {answer(429, "", {{"Retry-After", "+30"}}), "Rate limited, retry after 30 seconds"},
        {answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}), "Rate limited"},
        {answer(429, ""), "Rate limited"},
    };
    for (const Case& c : cases) EXPECT_EQ(DropboxClient::map_error_response(c.response).display(), c.display);
    // What is not shown is kept for the log.
    EXPECT_EQ(log.count_containing("Dropbox answered 404: <!doctype html>\n<html><body>Not here</body></html>"), 1u);
    // Each count is exactly one, so the row that names its scope and the row that does not must
    // log different lines.
    EXPECT_EQ(log.count_containing("Dropbox rejected a Dropbox request: token is missing the required scope "
                                   "\"files.content.read\""),
              1u);
    EXPECT_EQ(log.count_containing("Dropbox rejected a Dropbox request with missing_scope but named no scope. Raw "
                                   "error: missing_scope/.."),
              1u);
    // The same response mapped with a route: the log then names "files/get_metadata" where the
    // plain call says "a Dropbox request".
    DropboxClient::map_error_response_for(cases[0].response, "files/get_metadata");
    EXPECT_EQ(log.count_containing("Dropbox rejected files/get_metadata"), 1u);
}

// Covers the parser behind "Rate limited, retry after": digits with an optional plus sign and
// nothing else. 2^64-1 is still read, while one more overflows and gives no value instead of a
// clamped one. Spaces are not trimmed, a lone "+" has no digits, and an HTTP date counts as no
// value.
TEST(DropboxErrors, RetryAfterCountsOnlyPlainSeconds) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::uint64_t> seconds;
    };
    const Case cases[] = {
        {"30", 30},
        {"+30", 30},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(api::retry_after_seconds(c.value), c.seconds) << c.value.value_or("none");
}

TEST(DropboxArguments, HeadersAreAsciiAndAddressesPlain) {
    EXPECT_EQ(api_arg_header_value(json::OrderedJson{{"path", "/Fotos/Été 😀.jpg"}}),
              R"({"path":"/Fotos/\u00c9t\u00e9 \ud83d\ude00.jpg"})");
    // The flag chooses what happens when the path is taken: true sends "add", false sends
    // "overwrite". Autorename is off, so the service does not pick another name by itself.
    EXPECT_EQ(upload_api_arg("/a", true).dump(), R"({"autorename":false,"mode":"add","mute":false,"path":"/a"})");
    EXPECT_EQ(upload_api_arg("/a", false)["mode"], "overwrite");
    // A leading slash is optional and not doubled, and the space stays as it is instead of
    // becoming %20.
    EXPECT_EQ(DropboxClient::get_web_url("/Photos/a b.jpg"), "https://www.dropbox.com/home/Photos/a b.jpg");
    EXPECT_EQ(DropboxClient::get_web_url("Photos"), "https://www.dropbox.com/home/Photos");
    EXPECT_EQ(DropboxClient::get_web_url(""), "https://www.dropbox.com/home/");
}

// Gives each test the same four entries and a client and drive that use the accepted token. The
// fake is started once for the suite, because only its contents need to be fresh.
class DropboxAgainstFake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fake = std::make_unique<CloudFake>(); }
    static void TearDownTestSuite() { s_fake.reset(); }
    void SetUp() override {
        // The reset comes first; the token and the entries are then set anew, so that a test does
        // not see what an earlier one moved, deleted or scripted.
        s_fake->control("/_fake/reset", json::Json::object());
        s_fake->accept_tokens({"at-good"});
        // Four entries at two per page make exactly two pages, and the paging tests count on that.
        s_fake->control("/_fake/drive",
                        {{"page_size", 2},
                         {"entries", json::Json::array({{{"path", "/Docs"}, {"folder", true}},
                                                        {{"path", "/Docs/Été.txt"}, {"content", "bonjour"}},
                                                        {{"path", "/big.bin"}, {"size", 300000}},
                                                        {{"path", "/z.txt"}, {"content", "z"}}})}});
    }
    // Takes over the coroutine, runs it on the fixture's runtime and holds the test thread until
    // it returns.
    template <class T> T run(asio::awaitable<T> task) { return support::block_on(m_runtime, std::move(task)); }

    // Declared before the client and the drive, so it is destroyed after them: members go in
    // reverse order.
    support::Runtime m_runtime{2, 1};
    DropboxClient m_client{"at-good"};
    std::unique_ptr<drive::Drive> m_drive = drive::provider_for(models::source::CloudProvider::Dropbox).open("at-good");
    // Static because GoogleTest builds a new fixture object for each test, while the fake has to
    // outlive them.
    static inline std::unique_ptr<CloudFake> s_fake;
};

TEST_F(DropboxAgainstFake, PagesThroughTheAccountAndOnFromTheFinalCursor) {
    std::vector<std::string> paths;
    // An empty position asks for the listing from its start; each page then hands over the
    // position for the next call.
    std::optional<std::string> position;
    std::optional<std::string> final_token;
    int pages = 0;
    for (bool last = false; !last; ++pages) {
        auto page = run(m_drive->change_page(position));
        ASSERT_TRUE(page) << page.error().display();
        for (const auto& change : page->changes) paths.push_back(change.path);
        position = page->position;
        last = page->last;
        final_token = page->final_token;
    }
    EXPECT_EQ(pages, 2);
    // The order shows how the fake fills its pages: entries at the root come before the one inside
    // "/Docs", so the file in the folder arrives on the second page.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Docs", "/big.bin", "/z.txt", "/Docs/Été.txt"}));
    ASSERT_TRUE(final_token);
    auto first = s_fake->requests_to("/2/files/list_folder");
    // The address is matched as a prefix, so this counts the first request and the one to
    // list_folder/continue. Two in all means that nothing was asked for after the last page.
    ASSERT_EQ(first.size(), 2u);
    // Compares the whole text of the body, so the order of the keys counts as well as their
    // values. The empty path stands for the root of the account.
    EXPECT_EQ(first[0]["body"], R"({"path":"","recursive":true,"include_deleted":false,)"
                                R"("include_mounted_folders":true,"include_non_downloadable_files":false})");
    EXPECT_EQ(first[0]["headers"]["Authorization"], "Bearer at-good");
    EXPECT_EQ(first[0]["headers"]["Content-Type"], "application/json");

    // After a change, the final cursor lists only what changed, deletions included.
    s_fake->control("/_fake/change", {{"delete", {"/z.txt"}}});
    // The final token is passed in as an ordinary position; there is no separate call for later
    // changes.
    auto changes = run(m_drive->change_page(final_token));
    ASSERT_TRUE(changes) << changes.error().display();
    ASSERT_EQ(changes->changes.size(), 1u);
    EXPECT_TRUE(changes->changes[0].deleted);
    EXPECT_EQ(changes->changes[0].remote_id, "/z.txt");

    // An expired cursor is a 409.
    auto expired = run(m_drive->change_page(std::string("garbage")));
    ASSERT_FALSE(expired);
    EXPECT_TRUE(m_drive->position_expired(expired.error()));
}

// The page after a page is asked for before the caller asks; its failure
// comes back from the caller's call for it, and a retry asks again.
TEST_F(DropboxAgainstFake, TheNextPageIsAskedForAheadAndItsFailureComesWithIt) {
    // Must be scripted before the first page is fetched, since that call alone sets off the
    // request that meets the 503. It holds for one request; the retry below gets a real answer.
    s_fake->script("POST", "/2/files/list_folder/continue", 503);
    auto first = run(m_drive->change_page(std::nullopt));
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_FALSE(first->last);
    // The request ahead runs in the background, so the test polls for it: at most 500 times 10 ms,
    // about five seconds, and less as soon as it is seen.
    for (int i = 0; i < 500 && s_fake->requests_to("/2/files/list_folder/continue").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s_fake->requests_to("/2/files/list_folder/continue").size(), 1u);

    // This call sends nothing itself. It receives the 503 that the request ahead has already met.
    auto failed = run(m_drive->change_page(first->position));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().status, 503);
    auto second = run(m_drive->change_page(first->position));
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_TRUE(second->last);
    ASSERT_EQ(second->changes.size(), 2u);
    EXPECT_EQ(second->changes[1].path, "/Docs/Été.txt");
    // Two requests: the one sent ahead, which failed, and the retry. A third would mean that the
    // failing call had asked again on its own.
    EXPECT_EQ(s_fake->requests_to("/2/files/list_folder/continue").size(), 2u);
}

TEST_F(DropboxAgainstFake, RequestsReportEveryKindOfFailure) {
    auto account = run(m_client.get_current_account());
    ASSERT_TRUE(account) << account.error().display();
    EXPECT_EQ(account->email, "fake.user@example.com");
    // A route without arguments still gets a JSON body, the literal null.
    EXPECT_EQ(s_fake->requests_to("/2/users/get_current_account")[0]["body"], "null");

    // The answer is a 200 that lacks a required field. Status 0 marks an error found while reading
    // the answer, not one sent by the service.
    s_fake->script("POST", "/2/users/get_current_account", 200, {{"body", R"({"account_id":"a","email":"e"})"}});
    EXPECT_EQ(run(m_client.get_current_account()).error().display(),
              "API error (0): Failed to parse response: missing field `name`");
    s_fake->script("POST", "/2/files/list_folder", 200, {{"body", "{not json"}});
    auto broken = run(m_client.list_folder("", true));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().status, 0);
    EXPECT_TRUE(broken.error().display().starts_with("API error (0): Failed to parse list_folder response: "));
    s_fake->script("POST", "/2/files/list_folder/continue", 429, {{"headers", {{"Retry-After", "7"}}}});
    EXPECT_EQ(run(m_client.list_folder_continue("c")).error().retry_after, 7u);

    // The fake accepts only "at-good", so this token is answered with a 401.
    EXPECT_EQ(run(DropboxClient("at-expired").get_current_account()).error().kind, CloudErrorKind::AuthRequired);
    // The steps build on each other: the file is moved to "/y.txt", deleted there, and a second
    // delete finds nothing and gets a 409.
    EXPECT_TRUE(run(m_client.move_item("/z.txt", "/y.txt")));
    EXPECT_EQ(s_fake->requests_to("/2/files/move_v2")[0]["body"],
              R"({"from_path":"/z.txt","to_path":"/y.txt","autorename":false,"allow_ownership_transfer":false})");
    EXPECT_TRUE(run(m_client.delete_item("/y.txt")));
    EXPECT_EQ(run(m_client.delete_item("/y.txt")).error().status, 409);

    // Points a new client at a local port where no server is expected, to get a failed connection
    // instead of an error status. The variable is set back before the assertions, because a failed
    // ASSERT leaves the test and the other tests need the fake's address.
    setenv("QUILLMOOR_TEST_DROPBOX_API", "http://127.0.0.1:1", 1);
    auto offline = run(DropboxClient("at-good").get_current_account());
    setenv("QUILLMOOR_TEST_DROPBOX_API", s_fake->url().c_str(), 1);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().kind, CloudErrorKind::Network);
}

// An item with a Dropbox id is acted on by that id, whatever its catalogued
// path says; its new place is worked out from that path, and destination
// folders stay paths.
TEST_F(DropboxAgainstFake, ItemsWithAnIdAreAddressedByIt) {
    // Looks the id up in the fake's present entries and gives an empty string when no entry has
    // that path. The ASSERT on the "id:" prefix catches this before the id is used.
    auto id_of = [](const std::string& path) {
        auto entries = s_fake->entries();
        for (const auto& e : entries)
            if (e["path"] == path) return e["id"].get<std::string>();
        return std::string();
    };
    std::string z = id_of("/z.txt");
    ASSERT_TRUE(z.starts_with("id:"));
    // at() throws if fewer requests were recorded than expected, where an index past the end would
    // be undefined.
    auto body = [](const char* route, std::size_t at) {
        return s_fake->requests_to(route).at(at)["body"].get<std::string>();
    };
    ASSERT_TRUE(run(m_drive->rename(drive::ItemRef{"/z.txt", z}, "y.txt")));
    // Doubled braces are how fmt writes a single brace; only the lone pair takes the id.
    EXPECT_EQ(body("/2/files/move_v2", 0), fmt::format(R"({{"from_path":"{}","to_path":"/y.txt","autorename":false,)"
                                                       R"("allow_ownership_transfer":false}})",
                                                       z));
    // The reference carries the path after the rename, because the new place is the target folder
    // plus its last component: "/Docs" and "y.txt". The target has an id too, but its path is what
    // is sent.
    ASSERT_TRUE(run(m_drive->move(drive::ItemRef{"/y.txt", z}, drive::ItemRef{"/Docs", id_of("/Docs")}, {})));
    EXPECT_NE(body("/2/files/move_v2", 1).find(fmt::format(R"("from_path":"{}","to_path":"/Docs/y.txt")", z)),
              std::string::npos);
    auto downloaded = run(m_drive->download(drive::ItemRef{"/Docs/y.txt", z}, "y.txt", 1, {}));
    ASSERT_TRUE(downloaded) << downloaded.error().display();
    // The caller owns the downloaded file and has to delete it.
    std::filesystem::remove(*downloaded);
    EXPECT_EQ(s_fake->requests_to("/2/files/download")[0]["headers"]["Dropbox-API-Arg"],
              fmt::format(R"({{"path":"{}"}})", z));
    // A stale or hostile path goes nowhere near the request.
    ASSERT_TRUE(run(m_drive->remove(drive::ItemRef{"/A/..", z})));
    EXPECT_EQ(body("/2/files/delete_v2", 0), fmt::format(R"({{"path":"{}"}})", z));
    // Without an id, the path.
    ASSERT_TRUE(run(m_drive->remove(drive::ItemRef::at_path("/big.bin"))));
    EXPECT_EQ(body("/2/files/delete_v2", 1), R"({"path":"/big.bin"})");
}

// An answer past the size limit is final: not a passing network failure
// that a sync would fetch again.
TEST_F(DropboxAgainstFake, AnAnswerOverTheSizeLimitIsAFinalError) {
    // Built by hand so that the limit can be set to 16 bytes, fewer than the account answer has.
    http::Request request;
    request.method = "POST";
    request.url = s_fake->url("/2/users/get_current_account");
    request.headers = {{"Authorization", "Bearer at-good"}, {"Content-Type", "application/json"}};
    request.body = std::string("null");
    request.target = http::CollectBody{.limit = 16};
    auto answer = run(m_client.http_client().send(std::move(request)));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is_size_limit());
    // The conversion singles out the size limit: the error becomes Api, while a broken connection,
    // as in the download test below, becomes Network.
    auto error = api::network_error(answer.error());
    EXPECT_EQ(error.kind, CloudErrorKind::Api);
    EXPECT_NE(error.display().find("larger than the limit"), std::string::npos) << error.display();
}

TEST_F(DropboxAgainstFake, DownloadsStreamToUniquePrivateFilesAndLeaveNothingOnFailure) {
    auto temp = platform::private_temp_dir();
    ASSERT_TRUE(temp);
    // Two different files are fetched under one suggested name, so that a clash would show both in
    // the paths and in the contents.
    auto first = run(m_client.download_file("/big.bin", "big.bin"));
    auto second = run(m_client.download_file("/Docs/Été.txt", "big.bin"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second); // the same name never replaces another download
    EXPECT_EQ(std::filesystem::path(*first).parent_path(), *temp);
    // The suggested name is kept as the ending; what stands before "_big.bin" makes the file
    // unique.
    EXPECT_TRUE(std::filesystem::path(*first).filename().string().ends_with("_big.bin"));
    EXPECT_EQ(std::filesystem::file_size(*first), 300000u);
    EXPECT_EQ(read_file(*second), "bonjour");
    struct stat st {};
    ASSERT_EQ(stat(first->c_str(), &st), 0);
    // The mask keeps only the permission bits: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto arg = s_fake->requests_to("/2/files/download")[1]["headers"]["Dropbox-API-Arg"].get<std::string>();
    EXPECT_EQ(arg, R"({"path":"/Docs/\u00c9t\u00e9.txt"})");
    std::filesystem::remove(*first);
    std::filesystem::remove(*second);

    // Counts files by the prefix of the client's downloads. The directory may hold files of other
    // origin, so the test compares the number before and after instead of expecting zero.
    auto count_downloads = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(*temp))
            n += entry.path().filename().string().starts_with("quillmoor_cloud_") ? 1 : 0;
        return n;
    };
    int before = count_downloads();
    auto missing = run(m_client.download_file("/nothing", "nothing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 409);
    // Announces 100000 bytes but sends the five of "short", so the transfer breaks off after a
    // good status. The error must be of the Network kind, and the partly written file must be
    // gone.
    s_fake->script("POST", "/2/files/download", 200, {{"announce", 100000}, {"body", "short"}});
    auto cut = run(m_client.download_file("/big.bin", "cut.bin"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, CloudErrorKind::Network);
    EXPECT_EQ(count_downloads(), before);
}

} // namespace
} // namespace quillmoor::cloud::dropbox_api
