#pragma once

// The records cloud clients and share connectors hand to the catalogue.

#include "models/change_item.hpp"

namespace quillmoor::cloud::types {

using models::change_item::ChangeItem;

} // namespace quillmoor::cloud::types
