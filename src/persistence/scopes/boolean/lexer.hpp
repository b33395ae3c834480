#pragma once

// Kept free of <expected> and of the support library so that the fuzz target
// can build these files with clang and its own sanitizers.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "persistence/scopes/boolean/parse_error.hpp"

namespace quillmoor::search::boolean::lexer {

enum class TokenKind { Word, Phrase, And, Or, Not, LeftParen, RightParen };

// One lexical unit; `text` is used by words and phrases only.
struct Token {
    TokenKind kind;
    std::string text;

    bool operator==(const Token&) const = default;
};

// Every token of a text, or UnterminatedQuote.
using LexResult = std::variant<std::vector<Token>, parser::ParseError>;

// Splits a whole query text into tokens.
LexResult tokenize(std::string_view text);

// Ends the current run of characters: nothing when it is empty, an operator
// when it is exactly "AND", "OR" or "NOT", a Word otherwise. Clears `run`.
void flush(std::string& run, std::vector<Token>& tokens);

// Byte length of the Unicode white-space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text);

} // namespace quillmoor::search::boolean::lexer
