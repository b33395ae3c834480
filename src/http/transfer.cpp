#include "http/transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <openssl/x509.h>

#include "http/tls_pin.hpp"
#include "platform/file_io.hpp"
#include "platform/sys_files.hpp"

namespace quillmoor::http {

namespace {

bool holds_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool is_authorization(const std::string& name) {
    return name.size() == 13 && std::equal(name.begin(), name.end(), "authorization",
                                           [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// Methods whose request carries a body even when it is empty, so that the
// server is told "Content-Length: 0".
bool method_wants_body(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

std::uint64_t body_length(const RequestBody& body) {
    if (auto* text = std::get_if<std::string>(&body)) return text->size();
    if (auto* file = std::get_if<FileBody>(&body)) return file->length;
    return 0;
}

std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

template <class T> void set(CURL* curl, CURLoption option, T value) { curl_easy_setopt(curl, option, value); }

// curl's own buffers (16 KiB in, 64 KiB out) cost a callback, a system call
// and a clock reading per small piece, which bounds a large transfer on a
// fast link well below what the link carries. Streamed bodies get larger
// ones; answers collected in memory are small and keep the defaults, so
// many requests in flight stay cheap.
constexpr long STREAM_RECEIVE_BUFFER = 512 * 1024;
constexpr long STREAM_SEND_BUFFER = 1024 * 1024;

bool streams_answer(const Request& request) { return !std::holds_alternative<CollectBody>(request.target); }
bool streams_body(const Request& request) { return std::holds_alternative<FileBody>(request.body); }

} // namespace

Transfer::Transfer(std::shared_ptr<const ClientOptions> options, Hop hop)
    : m_options(std::move(options)), m_hop(std::move(hop)) {}

Transfer::~Transfer() {
    if (m_curl) curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_header_list);
}

Result<std::unique_ptr<Transfer>> Transfer::create(std::shared_ptr<const ClientOptions> options, Hop hop) {
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(options), std::move(hop)));
    transfer->m_curl = curl_easy_init();
    if (!transfer->m_curl)
        return std::unexpected(make_transport_error(FailureClass::Other, "Could not set up an HTTP transfer"));
    auto configured = transfer->configure();
    if (!configured) return std::unexpected(std::move(configured).error());
    return transfer;
}

// Everything curl needs for this hop. Redirects are followed by the client,
// not by curl, so that the origin rules hold on every hop.
Result<void> Transfer::configure() {
    const Request& request = *m_hop.request;
    const ClientOptions& options = *m_options;
    set(m_curl, CURLOPT_PRIVATE, this);
    set(m_curl, CURLOPT_ERRORBUFFER, m_error_buffer);
    set(m_curl, CURLOPT_NOSIGNAL, 1L);
    set(m_curl, CURLOPT_URL, m_hop.url.c_str());
    set(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    set(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.path_as_is) set(m_curl, CURLOPT_PATH_AS_IS, 1L);
    if (request.decode_content) set(m_curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (!options.user_agent.empty()) set(m_curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (streams_answer(request)) set(m_curl, CURLOPT_BUFFERSIZE, STREAM_RECEIVE_BUFFER);
    if (streams_body(request)) set(m_curl, CURLOPT_UPLOAD_BUFFERSIZE, STREAM_SEND_BUFFER);

    if (options.connect_timeout.count() > 0)
        set(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (request.total_timeout) set(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
    if (options.low_speed_bytes > 0 && options.low_speed_window.count() > 0) {
        set(m_curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes));
        set(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_window.count()));
    }
    if (options.tcp_keepalive.count() > 0) {
        set(m_curl, CURLOPT_TCP_KEEPALIVE, 1L);
        set(m_curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.tcp_keepalive.count()));
        set(m_curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.tcp_keepalive.count()));
    }
    if (options.max_idle.count() > 0) set(m_curl, CURLOPT_MAXAGE_CONN, static_cast<long>(options.max_idle.count()));

    bool verify = options.tls == TlsVerification::Verify;
    set(m_curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    set(m_curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (m_hop.check_pin) m_expected_pin = request.expected_pin;
    if (m_hop.check_pin && !m_expected_pin && request.session_pin) m_expected_pin = request.session_pin->pin();
    if (m_expected_pin) {
        if (holds_line_break(*m_expected_pin) || m_expected_pin->rfind("sha256//", 0) != 0)
            return std::unexpected(make_transport_error(FailureClass::Other, "The certificate pin is malformed"));
        set(m_curl, CURLOPT_PINNEDPUBLICKEY, m_expected_pin->c_str());
    }
    if (request.fresh_connection) {
        set(m_curl, CURLOPT_FRESH_CONNECT, 1L);
        set(m_curl, CURLOPT_FORBID_REUSE, 1L);
    }
    if (m_hop.proxy) set(m_curl, CURLOPT_PROXY, m_hop.proxy->c_str());
    // A proxy tunnel's own answer is not the server's.
    set(m_curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (m_hop.send_credentials && request.credentials) {
        set(m_curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(m_curl, CURLOPT_USERNAME, request.credentials->user.c_str());
        set(m_curl, CURLOPT_PASSWORD, request.credentials->password.c_str());
    }
    auto method = set_method_and_body();
    if (!method) return method;
    auto headers = set_headers();
    if (!headers) return headers;
    set_callbacks();
    return {};
}

Result<void> Transfer::set_method_and_body() {
    const Request& request = *m_hop.request;
    if (m_hop.method.empty() || holds_line_break(m_hop.method) || m_hop.method.find(' ') != std::string::npos)
        return std::unexpected(make_transport_error(FailureClass::Other, "The request method is malformed"));
    bool has_body =
        m_hop.send_body && (!std::holds_alternative<std::monostate>(request.body) || method_wants_body(m_hop.method));
    if (has_body) {
        // An upload of known size: curl then sends Content-Length, never chunks.
        m_body_length = body_length(request.body);
        set(m_curl, CURLOPT_UPLOAD, 1L);
        set(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_body_length));
        set(m_curl, CURLOPT_READFUNCTION, &Transfer::on_read);
        set(m_curl, CURLOPT_READDATA, this);
        set(m_curl, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
        set(m_curl, CURLOPT_SEEKDATA, this);
        if (m_hop.method != "PUT") set(m_curl, CURLOPT_CUSTOMREQUEST, m_hop.method.c_str());
    } else if (m_hop.method == "GET") {
        set(m_curl, CURLOPT_HTTPGET, 1L);
    } else if (m_hop.method == "HEAD") {
        set(m_curl, CURLOPT_NOBODY, 1L);
    } else {
        set(m_curl, CURLOPT_CUSTOMREQUEST, m_hop.method.c_str());
    }
    return {};
}

Result<void> Transfer::set_headers() {
    for (const auto& header : m_hop.request->headers) {
        if (holds_line_break(header.name) || holds_line_break(header.value) || header.name.empty() ||
            header.name.find(':') != std::string::npos)
            return std::unexpected(
                make_transport_error(FailureClass::Other, fmt::format("The header \"{}\" is malformed", header.name)));
        if (!m_hop.send_credentials && is_authorization(header.name)) continue;
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        m_header_list = curl_slist_append(m_header_list, line.c_str());
    }
    // Never wait for "100 Continue": some servers never send it.
    m_header_list = curl_slist_append(m_header_list, "Expect:");
    set(m_curl, CURLOPT_HTTPHEADER, m_header_list);
    return {};
}

void Transfer::set_callbacks() {
    set(m_curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(m_curl, CURLOPT_HEADERDATA, this);
    set(m_curl, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    set(m_curl, CURLOPT_WRITEDATA, this);
    set(m_curl, CURLOPT_NOPROGRESS, 0L);
    set(m_curl, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set(m_curl, CURLOPT_XFERINFODATA, this);
    set(m_curl, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
    set(m_curl, CURLOPT_PREREQDATA, this);
}

void Transfer::fail(TransportError error) {
    if (!m_failure) m_failure = std::move(error);
}

Transfer::Clock::time_point Transfer::read_deadline() const {
    if (!m_clock_running || m_options->read_timeout.count() <= 0) return Clock::time_point::max();
    return m_last_activity + m_options->read_timeout;
}

// The read clock starts once a connection is there (made or reused), so the
// connect time-out alone governs connecting.
int Transfer::on_connected(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->m_clock_running = true;
    transfer->touch();
    return CURL_PREREQFUNC_OK;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    transfer->touch();
    if (line.starts_with("HTTP/")) {
        transfer->m_response.headers.clear();
    } else if (line == "\r\n" || line == "\n") {
        if (!transfer->end_of_headers()) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->m_response.headers.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
    }
    return size * count;
}

// Decides where this answer's body goes, and checks the server's key on
// every answer, also over a reused connection that curl does not check again.
bool Transfer::end_of_headers() {
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return true; // an interim answer; the real one follows
    m_response.status = status;
    m_to_target = std::holds_alternative<CollectBody>(m_hop.request->target) || (status >= 200 && status < 300);
    if (const auto* collect = std::get_if<CollectBody>(&m_hop.request->target)) reserve_collected(*collect, status);

    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(m_curl, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls && tls->internals &&
        tls->backend == CURLSSLBACKEND_OPENSSL)
        m_response.observed_pin = peer_pin(tls->internals);
    // A request of a session that had no key yet when it started meets the
    // one latched since, or latches its own.
    std::optional<std::string> expected = m_expected_pin;
    const auto& session = m_hop.request->session_pin;
    if (m_hop.check_pin && !expected && session && m_response.observed_pin)
        expected = session->offer(*m_response.observed_pin);
    if (m_hop.check_pin && expected && m_response.observed_pin && *m_response.observed_pin != *expected) {
        fail(TransportError{CURLE_SSL_PINNEDPUBKEYNOTMATCH,
                            FailureClass::Certificate,
                            {"The server's certificate key differs from the one trusted before"}});
        return false;
    }
    return true;
}

// Room for the announced body at once: grown piece by piece, a large answer
// is copied over several times on the engine's thread while every other
// transfer waits. The announcement is only a hint, kept within the limit,
// which alone decides what is accepted; answers that carry no body whatever
// they announce reserve nothing. The padding past the end spares readers of
// large pages a copy (see COLLECT_PADDING).
void Transfer::reserve_collected(const CollectBody& collect, long status) {
    if (m_hop.method == "HEAD" || status == 204 || status == 304) return;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced <= 0) return;
    m_response.body.reserve(std::min(static_cast<std::size_t>(announced), collect.limit) + COLLECT_PADDING);
}

size_t Transfer::on_write(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->touch();
    return transfer->deliver(std::string_view(data, size * count)) ? size * count : 0;
}

namespace {

// A full disk is the usual cause: the text says which one.
std::string unwritten_text(const FileSink& sink, const support::Error& error) {
    if (!platform::sys::is_out_of_space(error)) return "Could not write the downloaded data";
    if (sink.folder.empty()) return "Could not write the downloaded data: the disk it is written to is full";
    return fmt::format("Could not write the downloaded data: the disk holding '{}' is full", sink.folder);
}

} // namespace

bool Transfer::deliver(std::string_view data) {
    const BodyTarget& target = m_hop.request->target;
    if (!m_to_target) {
        std::size_t room = ERROR_BODY_LIMIT - std::min(ERROR_BODY_LIMIT, m_response.body.size());
        m_response.body.append(data.substr(0, room));
        return true;
    }
    m_response.body_bytes += data.size();
    if (auto* collect = std::get_if<CollectBody>(&target)) {
        if (m_response.body.size() + data.size() > collect->limit) {
            fail(TransportError{CURLE_FILESIZE_EXCEEDED,
                                FailureClass::Other,
                                {fmt::format("The answer is larger than the limit of {} bytes", collect->limit)}});
            return false;
        }
        m_response.body.append(data);
    } else if (auto* sink = std::get_if<ChunkSink>(&target)) {
        if (!(*sink)(data)) {
            fail(make_transport_error(FailureClass::Cancelled, "The receiver stopped the transfer"));
            return false;
        }
    } else if (auto written = platform::file_io::write_all(std::get<FileSink>(target).fd, data); !written) {
        fail(TransportError{0,
                            FailureClass::Other,
                            {unwritten_text(std::get<FileSink>(target), written.error()), written.error().message}});
        return false;
    }
    return true;
}

size_t Transfer::on_read(char* buffer, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->touch();
    return transfer->read_body(buffer, size * count);
}

// curl rewinds the body when it sends the request again, as it does when a
// pooled connection turns out to have been closed by the server.
int Transfer::on_seek(void* self, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(self);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > transfer->m_body_length)
        return CURL_SEEKFUNC_CANTSEEK;
    transfer->m_body_sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

std::size_t Transfer::read_body(char* buffer, std::size_t size) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_body_length - m_body_sent));
    if (wanted == 0) return 0;
    const RequestBody& body = m_hop.request->body;
    if (auto* text = std::get_if<std::string>(&body)) {
        std::memcpy(buffer, text->data() + m_body_sent, wanted);
        m_body_sent += wanted;
        return wanted;
    }
    const auto& file = std::get<FileBody>(body);
    auto read =
        platform::file_io::read_at(file.fd, buffer, wanted, static_cast<std::int64_t>(file.offset + m_body_sent));
    if (!read) {
        fail(TransportError{0, FailureClass::Other, {"Could not read the data to upload", read.error().message}});
        return CURL_READFUNC_ABORT;
    }
    if (*read == 0) {
        fail(make_transport_error(FailureClass::Other, "The file to upload ended before its announced length"));
        return CURL_READFUNC_ABORT;
    }
    m_body_sent += *read;
    return *read;
}

int Transfer::on_progress(void* self, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now) {
    auto* transfer = static_cast<Transfer*>(self);
    Progress now{static_cast<std::uint64_t>(ul_now), static_cast<std::uint64_t>(ul_total),
                 static_cast<std::uint64_t>(dl_now), static_cast<std::uint64_t>(dl_total)};
    Progress& last = transfer->m_progress;
    bool moved = now.uploaded != last.uploaded || now.downloaded != last.downloaded;
    bool changed = moved || now.upload_total != last.upload_total || now.download_total != last.download_total;
    if (moved) transfer->touch();
    last = now;
    if (changed && transfer->m_hop.request->progress) transfer->m_hop.request->progress(now);
    return 0;
}

TransportError Transfer::curl_error(CURLcode code) const {
    TransportError error{static_cast<int>(code), classify_curl_code(code), {}};
    std::string buffer = trimmed(m_error_buffer);
    std::string general = curl_easy_strerror(code);
    error.texts.push_back(buffer.empty() ? general : buffer);
    if (!buffer.empty()) error.texts.push_back(general);
    long os_errno = 0;
    if (curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0)
        error.texts.push_back(platform::sys::os_error_text(static_cast<int>(os_errno)));
    // The verification result of a client that accepts any certificate
    // names the certificate's flaws even when nothing failed because of them.
    bool tls_failure = error.failure == FailureClass::Certificate || error.failure == FailureClass::Connect;
    long verify_result = 0;
    if (m_options->tls == TlsVerification::Verify && tls_failure &&
        curl_easy_getinfo(m_curl, CURLINFO_SSL_VERIFYRESULT, &verify_result) == CURLE_OK && verify_result != X509_V_OK)
        error.texts.push_back(X509_verify_cert_error_string(verify_result));
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        error.texts.push_back("The server's certificate key differs from the one trusted before");
    return error;
}

Result<Response> Transfer::outcome(CURLcode code) {
    if (m_failure) return std::unexpected(std::move(*m_failure));
    if (code != CURLE_OK) return std::unexpected(curl_error(code));
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    m_response.status = status;
    char* url = nullptr;
    if (curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) m_response.url = url;
    return std::move(m_response);
}

} // namespace quillmoor::http
