#pragma once

// Whether a share's folder ETags follow changes below them. Some servers
// (Apache's mod_dav_fs among them) derive a folder's ETag from the folder's
// own modification time, so a change deeper down never reaches the root:
// pruning by ETags would miss it. A share is pruned only after a walk saw a
// folder whose ETag changed for nothing but a change inside a subfolder,
// and never again once a walk found a change below a folder whose ETag
// stayed the same. The finding is kept beside the probed capabilities.

#include <map>
#include <string>
#include <string_view>

#include "network/webdav/capabilities.hpp"
#include "network/webdav/connector.hpp"
#include "persistence/webdav/journal.hpp"

namespace quillmoor::network::webdav {

enum class EtagPropagation { Unknown, Seen, Absent };

// The stored capabilities' JSON key of the finding: "seen" or "absent".
inline constexpr const char* PROPAGATION_KEY = "etag_propagation";

EtagPropagation stored_propagation(std::string_view capabilities_text);
std::string stored_capabilities_text(const capabilities::WebDavCapabilities& caps, EtagPropagation propagation);

// Weak and strong forms of one ETag (W/"x" and "x") are the same version:
// Apache answers the weak form within a second of a change.
bool etags_match(std::string_view a, std::string_view b);

enum class Judgement { Neutral, Confirms, Contradicts };

// What one folder's listing says, compared with its committed ETag, the
// committed ETags of its subfolders and the catalogue's rows inside it.
Judgement judge_folder(const std::string& path, const FolderListing& listing,
                       const std::map<std::string, std::string>& journal,
                       const std::map<std::string, persistence::webdav::IndexedChild>& indexed);

struct EvidenceTally {
    bool confirmed = false;
    bool contradicted = false;
    std::string confirmed_at;
    std::string contradicted_at;
    void add(Judgement judgement, const std::string& path = {});
};

} // namespace quillmoor::network::webdav
