/*
 * Builds the table of query texts and expected outcomes that the language tests loop over. String
 * generators make inputs that sit on a limit or just past it, and small factories turn a verdict
 * into the Outcome a row expects. Expected SQL is composed from one shared leaf text, with the
 * parameters listed from left to right as their placeholders appear. A row whose SQL is "*" asks
 * only for some SQL, so a reader of the table has to test for that marker before comparing.
 */
#include "query_language_cases.hpp"

#include <fmt/format.h>

namespace quillmoor::testing {

namespace {

using search::boolean::validity::ValidityState;

// Each word or phrase compiles to this same text, brackets included, while its own characters
// travel as a parameter between two percent signs. The filter SQL tests spell the text out again,
// so a change to the compiled form has to be made there too.
constexpr const char* LIKE = "(f.name LIKE ?)";

// Every word is followed by a space, the last one included, so words(3) is "w0 w1 w2 " and a
// caller can append another token directly. words(63) plus a phrase is therefore exactly 64 words.
std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += fmt::format("w{} ", i);
    return text;
}

// The brackets balance whatever the depth, so depth alone decides the verdict for a plain inside.
// Groups within the inside text add to it: the row with two runs of 40 NOTs has only 3 groups,
// well under 16, and fails because 40 + 40 passes 64 NOTs.
std::string nested_groups(std::size_t depth, const std::string& inside = "x") {
    return std::string(depth, '(') + inside + std::string(depth, ')');
}

// Nothing is put between the copies, so a piece that must stay a separate token carries its own
// space, as "NOT " does.
std::string repeat(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// The parameters must be in placeholder order, because the test compares the whole list and not
// just its contents.
Outcome valid(std::string sql, std::vector<std::string> parameters) {
    return {ValidityState::Valid, std::nullopt, std::move(sql), std::move(parameters)};
}
// With "*" the language test skips the parameter comparison too, so the empty list here does not
// claim that the query binds nothing.
Outcome valid_any() { return {ValidityState::Valid, std::nullopt, "*", {}}; }
// Blank text has no message and no SQL, which sets it apart from the empty phrase, a valid query
// that matches every name.
Outcome empty() { return {ValidityState::Empty, std::nullopt, {}, {}}; }
// This state is not limited to text that stops early: a stray ")" and an empty "()" land here as
// well.
Outcome incomplete(std::string message) { return {ValidityState::Incomplete, std::move(message), {}, {}}; }
// Words, group depth and NOTs share this one message, so only the input shows which limit a row is
// after. The limits are inclusive: 64 words, 16 groups and 64 NOTs still pass.
Outcome too_complex() { return {ValidityState::Malformed, "Query too complex", {}, {}}; }
Outcome malformed(std::string message) { return {ValidityState::Malformed, std::move(message), {}, {}}; }

} // namespace

// Several rows fix which error wins when a text has more than one. An open quote beats stray
// brackets and control characters, and length beats complexity: 2,000 NOTs make 8,001 characters
// and are too complex, while a million are refused for length.
std::vector<Case> query_language_cases() {
    // With both leaves filled in this is "((f.name LIKE ?) AND (f.name LIKE ?))"; longer chains
    // nest to the left in the same way.
    const std::string and2 = fmt::format("({} AND {})", LIKE, LIKE);
    // Rows with a NUL give the length explicitly, since a string built from a bare literal would
    // stop at the NUL. White space counts towards the query length, so 9,999 spaces and "x" just
    // fit. The row of operators and groups holds 1 + 31 * 2 + 1 = 64 words, exactly the limit.
    return {
        {"empty text", "", empty()},
        {"white space only", " \t\r\n\v\f\u3000\u00A0\u2028\u0085", empty()},
        {"one word", "cat", valid(LIKE, {"%cat%"})},
        {"juxtaposition", "cat dog", valid(and2, {"%cat%", "%dog%"})},
        {"explicit AND", "cat AND dog", valid(and2, {"%cat%", "%dog%"})},
        {"lower-case and is a word", "cat and dog",
         valid(fmt::format("(({0} AND {0}) AND {0})", LIKE), {"%cat%", "%and%", "%dog%"})},
        {"mixed-case operators are words", "Or NOTE", valid(and2, {"%Or%", "%NOTE%"})},
        {"OR is left-associative", "a OR b OR c",
         valid(fmt::format("(({0} OR {0}) OR {0})", LIKE), {"%a%", "%b%", "%c%"})},
        {"NOT binds tighter than AND", "NOT a b", valid(fmt::format("(NOT {0} AND {0})", LIKE), {"%a%", "%b%"})},
        {"double NOT", "NOT NOT a", valid(fmt::format("NOT NOT {}", LIKE), {"%a%"})},
        {"groups add no node", "a (b OR c)", valid(fmt::format("({0} AND ({0} OR {0}))", LIKE), {"%a%", "%b%", "%c%"})},
        {"NOT of a group", "NOT (a OR b)", valid(fmt::format("NOT ({0} OR {0})", LIKE), {"%a%", "%b%"})},
        {"worked example", "report OR \"final draft\" NOT old",
         valid(fmt::format("({0} OR ({0} AND NOT {0}))", LIKE), {"%report%", "%final draft%", "%old%"})},
        {"empty phrase", "\"\"", valid(LIKE, {"%%"})},
        {"operators inside a phrase", "\"a OR b\"", valid(LIKE, {"%a OR b%"})},
        {"phrase splits a run", "x\"y z\"w",
         valid(fmt::format("(({0} AND {0}) AND {0})", LIKE), {"%x%", "%y z%", "%w%"})},
        {"wildcards kept", "50% a_b", valid(and2, {"%50%%", "%a_b%"})},
        {"backslash and colon are name characters", "a\\b:c", valid(LIKE, {"%a\\b:c%"})},
        {"ideographic space separates", "a\u3000b", valid(and2, {"%a%", "%b%"})},
        {"non-ASCII letters pass whole", "café", valid(LIKE, {"%café%"})},
        {"quote in SQL text stays a value", "it's", valid(LIKE, {"%it's%"})},

        {"NOT alone", "NOT", incomplete("Incomplete query")},
        {"AND alone", "AND", incomplete("Incomplete query")},
        {"trailing AND", "cat AND", incomplete("Incomplete query")},
        {"trailing OR", "cat OR", incomplete("Incomplete query")},
        {"trailing NOT", "cat NOT", incomplete("Incomplete query")},
        {"double OR", "a OR OR b", incomplete("Incomplete query")},
        {"lone open paren", "(", incomplete("Incomplete query")},
        {"operator glued to paren", "AND(", incomplete("Incomplete query")},
        {"unclosed group", "(cat", incomplete("Unbalanced parenthesis")},
        {"stray close after word", "cat)", incomplete("Unbalanced parenthesis")},
        {"lone close paren", ")", incomplete("Unbalanced parenthesis")},
        {"extra close after group", "(a))", incomplete("Unbalanced parenthesis")},
        {"empty group", "()", incomplete("Empty group")},
        {"empty group with space", "( \t)", incomplete("Empty group")},
        {"inner empty group", "(())", incomplete("Empty group")},
        {"unterminated quote", "\"abc", incomplete("Unterminated quote")},
        {"unterminated quote wins", ") AND ( \"final", incomplete("Unterminated quote")},
        {"third quote is unterminated", "\"a\" \"b", incomplete("Unterminated quote")},

        {"64 words", words(64), valid_any()},
        {"65 words", words(65), too_complex()},
        {"a phrase is one word", words(63) + "\"one two three four\"", valid_any()},
        {"the 65th word fails before a later error", words(65) + ")", too_complex()},
        {"operators and groups are not words", "(w) " + repeat("AND NOT (w) OR (w) ", 31) + "OR w", valid_any()},
        {"16 nested groups", nested_groups(16), valid_any()},
        {"17 nested groups", nested_groups(17), too_complex()},
        {"17 groups open, too complex before incomplete", std::string(17, '('), too_complex()},
        {"64 nested NOTs", repeat("NOT ", 64) + "x", valid_any()},
        {"65 nested NOTs", repeat("NOT ", 65) + "x", too_complex()},
        {"NOTs across groups count together", nested_groups(2, repeat("NOT ", 40) + "(" + repeat("NOT ", 40) + "x)"),
         too_complex()},
        {"a long chain of NOTs cannot exhaust the stack", repeat("NOT ", 1'000'000) + "x",
         malformed("Query too long (at most 10000 characters)")},
        {"a chain of NOTs within the length limit", repeat("NOT ", 2'000) + "x", too_complex()},
        {"many sibling NOTs are fine", repeat("NOT w ", 64), valid_any()},

        // A NUL would end SQLite's pattern early and match every name.
        {"NUL inside a word", std::string("nul\0byte", 8), malformed("Query contains a control character")},
        {"NUL alone", std::string(1, '\0'), malformed("Query contains a control character")},
        {"escape inside a phrase", "\"a\x1b b\"", malformed("Query contains a control character")},
        {"DEL", "a\x7f", malformed("Query contains a control character")},
        {"C1 control", "a\u0090b", malformed("Query contains a control character")},
        {"white-space controls separate words", "a\tb\u0085c",
         valid(fmt::format("(({0} AND {0}) AND {0})", LIKE), {"%a%", "%b%", "%c%"})},
        {"an open quote is reported first", "\"a\x01", incomplete("Unterminated quote")},
        {"1000-character word", std::string(1000, 'w'), valid(LIKE, {"%" + std::string(1000, 'w') + "%"})},
        {"1000 two-byte characters", repeat("é", 1000), valid_any()},
        {"1001-character word", std::string(1001, 'w'), malformed("Word too long (at most 1000 characters)")},
        {"word past SQLite's pattern limit", "a " + std::string(49'999, 'w'),
         malformed("Query too long (at most 10000 characters)")},
        {"1001-character phrase", "\"" + std::string(1001, 'p') + "\"",
         malformed("Word too long (at most 1000 characters)")},
        {"10000-character query", std::string(9'999, ' ') + "x", valid(LIKE, {"%x%"})},
        {"10001-character query", std::string(10'000, ' ') + "x",
         malformed("Query too long (at most 10000 characters)")},
    };
}

} // namespace quillmoor::testing
