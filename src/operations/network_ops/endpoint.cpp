/*
 * Turns a source id into a connector with its connection context and holds the text rules for
 * remote paths and names. Resolving goes from the catalogue row to the registry's connector and
 * then to the context, and stops at the first step that fails. The path helpers work on text alone
 * and contact no share.
 */
#include "operations/network_ops/endpoint.hpp"

#include <fmt/format.h>

#include "persistence/sources/sources.hpp"
#include "support/error.hpp"

namespace quillmoor::operations::network_ops {

asio::awaitable<Outcome<NetworkEndpoint>> resolve_endpoint(const ShareServices& services, std::int64_t source_id) {
    auto read = persistence::sources::get_source(services.db, source_id);
    if (!read) co_return std::unexpected(read.error());
    if (!*read) co_return std::unexpected(std::string("Source not found"));
    models::source::Source source = std::move(**read);
    if (!source.network()) co_return std::unexpected(std::string("Not a network source"));
    auto connector = services.registry->get(source.network()->protocol);
    if (!connector) co_return std::unexpected(connector.error().display());
    NetworkEndpoint endpoint;
    endpoint.connector = std::move(*connector);
    endpoint.capabilities = endpoint.connector->descriptor().capabilities;
    endpoint.source_id = source_id;
    endpoint.sleep = services.sleep;
    // The row is moved away here, so whatever is needed from it, such as the protocol, has to be
    // read before this point.
    auto building = network::sync::connection_context(std::move(source), services.read_secret);
    auto context = co_await std::move(building);
    if (!context) co_return std::unexpected(context.error().display());
    endpoint.context = std::move(*context);
    // Set after the assignment above, which replaces the whole context and would overwrite a token
    // set earlier.
    endpoint.context.cancel = services.cancel;
    co_return endpoint;
}

std::string join_remote(std::string_view parent, std::string_view name) {
    while (!parent.empty() && parent.front() == '/') parent.remove_prefix(1);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    // Covers an empty parent as well as one made only of slashes. For "/a.txt" parent_of_remote
    // gives an empty text, and joining "b.txt" to it gives "/b.txt".
    if (parent.empty()) return fmt::format("/{}", name);
    return fmt::format("/{}/{}", parent, name);
}

std::string parent_of_remote(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string last_name(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_safe_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string unsafe_name_message(std::string_view name) {
    return fmt::format("Unsafe name '{}': a name must be one path segment", name);
}

} // namespace quillmoor::operations::network_ops
