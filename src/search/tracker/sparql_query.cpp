/*
 * Builds the SPARQL text for a search together with the values to bind to it. build_search_query
 * adds one block per condition, and each block that takes outside values puts a "~name"
 * placeholder in the text and the matching pair in the bindings. The two must stay in step, since
 * the names are what joins them when the statement is run. The helpers bring the query, folders
 * and extensions into the form that the comparisons in the statement expect.
 */
#include "search/tracker/sparql_query.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace quillmoor::search::tracker {

namespace {

// Files whose name or whose extracted text matches ~match.
constexpr std::string_view TEXT_MATCH =
    "  { ?f fts:match ~match } UNION { ?ie fts:match ~match ; nie:isStoredAs ?f }\n";

// An absent list and an empty one both give null, meaning no filter. The pointer reaches into
// `options`, which must outlive its use.
const std::vector<std::string>* wanted_extensions(const provider::SearchOptions& options) {
    return options.extensions && !options.extensions->empty() ? &*options.extensions : nullptr;
}

// "FILTER (f(~p0) || f(~p1))" over `values`, each bound under `prefix` and its index.
void add_any_of(SparqlQuery& query, std::string_view prefix, const std::vector<std::string>& values,
                std::string_view test) {
    // With prefix "ext" and two values, the placeholders are ~ext0 and ~ext1, joined by "||".
    // `values` must not be empty, as "FILTER ()" is not valid SPARQL; build_search_query checks
    // this before both calls.
    std::string tests;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto name = fmt::format("{}{}", prefix, i);
        if (i) tests += " || ";
        tests += fmt::format(fmt::runtime(test), name);
        query.bindings.emplace_back(name, values[i]);
    }
    query.text += fmt::format("  FILTER ({})\n", tests);
}

std::vector<std::string> scope_prefixes(const std::vector<std::string>& folders) {
    std::vector<std::string> prefixes;
    for (const auto& folder : folders) prefixes.push_back(folder_uri_prefix(folder));
    return prefixes;
}

// "PDF" becomes ".pdf", to be compared with a name lowered by LCASE. The dot keeps "notpdf" from
// counting as a match.
std::vector<std::string> dotted_lower(const std::vector<std::string>& extensions) {
    std::vector<std::string> endings;
    for (const auto& extension : extensions) endings.push_back("." + support::utf8::to_lower_utf8(extension));
    return endings;
}

} // namespace

std::optional<std::string> fts_phrase(std::string_view query) {
    auto trimmed = support::utf8::trim_white_space(query);
    if (trimmed.empty()) return std::nullopt;
    std::string phrase = "\"";
    // The query say "hi becomes "say ""hi"* in the finished phrase.
    for (char c : trimmed) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    return phrase + "\"*";
}

std::string folder_uri_prefix(const std::string& folder) {
    auto path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // GLib returns null for a path that is not absolute; the prefix is then made from the path
    // without escaping.
    std::string prefix = uri ? uri : "file://" + path;
    g_free(uri);
    if (prefix.back() != '/') prefix += '/';
    return prefix;
}

std::optional<SparqlQuery> build_search_query(std::string_view query, const provider::SearchOptions& options) {
    auto phrase = fts_phrase(query);
    const auto* extensions = wanted_extensions(options);
    if (!phrase && !extensions) return std::nullopt;

    SparqlQuery sparql;
    // DISTINCT is needed because a file that matches by both name and text comes out of both
    // branches of the union.
    sparql.text = "SELECT DISTINCT ?url WHERE {\n";
    if (phrase) {
        sparql.text += TEXT_MATCH;
        sparql.bindings.emplace_back("match", *phrase);
    }
    sparql.text += "  ?f a nfo:FileDataObject ; nie:url ?url .\n";
    if (!options.scope_paths.empty())
        add_any_of(sparql, "scope", scope_prefixes(options.scope_paths), "STRSTARTS(?url, ~{})");
    if (extensions) {
        sparql.text += "  ?f nfo:fileName ?name .\n";
        add_any_of(sparql, "ext", dotted_lower(*extensions), "STRENDS(LCASE(?name), ~{})");
    }
    sparql.text += fmt::format("}} LIMIT {}", options.max_results);
    return sparql;
}

} // namespace quillmoor::search::tracker
