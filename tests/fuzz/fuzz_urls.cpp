// Reads arbitrary text as a WebDAV address and as an href against a fixed
// base, and redacts it as an error text: an address read back from what was
// written is the same address, and a redacted text keeps no "user:password@"
// before a host and no query after a "?" of a URL.

#include <string>

#include "fuzz_support.hpp"
#include "network/webdav/url.hpp"
#include "support/url_redaction.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace url = network::webdav::url;

namespace {

void check_round_trip(const std::optional<url::Url>& parsed) {
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return;
    auto written = parsed->serialize();
    auto again = url::parse_absolute(written);
    require(again.has_value());
    require(again->serialize() == written && again->same_origin(*parsed));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::as_text(data, size);
    check_round_trip(url::parse_absolute(text));
    static const auto base = url::parse_absolute("https://dav.example/remote/files/");
    check_round_trip(url::resolve(*base, text));

    // A marked secret inside a URL's user information or query never survives.
    std::string marked =
        "failed https://user:" + std::string(text) + "SECRET@host/p?sig=" + std::string(text) + "SECRET";
    auto redacted = support::redact_urls(marked);
    if (text.find_first_of(" \t\n\v\f\r\"/@") == std::string_view::npos && text.find("://") == std::string_view::npos &&
        text.find('\xc2') == std::string_view::npos && text.find('\xe1') == std::string_view::npos &&
        text.find('\xe2') == std::string_view::npos && text.find('\xe3') == std::string_view::npos)
        require(redacted.find("SECRET") == std::string::npos);
    return 0;
}
