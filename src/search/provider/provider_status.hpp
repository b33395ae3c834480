#pragma once

// Whether the local content-search backend can search, as "search_health" answers it.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quillmoor::search::provider {

struct ProviderStatus {
    enum class Kind { Ready, Degraded, Unavailable };

    Kind kind = Kind::Ready;
    std::string reason; // for Degraded and Unavailable

    static ProviderStatus ready() { return {Kind::Ready, {}}; }
    static ProviderStatus degraded(std::string reason) { return {Kind::Degraded, std::move(reason)}; }
    static ProviderStatus unavailable(std::string reason) { return {Kind::Unavailable, std::move(reason)}; }

    bool operator==(const ProviderStatus&) const = default;
};

// {"status": "Ready"}, or {"status": "Degraded"|"Unavailable", "reason": …}.
void to_json(nlohmann::ordered_json& out, const ProviderStatus& status);

} // namespace quillmoor::search::provider
