// Lookups, single-item changes, server-side copies and keep-both names on
// both providers, against the loopback cloud fake.

#include "cloud/dropbox/drive.hpp"
#include "cloud/graph/client.hpp"
#include "cloud_drive_fixture.hpp"
#include "helpers/tag_catalogue.hpp"
#include "operations/cloud/items.hpp"
#include "operations/cloud/lookups.hpp"
#include "operations/cloud/names.hpp"
#include "operations/cloud/server_copy.hpp"
#include "persistence/sources/write.hpp"

namespace quillmoor::operations::cloud {
namespace {

using support::json::Json;
using testing::CloudDrives;
using types::ResolutionChoice;

using testing::PROVIDERS;

// Runs the cloud item operations through the credentials, runtime and loopback fake that
// CloudDrives sets up, mostly once per provider. The tests put tree() on the fake with drive() or
// the fake's control call, run an operation to completion with run(), then read the result back
// through entry_at() and id_of(). A check therefore compares what the operation returned with what
// the drive really holds. Tests that need a failure or an odd answer script the fake's replies
// after the drive is filled, because item ids can be read only then.
class CloudItems : public CloudDrives {
protected:
    // The folder reference each provider uses for `path`: the path, or the item id.
    ItemRef folder_ref(CloudProvider provider, const std::string& path) { return ref_of(provider, path); }

    // Several tests depend on exact entries here. /Docs has four direct children plus a nested
    // d.txt, so a listing that descends too far shows up. /Empty is a free destination for copies,
    // and "report (2).pdf" is already taken, so keep-both naming has to count past 2.
    Json tree() {
        return Json::array({{{"path", "/Docs"}, {"folder", true}},
                            {{"path", "/Docs/a.txt"}, {"content", "alpha"}, {"modified", "2024-05-02T08:30:00Z"}},
                            {{"path", "/Docs/b.txt"}, {"content", "beta"}},
                            {{"path", "/Docs/c.txt"}, {"content", "gamma"}},
                            {{"path", "/Docs/Sub"}, {"folder", true}},
                            {{"path", "/Docs/Sub/d.txt"}, {"content", "delta"}},
                            {{"path", "/Empty"}, {"folder", true}},
                            {{"path", "/report.pdf"}, {"content", "r"}},
                            {{"path", "/report (2).pdf"}, {"content", "r2"}}});
    }
};

TEST_F(CloudItems, LookupsListEveryPageAndTellPresentFromAbsent) {
    // With two entries to a page, the four children of /Docs cannot fit in one answer, so a lookup
    // that stops after the first page loses names.
    fake.control("/_fake/drive", Json{{"entries", tree()}, {"page_size", 2}});
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        auto listed = run(list_folder_children(runtime, account(provider), folder_ref(provider, "/Docs"), provider));
        ASSERT_TRUE(listed) << listed.error();
        std::vector<std::string> names;
        for (const auto& item : *listed) names.push_back(item.name + (item.is_folder ? "/" : ""));
        // Sorting makes the comparison independent of the order the provider lists in. "Sub/"
        // comes first because capitals sort before lower case, and d.txt must be missing because
        // it lies one level deeper.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Sub/", "a.txt", "b.txt", "c.txt"}));

        auto meta =
            run(file_metadata_in_folder(runtime, account(provider), folder_ref(provider, "/Docs"), "a.txt", provider));
        // The result has two layers: the outer one fails when the lookup fails, the inner one is
        // empty when the name is absent. Both are tested before the value is read, and the message
        // tells which one was missing.
        ASSERT_TRUE(meta && *meta) << (meta ? "absent" : meta.error());
        EXPECT_EQ((*meta)->size, 5u);
        // The tree's 2024-05-02T08:30:00Z in Unix seconds: midnight UTC is 1714608000, and 8.5
        // hours add 30600.
        EXPECT_EQ((*meta)->modified_at, 1714638600);
        EXPECT_EQ(
            run(file_exists_in_folder(runtime, account(provider), ItemRef::at_path("/Docs"), "zzz.txt", provider)),
            false);
        // A folder of that name counts as present.
        EXPECT_EQ(run(file_exists_in_folder(runtime, account(provider), ItemRef::at_path("/"), "Docs", provider)),
                  true);

        auto folder = run(
            get_folder_metadata_if_exists(runtime, account(provider), folder_ref(provider, "/Docs"), "Sub", provider));
        ASSERT_TRUE(folder && *folder);
        EXPECT_EQ((*folder)->id, id_of("/Docs/Sub"));
        EXPECT_EQ((*folder)->path, "/Docs/Sub");
        // A missing folder is a successful lookup with an empty value, whereas a file holding the
        // name, as below, is an error. Callers must keep these two cases apart.
        auto none =
            run(get_folder_metadata_if_exists(runtime, account(provider), ItemRef::at_path("/Docs"), "Nope", provider));
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        auto file = run(
            get_folder_metadata_if_exists(runtime, account(provider), ItemRef::at_path("/"), "report.pdf", provider));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), "'report.pdf' exists but is a file, not a folder");
    }
    // The Dropbox listing asked one level and followed its pages.
    EXPECT_GE(fake.requests_to("/2/files/list_folder/continue").size(), 1u);

    // A Graph parent known only by its id: the folder lies where Graph says.
    auto by_id = run(get_folder_metadata_if_exists(runtime, onedrive, ItemRef::with_id(id_of("/Docs")), "Sub",
                                                   CloudProvider::OneDrive));
    ASSERT_TRUE(by_id && *by_id);
    EXPECT_EQ((*by_id)->path, "/Docs/Sub");
}

TEST_F(CloudItems, LookupFailuresCarryTheirCause) {
    drive(tree());
    fake.control("/_fake/script", Json::array({{{"path", "/v1.0/me/drive/root:/Docs/a.txt"},
                                                {"status", 429},
                                                {"headers", {{"Retry-After", "12"}}},
                                                {"body", ""}},
                                               {{"path", "/2/files/get_metadata"},
                                                {"status", 409},
                                                {"body", R"({"error_summary":"path/malformed_path/"})"}}}));
    // The scripted 429 carries Retry-After: 12, and the expected text is built from
    // rate_limited(12), so the check fails if the header's delay is lost on the way up.
    auto limited =
        run(file_exists_in_folder(runtime, onedrive, ItemRef::at_path("/Docs"), "a.txt", CloudProvider::OneDrive));
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(),
              "Failed to check folder contents: " + quillmoor::cloud::types::CloudError::rate_limited(12).display());
    // Dropbox also answers 409 when a path does not exist, so the status alone cannot mean
    // "absent". The lookup has to look at error_summary, and a malformed path must come out as an
    // error, not as false.
    auto refused =
        run(file_exists_in_folder(runtime, dropbox, ItemRef::at_path("/Docs"), "a.txt", CloudProvider::Dropbox));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to check folder contents: API error (409): path/malformed_path/");

    // No tokens for the account: the token message, and nothing is sent.
    std::size_t before = fake.log().size();
    // The name is built from this process's own account id, so it should match no entry left in
    // the keyring by something else.
    auto unknown =
        run(list_folder_children(runtime, "nobody-" + dropbox, ItemRef::at_path(""), CloudProvider::Dropbox));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().starts_with("Failed to get cloud credentials: ")) << unknown.error();
    EXPECT_EQ(fake.log().size(), before);
}

TEST_F(CloudItems, CreateRenameAndDeleteChangeTheDrive) {
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        // Refilling the drive on each pass undoes the previous provider's changes. Otherwise the
        // OneDrive pass would find /Docs/New already there and its create would fail.
        drive(tree());
        auto made = run(create_folder(runtime, account(provider), ItemRef::at_path("/Docs"), "New", provider));
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->path, "/Docs/New");
        EXPECT_EQ(made->id, id_of("/Docs/New"));
        // The path "root" stands for the top of the drive, just as "/" does in the next create,
        // which therefore collides with this folder. The collision is reported as an error; the
        // existing folder is not handed back.
        auto top = run(create_folder(runtime, account(provider), ItemRef::at_path("root"), "Top", provider));
        ASSERT_TRUE(top) << top.error();
        EXPECT_EQ(top->path, "/Top");
        auto again = run(create_folder(runtime, account(provider), ItemRef::at_path("/"), "Top", provider));
        ASSERT_FALSE(again);
        EXPECT_TRUE(again.error().starts_with("Failed to create cloud folder: ")) << again.error();

        // The id is taken before the rename because the old path no longer resolves afterwards. An
        // equal id shows that the folder itself was renamed, not copied and deleted, and d.txt
        // must follow it to the new path.
        std::string sub_id = id_of("/Docs/Sub");
        ASSERT_TRUE(run(rename_file(runtime, account(provider), ref_of(provider, "/Docs/Sub"), "Renamed", provider)));
        EXPECT_EQ(id_of("/Docs/Renamed"), sub_id);
        EXPECT_FALSE(entry_at("/Docs/Renamed/d.txt").is_null());
        // A new name holding a slash could move the item to another folder, so the rename must
        // fail and leave a.txt where it was.
        auto slash = run(rename_file(runtime, account(provider), ref_of(provider, "/Docs/a.txt"), "../x", provider));
        ASSERT_FALSE(slash);
        EXPECT_FALSE(entry_at("/Docs/a.txt").is_null());

        ASSERT_TRUE(run(delete_file(runtime, account(provider), ref_of(provider, "/Docs/Renamed"), provider)));
        EXPECT_TRUE(entry_at("/Docs/Renamed/d.txt").is_null());
        // The reference holds a path but no id. OneDrive fails while resolving that path to an
        // item, while Dropbox fails in the delete itself, hence the different prefixes.
        auto gone = run(delete_file(runtime, account(provider), ItemRef::at_path("/nope"), provider));
        ASSERT_FALSE(gone);
        EXPECT_TRUE(gone.error().starts_with(provider == CloudProvider::Dropbox ? "Failed to delete cloud file: "
                                                                                : "Failed to resolve item: "))
            << gone.error();
    }
    // Only the last segment is replaced. The second case has no parent folder, and its result must
    // keep a single leading slash.
    EXPECT_EQ(quillmoor::cloud::dropbox_api::dropbox_renamed_path("/A/B/old.txt", "new.txt"), "/A/B/new.txt");
    EXPECT_EQ(quillmoor::cloud::dropbox_api::dropbox_renamed_path("/old.txt", "new.txt"), "/new.txt");
}

TEST_F(CloudItems, ServerSideCopiesAndMovesStayOnTheDrive) {
    for (CloudProvider provider : PROVIDERS) {
        SCOPED_TRACE(std::string(models::source::to_str(provider)));
        drive(tree());
        ItemRef empty = folder_ref(provider, "/Empty");
        auto copied =
            run(copy_file(runtime, account(provider), ref_of(provider, "/Docs/a.txt"), empty, "a2.txt", provider));
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(copied->path, "/Empty/a2.txt");
        EXPECT_EQ(copied->size, 5u);
        // The fake's own hashes of both entries are compared, so the check covers the stored
        // content and not just the size in the reply.
        EXPECT_EQ(entry_at("/Empty/a2.txt")["sha256"], entry_at("/Docs/a.txt")["sha256"]);
        // A folder is copied whole.
        auto folder =
            run(copy_file(runtime, account(provider), ref_of(provider, "/Docs/Sub"), empty, std::nullopt, provider));
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_FALSE(entry_at("/Empty/Sub/d.txt").is_null());

        // No new name is given, so the file keeps the name b.txt. A move must both remove the old
        // entry and add the new one; checking one side alone would let a plain copy or a plain
        // delete pass.
        ASSERT_TRUE(run(move_file(runtime, account(provider), ref_of(provider, "/Docs/b.txt"),
                                  ItemRef::at_path("/Empty"), std::nullopt, provider)));
        EXPECT_TRUE(entry_at("/Docs/b.txt").is_null());
        EXPECT_FALSE(entry_at("/Empty/b.txt").is_null());
        auto missing = run(move_file(runtime, account(provider), ref_of(provider, "/Docs/c.txt"),
                                     ItemRef::at_path("/Nowhere"), std::nullopt, provider));
        ASSERT_FALSE(missing);
    }
    // The OneDrive monitor is polled without the account's token.
    auto polls = fake.requests_to("/monitor/");
    // The loop below would pass on an empty list, so at least one poll has to be proved first.
    ASSERT_FALSE(polls.empty());
    for (const auto& poll : polls) EXPECT_FALSE(poll["headers"].contains("Authorization"));
}

// A monitor that redirects to an address off the Graph origin gets no
// token there; the copy is read through Graph by the id it names.
TEST_F(CloudItems, ACopyMonitorRedirectElsewhereNeverGetsTheToken) {
    drive(tree());
    // The same fake and port under another host name. That makes it a different origin, and the
    // Host header in the log shows which address a request was sent to.
    std::string other_host = "http://localhost:" + std::to_string(fake.port());
    std::string id = id_of("/Docs/a.txt");
    // The two rules for GET /mon/1 are used up in order: the first poll sees inProgress, the
    // second a 303 whose Location ends in the item id. The POST is scripted too, so the fake makes
    // no copy.
    Json rules =
        Json::array({{{"method", "POST"},
                      {"path", "/v1.0/me/drive/items/" + id + "/copy"},
                      {"status", 202},
                      {"headers", {{"Location", other_host + "/mon/1"}}},
                      {"body", ""}},
                     {{"method", "GET"}, {"path", "/mon/1"}, {"status", 200}, {"json", {{"status", "inProgress"}}}},
                     {{"method", "GET"},
                      {"path", "/mon/1"},
                      {"status", 303},
                      {"headers", {{"Location", other_host + "/v1.0/me/drive/items/" + id}}},
                      {"body", ""}}});
    fake.control("/_fake/script", rules);
    auto copied = run(copy_file(runtime, onedrive, ItemRef::with_id(id), ItemRef::with_id(id_of("/Empty")),
                                std::nullopt, CloudProvider::OneDrive));
    ASSERT_TRUE(copied) << copied.error();
    // The redirect names a.txt itself, so getting that id back shows that the result was read from
    // the Location and not made up from the request.
    EXPECT_EQ(copied->id, id);
    for (const auto& request : fake.log()) {
        std::string host = request["headers"].value("Host", "");
        if (host.starts_with("localhost")) {
            EXPECT_FALSE(request["headers"].contains("Authorization")) << request.dump();
        }
    }
    // Two polls at the localhost address prove that the loop above had requests to check.
    EXPECT_EQ(fake.requests_to("/mon/1").size(), 2u);

    // A 202 without a monitor address.
    fake.control(
        "/_fake/script",
        Json::array(
            {{{"method", "POST"}, {"path", "/v1.0/me/drive/items/" + id + "/copy"}, {"status", 202}, {"body", ""}}}));
    auto lost = run(copy_file(runtime, onedrive, ItemRef::with_id(id), ItemRef::with_id(id_of("/Empty")), std::nullopt,
                              CloudProvider::OneDrive));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), "Failed to copy cloud file: API error (202): No monitor URL in response");
}

TEST_F(CloudItems, CopyMonitorsEndInFailureOrAfterTheirLastPoll) {
    drive(tree());
    std::string id = id_of("/Docs/a.txt");
    quillmoor::cloud::graph_api::GraphClient client("at-ok");
    // The tiny delays keep the test quick, and 30 is the number of polls after which the client
    // gives up.
    client.set_copy_polling({std::chrono::milliseconds(0), std::chrono::milliseconds(1), 30});
    struct Case {
        Json monitor; // what every poll answers
        // The whole displayed text is compared. Its status also picks the expected poll count at
        // the end of the loop.
        std::string error;
    };
    const Case cases[] = {
        {Json{{"status", "inProgress"}}, "API error (408): Copy operation timed out after 30 seconds"},
        {Json{{"status", "failed"}}, "API error (500): Copy operation failed on server"},
        {Json{{"status", "failed"}, {"error", {{"message", "quota"}}}}, "API error (500): quota"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor.dump());
        // The poll counts are per case, so the log has to start empty: without the reset the
        // second case would count 31 polls, not 1. Tokens, drive and id are then set up again.
        fake.control("/_fake/reset", Json::object());
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        drive(tree());
        id = id_of("/Docs/a.txt");
        // The monitor rule answers up to 40 times, more than the 30 polls allowed, so the client's
        // limit ends the first case and not a script that ran out.
        fake.control("/_fake/script",
                     Json::array({{{"method", "POST"},
                                   {"path", "/v1.0/me/drive/items/" + id + "/copy"},
                                   {"status", 202},
                                   {"headers", {{"Location", fake.url("/mon/slow")}}},
                                   {"body", ""}},
                                  {{"method", "GET"}, {"path", "/mon/slow"}, {"json", c.monitor}, {"times", 40}}}));
        auto copied = run(client.copy_item(id, id_of("/Empty"), std::nullopt));
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().display(), c.error);
        // An inProgress answer is polled until the limit, while a failed status ends the copy at
        // its first answer.
        EXPECT_EQ(fake.requests_to("/mon/slow").size(), c.error.find("408") != std::string::npos ? 30u : 1u);
    }
}

TEST_F(CloudItems, KeepBothNamesAskTheCatalogueAndTheDrive) {
    drive(tree());
    testing::TagCatalogue cat;
    // Not on the drive, but in the catalogue: taken all the same.
    auto source =
        persistence::sources::insert_cloud_source(cat.db(), "Drive", CloudProvider::Dropbox, dropbox, std::nullopt);
    ASSERT_TRUE(source) << source.error();
    // This name exists in the catalogue but not on the drive. Counting starts at 2, which the
    // drive holds; 3 is taken here, so 4 is the first name free in both.
    cat.add_file(source->id, "/report (3).pdf");
    auto name = run(
        unique_keep_both_name(runtime, cat.db(), dropbox, ItemRef::at_path("/"), "report.pdf", CloudProvider::Dropbox));
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "report (4).pdf");
    // Without a source only the drive is asked.
    auto graph = run(unique_keep_both_name(runtime, cat.db(), onedrive, ItemRef{"/", "root"}, "report.pdf",
                                           CloudProvider::OneDrive));
    ASSERT_TRUE(graph) << graph.error();
    EXPECT_EQ(*graph, "report (3).pdf");
    // This call takes no catalogue, so the drive alone decides. A folder has no extension to step
    // around, and the number goes at the end.
    auto folder =
        run(unique_keep_both_folder_name(runtime, onedrive, ItemRef::at_path("root"), "Docs", CloudProvider::OneDrive));
    EXPECT_EQ(folder, "Docs (2)");
}

TEST_F(CloudItems, FolderDestinationsFollowTheChoice) {
    struct Case {
        const char* name;
        std::optional<ResolutionChoice> choice;
        const char* outcome; // "created <path>", "merged <path>", "skip", "not empty" or an error
    };
    // The choice matters only when the name is taken by a folder with content: Fresh is created
    // despite Skip, and the existing but empty /Empty counts as created with no choice given. Docs
    // without a choice is reported back as not empty, and a file in the way is an error even under
    // Replace.
    const Case cases[] = {
        {"Fresh", ResolutionChoice::Skip, "created /Fresh"},
        {"Docs", ResolutionChoice::Replace, "merged /Docs"},
        {"Docs", ResolutionChoice::KeepBoth, "created /Docs (2)"},
        {"Docs", ResolutionChoice::Skip, "skip"},
        {"Docs", std::nullopt, "not empty"},
        {"Empty", std::nullopt, "created /Empty"},
        {"report.pdf", ResolutionChoice::Replace, "'report.pdf' exists but is a file, not a folder"},
    };
    for (CloudProvider provider : PROVIDERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", models::source::to_str(provider), c.name));
            // Each case needs an untouched tree. If "Docs (2)" were left from the Dropbox pass,
            // KeepBoth on OneDrive would have to pick another number.
            drive(tree());
            auto outcome = run(resolve_cloud_folder_dest(runtime, account(provider), ItemRef::at_path("/"), c.name,
                                                         c.choice, provider));
            std::string seen;
            if (auto* dest = std::get_if<FolderDestination>(&outcome)) {
                seen = (dest->created ? "created " : "merged ") + dest->folder.path;
                // The returned id must belong to the live entry at the returned path, for new and
                // merged folders alike, since later steps may address the folder by id.
                EXPECT_EQ(dest->folder.id, id_of(dest->folder.path));
            } else if (std::holds_alternative<SkipFolder>(outcome)) {
                seen = "skip";
            } else if (std::holds_alternative<FolderNotEmpty>(outcome)) {
                seen = "not empty";
            } else {
                seen = std::get<std::string>(outcome);
            }
            EXPECT_EQ(seen, c.outcome);
        }
    }
}

TEST(CloudNames, IgnoredNamesAndIndexPaths) {
    for (const char* name :
         {".DS_Store", "Thumbs.db", "desktop.ini", "~$report.docx", "Icon\r", ".dropbox", ".Dropbox.Attr"})
        EXPECT_TRUE(is_provider_ignored_name(name)) << name;
    // The expected value is true for "~$" alone, because the bare prefix already counts as a
    // lock-file name. "Icon" lacks the carriage return, and "thumbs.db.bak" shows that a listed
    // name must match whole.
    for (const char* name : {"a.txt", "", "~", "~$", "Icon", "thumbs.db.bak"})
        EXPECT_EQ(is_provider_ignored_name(name), std::string_view(name) == "~$") << name;
    // Three spellings of the top folder give the same index path. The cases below add a missing
    // leading slash, drop a trailing one, and treat "/root" as an ordinary folder, unlike the bare
    // word "root".
    for (const char* folder : {"", "/", "root"}) EXPECT_EQ(cloud_index_path(folder, "a.txt"), "/a.txt");
    EXPECT_EQ(cloud_index_path("/Docs/", "a.txt"), "/Docs/a.txt");
    EXPECT_EQ(cloud_index_path("Docs", "a.txt"), "/Docs/a.txt");
    EXPECT_EQ(cloud_index_path("/root", "a.txt"), "/root/a.txt");
    // A segment is refused when it is empty, is exactly "." or "..", or contains a slash. Names
    // that merely begin with dots, or hold a backslash or a leading space, are accepted.
    for (const char* name : {"", ".", "..", "a/b", "/x"}) EXPECT_FALSE(is_safe_segment(name)) << name;
    for (const char* name : {"a", "..a", "a\\b", " x"}) EXPECT_TRUE(is_safe_segment(name)) << name;
}

} // namespace
} // namespace quillmoor::operations::cloud
