#include "shell/uri_list.hpp"

#include <glib.h>

#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::shell {

namespace {

auto logger() { return support::log::get("quillmoor_lib::shell::drop"); }

// A file URI may name its host; only this machine's files can be copied.
bool names_this_machine(const char* host) {
    if (!host || !*host) return true;
    return g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// The path of one URI, or empty when it is not a local file we can name.
std::string local_path_of(const char* uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri, &host, nullptr); // other schemes and bad escapes give null
    std::string result = path && names_this_machine(host) ? path : "";
    g_free(path);
    g_free(host);
    return result;
}

} // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view text) {
    std::string owned(text); // the parser wants a terminated string
    gchar** uris = g_uri_list_extract_uris(owned.c_str());
    std::vector<std::string> paths;
    std::size_t skipped = 0;
    for (gchar** uri = uris; uri && *uri; ++uri) {
        std::string path = local_path_of(*uri);
        if (!path.empty() && support::utf8::is_valid_utf8(path))
            paths.push_back(std::move(path));
        else
            ++skipped;
    }
    g_strfreev(uris);
    if (skipped > 0) logger()->info("{} dragged items are not local files and were left out", skipped);
    return paths;
}

} // namespace quillmoor::shell
