#pragma once

// Reading the 207 Multi-Status body of a PROPFIND: one RawResponse per
// resource with the four properties asked for. The body is fed to
// libxml2's push parser chunk by chunk as it arrives, with no DTD loading,
// no network access and no entity substitution (every entity other than the
// five predefined ones is dropped), so no tree is ever built.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/types/error.hpp"

namespace quillmoor::network::webdav::propfind {

// What one answer may hold, after any gzip is undone: a listing past it
// fails instead of growing without end.
inline constexpr std::size_t BODY_LIMIT = 256 * 1024 * 1024;
// What one href, ETag, date or status text may hold.
inline constexpr std::size_t TEXT_LIMIT = 64 * 1024;

struct RawResponse {
    std::string href;
    std::optional<std::uint64_t> size;
    std::optional<std::string> last_modified;
    std::optional<std::string> etag; // as sent: quotes and a W/ prefix kept
    bool is_collection = false;
    bool operator==(const RawResponse&) const = default;
};

// Where a reader hands each response as soon as it is read, instead of
// keeping it for finish(). `response` answers an error text to stop the
// body with it as the whole error; `failed` gets the (trimmed) href of a
// response none of whose propstats succeeded.
struct ResponseHandlers {
    std::function<std::optional<std::string>(RawResponse)> response;
    std::function<void(std::string)> failed;
};

// A multistatus body read as it arrives. feed() may be called from any one
// thread at a time; after a failure further input is ignored.
class MultistatusReader {
public:
    MultistatusReader();
    // Every response goes to `handlers`; finish() then answers none.
    explicit MultistatusReader(ResponseHandlers handlers);
    ~MultistatusReader();
    MultistatusReader(const MultistatusReader&) = delete;
    MultistatusReader& operator=(const MultistatusReader&) = delete;

    // False once the body is known to be malformed or past BODY_LIMIT.
    bool feed(std::string_view chunk);
    // Whether feed() has refused the body (malformed or past a limit).
    bool failed() const;
    // The responses, or "Malformed WebDAV multistatus response: {}" /
    // "Malformed WebDAV XML: {}" (text that cannot be decoded), or the
    // error of a body or text past its limit.
    types::Result<std::vector<RawResponse>> finish();
    // After finish: the hrefs of responses none of whose propstats
    // succeeded. They name resources whose state the answer does not give.
    std::vector<std::string> take_failed_hrefs();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The whole body at once.
types::Result<std::vector<RawResponse>> parse_multistatus(std::string_view body);

// The first whitespace-separated number from 100 to 599 ("HTTP/1.1 200 OK" -> 200).
std::optional<std::uint16_t> parse_status_code(std::string_view text);

// Whether an error body holds the DAV "propfind-finite-depth" precondition.
bool is_finite_depth_rejection(std::string_view body);

} // namespace quillmoor::network::webdav::propfind
