#pragma once

// The connectors by protocol id. Built once at start-up and never changed,
// so it is read from any thread without a lock.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/connector/connector.hpp"
#include "network/types/descriptor.hpp"
#include "network/types/error.hpp"

namespace quillmoor::network::registry {

class ConnectorRegistry {
public:
    // Files the connector under its descriptor's id. A second connector
    // with the same id is a programming error and stops the program.
    void register_connector(std::shared_ptr<connector::NetworkConnector> connector);

    // The connector filed under exactly this id, or Other "Unknown network protocol: {}".
    types::Result<std::shared_ptr<connector::NetworkConnector>> get(std::string_view protocol_id) const;

    // Every connector's descriptor, freshly asked for, stably sorted by display name byte by byte.
    std::vector<types::ProtocolDescriptor> descriptors() const;

private:
    std::map<std::string, std::shared_ptr<connector::NetworkConnector>, std::less<>> m_connectors;
};

} // namespace quillmoor::network::registry
