/*
 * Turns the text of a name query into SQL with its parameters, plus an optional trigram match for
 * the name index. The parse result is a variant, and std::visit picks the Compile overload for
 * what it holds.
 */
#include "persistence/scopes/filter.hpp"

#include "persistence/scopes/boolean/compile.hpp"
#include "persistence/scopes/boolean/parser.hpp"
#include "persistence/scopes/boolean/trigram_candidates.hpp"

namespace quillmoor::persistence::scopes {

namespace {

namespace boolean = search::boolean;

struct Compile {
    // An empty optional is a success that adds no condition, unlike the error below.
    NameQueryResult operator()(boolean::NoQuery) const { return std::optional<NameCondition>{}; }
    NameQueryResult operator()(const boolean::parser::QueryAst& tree) const {
        NameCondition out;
        out.sql = boolean::compile::compile_node(tree, out.params);
        out.candidates = boolean::candidates::trigram_match(tree);
        return out;
    }
    NameQueryResult operator()(boolean::parser::ParseError error) const {
        return std::unexpected(std::string(boolean::parser::display(error)));
    }
};

} // namespace

NameQueryResult compile_boolean_name_query(std::string_view text) {
    return std::visit(Compile{}, boolean::parse(text));
}

} // namespace quillmoor::persistence::scopes
