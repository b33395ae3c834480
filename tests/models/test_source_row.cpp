/*
 * Checks how a database row becomes a source, both from a vector of values and from a live SQLite
 * statement. The tests start from source_row(), which builds a row for a given type, and override
 * chosen columns by position. They separate three outcomes: columns whose bad values fall back to
 * a default, columns whose bad values fail the row with an error naming index and column, and
 * columns that a variant does not read at all. The statement test then repeats a success and a
 * failure with values stored by SQLite itself.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "models/source.hpp"
#include "source_rows.hpp"

using namespace quillmoor::models::source;
using quillmoor::models::row::Blob;
using quillmoor::models::row::Value;
using quillmoor::support::json::Json;
using quillmoor::testing::source_row;
using quillmoor::testing::SQL_NULL;

namespace {

// Zero-based positions in the selected row, the same numbering that the error texts use, where
// path is index 3 and provider index 4. The enum is unscoped so that a name can serve directly as
// an override key.
enum : std::size_t { PATH = 3, PROVIDER = 4, SYNC_STATUS = 8, IGNORE_PATTERNS = 12, CONNECTOR_CONFIG = 14 };

// For rows expected to map. A fatal assertion needs a void function, so a failure is recorded with
// EXPECT_TRUE and a default Source is returned, which lets the caller go on to its own checks.
Source map_ok(const std::vector<Value>& row) {
    auto source = Source::from_row(row);
    EXPECT_TRUE(source) << (source ? "" : source.error().display());
    return source ? *source : Source{};
}

Value text(const char* s) { return Value{std::string(s)}; }

} // namespace

TEST(SourceRow, MapsEachVariantWithItsOwnColumns) {
    auto local = map_ok(source_row("local"));
    ASSERT_TRUE(local.local());
    EXPECT_EQ(local.id, 7);
    EXPECT_EQ(local.name, "Share");
    EXPECT_EQ(local.local()->path, "/data");
    EXPECT_EQ(local.local()->last_index_duration_ms, 250);
    EXPECT_EQ(local.file_count, 12);
    EXPECT_EQ(local.last_synced_at, 1700000100);
    EXPECT_EQ(local.created_at, 1700000000);
    EXPECT_EQ(local.ignore_patterns, std::vector<std::string>{"*.tmp"});
    EXPECT_EQ(local.sync_status, SyncStatus::Syncing);

    // The same columns mean different things by type: provider is decoded to an enum here but kept
    // as the protocol text for a network row, and path becomes the display endpoint there. A
    // change to a shared column therefore has to be checked against each variant that reads it.
    auto cloud = map_ok(source_row("cloud", {{PROVIDER, text("dropbox")}}));
    ASSERT_TRUE(cloud.cloud());
    EXPECT_EQ(cloud.cloud()->provider, CloudProvider::Dropbox);
    EXPECT_EQ(cloud.cloud()->account_id, "acct-1");
    EXPECT_EQ(cloud.cloud()->email, "a@b.c");
    EXPECT_EQ(cloud.cloud()->delta_token, "cursor");

    auto network = map_ok(source_row("network"));
    ASSERT_TRUE(network.network());
    EXPECT_EQ(network.network()->protocol, "webdav");
    EXPECT_EQ(network.network()->account_id, "acct-1");
    EXPECT_EQ(network.network()->display_endpoint, "/data");
    EXPECT_EQ(network.network()->delta_token, "cursor");
    EXPECT_EQ(network.network()->connector_config, Json::parse(R"({"root":"/"})"));
    EXPECT_EQ(network.network()->credential_key, "network:7");
}

TEST(SourceRow, CloudProviderFallsBackToOnedrive) {
    // Reading a row is lenient where decoding JSON is strict: null, "Dropbox" with a capital, the
    // unknown "gdrive" and the integer 2 all give OneDrive, with no error.
    struct Case {
        Value stored;
        CloudProvider expected;
    } cases[] = {
        {text("onedrive"), CloudProvider::OneDrive}, {text("dropbox"), CloudProvider::Dropbox},
        {SQL_NULL, CloudProvider::OneDrive},         {text("Dropbox"), CloudProvider::OneDrive},
        {text("gdrive"), CloudProvider::OneDrive},   {Value{std::int64_t{2}}, CloudProvider::OneDrive},
    };
    for (const auto& c : cases) {
        auto source = map_ok(source_row("cloud", {{PROVIDER, c.stored}}));
        ASSERT_TRUE(source.cloud());
        EXPECT_EQ(source.cloud()->provider, c.expected) << to_str(c.expected);
    }
}

TEST(SourceRow, SyncStatusFallsBackToIdle) {
    // Wrong case is treated like an unknown status, so "Auth_required" gives Idle while
    // "auth_required" gives AuthRequired. A non-text value such as the integer 1 also gives Idle
    // instead of failing the row.
    struct Case {
        Value stored;
        SyncStatus expected;
    } cases[] = {
        {SQL_NULL, SyncStatus::Idle},
        {text("Syncing"), SyncStatus::Idle},
        {text("Auth_required"), SyncStatus::Idle},
        {text("auth_required"), SyncStatus::AuthRequired},
        {text("removing"), SyncStatus::Removing},
        {text("disconnected"), SyncStatus::Disconnected},
        {Value{std::int64_t{1}}, SyncStatus::Idle},
    };
    // The status is shared by the three variants, so the seven stored values are run against each
    // type, 21 rows in total.
    for (const char* type : {"local", "cloud", "network"})
        for (const auto& c : cases)
            EXPECT_EQ(map_ok(source_row(type, {{SYNC_STATUS, c.stored}})).sync_status, c.expected)
                << type << " " << to_str(c.expected);
}

TEST(SourceRow, IgnorePatternsAreAnArrayOfStringsOrEmpty) {
    using Patterns = std::vector<std::string>;
    // The list is taken whole or not at all: ["a", 1] gives no patterns, not just "a", and text
    // after the closing bracket discards the array before it. An object or a bare string is valid
    // JSON but still gives an empty list, because an array is required.
    struct Case {
        Value stored;
        Patterns expected;
    } cases[] = {
        {SQL_NULL, {}},
        {text("[]"), {}},
        {text(R"(["*.tmp","node_modules"])"), {"*.tmp", "node_modules"}},
        {text("not json"), {}},
        {text(R"(["a", 1])"), {}},
        {text(R"(["a"] x)"), {}},
        {text(R"({"a":"b"})"), {}},
        {text(R"("*.tmp")"), {}},
        {text(""), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_ok(source_row("local", {{IGNORE_PATTERNS, c.stored}})).ignore_patterns, c.expected);
}

TEST(SourceRow, ConnectorConfigIsAnyJsonOrNull) {
    // Unlike the ignore patterns, the config has no required shape, so an array or the number 42
    // is kept as it stands. Text that does not parse becomes JSON null and the row still maps.
    struct Case {
        Value stored;
        Json expected;
    } cases[] = {
        {SQL_NULL, nullptr},
        {text(""), nullptr},
        {text("{not json"), nullptr},
        {text(R"({"bucket":"photos","region":"eu"})"), Json{{"bucket", "photos"}, {"region", "eu"}}},
        {text("[1,2]"), Json::array({1, 2})},
        {text("42"), 42},
    };
    for (const auto& c : cases) {
        auto source = map_ok(source_row("network", {{CONNECTOR_CONFIG, c.stored}}));
        ASSERT_TRUE(source.network());
        EXPECT_EQ(source.network()->connector_config, c.expected) << c.expected.dump();
    }
}

// Shared columns are read before the variant's, and a network row reads its
// protocol and account before its endpoint; the first failing column is reported.
TEST(SourceRow, FirstUnreadableColumnFailsTheRow) {
    // Rows with two faults pin the reading order. "LOCAL" with a null file_count reports index 9,
    // so the type text is matched after the shared columns are read, while a null type fails at
    // index 1 right away. A network row with null provider and null path reports 4, not 3, so the
    // order is not simply by index. Column 13 is read for a cloud row too, although its value is
    // checked on the local variant. An integer in email fails the row, whereas an integer in a
    // cloud provider falls back.
    struct Case {
        std::vector<Value> row;
        const char* error;
    } cases[] = {
        {source_row("network", {{3, SQL_NULL}}), "Invalid column type Null at index: 3, name: path"},
        {source_row("local", {{3, SQL_NULL}}), "Invalid column type Null at index: 3, name: path"},
        {source_row("local", {{3, Value{Blob{{1, 2}}}}}), "Invalid column type Blob at index: 3, name: path"},
        {source_row("LOCAL"), "Invalid column type Text at index: 1, name: type"},
        {source_row("folder"), "Invalid column type Text at index: 1, name: type"},
        {source_row("local", {{1, SQL_NULL}}), "Invalid column type Null at index: 1, name: type"},
        {source_row("local", {{0, text("7")}}), "Invalid column type Text at index: 0, name: id"},
        {source_row("cloud", {{2, SQL_NULL}}), "Invalid column type Null at index: 2, name: name"},
        {source_row("LOCAL", {{9, SQL_NULL}}), "Invalid column type Null at index: 9, name: file_count"},
        {source_row("local", {{9, text("12")}}), "Invalid column type Text at index: 9, name: file_count"},
        {source_row("local", {{10, text("soon")}}), "Invalid column type Text at index: 10, name: last_synced_at"},
        {source_row("local", {{11, Value{1.5}}}), "Invalid column type Real at index: 11, name: created_at"},
        {source_row("cloud", {{13, text("fast")}}),
         "Invalid column type Text at index: 13, name: last_index_duration_ms"},
        {source_row("cloud", {{5, SQL_NULL}}), "Invalid column type Null at index: 5, name: account_id"},
        {source_row("cloud", {{6, Value{std::int64_t{3}}}}), "Invalid column type Integer at index: 6, name: email"},
        {source_row("network", {{4, SQL_NULL}, {3, SQL_NULL}}), "Invalid column type Null at index: 4, name: provider"},
        {source_row("network", {{5, SQL_NULL}, {3, SQL_NULL}}),
         "Invalid column type Null at index: 5, name: account_id"},
        {source_row("network", {{15, Value{std::int64_t{1}}}}),
         "Invalid column type Integer at index: 15, name: credential_key"},
    };
    for (const auto& c : cases) {
        // Calls from_row directly instead of map_ok, which would record the expected failure as a
        // test failure.
        auto source = Source::from_row(c.row);
        ASSERT_FALSE(source) << c.error;
        EXPECT_EQ(source.error().display(), c.error);
    }
}

TEST(SourceRow, ColumnsAVariantDoesNotUseAreNotRead) {
    // A local row never reads the cloud and network columns, so bad values there pass.
    auto local =
        Source::from_row(source_row("local", {{4, Value{1.5}}, {5, SQL_NULL}, {6, Value{1.5}}, {15, Value{1.5}}}));
    EXPECT_TRUE(local);
    // A cloud row reads neither the path nor the credential key, so a null at 3 and a real number
    // at 15 go unnoticed, although the same null path fails a local or network row.
    auto cloud = Source::from_row(source_row("cloud", {{3, SQL_NULL}, {15, Value{1.5}}}));
    EXPECT_TRUE(cloud);
}

TEST(SourceRow, ShortRowFailsWithTheMissingIndex) {
    // A network row is needed here because that variant reads credential_key at index 15. Dropping
    // the last value leaves indexes 0 to 14, and the error then names the missing index alone,
    // without a column name.
    auto row = source_row("network");
    row.pop_back();
    auto source = Source::from_row(row);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().display(), "Invalid column index: 15");
}

// The statement overload sees SQLite's own storage classes.
TEST(SourceRow, MapsTheCurrentRowOfAStatement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The path column allows NULL, so the second insert succeeds and the refusal has to come from
    // the mapping. The two account ids differ because that column is UNIQUE. The inserts leave out
    // sync_status and file_count, so the table defaults 'idle' and 0 are what the mapping sees.
    const char* schema = R"(CREATE TABLE sources (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL,
        name TEXT NOT NULL, path TEXT, provider TEXT, account_id TEXT UNIQUE, email TEXT, delta_token TEXT,
        sync_status TEXT DEFAULT 'idle', file_count INTEGER DEFAULT 0, last_synced_at INTEGER,
        created_at INTEGER NOT NULL, ignore_patterns TEXT, last_index_duration_ms INTEGER,
        connector_config TEXT, credential_key TEXT);
        INSERT INTO sources (type, name, path, provider, account_id, created_at, connector_config)
        VALUES ('network', 'NAS', 'https://nas.local/dav', 'webdav', 'webdav://nas.local/dav', 1700000000, '{"tls":true}');
        INSERT INTO sources (type, name, path, provider, account_id, created_at)
        VALUES ('network', 'Broken', NULL, 'webdav', 'webdav://other', 1700000000);)";
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // from_row finds columns by position, so the query must select exactly SOURCE_COLUMNS, in that
    // order. Sorting by id puts the good row first and the broken one second.
    std::string sql = "SELECT " + std::string(SOURCE_COLUMNS) + " FROM sources ORDER BY id";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);

    // The caller moves the statement; from_row maps the row it currently stands on, so a step has
    // to return SQLITE_ROW before each call.
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    auto nas = Source::from_row(statement);
    ASSERT_TRUE(nas) << nas.error().display();
    // AUTOINCREMENT starts at 1 in a new table. The row also leaves the cursor, the last sync time
    // and the credential key NULL, which a network source accepts.
    EXPECT_EQ(nas->id, 1);
    ASSERT_TRUE(nas->network());
    EXPECT_EQ(nas->network()->display_endpoint, "https://nas.local/dav");
    EXPECT_EQ(nas->network()->connector_config, Json::parse(R"({"tls":true})"));
    EXPECT_EQ(nas->sync_status, SyncStatus::Idle);
    EXPECT_EQ(nas->file_count, 0);

    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    auto broken = Source::from_row(statement);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "Invalid column type Null at index: 3, name: path");

    // The statement must be finalized before the close, since sqlite3_close refuses with
    // SQLITE_BUSY while a statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
