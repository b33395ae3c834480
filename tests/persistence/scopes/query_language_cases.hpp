#pragma once

// The query language's table of cases: each query text with its validity and,
// when it parses, its SQL. Shared by the language's own test and by the test
// that runs every case through both name-query plans.

#include <optional>
#include <string>
#include <vector>

#include "persistence/scopes/boolean/validity.hpp"

namespace quillmoor::testing {

// What one query text comes to: its validity and, when it parses, its SQL.
struct Outcome {
    search::boolean::validity::ValidityState state;
    std::optional<std::string> message;
    std::string sql;
    std::vector<std::string> parameters;
};

struct Case {
    std::string label;
    std::string query;
    Outcome expected;
};

std::vector<Case> query_language_cases();

} // namespace quillmoor::testing
