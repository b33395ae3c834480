// Feeds arbitrary bytes to the name-query parser and compiler, checking what
// must hold for every input: no crash or sanitizer report, a quote error
// exactly when the quotes are odd, and compiled SQL that is only our own
// template text with one bound value per placeholder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/scopes/boolean/compile.hpp"
#include "persistence/scopes/boolean/parser.hpp"

using namespace quillmoor::search::boolean;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool parentheses_balance(std::string_view sql) {
    long open = 0;
    for (char c : sql) {
        open += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (open < 0) return false;
    }
    return open == 0;
}

// Every character of compiled SQL comes from the compiler's templates.
bool only_template_text(std::string_view sql) {
    return sql.find_first_not_of("()?. ANDORTLIKEfname") == std::string_view::npos;
}

void check_compiled(const parser::QueryAst& tree) {
    std::vector<std::string> parameters;
    std::string sql = compile::compile_node(tree, parameters);
    require(static_cast<std::size_t>(std::count(sql.begin(), sql.end(), '?')) == parameters.size());
    require(parameters.size() <= parser::MAX_QUERY_WORDS);
    require(parentheses_balance(sql) && only_template_text(sql));
    for (const auto& p : parameters) require(p.size() >= 2 && p.front() == '%' && p.back() == '%');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseOutcome outcome = parse(text);
    bool odd_quotes = std::count(text.begin(), text.end(), '"') % 2 == 1;
    auto* error = std::get_if<parser::ParseError>(&outcome);
    require(odd_quotes == (error && *error == parser::ParseError::UnterminatedQuote));
    if (auto* tree = std::get_if<parser::QueryAst>(&outcome)) check_compiled(*tree);
    return 0;
}
