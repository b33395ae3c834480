#pragma once

// The records cloud clients and share connectors hand around: errors,
// account tokens and identities, remote changes.

#include "cloud/cloud_error.hpp"
#include "cloud/tokens.hpp"
#include "models/change_item.hpp"

namespace quillmoor::cloud::types {

using models::change_item::ChangeItem;
using models::change_item::ChangeSet;

} // namespace quillmoor::cloud::types
