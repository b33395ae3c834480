#pragma once

#include <string_view>

namespace quillmoor::search::boolean::parser {

// Why a query text is not a query. The lexer reports UnterminatedQuote, the
// parser the others.
enum class ParseError {
    Incomplete,
    UnbalancedParen,
    EmptyGroup,
    UnterminatedQuote,
    TooComplex,
};

// The text the interface shows for the error.
constexpr std::string_view display(ParseError error) {
    switch (error) {
    case ParseError::Incomplete: return "Incomplete query";
    case ParseError::UnbalancedParen: return "Unbalanced parenthesis";
    case ParseError::EmptyGroup: return "Empty group";
    case ParseError::UnterminatedQuote: return "Unterminated quote";
    case ParseError::TooComplex: return "Query too complex";
    }
    return "Incomplete query";
}

} // namespace quillmoor::search::boolean::parser
