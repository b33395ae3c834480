#pragma once

// Kept free of <expected> and of the support library, like the parser, so
// that the fuzz target can build it too.

#include <optional>
#include <string>

#include "persistence/scopes/boolean/query_ast.hpp"

namespace quillmoor::search::boolean::candidates {

// An FTS5 query over a trigram index of file names whose rows include every
// name that the compiled condition of `tree` selects (and usually some it
// does not). None when the tree cannot be narrowed that way: a word whose
// runs between "%" and "_" are all shorter than three characters, or a NOT
// that the narrowing would have to pass through.
std::optional<std::string> trigram_match(const parser::QueryAst& tree);

} // namespace quillmoor::search::boolean::candidates
