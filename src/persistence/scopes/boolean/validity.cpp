/*
 * Reduces a parse outcome to a state with an optional message, then writes that pair as JSON,
 * where the words from state_name become the "state" values.
 */
#include "persistence/scopes/boolean/validity.hpp"

namespace quillmoor::search::boolean::validity {

std::string_view state_name(ValidityState state) {
    switch (state) {
    case ValidityState::Valid: return "valid";
    case ValidityState::Empty: return "empty";
    case ValidityState::Incomplete: return "incomplete";
    case ValidityState::Malformed: return "malformed";
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new one lacks a case.
    return "malformed";
}

SearchQueryValidity validity_of(const ParseOutcome& outcome) {
    if (std::holds_alternative<parser::QueryAst>(outcome)) return {ValidityState::Valid, std::nullopt};
    if (std::holds_alternative<NoQuery>(outcome)) return {ValidityState::Empty, std::nullopt};
    // std::get throws on any other alternative, so one added to ParseOutcome needs its own return
    // above.
    auto error = std::get<parser::ParseError>(outcome);
    // Typing on cannot mend a query over the limits.
    bool malformed = error == parser::ParseError::TooComplex || error == parser::ParseError::ControlCharacter ||
                     error == parser::ParseError::WordTooLong || error == parser::ParseError::QueryTooLong;
    // A parse error not listed above counts as incomplete.
    auto state = malformed ? ValidityState::Malformed : ValidityState::Incomplete;
    return {state, std::string(parser::display(error))};
}

void to_json(nlohmann::ordered_json& out, const SearchQueryValidity& validity) {
    out = nlohmann::ordered_json::object();
    out["state"] = state_name(validity.state);
    // The key is written even without a message, as null; ordered_json keeps insertion order, so
    // it follows "state".
    out["message"] = validity.message ? nlohmann::ordered_json(*validity.message) : nlohmann::ordered_json(nullptr);
}

} // namespace quillmoor::search::boolean::validity
