#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "operations/types/results.hpp"
#include "support/keep_both_names.hpp"

namespace quillmoor::operations::conflict {

// The clash a copy or move of `source` to `destination` meets, or nothing
// when the destination is free. Anything at the destination, a dangling
// symbolic link included, is a clash: nothing would be written through it.
std::optional<types::ConflictInfo> check_conflict(const std::string& source, const std::string& destination);

// The keep-both name sequence (see support/keep_both_names.hpp).
using support::keep_both::Candidates;
using support::keep_both::candidates_from;

// Splits a file name into stem and extension text (archive.tar.gz gives
// archive.tar and .gz; .bashrc and README have no extension).
Candidates keep_both_candidates(const std::string& name, std::uint32_t max);

// A free path next to a taken file target: "report (2).pdf" and onwards.
// Names are tested without following links, so a dangling link is taken;
// when every numbered name is taken, time-stamped names are tried until one
// is free, so nothing existing is ever chosen.
std::string generate_keep_both_name(const std::string& target);

// The same for a folder: the whole name is the stem ("Album.2024 (2)").
std::string generate_keep_both_folder_name(const std::string& target);

} // namespace quillmoor::operations::conflict
