#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoor::search::boolean::parser {

// The longest word or phrase, and the longest query, in characters. Each word
// becomes a LIKE pattern, which SQLite refuses past 50,000 bytes; these keep
// every pattern far below that, whatever the characters' UTF-8 length.
inline constexpr std::size_t MAX_WORD_CHARACTERS = 1'000;
inline constexpr std::size_t MAX_QUERY_CHARACTERS = 10'000;

// Why a query text is not a query. The lexer reports UnterminatedQuote, the
// checks of the text's limits ControlCharacter, WordTooLong and QueryTooLong,
// the parser the others.
enum class ParseError {
    Incomplete,
    UnbalancedParen,
    EmptyGroup,
    UnterminatedQuote,
    TooComplex,
    ControlCharacter,
    WordTooLong,
    QueryTooLong,
};

// The text the interface shows for the error.
constexpr std::string_view display(ParseError error) {
    switch (error) {
    case ParseError::Incomplete: return "Incomplete query";
    case ParseError::UnbalancedParen: return "Unbalanced parenthesis";
    case ParseError::EmptyGroup: return "Empty group";
    case ParseError::UnterminatedQuote: return "Unterminated quote";
    case ParseError::TooComplex: return "Query too complex";
    case ParseError::ControlCharacter: return "Query contains a control character";
    case ParseError::WordTooLong: return "Word too long (at most 1000 characters)";
    case ParseError::QueryTooLong: return "Query too long (at most 10000 characters)";
    }
    return "Incomplete query";
}

} // namespace quillmoor::search::boolean::parser
