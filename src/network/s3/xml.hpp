#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/types/error.hpp"
#include "support/json.hpp"

// The XML documents S3 answers with (error, ListObjectsV2, DeleteObjects)
// and the DeleteObjects body it is sent, read with libxml2's pull reader
// (no DTD, no network, no entity substitution).
namespace quillmoor::network::s3::xml {

using types::Result;

struct ObjectSummary {
    std::string key;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified_at; // Unix seconds
    bool operator==(const ObjectSummary&) const = default;
};

struct ListBucketPage {
    std::vector<ObjectSummary> contents;
    std::vector<std::string> common_prefixes;
    bool is_truncated = false;
    std::optional<std::string> next_continuation_token;
};

struct DeleteError {
    std::string key;
    std::string code;
    std::string message;
    bool operator==(const DeleteError&) const = default;
};

struct ErrorDocument {
    std::string code;
    std::string message;
};

// Never fails: a body that holds no Error/Code gives nothing.
std::optional<ErrorDocument> parse_error(std::string_view body);
// Fails only when the body is not well-formed: "Malformed S3 XML: {}".
Result<ListBucketPage> parse_list_bucket(std::string_view body);
Result<std::vector<DeleteError>> parse_delete_result(std::string_view body);
std::string build_delete_objects(const std::vector<std::string>& keys);

// The LastModified form: date 'T' time, optional fraction, "Z" or "+00:00".
std::optional<std::int64_t> parse_iso8601_utc(std::string_view text);

// {"key":…,"size":…|null,"modified_at":…|null}
support::json::OrderedJson to_json(const ObjectSummary& summary);
support::json::DecodeResult<ObjectSummary> object_summary_from_json(const support::json::Json& value);

} // namespace quillmoor::network::s3::xml
