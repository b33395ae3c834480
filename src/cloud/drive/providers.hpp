#pragma once

// The one place that chooses a provider: an account's provider record gives
// its implementation of the drive contract.

#include "cloud/drive/drive.hpp"
#include "models/source.hpp"

namespace quillmoor::cloud::drive {

const Provider& provider_for(models::source::CloudProvider provider);

} // namespace quillmoor::cloud::drive
