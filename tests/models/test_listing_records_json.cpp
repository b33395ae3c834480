/*
 * Pins the exact JSON text that IndexedFile, CloudSubfolder and IndexingProgress turn into. The
 * records convert to OrderedJson, which keeps keys in insertion order, so comparing dump() output
 * checks order, spelling and values at once. Unknown values appear as null instead of being left
 * out, which gives a record the same keys whatever it holds.
 */
#include <gtest/gtest.h>

#include "models/cloud_subfolder.hpp"
#include "models/indexed_file.hpp"
#include "models/indexing_progress.hpp"

using namespace quillmoor::models;
using indexed_file::IndexedFile;
using quillmoor::support::json::OrderedJson;

namespace {

// Gives the optional fields a value. The id is 2^63 - 1, which a double would round, and
// modified_at is -86400, exactly one day before 1970, so a large and a negative integer are both
// covered.
IndexedFile archive_member() {
    return IndexedFile{
        .id = 9223372036854775807,
        .source_id = 2,
        .name = "notes.txt",
        .extension = "txt",
        .path = "/home/ada/a.zip/notes.txt",
        .size = 512,
        .modified_at = -86400,
        .archive_id = 40,
        .archive_path = "docs/notes.txt",
        .remote_id = "id:xyz",
        .mime_type = "text/plain",
        .is_bundle = false,
    };
}

} // namespace

TEST(IndexedFileJson, WritesAllTwelveKeysInOrder) {
    EXPECT_EQ(OrderedJson(archive_member()).dump(),
              R"({"id":9223372036854775807,"sourceId":2,"name":"notes.txt","extension":"txt",)"
              R"("path":"/home/ada/a.zip/notes.txt","size":512,"modifiedAt":-86400,"archiveId":40,)"
              R"("archivePath":"docs/notes.txt","remoteId":"id:xyz","mimeType":"text/plain","isBundle":false})");
}

// Fields left unset here show their defaults: size and modifiedAt write 0, the optional ones null.
TEST(IndexedFileJson, AbsentValuesAreNullNeverLeftOut) {
    IndexedFile plain;
    plain.id = 1;
    plain.source_id = 1;
    plain.name = "Mail.app";
    plain.path = "/Applications/Mail.app";
    plain.is_bundle = true;
    EXPECT_EQ(OrderedJson(plain).dump(),
              R"({"id":1,"sourceId":1,"name":"Mail.app","extension":null,"path":"/Applications/Mail.app",)"
              R"("size":0,"modifiedAt":0,"archiveId":null,"archivePath":null,"remoteId":null,"mimeType":null,)"
              R"("isBundle":true})");
}

TEST(IndexedFileJson, EmbeddedFieldsFollowTheHostsOwnKeys) {
    OrderedJson record = {{"kind", "file"}};
    // write_fields appends to the object it is given: kind, set earlier, stays first, and score,
    // added afterwards, comes last.
    indexed_file::write_fields(record, archive_member());
    record["score"] = 3;
    std::vector<std::string> keys;
    for (const auto& [key, _] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"kind", "id", "sourceId", "name", "extension", "path", "size", "modifiedAt",
                                        "archiveId", "archivePath", "remoteId", "mimeType", "isBundle", "score"}));
}

TEST(CloudSubfolderJson, NameComesBeforeId) {
    OrderedJson list = std::vector<CloudSubfolder>{{"Photos", "/Photos"}, {"2024", "/Photos/2024"}};
    EXPECT_EQ(list.dump(), R"([{"name":"Photos","id":"/Photos"},{"name":"2024","id":"/Photos/2024"}])");
}

TEST(IndexingProgressJson, WritesAllSixKeysWithNullsForUnknowns) {
    // Just two fields are set; the total stays null, not 0, while it is unknown.
    IndexingProgress walking;
    walking.source_id = 9;
    walking.files_discovered = 1000;
    EXPECT_EQ(OrderedJson(walking).dump(),
              R"({"sourceId":9,"filesDiscovered":1000,"filesTotal":null,"isComplete":false,)"
              R"("error":null,"currentArchive":null})");
    IndexingProgress done{.source_id = 9,
                          .files_discovered = 1200,
                          .files_total = 1200,
                          .is_complete = true,
                          .error = "Permission denied",
                          .current_archive = "Tracking folders (3/4)"};
    // The second part needs the x delimiter, as the bracket and quote after 3/4 would end a plain
    // raw string.
    EXPECT_EQ(OrderedJson(done).dump(), R"({"sourceId":9,"filesDiscovered":1200,"filesTotal":1200,"isComplete":true,)"
                                        R"x("error":"Permission denied","currentArchive":"Tracking folders (3/4)"})x");
}
