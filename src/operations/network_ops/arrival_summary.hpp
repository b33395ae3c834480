#pragma once

// The words a folder upload that stopped part-way adds to its failure, so
// the user learns what is on the share now and what is not.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::operations::network_ops {

// Whether what was placed before the failure is still on the share.
enum class PlacedFiles { TakenBack, LeftOnShare };

// " Nothing was left on the share." when the placed files were taken back;
// otherwise " Arrived: {n} files ({a}, {b}, {c} and {k} more). Not arrived:
// {m} files (…)." with the files' paths below `local_root`, in name order.
std::string arrival_summary(const std::filesystem::path& local_root, const std::vector<std::string>& placed,
                            PlacedFiles placed_files);

} // namespace quillmoor::operations::network_ops
