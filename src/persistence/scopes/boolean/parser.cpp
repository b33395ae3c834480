#include "persistence/scopes/boolean/parser.hpp"

namespace quillmoor::search::boolean::parser {

using lexer::Token;
using lexer::TokenKind;

Parser::Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

std::variant<QueryAst, ParseError> Parser::parse_query() {
    Node tree = parse_or();
    if (tree && m_position < m_tokens.size())
        fail(next_is(TokenKind::RightParen) ? ParseError::UnbalancedParen : ParseError::Incomplete);
    if (m_error) return *m_error;
    return std::move(*tree);
}

// a OR b OR c is Or(Or(a, b), c).
Parser::Node Parser::parse_or() {
    Node left = parse_and();
    while (left && next_is(TokenKind::Or)) {
        ++m_position;
        Node right = parse_and();
        if (!right) return nullptr;
        left = QueryAst::binary(QueryAst::Kind::Or, std::move(left), std::move(right));
    }
    return left;
}

// Juxtaposition means AND: a b c is And(And(a, b), c). ")" and OR end the
// expression without being consumed.
Parser::Node Parser::parse_and() {
    Node left = parse_not();
    while (left && m_position < m_tokens.size()) {
        if (next_is(TokenKind::RightParen) || next_is(TokenKind::Or)) break;
        if (next_is(TokenKind::And)) ++m_position;
        Node right = parse_not();
        if (!right) return nullptr;
        left = QueryAst::binary(QueryAst::Kind::And, std::move(left), std::move(right));
    }
    return left;
}

Parser::Node Parser::parse_not() {
    const Token* token = peek();
    if (!token) return fail(ParseError::Incomplete);
    switch (token->kind) {
    case TokenKind::Not: return parse_negation();
    case TokenKind::Word:
    case TokenKind::Phrase: return parse_word(*token);
    case TokenKind::LeftParen: return parse_group();
    case TokenKind::RightParen: return fail(ParseError::UnbalancedParen);
    case TokenKind::And:
    case TokenKind::Or: break;
    }
    return fail(ParseError::Incomplete);
}

// NOT binds tighter than AND and OR: NOT a b is And(Not(a), b).
Parser::Node Parser::parse_negation() {
    ++m_position;
    if (++m_not_depth > MAX_NOT_DEPTH) return fail(ParseError::TooComplex);
    Node child = parse_not();
    --m_not_depth;
    if (!child) return nullptr;
    return QueryAst::negation(std::move(child));
}

Parser::Node Parser::parse_word(const Token& token) {
    ++m_position;
    if (++m_word_count > MAX_QUERY_WORDS) return fail(ParseError::TooComplex);
    auto kind = token.kind == TokenKind::Word ? QueryAst::Kind::Term : QueryAst::Kind::Phrase;
    return QueryAst::leaf(kind, token.text);
}

// A group yields its inner tree and adds no node of its own.
Parser::Node Parser::parse_group() {
    ++m_position;
    if (++m_depth > MAX_GROUP_DEPTH) return fail(ParseError::TooComplex);
    if (next_is(TokenKind::RightParen)) return fail(ParseError::EmptyGroup);
    Node inner = parse_or();
    if (!inner) return nullptr;
    if (!next_is(TokenKind::RightParen)) return fail(ParseError::UnbalancedParen);
    ++m_position;
    --m_depth;
    return inner;
}

Parser::Node Parser::fail(ParseError error) {
    if (!m_error) m_error = error;
    return nullptr;
}

const Token* Parser::peek() const { return m_position < m_tokens.size() ? &m_tokens[m_position] : nullptr; }

bool Parser::next_is(TokenKind kind) const {
    const Token* token = peek();
    return token && token->kind == kind;
}

} // namespace quillmoor::search::boolean::parser

namespace quillmoor::search::boolean {

namespace {

// UTF-8 characters, counted by their first bytes.
std::size_t characters_in(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// A control character that is not white space (which separates words):
// C0 and DEL, and the C1 block but for NEXT LINE, in UTF-8. A NUL would end
// the pattern early inside SQLite and match every name.
bool holds_control_character(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && (byte < 0x09 || byte > 0x0D)) || byte == 0x7F) return true;
        if (byte == 0xC2 && at + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9F && next != 0x85) return true;
        }
    }
    return false;
}

// The limits of a text that lexed; a quote left open is reported first.
std::optional<parser::ParseError> outside_limits(std::string_view text, const std::vector<lexer::Token>& tokens) {
    if (holds_control_character(text)) return parser::ParseError::ControlCharacter;
    if (characters_in(text) > parser::MAX_QUERY_CHARACTERS) return parser::ParseError::QueryTooLong;
    for (const auto& token : tokens)
        if (characters_in(token.text) > parser::MAX_WORD_CHARACTERS) return parser::ParseError::WordTooLong;
    return std::nullopt;
}

} // namespace

ParseOutcome parse(std::string_view text) {
    lexer::LexResult lexed = lexer::tokenize(text);
    if (auto* error = std::get_if<parser::ParseError>(&lexed)) return *error;
    auto& tokens = std::get<std::vector<lexer::Token>>(lexed);
    if (auto refused = outside_limits(text, tokens)) return *refused;
    if (tokens.empty()) return NoQuery{};
    auto parsed = parser::Parser(std::move(tokens)).parse_query();
    if (auto* error = std::get_if<parser::ParseError>(&parsed)) return *error;
    return std::move(std::get<parser::QueryAst>(parsed));
}

} // namespace quillmoor::search::boolean
