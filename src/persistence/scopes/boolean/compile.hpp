#pragma once

#include <string>
#include <vector>

#include "persistence/scopes/boolean/query_ast.hpp"

namespace quillmoor::search::boolean::compile {

// The SQL condition of `tree` on the file name (files aliased `f`), with one
// "?" per word or phrase. Appends their LIKE patterns to `parameters` in
// placeholder order. The words are not escaped, so "%" and "_" typed by the
// user act as wildcards; being bound values they never change the SQL.
std::string compile_node(const parser::QueryAst& tree, std::vector<std::string>& parameters);

} // namespace quillmoor::search::boolean::compile
