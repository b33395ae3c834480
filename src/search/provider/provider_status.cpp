/*
 * Writes a provider status as a JSON object.
 */
#include "search/provider/provider_status.hpp"

#include <nlohmann/json.hpp>

namespace quillmoor::search::provider {

void to_json(nlohmann::ordered_json& out, const ProviderStatus& status) {
    out = nlohmann::ordered_json::object();
    switch (status.kind) {
    // Returns before the reason is written, so a ready status has no "reason" key even if the
    // field holds text.
    case ProviderStatus::Kind::Ready: out["status"] = "Ready"; return;
    case ProviderStatus::Kind::Degraded: out["status"] = "Degraded"; break;
    case ProviderStatus::Kind::Unavailable: out["status"] = "Unavailable"; break;
    }
    out["reason"] = status.reason;
}

} // namespace quillmoor::search::provider
