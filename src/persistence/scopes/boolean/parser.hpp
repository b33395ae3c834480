#pragma once

// Kept free of <expected> and of the support library so that the fuzz target
// can build these files with clang and its own sanitizers.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "persistence/scopes/boolean/lexer.hpp"
#include "persistence/scopes/boolean/parse_error.hpp"
#include "persistence/scopes/boolean/query_ast.hpp"

namespace quillmoor::search::boolean::parser {

// Words and phrases together in one query.
inline constexpr std::size_t MAX_QUERY_WORDS = 64;
// Parenthesised groups open at the same time.
inline constexpr std::size_t MAX_GROUP_DEPTH = 16;
// NOTs applying at the same time. Each adds a level of recursion to parsing,
// compiling and releasing the tree, and the other limits do not bound them.
inline constexpr std::size_t MAX_NOT_DEPTH = 64;

// Recursive descent over one token list, lowest precedence first; the first
// error ends the parse.
class Parser {
public:
    explicit Parser(std::vector<lexer::Token> tokens);

    // The whole token list as one tree, or the first error. An empty list is Incomplete.
    std::variant<QueryAst, ParseError> parse_query();

private:
    using Node = std::unique_ptr<QueryAst>;

    Node parse_or();
    Node parse_and();
    Node parse_not();
    Node parse_negation();
    Node parse_word(const lexer::Token& token);
    Node parse_group();
    Node fail(ParseError error);
    const lexer::Token* peek() const;
    bool next_is(lexer::TokenKind kind) const;

    std::vector<lexer::Token> m_tokens;
    std::size_t m_position = 0;
    std::size_t m_depth = 0;
    std::size_t m_word_count = 0;
    std::size_t m_not_depth = 0;
    std::optional<ParseError> m_error;
};

} // namespace quillmoor::search::boolean::parser

namespace quillmoor::search::boolean {

// The text holds no token: there is nothing to search for.
struct NoQuery {};

using ParseOutcome = std::variant<NoQuery, parser::QueryAst, parser::ParseError>;

// Lexes and parses a query text. Pure: safe from any thread.
ParseOutcome parse(std::string_view text);

} // namespace quillmoor::search::boolean
