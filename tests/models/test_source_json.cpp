/*
 * Pins the JSON written for a source in its local, cloud and network forms, and the text forms of
 * the two enums found in that JSON. Three builders supply sample sources, and dump() turns a
 * source into compact text that the tests compare whole, so key order, null handling and omitted
 * keys are checked together. Values kept out of the JSON, such as the cloud cursor and the network
 * connector config, are set in the samples so that a leak would change the text. The enum tests
 * also run the reverse way, from text back to value.
 */
#include <gtest/gtest.h>

#include "models/source.hpp"

using namespace quillmoor::models::source;
namespace json = quillmoor::support::json;
using json::Json;
using json::OrderedJson;

namespace {

// Leaves last_synced_at, sync_status and ignore_patterns at their defaults, so the expected JSON
// also pins those defaults: null, "idle" and an empty array.
Source local_source() {
    Source s;
    s.id = 3;
    s.name = "Documents";
    s.file_count = 1200;
    s.created_at = 1700000000;
    s.kind = Source::Local{"/home/ada/Documents", std::nullopt};
    return s;
}

// Has no email but does have a cursor, "delta-secret", so one dump shows both a null key that
// stays and a value that must not appear.
Source cloud_source() {
    Source s;
    s.id = 4;
    s.name = "Work Dropbox";
    s.file_count = 5;
    s.last_synced_at = 1700000500;
    s.created_at = 1700000000;
    s.ignore_patterns = {"*.tmp"};
    s.sync_status = SyncStatus::AuthRequired;
    s.kind = Source::Cloud{CloudProvider::Dropbox, "dbid:AAA", std::nullopt, "delta-secret"};
    return s;
}

// The file count is left unset and must come out as 0. The cursor, config and credential key are
// filled in so that their absence from the output means something.
Source network_source() {
    Source s;
    s.id = 5;
    s.name = "NAS";
    s.created_at = 1700000000;
    s.sync_status = SyncStatus::Removing;
    s.kind = Source::Network{"webdav",   "webdav://nas.local:443/dav", "https://nas.local/dav",
                             "cursor-1", Json{{"tls", true}},          "network-source-5"};
    return s;
}

// OrderedJson keeps keys in the order they were written, so moving a field in the serializer fails
// these comparisons even when the values are right.
std::string dump(const Source& s) { return OrderedJson(s).dump(); }

} // namespace

TEST(SourceJson, LocalSourceNeverIndexedWritesNulls) {
    EXPECT_EQ(dump(local_source()),
              R"({"type":"local","id":3,"name":"Documents","path":"/home/ada/Documents","fileCount":1200,)"
              R"("lastSyncedAt":null,"createdAt":1700000000,"ignorePatterns":[],"lastIndexDurationMs":null,)"
              R"("syncStatus":"idle"})");
    // Setting both optional numbers replaces the two nulls in place; the key order stays the same
    // as for a source that was never indexed.
    auto indexed = local_source();
    indexed.last_synced_at = 1700000900;
    std::get<Source::Local>(indexed.kind).last_index_duration_ms = 8123;
    EXPECT_EQ(dump(indexed),
              R"({"type":"local","id":3,"name":"Documents","path":"/home/ada/Documents","fileCount":1200,)"
              R"("lastSyncedAt":1700000900,"createdAt":1700000000,"ignorePatterns":[],"lastIndexDurationMs":8123,)"
              R"("syncStatus":"idle"})");
}

TEST(SourceJson, CloudSourceWithoutEmailKeepsTheKeyAndHidesItsCursor) {
    EXPECT_EQ(dump(cloud_source()),
              R"({"type":"cloud","id":4,"name":"Work Dropbox","provider":"dropbox","accountId":"dbid:AAA",)"
              R"("email":null,"fileCount":5,"lastSyncedAt":1700000500,"syncStatus":"auth_required",)"
              R"("createdAt":1700000000,"ignorePatterns":["*.tmp"]})");
    // Here single keys are read, because the full cloud text is already pinned above and only the
    // email and provider change.
    auto with_email = cloud_source();
    std::get<Source::Cloud>(with_email.kind).email = "ada@example.org";
    std::get<Source::Cloud>(with_email.kind).provider = CloudProvider::OneDrive;
    auto j = OrderedJson(with_email);
    EXPECT_EQ(j["email"], "ada@example.org");
    EXPECT_EQ(j["provider"], "onedrive");
}

TEST(SourceJson, NetworkSourceHidesAccountSettingsAndSecrets) {
    EXPECT_EQ(dump(network_source()), R"({"type":"network","id":5,"name":"NAS","protocol":"webdav",)"
                                      R"("displayEndpoint":"https://nas.local/dav","fileCount":0,"lastSyncedAt":null,)"
                                      R"("syncStatus":"removing","createdAt":1700000000,"ignorePatterns":[]})");
}

TEST(SourceJson, AListOfSourcesIsAnArrayOfTheirForms) {
    OrderedJson list = std::vector<Source>{local_source(), network_source()};
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].dump(), dump(local_source()));
    EXPECT_EQ(list[1].dump(), dump(network_source()));
}

TEST(SourceJson, CopiesOwnEveryField) {
    auto original = network_source();
    Source copy = original;
    // Both changes are made after the copy, one inside the nested JSON and one in the pattern
    // list. If the copy shared either with the original, it would show tls false or the pattern
    // "x".
    std::get<Source::Network>(original.kind).connector_config["tls"] = false;
    original.ignore_patterns.push_back("x");
    EXPECT_EQ(copy.network()->connector_config, Json::parse(R"({"tls":true})"));
    EXPECT_TRUE(copy.ignore_patterns.empty());
    EXPECT_EQ(copy.network()->credential_key, "network-source-5");
}

TEST(SyncStatusText, EachStatusHasOneTextAndADebugName) {
    struct Case {
        SyncStatus status;
        const char* text;
        const char* debug;
    } cases[] = {
        {SyncStatus::Idle, "idle", "Idle"},
        {SyncStatus::Syncing, "syncing", "Syncing"},
        {SyncStatus::Error, "error", "Error"},
        {SyncStatus::AuthRequired, "auth_required", "AuthRequired"},
        {SyncStatus::Disconnected, "disconnected", "Disconnected"},
        {SyncStatus::Removing, "removing", "Removing"},
    };
    // Checks the text in both directions for the same row: AuthRequired gives "auth_required",
    // that text gives AuthRequired back, and the JSON form is the text in quotes.
    for (const auto& c : cases) {
        EXPECT_EQ(to_str(c.status), c.text);
        EXPECT_EQ(debug_name(c.status), c.debug);
        EXPECT_EQ(sync_status_from_str(c.text), c.status);
        EXPECT_EQ(OrderedJson(c.status).dump(), "\"" + std::string(c.text) + "\"");
    }
    // Matching is exact: a change of case, a hyphen for the underscore or a leading space gives no
    // status.
    for (const char* other : {"Idle", "IDLE", "auth-required", "", " idle"})
        EXPECT_FALSE(sync_status_from_str(other)) << other;
}

TEST(CloudProviderText, FromStrAndDecodeAcceptOnlyTheExactTexts) {
    EXPECT_EQ(cloud_provider_from_str("onedrive"), CloudProvider::OneDrive);
    EXPECT_EQ(cloud_provider_from_str("dropbox"), CloudProvider::Dropbox);
    EXPECT_FALSE(cloud_provider_from_str("Dropbox"));
    EXPECT_FALSE(cloud_provider_from_str("OneDrive"));

    EXPECT_EQ(json::decode<CloudProvider>(Json("dropbox")), CloudProvider::Dropbox);
    EXPECT_EQ(json::decode<CloudProvider>(Json("onedrive")), CloudProvider::OneDrive);
    // A string outside the two texts is reported as an unknown variant, while a number or null is
    // reported as a wrong type, so the messages tell a bad value from a bad kind.
    struct Case {
        Json value;
        const char* error;
    } refused[] = {
        {Json("Dropbox"), "unknown variant `Dropbox`, expected `onedrive` or `dropbox`"},
        {Json("gdrive"), "unknown variant `gdrive`, expected `onedrive` or `dropbox`"},
        {Json(1), "invalid type: integer `1`, expected a string"},
        {Json(nullptr), "invalid type: null, expected a string"},
    };
    for (const auto& c : refused) {
        auto decoded = json::decode<CloudProvider>(c.value);
        ASSERT_FALSE(decoded) << c.value.dump();
        EXPECT_EQ(decoded.error(), c.error);
    }
}
