/*
 * Weighs a folder's listing against its committed ETags and the catalogue's rows, and converts the
 * propagation finding to and from JSON text. judge_folder reads the children in batches and gives
 * one verdict for the folder; EvidenceTally::add folds such verdicts into two independent flags.
 * stored_propagation reads the key that stored_capabilities_text writes, so their spellings must
 * stay the same.
 */
#include "network/webdav/etag_evidence.hpp"

namespace quillmoor::network::webdav {

namespace {

// Children read back at a time while a folder is judged.
constexpr std::size_t JUDGED_AT_A_TIME = 1024;

} // namespace

EtagPropagation stored_propagation(std::string_view capabilities_text) {
    // With exceptions turned off, broken text gives a value that is not an object, and so Unknown.
    auto parsed = support::json::Json::parse(capabilities_text, nullptr, false);
    if (!parsed.is_object()) return EtagPropagation::Unknown;
    auto it = parsed.find(PROPAGATION_KEY);
    if (it == parsed.end() || !it->is_string()) return EtagPropagation::Unknown;
    if (*it == "seen") return EtagPropagation::Seen;
    if (*it == "absent") return EtagPropagation::Absent;
    return EtagPropagation::Unknown;
}

std::string stored_capabilities_text(const capabilities::WebDavCapabilities& caps, EtagPropagation propagation) {
    support::json::OrderedJson j;
    to_json(j, caps);
    // Unknown writes no key, and a missing key reads back as Unknown.
    if (propagation == EtagPropagation::Seen) j[PROPAGATION_KEY] = "seen";
    if (propagation == EtagPropagation::Absent) j[PROPAGATION_KEY] = "absent";
    return j.dump();
}

bool etags_match(std::string_view a, std::string_view b) {
    if (a.starts_with("W/")) a.remove_prefix(2);
    if (b.starts_with("W/")) b.remove_prefix(2);
    return a == b;
}

Judgement judge_folder(const std::string& path, const FolderListing& listing,
                       const std::map<std::string, std::string>& journal,
                       const std::map<std::string, persistence::webdav::IndexedChild>& indexed) {
    auto own = journal.find(path);
    // Without both a committed and a listed ETag there is nothing to compare.
    if (own == journal.end() || !listing.folder_etag) return Judgement::Neutral;
    const bool unchanged = etags_match(own->second, *listing.folder_etag);
    // Changes the folder's own ETag must follow on any server, and entries
    // the catalogue does not know (new, or left out by ignore patterns).
    bool direct_change = false, unknown_entry = false, subfolder_changed = false;
    // Each child's name is listed once, so the known ones all came back
    // when as many matched as the catalogue holds.
    std::size_t known_listed = 0;
    auto reader = listing.children.read();
    for (;;) {
        auto batch = reader.next(JUDGED_AT_A_TIME);
        // A failed read leaves part of the folder unseen, so no verdict may rest on it.
        if (!batch) return Judgement::Neutral;
        if (batch->empty()) break;
        for (const auto& child : *batch) {
            const auto& entry = child.entry;
            auto known = indexed.find(entry.name);
            if (known != indexed.end()) ++known_listed;
            if (known == indexed.end()) {
                unknown_entry = true;
            } else if (known->second.is_folder != entry.is_dir) {
                direct_change = true;
            } else if (entry.is_dir) {
                auto committed = journal.find(entry.path);
                // A subfolder counts as changed only when both of its ETags are there and differ.
                if (child.etag && committed != journal.end() && !etags_match(committed->second, *child.etag))
                    subfolder_changed = true;
            } else {
                // A size or time that was not listed is compared as 0, so it matches only a row
                // that holds 0.
                auto size = static_cast<std::int64_t>(entry.size.value_or(0));
                if (size != known->second.size || entry.modified.value_or(0) != known->second.modified_at)
                    direct_change = true;
            }
        }
    }
    // With five rows and four of them listed, one child is gone: a direct change.
    if (known_listed != indexed.size()) direct_change = true;
    // An unknown entry may just be an ignored one, so it contradicts nothing; but it may also be
    // new and explain the changed ETag, so it prevents Confirms.
    if (unchanged && (direct_change || subfolder_changed)) return Judgement::Contradicts;
    if (!unchanged && !direct_change && !unknown_entry && subfolder_changed) return Judgement::Confirms;
    return Judgement::Neutral;
}

void EvidenceTally::add(Judgement judgement, const std::string& path) {
    // The first path found is kept; later ones do not replace it.
    if (judgement == Judgement::Contradicts && !contradicted) {
        contradicted = true;
        contradicted_at = path.empty() ? "<root>" : path;
    }
    if (judgement == Judgement::Confirms && !confirmed) {
        confirmed = true;
        confirmed_at = path.empty() ? "<root>" : path;
    }
}

} // namespace quillmoor::network::webdav
