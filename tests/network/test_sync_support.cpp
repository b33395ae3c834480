/*
 * Checks the helpers around a network sync: building the connection context from a stored source,
 * working out which catalogued entries to keep, and sending the error event. The context tests
 * pass in a secret reader that notes the keys it is asked for. The retention tests run against a
 * temporary catalogue with two shares whose paths nearly match each other. The event tests look at
 * what a recording emitter received.
 */
#include "network/sync/sync_support.hpp"

#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "persistence/db/database.hpp"
#include "persistence/sources/write.hpp"
#include "support/runtime.hpp"

namespace {

using quillmoor::models::source::Source;
using quillmoor::network::sync::connection_context;
using quillmoor::network::sync::retain_indexed_entries;
using quillmoor::network::sync::SecretReader;
using quillmoor::network::types::NetworkErrorKind;
using Json = nlohmann::json;
using Names = std::set<std::string>;

Source share(std::optional<std::string> credential_key) {
    Source s;
    s.id = 12;
    s.kind = Source::Network{
        "webdav", "id", "host/dav", std::nullopt, Json{{"server_url", "https://host/dav/"}}, std::move(credential_key)};
    return s;
}

asio::awaitable<std::expected<Json, std::string>> answer(std::vector<std::string>* asked, std::string key,
                                                         std::expected<Json, std::string> value) {
    asked->push_back(std::move(key));
    co_return value;
}

// The returned reader owns a copy of value but writes through asked, which must outlive it. answer
// is a free coroutine that takes key and value by value, so they live in its frame even after the
// lambda is gone.
SecretReader reader(std::vector<std::string>* asked, std::expected<Json, std::string> value) {
    return [asked, value](std::string key) { return answer(asked, std::move(key), value); };
}

TEST(ConnectionContext, CarriesTheStoredSettingsAndTheSecretsUnderTheKey) {
    quillmoor::support::Runtime runtime(1, 1);
    std::vector<std::string> asked;

    auto keyed = quillmoor::support::block_on(
        runtime, connection_context(share("network-00"), reader(&asked, Json{{"password", "pw"}})));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->source_id, 12);
    EXPECT_EQ(keyed->config, (Json{{"server_url", "https://host/dav/"}}));
    EXPECT_EQ(keyed->secrets, (Json{{"password", "pw"}}));
    // Exactly one entry: the store is asked once, with the source's own key.
    EXPECT_EQ(asked, std::vector<std::string>{"network-00"});

    asked.clear();
    auto keyless =
        quillmoor::support::block_on(runtime, connection_context(share(std::nullopt), reader(&asked, Json::object())));
    ASSERT_TRUE(keyless);
    // Without a key the secrets are JSON null, not the empty object this reader would have given,
    // because the reader is not called at all.
    EXPECT_TRUE(keyless->secrets.is_null());
    EXPECT_TRUE(asked.empty());
}

// A secret store that cannot give the password is not the share refusing it.
TEST(ConnectionContext, RefusesOtherSourcesAndReportsSecretStoreFailuresInTheirOwnWords) {
    quillmoor::support::Runtime runtime(1, 1);
    std::vector<std::string> asked;

    auto locked = quillmoor::support::block_on(
        runtime, connection_context(share("network-00"), reader(&asked, std::unexpected("The keyring is locked"))));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, NetworkErrorKind::Other);
    EXPECT_EQ(locked.error().display(), "The keyring is locked");

    Source local, cloud;
    local.kind = Source::Local{"/home/u", std::nullopt};
    cloud.kind = Source::Cloud{};
    // Both other kinds of source give an error value with the same text, not a context with empty
    // settings.
    for (const Source& other : {local, cloud}) {
        auto refused = quillmoor::support::block_on(runtime, connection_context(other, reader(&asked, Json())));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, NetworkErrorKind::Other);
        EXPECT_EQ(refused.error().display(), "Not a network source");
    }
}

// One share with look-alike names (an underscore, a letter case, a prefix
// that is no parent), a file without a remote id, and a second share.
class RetainedEntries : public ::testing::Test {
protected:
    // The shares come first because each file and folder row carries a source id. The paths are
    // near misses: /a_b also matches /axb if the underscore acts as a SQL LIKE wildcard, /Photos
    // matches /photos if case is folded, and /a matches /ab if a bare prefix is enough.
    RetainedEntries() {
        m_source = add_share("a");
        m_other = add_share("b");
        m_catalogue.db().with_connection_mut([&](quillmoor::persistence::Connection& c) {
            auto file = [&](std::int64_t source, const char* path, std::optional<std::string> remote_id) {
                EXPECT_TRUE(c.execute("INSERT INTO files (source_id, name, path, size, modified_at, remote_id) "
                                      "VALUES (?1, 'n', ?2, 0, 0, ?3)",
                                      source, path, remote_id));
            };
            file(m_source, "/a_b/1.txt", "r1");
            file(m_source, "/axb/2.txt", "r2");
            file(m_source, "/Photos/p.jpg", "r3");
            file(m_source, "/photos/q.jpg", "r4");
            file(m_source, "/ab/3", "r5");
            file(m_source, "/a/4", "r6");
            // Two rows that must not count for /a_b in the first share: this one has no remote id,
            // and the next belongs to the other share.
            file(m_source, "/a_b/local", std::nullopt);
            file(m_other, "/a_b/other", "r7");
            for (const char* folder : {"/a_b", "/a_b/sub", "/axb", "/Photos", "/photos", "/a", "/ab"})
                EXPECT_TRUE(c.execute("INSERT INTO folders (source_id, path, name, created_at) VALUES (?1, ?2, 'n', 0)",
                                      m_source, folder));
            EXPECT_TRUE(c.execute("INSERT INTO folders (source_id, path, name, created_at) VALUES (?1, '/a_b', 'n', 0)",
                                  m_other));
            return quillmoor::persistence::DbResult<void>{};
        });
    }

    // Uses one text for three of the source's fields, so the two shares differ in each of them.
    // The returned id is what the file and folder rows refer to.
    std::int64_t add_share(const std::string& id) {
        auto added = quillmoor::persistence::sources::insert_network_source(
            m_catalogue.db(), {id, "webdav", id, id, Json::object(), std::nullopt});
        EXPECT_TRUE(added);
        return added->id;
    }

    quillmoor::testing::TempCatalogue m_catalogue;
    std::int64_t m_source = 0;
    std::int64_t m_other = 0;
};

// A subtree covers the path itself and what lies below it after a slash. For /a_b that gives file
// r1 and the folders /a_b and /a_b/sub, count 1. A file's path works as a subtree too and then
// brings no folder. Overlapping or repeated subtrees count an entry once, and "" stands for the
// whole share: six files with remote ids and seven folders.
TEST_F(RetainedEntries, KeepExactlyThePathsInsideEachSubtree) {
    struct Case {
        std::vector<std::string> subtrees;
        std::uint64_t count;
        Names ids;
        Names folders;
    };
    const std::vector<Case> cases{
        {{"/a_b"}, 1, {"r1"}, {"/a_b", "/a_b/sub"}},
        {{"/axb"}, 1, {"r2"}, {"/axb"}},
        {{"/Photos"}, 1, {"r3"}, {"/Photos"}},
        {{"/photos"}, 1, {"r4"}, {"/photos"}},
        {{"/a"}, 1, {"r6"}, {"/a"}},
        {{"/a_b/1.txt"}, 1, {"r1"}, {}},
        {{"/a_b", "/a_b/sub", "/a_b"}, 1, {"r1"}, {"/a_b", "/a_b/sub"}},
        {{"/Photos", "/ab"}, 2, {"r3", "r5"}, {"/Photos", "/ab"}},
        {{""},
         6,
         {"r1", "r2", "r3", "r4", "r5", "r6"},
         {"/a_b", "/a_b/sub", "/axb", "/Photos", "/photos", "/a", "/ab"}},
        {{"/missing"}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        // New sets for each row, because the function adds to the ones it is given and would carry
        // names over.
        std::unordered_set<std::string> ids, folders;
        auto retained = retain_indexed_entries(m_catalogue.db(), m_source, c.subtrees, &ids, &folders);
        ASSERT_TRUE(retained) << retained.error();
        EXPECT_EQ(*retained, c.count) << c.subtrees.front();
        EXPECT_EQ(Names(ids.begin(), ids.end()), c.ids) << c.subtrees.front();
        EXPECT_EQ(Names(folders.begin(), folders.end()), c.folders) << c.subtrees.front();
    }
}

// With no id set the count is 0 although r6 lies in /a, and the folder found there is not counted.
// A set that is passed keeps its old content, so /kept-before stays next to /a.
TEST_F(RetainedEntries, CountOnlyFilesAndLeaveAbsentSetsAlone) {
    std::unordered_set<std::string> folders{"/kept-before"};
    auto retained = retain_indexed_entries(m_catalogue.db(), m_source, {"/a"}, nullptr, &folders);
    ASSERT_TRUE(retained);
    EXPECT_EQ(*retained, 0u);
    EXPECT_EQ(Names(folders.begin(), folders.end()), (Names{"/kept-before", "/a"}));

    std::unordered_set<std::string> ids;
    // An empty list of subtrees keeps nothing, unlike a list holding "", which keeps the whole
    // share.
    EXPECT_EQ(retain_indexed_entries(m_catalogue.db(), m_source, {}, &ids, &folders), 0u);
    EXPECT_TRUE(ids.empty());
}

// Renaming the table makes the folder query fail after the file query has worked. ids already
// holds r1 by then, so a caller must look at the result before using the sets: pruning against
// half-filled ones could drop entries that still exist.
TEST_F(RetainedEntries, AFailedReadIsReportedSoNothingIsPrunedInError) {
    m_catalogue.db().with_connection_mut(
        [](quillmoor::persistence::Connection& c) { return c.execute_batch("ALTER TABLE folders RENAME TO gone"); });
    std::unordered_set<std::string> ids, folders;
    auto retained = retain_indexed_entries(m_catalogue.db(), m_source, {"/a_b"}, &ids, &folders);
    ASSERT_FALSE(retained);
    EXPECT_NE(retained.error().find("no such table: folders"), std::string::npos) << retained.error();
    EXPECT_EQ(Names(ids.begin(), ids.end()), Names{"r1"});
}

// Network sources report under the event name cloud-sync-error, with the id as a number. Comparing
// the dumped text fixes both the spelling and the order of the keys.
TEST(NetworkSyncErrorEvent, CarriesTheErrorTextAndTheSourceIdInKeyOrder) {
    quillmoor::testing::RecordingEmitter sink;
    quillmoor::network::sync::emit_network_sync_error(sink, 7,
                                                      quillmoor::network::types::NetworkError::not_found("/x"));
    auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "cloud-sync-error");
    EXPECT_EQ(events[0].payload.dump(), R"({"error":"Not found: /x","sourceId":7})");
}

// The part before the @ and the query can hold credentials, so neither may show up in the event
// text. Host and path must remain, since they tell which server the error is about.
TEST(NetworkSyncErrorEvent, LeavesNoUserInformationOrSignedQueryInTheText) {
    quillmoor::testing::RecordingEmitter sink;
    quillmoor::network::sync::emit_network_sync_error(
        sink, 7, quillmoor::network::types::NetworkError::unreachable("https://ann:pw@dav.test/x?X-Amz-Signature=abc"));
    auto text = sink.events().at(0).payload.at("error").get<std::string>();
    EXPECT_EQ(text.find("pw@"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    EXPECT_NE(text.find("dav.test/x"), std::string::npos) << text;
}

} // namespace
