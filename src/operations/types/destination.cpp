/*
 * Translates a copy or move destination between JSON and its variant. Decoding checks for an
 * object, reads the "type" tag, and only then reads the fields of that one alternative; the first
 * failure is returned in place of a destination. Writing produces the same keys, so the two
 * directions must change together.
 */
#include "operations/types/destination.hpp"

#include "support/error.hpp"

#include <array>
#include <string_view>

namespace quillmoor::operations::types {

namespace {

using support::json::DecodeResult;
using support::json::field;
using support::json::Json;

// The position of a text is the case number in Destination::decode, so reordering the list would
// send tags to the wrong decoder.
constexpr std::array<std::string_view, 3> DESTINATION_TYPES = {"local", "cloud", "network"};

DecodeResult<Destination::Cloud> decode_cloud(const Json& value) {
    Destination::Cloud cloud;
    cloud.account_id = TRY(field<std::string>(value, "accountId"));
    cloud.folder_id = TRY(field<std::string>(value, "folderId"));
    cloud.folder_path = TRY(field<std::string>(value, "folderPath"));
    cloud.provider = TRY(field<models::source::CloudProvider>(value, "provider"));
    return cloud;
}

DecodeResult<Destination::Network> decode_network(const Json& value) {
    Destination::Network network;
    // The id is read from JSON as an unsigned wire id and then converted to the row id that the
    // struct stores.
    network.source_id = models::row_id_from_wire(TRY(field<models::UnsignedWireId>(value, "sourceId")));
    network.folder_path = TRY(field<std::string>(value, "folderPath"));
    return network;
}

} // namespace

DecodeResult<Destination> Destination::decode(const Json& value) {
    TRY(support::json::expect_object(value, "Destination"));
    auto tag = value.find("type");
    if (tag == value.end()) return std::unexpected(support::json::missing_field("type"));
    switch (TRY(support::json::variant_index(*tag, DESTINATION_TYPES))) {
    case 0: return Destination{Local{TRY(field<std::string>(value, "path"))}};
    case 1: return Destination{TRY(decode_cloud(value))};
    // Index 2, "network", lands here; a fourth tag added to the list would too unless it gets its
    // own case.
    default: return Destination{TRY(decode_network(value))};
    }
}

void to_json(support::json::OrderedJson& j, const Destination& destination) {
    if (auto* local = std::get_if<Destination::Local>(&destination.kind)) {
        j = {{"type", "local"}, {"path", local->path}};
    } else if (auto* cloud = std::get_if<Destination::Cloud>(&destination.kind)) {
        j = {{"type", "cloud"},
             {"accountId", cloud->account_id},
             {"folderId", cloud->folder_id},
             {"folderPath", cloud->folder_path},
             {"provider", models::source::to_str(cloud->provider)}};
    } else {
        // Only Network is left at this point. std::get throws if the variant holds anything else,
        // so a new alternative needs its own branch above.
        const auto& network = std::get<Destination::Network>(destination.kind);
        j = {{"type", "network"}, {"sourceId", network.source_id}, {"folderPath", network.folder_path}};
    }
}

} // namespace quillmoor::operations::types
