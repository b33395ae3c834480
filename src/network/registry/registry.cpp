/*
 * Files connectors under the id their own descriptor gives, looks them up by that id and lists
 * their descriptors for display. An unknown id is an ordinary error for the caller, while a clash
 * at registration ends the process.
 */
#include "network/registry/registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace quillmoor::network::registry {

void ConnectorRegistry::register_connector(std::shared_ptr<connector::NetworkConnector> connector) {
    // The id is copied out before the pointer is moved into the map. The connector must not be
    // null, as it is called here.
    std::string id = connector->descriptor().id;
    if (m_connectors.contains(id)) {
        // Registration happens once, from start-up code: a clash is a build mistake, never input.
        std::fprintf(stderr, "duplicate network connector registration: %s\n", id.c_str());
        std::abort();
    }
    m_connectors.emplace(std::move(id), std::move(connector));
}

types::Result<std::shared_ptr<connector::NetworkConnector>> ConnectorRegistry::get(std::string_view protocol_id) const {
    auto it = m_connectors.find(protocol_id);
    if (it == m_connectors.end())
        return std::unexpected(types::NetworkError::other(fmt::format("Unknown network protocol: {}", protocol_id)));
    return it->second;
}

std::vector<types::ProtocolDescriptor> ConnectorRegistry::descriptors() const {
    std::vector<types::ProtocolDescriptor> out;
    out.reserve(m_connectors.size());
    // The map is walked in id order, so connectors with equal display names stay in id order after
    // the stable sort.
    for (const auto& [id, connector] : m_connectors) out.push_back(connector->descriptor());
    // std::string's < compares as unsigned bytes (char_traits<char>::lt), the order asked for.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.display_name < b.display_name; });
    return out;
}

} // namespace quillmoor::network::registry
