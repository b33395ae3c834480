/*
 * Checks how validate_search_query sorts a query into empty, valid, incomplete or malformed, and
 * how it refuses a query argument that is missing or not a string. The command answers
 * synchronously, so the fixture captures the answer in a local variable and needs no waiting.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "commands/search_query.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

class SearchQueryCommand : public ::testing::Test {
protected:
    support::Runtime runtime{2, 1};
    // The state stays empty: the command works on the query text alone and needs no service from
    // it.
    CommandRegistry registry{runtime, std::make_shared<SharedState>()};

    void SetUp() override { commands::register_search_query_commands(registry); }

    // Invokes the command and returns its answer, which a synchronous
    // command gives before invoke returns.
    CommandOutput validate(Json args) {
        std::optional<CommandOutput> answer;
        // The callback writes to a local by reference, so this helper suits only commands that
        // answer before invoke returns; a later answer would write to a dead variable.
        EXPECT_TRUE(registry.invoke("validate_search_query", std::move(args),
                                    [&](CommandOutput out) { answer = std::move(out); }));
        EXPECT_TRUE(answer.has_value());
        // Gives an error instead of dereferencing an empty optional, so the caller can still read
        // a result.
        return answer ? std::move(*answer) : CommandOutput(std::unexpected(std::string("no answer")));
    }
};

// Comes to just 130 characters, far below the length limits, so only the number of words can get
// it refused.
std::string sixty_five_words() {
    std::string text;
    for (int i = 0; i < 65; ++i) text += "w ";
    return text;
}

} // namespace

TEST_F(SearchQueryCommand, AnswersEachState) {
    // The NUL case passes its length, since a plain literal would end at "a". The 10,001 blanks
    // show that length is checked before emptiness, or the state would be "empty". Two answers use
    // the R"j( delimiter because their text contains )", which would end a plain raw string.
    struct Case {
        std::string query;
        const char* answer;
    } cases[] = {
        {"", R"({"state":"empty","message":null})"},
        {"  \t ", R"({"state":"empty","message":null})"},
        {"cat OR (dog NOT \"hot dog\")", R"({"state":"valid","message":null})"},
        {"report \"final", R"({"state":"incomplete","message":"Unterminated quote"})"},
        {"cat AND", R"({"state":"incomplete","message":"Incomplete query"})"},
        {"(cat", R"({"state":"incomplete","message":"Unbalanced parenthesis"})"},
        {"( )", R"({"state":"incomplete","message":"Empty group"})"},
        {sixty_five_words(), R"({"state":"malformed","message":"Query too complex"})"},
        {std::string(17, '(') + "x" + std::string(17, ')'), R"({"state":"malformed","message":"Query too complex"})"},
        {std::string("a\0b", 3), R"({"state":"malformed","message":"Query contains a control character"})"},
        {std::string(1001, 'w'), R"j({"state":"malformed","message":"Word too long (at most 1000 characters)"})j"},
        {std::string(10'001, ' '), R"j({"state":"malformed","message":"Query too long (at most 10000 characters)"})j"},
    };
    for (const auto& c : cases) {
        auto out = validate(Json{{"query", c.query}});
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->dump(), c.answer) << c.query;
    }
}

TEST_F(SearchQueryCommand, RejectsAMissingOrMistypedQuery) {
    EXPECT_EQ(validate(Json::object()).error(),
              "invalid args `query` for command `validate_search_query`: missing field `query`");
    // An explicit null is not treated as a missing field: it gets the wrong-type message.
    EXPECT_EQ(validate(Json{{"query", nullptr}}).error(),
              "invalid args `query` for command `validate_search_query`: invalid type: null, expected a string");
    EXPECT_EQ(validate(Json{{"query", 3}}).error(),
              "invalid args `query` for command `validate_search_query`: invalid type: integer `3`, expected a string");
}
