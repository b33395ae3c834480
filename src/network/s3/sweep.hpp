#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/change_item.hpp"
#include "network/connector/connector.hpp"
#include "network/s3/keys.hpp"
#include "network/s3/xml.hpp"

// The enumeration sweep: one ListObjectsV2 page per call over every key
// under the base prefix, turned into folders and files, with the position
// between calls kept in a cursor the caller holds.
namespace quillmoor::network::s3 {

struct EnumCursor {
    std::optional<std::string> token; // NextContinuationToken of the last page
    std::optional<std::string> prev;  // the last key of the last page
    // Files of earlier pages that a key on a later page may still turn into folders.
    std::vector<xml::ObjectSummary> pending;
    bool operator==(const EnumCursor&) const = default;
};

// {"token":…,"prev":…,"pending":[…]}, compact, in that order.
std::string encode_cursor(const EnumCursor& cursor);
// Fails with "Invalid S3 cursor: {}".
types::Result<EnumCursor> decode_cursor(std::string_view text);

struct SweepStep {
    models::change_item::ChangeSet changes;
    std::size_t skipped = 0;
};

// The changes one page yields after `cursor`; fails on a truncated page without a token.
types::Result<SweepStep> sweep_page(const keys::S3Endpoint& endpoint, const EnumCursor& cursor,
                                    const xml::ListBucketPage& page);

// The folder paths a key implies below the root (its own path too when it ends with '/').
std::set<std::string> folder_chain(const keys::S3Endpoint& endpoint, std::string_view key);

// A folder entry; its name is the text after the last '/'.
connector::RemoteEntry folder_entry(std::string_view path, std::optional<std::int64_t> modified);

} // namespace quillmoor::network::s3
