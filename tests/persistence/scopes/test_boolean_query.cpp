/*
 * Checks the boolean query language stage by stage, from tokens to verdict, SQL and JSON. The
 * shared table goes through one helper that parses, judges and compiles a text into the same shape
 * as the expected outcome, so the two are compared field by field. The remaining tests call a
 * single stage for what the table does not show.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "persistence/scopes/boolean/compile.hpp"
#include "persistence/scopes/boolean/lexer.hpp"
#include "persistence/scopes/boolean/parser.hpp"
#include "persistence/scopes/boolean/validity.hpp"
#include "query_language_cases.hpp"

using namespace quillmoor::search::boolean;
using quillmoor::testing::Outcome;
using quillmoor::testing::query_language_cases;
using validity::ValidityState;

namespace {

Outcome run(const std::string& text) {
    ParseOutcome parsed = parse(text);
    auto judged = validity::validity_of(parsed);
    Outcome out{judged.state, judged.message, {}, {}};
    // Without a tree there is nothing to compile, and the SQL and parameters stay empty as the
    // rows for failed texts expect.
    if (auto* tree = std::get_if<parser::QueryAst>(&parsed)) out.sql = compile::compile_node(*tree, out.parameters);
    return out;
}

} // namespace

TEST(BooleanQuery, CasesOfTheLanguage) {
    for (const auto& c : query_language_cases()) {
        SCOPED_TRACE(c.label);
        Outcome got = run(c.query);
        EXPECT_EQ(validity::state_name(got.state), validity::state_name(c.expected.state));
        EXPECT_EQ(got.message, c.expected.message);
        // The marker has to be handled before the exact comparisons, which it would fail.
        if (c.expected.sql == "*") {
            EXPECT_FALSE(got.sql.empty());
            continue;
        }
        EXPECT_EQ(got.sql, c.expected.sql);
        EXPECT_EQ(got.parameters, c.expected.parameters);
    }
}

// The compiler appends to the list it is given, so values bound to earlier placeholders keep their
// positions.
TEST(BooleanQuery, ParametersAppendAfterTheCallersOwn) {
    auto parsed = parse("a OR b");
    std::vector<std::string> parameters{"/Docs/%"};
    compile::compile_node(std::get<parser::QueryAst>(parsed), parameters);
    EXPECT_EQ(parameters, (std::vector<std::string>{"/Docs/%", "%a%", "%b%"}));
}

TEST(BooleanQuery, LexerTokens) {
    using lexer::Token;
    using lexer::TokenKind;
    // Brackets and quotes end a word or operator without a space, brackets inside a phrase are
    // plain text, and an empty phrase still yields a token.
    auto lexed = lexer::tokenize("AND( x\"y (z)\"NOT) \"\"");
    ASSERT_TRUE(std::holds_alternative<std::vector<Token>>(lexed));
    std::vector<Token> expected{
        {TokenKind::And, {}}, {TokenKind::LeftParen, {}},  {TokenKind::Word, "x"},  {TokenKind::Phrase, "y (z)"},
        {TokenKind::Not, {}}, {TokenKind::RightParen, {}}, {TokenKind::Phrase, ""},
    };
    EXPECT_EQ(std::get<std::vector<Token>>(lexed), expected);
}

TEST(BooleanQuery, ValidityJsonKeepsKeyOrderAndNullMessage) {
    // A plain nlohmann::json object sorts its keys and would put "message" first; the ordered one
    // keeps insertion order.
    nlohmann::ordered_json valid = validity::SearchQueryValidity{ValidityState::Valid, std::nullopt};
    nlohmann::ordered_json incomplete = validity::SearchQueryValidity{ValidityState::Incomplete, "Empty group"};
    EXPECT_EQ(valid.dump(), R"({"state":"valid","message":null})");
    EXPECT_EQ(incomplete.dump(), R"({"state":"incomplete","message":"Empty group"})");
}
