#pragma once

// Finding and removing the user information of a URL typed into a form
// ("https://user:pass@host/"), so that a password never lands in the
// catalogue's configuration text.

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::network::types {

struct UrlUserInfo {
    // The URL as a URL parser reads it, without the user information.
    std::string url;
    // Percent-decoded; a part whose decoded bytes are not UTF-8 stays as written.
    std::string username;
    std::string password;
};

// The URL's user information taken out, or nothing when the text is not a
// URL with an authority or carries no '@' before its host.
std::optional<UrlUserInfo> take_user_info(std::string_view url);

} // namespace quillmoor::network::types
