// Arbitrary bodies through the readers of what shares answer: the WebDAV
// multistatus (read whole, and fed in pieces whose size the first byte
// picks: the same responses and verdict either way), status lines, and the
// S3 listing, error and delete-result documents. No crash, and a status
// code is always from 100 to 599.

#include <algorithm>

#include "fuzz_support.hpp"
#include "network/s3/xml.hpp"
#include "network/webdav/propfind.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace propfind = network::webdav::propfind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, body] = fuzzing::split_variant(data, size);
    auto whole = propfind::parse_multistatus(body);
    propfind::MultistatusReader reader;
    std::size_t piece = choice % 97 + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
    auto fed = reader.finish();
    require(whole.has_value() == fed.has_value());
    if (whole) require(*whole == *fed);

    if (auto code = propfind::parse_status_code(body)) require(*code >= 100 && *code <= 599);
    (void)propfind::is_finite_depth_rejection(body);
    (void)network::s3::xml::parse_error(body);
    (void)network::s3::xml::parse_list_bucket(body);
    (void)network::s3::xml::parse_delete_result(body);
    (void)network::s3::xml::parse_iso8601_utc(body);
    return 0;
}
