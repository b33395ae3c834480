#include "persistence/scopes/boolean/trigram_candidates.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quillmoor::search::boolean::candidates {

namespace {

// A long word needs only some of its trigrams to narrow well; each one more
// is another posting list to read.
constexpr std::size_t MAX_TRIGRAMS_PER_WORD = 8;

// Byte length of the UTF-8 character that starts with `lead`; names and
// query texts are valid UTF-8.
std::size_t character_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// The runs of a LIKE pattern's literal characters: "%" and "_" stand for
// any characters, so only what lies between them must appear in a name.
std::vector<std::vector<std::string_view>> literal_runs(std::string_view text) {
    std::vector<std::vector<std::string_view>> runs(1);
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '%' || text[at] == '_') {
            if (!runs.back().empty()) runs.emplace_back();
            ++at;
            continue;
        }
        std::size_t length = std::min(character_length(static_cast<unsigned char>(text[at])), text.size() - at);
        runs.back().push_back(text.substr(at, length));
        at += length;
    }
    return runs;
}

// One trigram as an FTS5 string: double quotes around it, inner ones doubled.
std::string quoted(const std::vector<std::string_view>& run, std::size_t from) {
    std::string out = "\"";
    for (std::size_t i = from; i < from + 3; ++i)
        for (char c : run[i]) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Every trigram a name must hold to contain the word, or a spread of them
// for a long word. The index folds letter case wider than LIKE does, so its
// rows are a superset of the word's matches, never fewer.
std::optional<std::string> word_match(std::string_view text) {
    std::vector<std::string> trigrams;
    for (const auto& run : literal_runs(text))
        for (std::size_t from = 0; from + 3 <= run.size(); ++from) trigrams.push_back(quoted(run, from));
    if (trigrams.empty()) return std::nullopt;
    std::string out = "(";
    std::size_t taken = std::min(trigrams.size(), MAX_TRIGRAMS_PER_WORD);
    for (std::size_t i = 0; i < taken; ++i) {
        // Evenly spread, first and last always included.
        std::size_t pick = taken == 1 ? 0 : i * (trigrams.size() - 1) / (taken - 1);
        out += (i ? " AND " : "") + trigrams[pick];
    }
    return out + ")";
}

} // namespace

std::optional<std::string> trigram_match(const parser::QueryAst& tree) {
    using Kind = parser::QueryAst::Kind;
    switch (tree.kind) {
    case Kind::Term:
    case Kind::Phrase: return word_match(tree.text);
    case Kind::And: {
        auto left = trigram_match(*tree.left);
        auto right = trigram_match(*tree.right);
        if (!left) return right;
        if (!right) return left;
        return "(" + *left + " AND " + *right + ")";
    }
    case Kind::Or: {
        auto left = trigram_match(*tree.left);
        if (!left) return std::nullopt;
        auto right = trigram_match(*tree.right);
        if (!right) return std::nullopt;
        return "(" + *left + " OR " + *right + ")";
    }
    case Kind::Not: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quillmoor::search::boolean::candidates
