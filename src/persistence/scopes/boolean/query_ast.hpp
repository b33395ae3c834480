#pragma once

#include <memory>
#include <string>

namespace quillmoor::search::boolean::parser {

// One node of a parsed query; every node owns its children. The parser's
// limits keep the tree shallow enough to walk and release recursively.
struct QueryAst {
    enum class Kind { Term, Phrase, And, Or, Not };

    Kind kind;
    std::string text;                // Term, Phrase
    std::unique_ptr<QueryAst> left;  // And, Or; the only child of Not
    std::unique_ptr<QueryAst> right; // And, Or

    static std::unique_ptr<QueryAst> leaf(Kind kind, std::string text) {
        return std::make_unique<QueryAst>(QueryAst{kind, std::move(text), nullptr, nullptr});
    }
    static std::unique_ptr<QueryAst> binary(Kind kind, std::unique_ptr<QueryAst> left,
                                            std::unique_ptr<QueryAst> right) {
        return std::make_unique<QueryAst>(QueryAst{kind, {}, std::move(left), std::move(right)});
    }
    static std::unique_ptr<QueryAst> negation(std::unique_ptr<QueryAst> child) {
        return std::make_unique<QueryAst>(QueryAst{Kind::Not, {}, std::move(child), nullptr});
    }
};

} // namespace quillmoor::search::boolean::parser
