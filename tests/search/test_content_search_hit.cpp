/*
 * Pins down the value rules that hits, statuses and sort orders follow when they are compared or
 * turned into JSON. Match types are checked by calling the function on plain strings. The JSON
 * checks compare the dumped text of an ordered_json, so a change in key order fails them just as a
 * wrong value does. Decoding goes the other way, from a JSON value to a result that is either the
 * enum or a failure.
 */
#include "search/provider/content_search_hit.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "search/provider/provider_status.hpp"
#include "search/provider/search_options.hpp"

using namespace quillmoor::search::provider;

TEST(ContentSearchHit, MatchTypeComparesTheFileNameWithoutRegardToCase) {
    // The row with \xff is a byte that is not valid UTF-8, and the readable rest of the name must
    // still match. The hyphen after it ends the hex escape; a letter such as b there would be read
    // as another hex digit.
    struct Case {
        const char* path;
        const char* query;
        MatchType expected;
    } cases[] = {
        {"/docs/Annual report.PDF", "REPORT", MatchType::Filename},
        {"/docs/Annual report.PDF", "budget", MatchType::Content},
        {"/docs/report/notes.txt", "report", MatchType::Content}, // a folder's name does not count
        {"/docs/ÉTÉ.txt", "été", MatchType::Filename},
        {"/docs/folder/", "folder", MatchType::Filename},
        {"/", "x", MatchType::Content},
        {"/a/..", "a", MatchType::Content},
        {"/docs/any.txt", "", MatchType::Filename},
        {"/docs/\xff-bad.txt", "bad", MatchType::Filename},
    };
    for (const auto& c : cases)
        EXPECT_EQ(determine_match_type(c.path, c.query), c.expected) << c.path << " / " << c.query;
}

TEST(ContentSearchHit, SerialisesAllSevenKeysInOrder) {
    // Missing optional fields are written as null rather than left out, and a time before 1970
    // keeps its minus sign.
    ContentSearchHit local{"/a/b.txt", "3", MatchType::Content, -2, 10, std::nullopt, std::nullopt};
    EXPECT_EQ(nlohmann::ordered_json(local).dump(),
              R"({"path":"/a/b.txt","source_id":"3","match_type":"Content","modified_at":-2,"size":10,)"
              R"("snippet":null,"remote_id":null})");
    ContentSearchHit cloud{"/x", "4", MatchType::Filename, 1, 0, "s", "id!"};
    EXPECT_EQ(nlohmann::ordered_json(cloud).dump(),
              R"({"path":"/x","source_id":"4","match_type":"Filename","modified_at":1,"size":0,)"
              R"("snippet":"s","remote_id":"id!"})");
}

TEST(ContentSearchHit, StatusIsTaggedByItsKind) {
    EXPECT_EQ(nlohmann::ordered_json(ProviderStatus::ready()).dump(), R"({"status":"Ready"})");
    EXPECT_EQ(nlohmann::ordered_json(ProviderStatus::degraded("why")).dump(),
              R"({"status":"Degraded","reason":"why"})");
    EXPECT_EQ(nlohmann::ordered_json(ProviderStatus::unavailable("gone")).dump(),
              R"({"status":"Unavailable","reason":"gone"})");
}

TEST(ContentSearchHit, SortOrderDecodesOnlyItsExactNames) {
    using quillmoor::support::json::decode;
    using quillmoor::support::json::Json;
    EXPECT_EQ(decode<SortOrder>(Json("DateModified")).value(), SortOrder::DateModified);
    EXPECT_EQ(decode<SortOrder>(Json("Name")).value(), SortOrder::Name);
    EXPECT_EQ(decode<SortOrder>(Json("Size")).value(), SortOrder::Size);
    // Names are case-sensitive, and a value that is not a string gives a failed result, not an
    // exception.
    EXPECT_FALSE(decode<SortOrder>(Json("name")));
    EXPECT_FALSE(decode<SortOrder>(Json(1)));
}
