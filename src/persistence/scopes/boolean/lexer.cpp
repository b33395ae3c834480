#include "persistence/scopes/boolean/lexer.hpp"

#include <array>

namespace quillmoor::search::boolean::lexer {

namespace {

// The non-ASCII characters with the White_Space property, in UTF-8.
constexpr std::array<std::string_view, 19> WIDE_WHITE_SPACE = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

} // namespace

std::size_t white_space_length(std::string_view text) {
    if (text.empty()) return 0;
    unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
    if (first < 0x80) return 0;
    for (std::string_view space : WIDE_WHITE_SPACE)
        if (text.starts_with(space)) return space.size();
    return 0;
}

void flush(std::string& run, std::vector<Token>& tokens) {
    if (run.empty()) return;
    if (run == "AND")
        tokens.push_back({TokenKind::And, {}});
    else if (run == "OR")
        tokens.push_back({TokenKind::Or, {}});
    else if (run == "NOT")
        tokens.push_back({TokenKind::Not, {}});
    else
        tokens.push_back({TokenKind::Word, run});
    run.clear();
}

// Works on bytes: every delimiter is ASCII or a whole white-space sequence,
// and UTF-8 never uses ASCII bytes inside a multi-byte character, so the
// other characters pass through whole.
LexResult tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::string run;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (std::size_t space = white_space_length(text.substr(at))) {
            flush(run, tokens);
            at += space;
        } else if (c == '(' || c == ')') {
            flush(run, tokens);
            tokens.push_back({c == '(' ? TokenKind::LeftParen : TokenKind::RightParen, {}});
            ++at;
        } else if (c == '"') {
            flush(run, tokens);
            // A phrase takes everything up to the next quote; there is no escape.
            std::size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos) return parser::ParseError::UnterminatedQuote;
            tokens.push_back({TokenKind::Phrase, std::string(text.substr(at + 1, close - at - 1))});
            at = close + 1;
        } else {
            run.push_back(c);
            ++at;
        }
    }
    flush(run, tokens);
    return tokens;
}

} // namespace quillmoor::search::boolean::lexer
