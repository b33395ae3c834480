#include "network/s3/xml.hpp"

#include <gtest/gtest.h>

namespace quillmoor::network::s3::xml {
namespace {

TEST(S3Xml, ErrorDocuments) {
    struct Case {
        std::string body;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message>"
         "<Key>a</Key></Error>",
         std::pair<std::string, std::string>{"NoSuchKey", "The specified key does not exist."}},
        {"<Error><Code>AccessDenied</Code></Error>", std::pair<std::string, std::string>{"AccessDenied", ""}},
        {"<Wrap><Error><Message>m</Message><Code>SlowDown</Code></Error></Wrap>",
         std::pair<std::string, std::string>{"SlowDown", "m"}},
        {"<Error><Message>no code</Message></Error>", std::nullopt},
        {"<html><body><h1>502 Bad Gateway</h1></body></html>", std::nullopt},
        {"", std::nullopt},
        {"not xml at all", std::nullopt},
        {"<Error><Code>Broken</Code></Mismatch>", std::nullopt},
        // An entity declared in a document type is never expanded.
        {"<!DOCTYPE Error [<!ENTITY x \"EXPANDED\">]><Error><Code>A&x;B</Code></Error>",
         std::pair<std::string, std::string>{"AB", ""}},
    };
    for (const auto& c : cases) {
        auto got = parse_error(c.body);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.body;
        if (got) {
            EXPECT_EQ(got->code, c.expected->first) << c.body;
            EXPECT_EQ(got->message, c.expected->second) << c.body;
        }
    }
}

TEST(S3Xml, ListingPagesReadTheirFieldsLeniently) {
    auto page = parse_list_bucket(R"(<?xml version="1.0" encoding="UTF-8"?>
<s3:ListBucketResult xmlns:s3="http://s3.amazonaws.com/doc/2006-03-01/">
  <s3:Name>media</s3:Name><s3:Prefix></s3:Prefix><s3:KeyCount>4</s3:KeyCount>
  <s3:IsTruncated> true </s3:IsTruncated>
  <s3:NextContinuationToken>first</s3:NextContinuationToken>
  <s3:NextContinuationToken>tok/+=</s3:NextContinuationToken>
  <s3:Contents><s3:Key>a&amp;b&#x20;c</s3:Key><s3:Size> 42 </s3:Size>
    <s3:LastModified>2024-02-29T12:00:00.000Z</s3:LastModified><s3:ETag>"x"</s3:ETag></s3:Contents>
  <s3:Contents><s3:Key><![CDATA[hidden]]></s3:Key><s3:Size>-1</s3:Size><s3:LastModified>soon</s3:LastModified></s3:Contents>
  <s3:Contents><s3:Key> spaced
 </s3:Key><s3:Size></s3:Size></s3:Contents>
  <s3:Contents><s3:Key/><s3:Size>+7</s3:Size></s3:Contents>
  <s3:CommonPrefixes><s3:Prefix>dir/</s3:Prefix></s3:CommonPrefixes>
</s3:ListBucketResult>)");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_TRUE(page->is_truncated);
    EXPECT_EQ(page->next_continuation_token, "tok/+=") << "a later token replaces an earlier one";
    ASSERT_EQ(page->contents.size(), 4u);
    EXPECT_EQ(page->contents[0], (ObjectSummary{"a&b c", 42, 1709208000}));
    EXPECT_EQ(page->contents[1], (ObjectSummary{"", std::nullopt, std::nullopt})) << "CDATA never reaches a key";
    EXPECT_EQ(page->contents[2].key, " spaced\n ");
    EXPECT_EQ(page->contents[3], (ObjectSummary{"", 7, std::nullopt}));
    EXPECT_EQ(page->common_prefixes, (std::vector<std::string>{"dir/"}));

    auto last = parse_list_bucket("<ListBucketResult><IsTruncated>True</IsTruncated></ListBucketResult>");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->is_truncated) << "only the lower-case word counts";
    EXPECT_FALSE(last->next_continuation_token);
    auto empty = parse_list_bucket("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->contents.empty());
    auto broken = parse_list_bucket("<ListBucketResult><Contents></ListBucketResult>");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("Malformed S3 XML: ")) << broken.error().message;
    EXPECT_FALSE(parse_list_bucket("<ListBucketResult><Key>\xff\xfe</Key></ListBucketResult>"));
}

TEST(S3Xml, DeleteResultsKeepOnlyErrors) {
    auto errors = parse_delete_result(R"(<DeleteResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
<Deleted><Key>a</Key></Deleted><Deleted><Key>b</Key></Deleted>
<Error><Key>c</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error></DeleteResult>)");
    ASSERT_TRUE(errors);
    EXPECT_EQ(*errors, (std::vector<DeleteError>{{"c", "AccessDenied", "Access Denied"}}));
    EXPECT_TRUE(parse_delete_result("<DeleteResult/>")->empty());
    EXPECT_FALSE(parse_delete_result("<DeleteResult><Error></DeleteResult>"));
}

TEST(S3Xml, DeleteBodyEscapesKeys) {
    EXPECT_EQ(
        build_delete_objects({"a<b", "it's", "x&\"y\">"}),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Object><Key>a&lt;b</Key></Object><Object><Key>"
        "it&apos;s</Key></Object><Object><Key>x&amp;&quot;y&quot;&gt;</Key></Object><Quiet>true</Quiet></Delete>");
    EXPECT_EQ(build_delete_objects({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet></Delete>");
    // What we write, we read back.
    auto echoed =
        parse_list_bucket("<ListBucketResult><Contents><Key>a&lt;b&apos;&quot;</Key></Contents></ListBucketResult>");
    EXPECT_EQ(echoed->contents[0].key, "a<b'\"");
}

TEST(S3Xml, Timestamps) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"2024-02-29T12:00:00Z", 1709208000},        {"2024-02-29T12:00:00.123456Z", 1709208000},
        {"2024-02-29T12:00:00+00:00", 1709208000},   {"2024-02-30T00:00:00Z", 1709251200},
        {"2024-02-29T23:59:60Z", 1709251200},        {"2024-02-29 12:00:00Z", std::nullopt},
        {"2024-02-29T12:00:00+01:00", std::nullopt}, {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-02-29T24:00:00Z", std::nullopt},      {"2024-02-29TZ", std::nullopt},
        {"2024-02T12:00:00Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_iso8601_utc(text), expected) << text;
}

TEST(S3Xml, SummaryJsonRoundTrip) {
    EXPECT_EQ(to_json(ObjectSummary{"x", 5, std::nullopt}).dump(), R"({"key":"x","size":5,"modified_at":null})");
    auto read = object_summary_from_json(support::json::Json::parse(R"({"key":"x","other":1})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (ObjectSummary{"x", std::nullopt, std::nullopt}));
    EXPECT_EQ(object_summary_from_json(support::json::Json::parse(R"({"size":1})")).error(), "missing field `key`");
}

} // namespace
} // namespace quillmoor::network::s3::xml
