/*
 * Works on the hit vector in place: hits without a source id are matched to a registered root,
 * hits with equal paths collapse into one, and the rest is sorted as asked. Merging leaves the
 * list in path order and the later sorts are stable, so hits that tie on date, size or name stay
 * in path order when the merge has run first.
 */
#include "search/orchestrator/hit_list.hpp"

#include <algorithm>
#include <utility>

#include "support/utf8.hpp"

namespace quillmoor::search::orchestrator {

using provider::ContentSearchHit;
using provider::MatchType;

namespace {

bool lies_in(std::string_view path, std::string_view root) {
    if (root.empty() || !path.starts_with(root)) return false;
    // The size test comes first so that path[root.size()] stays in range. A root that ends in "/"
    // already stops at a component boundary: "/a/" takes "/a/b" without looking at the next
    // character.
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

std::string name_key(const ContentSearchHit& hit) {
    return support::utf8::to_lower_utf8(support::utf8::lossy_utf8(provider::file_name_of(hit.path)));
}

// Sorts by a key computed once per hit, keeping equal keys in their order.
template <class Key, class Less> void stable_sort_by(std::vector<ContentSearchHit>& hits, Key key, Less less) {
    using K = decltype(key(hits.front()));
    std::vector<std::pair<K, ContentSearchHit>> keyed;
    keyed.reserve(hits.size());
    // std::move is only a cast here, so the key is computed from the intact hit before the pair
    // takes it over.
    for (auto& hit : hits) keyed.emplace_back(key(hit), std::move(hit));
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (std::size_t i = 0; i < hits.size(); ++i) hits[i] = std::move(keyed[i].second);
}

} // namespace

std::string assign_source_id(std::string_view path, const RootMap& roots) {
    const std::string* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [id, root] : roots) {
        // For /a/b/c with roots /a and /a/b the best length goes from 2 to 4, so the nested source
        // wins.
        if (root.size() > best_length && lies_in(path, root)) {
            best = &id;
            best_length = root.size();
        }
    }
    return best ? *best : std::string();
}

void attribute_hits(std::vector<ContentSearchHit>& hits, const RootMap& roots) {
    for (auto& hit : hits)
        if (hit.source_id.empty()) hit.source_id = assign_source_id(hit.path, roots);
}

void merge_duplicates(std::vector<ContentSearchHit>& hits) {
    // Brings equal paths next to each other, so comparing with the last kept hit is enough.
    // Stability keeps the provider's first hit in front of its duplicates.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    std::vector<ContentSearchHit> kept;
    kept.reserve(hits.size());
    for (auto& hit : hits) {
        if (!kept.empty() && kept.back().path == hit.path) {
            // Only the Filename mark is carried over; the snippet, date and size of the dropped
            // hit go with it.
            if (hit.match_type == MatchType::Filename) kept.back().match_type = MatchType::Filename;
            continue;
        }
        kept.push_back(std::move(hit));
    }
    hits = std::move(kept);
}

void sort_results(std::vector<ContentSearchHit>& hits, provider::SortOrder order) {
    if (hits.size() < 2) return;
    switch (order) {
    case provider::SortOrder::DateModified:
        std::stable_sort(hits.begin(), hits.end(),
                         [](const auto& a, const auto& b) { return a.modified_at > b.modified_at; });
        return;
    case provider::SortOrder::Size:
        std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
        return;
    case provider::SortOrder::Name: stable_sort_by(hits, name_key, std::less<>()); return;
    }
}

} // namespace quillmoor::search::orchestrator
