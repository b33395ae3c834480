#pragma once

#include <cstddef>
#include <string>

#include "persistence/db/error.hpp"

namespace quillmoor::persistence {
class Connection;
}

namespace quillmoor::bench {

// Files per folder of the varied-names catalogues.
inline constexpr std::size_t VARIED_FILES_PER_FOLDER = 1000;

// One of 1,200 made-up words of three syllables (index taken modulo 1,200):
// names share trigrams as real ones do, and each word is in about 0.25 % of
// the names.
const std::string& varied_word(std::size_t index);

// The name of file `i`: a capitalised word, a word, the number and one of
// six extensions ("Kavobe lumira 42.pdf").
std::string varied_name(std::size_t i);

// The folder of file `i` below the tree's root ("d0042").
std::string varied_folder(std::size_t i);

// Writes local source 1 rooted at `tree` and `count` file rows of varied
// names below it (the rows only: nothing on disk), inside the caller's
// transaction.
persistence::DbResult<void> fill_varied_names(persistence::Connection& conn, const std::string& tree,
                                              std::size_t count);

} // namespace quillmoor::bench
