#include "persistence/scopes/boolean/compile.hpp"

namespace quillmoor::search::boolean::compile {

namespace {

// The left side is compiled in its own statement: the operands of `+` have no
// set order, and the parameters must follow their placeholders.
std::string binary(const parser::QueryAst& tree, const char* op, std::vector<std::string>& parameters) {
    std::string left = compile_node(*tree.left, parameters);
    std::string right = compile_node(*tree.right, parameters);
    return "(" + left + op + right + ")";
}

} // namespace

std::string compile_node(const parser::QueryAst& tree, std::vector<std::string>& parameters) {
    using Kind = parser::QueryAst::Kind;
    switch (tree.kind) {
    case Kind::Term:
    case Kind::Phrase:
        // SQLite's LIKE ignores ASCII letter case, so the name match is case-blind.
        parameters.push_back("%" + tree.text + "%");
        return "(f.name LIKE ?)";
    case Kind::And: return binary(tree, " AND ", parameters);
    case Kind::Or: return binary(tree, " OR ", parameters);
    case Kind::Not: return "NOT " + compile_node(*tree.left, parameters);
    }
    return "(f.name LIKE ?)";
}

} // namespace quillmoor::search::boolean::compile
