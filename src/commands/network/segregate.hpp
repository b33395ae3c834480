#pragma once

// The split of the share settings the add and test commands receive.

#include "network/types/descriptor.hpp"
#include "support/json.hpp"

namespace quillmoor::commands::network {

// Merges the entries of `config` and then `secrets` (where each is an
// object; a later key replaces an earlier one) and splits the result by
// the descriptor's secret flags: which argument carried a value does not
// decide where it is stored.
::quillmoor::network::types::SegregatedSettings
segregate_submitted(const ::quillmoor::network::types::ProtocolDescriptor& descriptor,
                    const support::json::Json& config, const support::json::Json& secrets);

} // namespace quillmoor::commands::network
