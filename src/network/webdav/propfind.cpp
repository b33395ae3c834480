/*
 * Turns a PROPFIND answer into RawResponse values while its bytes are still arriving. feed()
 * pushes chunks into libxml2, whose callbacks land in start(), characters() and end() of one
 * State. Element text gathers in `text`, moves into a per-propstat Scratch, and reaches the open
 * response only if that propstat's status is 2xx; a finished response goes to a handler or into
 * the list finish() returns. The first failure sets `failed`, which blocks later input and fixes
 * the error, and only finish() can tell that the document was complete. A smaller second parser
 * searches an error body for one element name.
 */
#include "network/webdav/propfind.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "support/utf8.hpp"

namespace quillmoor::network::webdav::propfind {

namespace {

using types::NetworkError;

enum class Capture { None, Href, Status, Length, Modified, Etag };

// Values of one propstat, kept apart from the open response because the status that decides
// whether they count normally comes after them. An empty `etag` means none was read.
struct Scratch {
    std::optional<std::uint16_t> status;
    bool collection = false;
    std::optional<std::uint64_t> size;
    std::optional<std::string> last_modified;
    std::string etag;
};

std::string_view trim(std::string_view text) { return support::utf8::trim_white_space(text); }

// Takes decimal digits with one optional leading '+' and white space around them: "+1024" gives
// 1024, while "-1", "12 kB" and a number past 64 bits give no value.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    text = trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An entity that libxml2 inlines as nothing: every reference other than
// the five predefined ones resolves to it, so nothing is ever expanded.
xmlEntity& dropped_entity() {
    // on_entity hands out this object's address, so it has to outlive the call; it is built once
    // and shared by all readers and probes.
    static xmlEntity entity = [] {
        xmlEntity e;
        std::memset(&e, 0, sizeof e);
        e.type = XML_ENTITY_DECL;
        e.name = reinterpret_cast<const xmlChar*>("dropped");
        e.content = const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>(""));
        e.length = 0;
        // Marked predefined so that libxml2 passes the content on as plain text instead of parsing
        // it for more markup.
        e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
        return e;
    }();
    return entity;
}

} // namespace

// The libxml2 callbacks hold this object's address as their context, so it must not move while
// `ctxt` lives; the reader keeps it behind a unique_ptr.
struct MultistatusReader::State {
    xmlParserCtxtPtr ctxt = nullptr;
    bool failed = false;
    bool undecodable = false;
    std::string reason;
    std::optional<std::string> over_limit; // the error's whole text
    std::size_t fed = 0;
    std::vector<std::string> failed_hrefs;

    ResponseHandlers handlers;
    // Filled only when no `response` handler is set.
    std::vector<RawResponse> responses;
    // Holds a value from the start to the end of a response element; href text read outside one is
    // dropped.
    std::optional<RawResponse> open;
    // Set by a 2xx propstat and not cleared by a later failed one, so a response with one 200 and
    // one 404 propstat still counts as read.
    bool open_succeeded = false;
    Scratch scratch;
    bool in_resourcetype = false;
    Capture capture = Capture::None;
    std::string status_text;
    std::string text; // pieces of the captured element's text

    // libxml2 reports a self-closing tag as a start and an end; while the
    // start is being reported its input still points at the "/>".
    bool start_is_empty() const {
        const xmlParserInputPtr input = ctxt ? ctxt->input : nullptr;
        return input && input->cur && input->cur + 1 < input->end && input->cur[0] == '/' && input->cur[1] == '>';
    }

    void start(std::string_view name) {
        bool empty = start_is_empty();
        // A self-closing element has no text or children, so it opens no capture or section, and
        // the flag makes the end() that follows at once do nothing. The collection marker is
        // normally self-closing and must therefore be counted before the return.
        if (empty) {
            if (name == "collection" && in_resourcetype) scratch.collection = true;
            m_skip_end = true;
            return;
        }
        if (name == "response") {
            open = RawResponse{};
            scratch = {};
            open_succeeded = false;
        } else if (name == "propstat") {
            scratch = {};
        } else if (name == "href") {
            begin_capture(Capture::Href);
        } else if (name == "status") {
            // flush_capture appends to this string, so without the reset a second status would be
            // joined to the one before.
            status_text.clear();
            begin_capture(Capture::Status);
        } else if (name == "getcontentlength") {
            begin_capture(Capture::Length);
        } else if (name == "getlastmodified") {
            begin_capture(Capture::Modified);
        } else if (name == "getetag") {
            begin_capture(Capture::Etag);
        } else if (name == "resourcetype") {
            in_resourcetype = true;
        } else if (name == "collection" && in_resourcetype) {
            scratch.collection = true;
        }
    }

    void end(std::string_view name) {
        if (m_skip_end) {
            m_skip_end = false;
            return;
        }
        if (name == "href") {
            flush_capture();
            if (open) open->href = std::string(trim(open->href));
            capture = Capture::None;
        } else if (name == "status") {
            flush_capture();
            scratch.status = parse_status_code(status_text);
            capture = Capture::None;
        } else if (name == "getetag" || name == "getlastmodified" || name == "getcontentlength") {
            flush_capture();
            capture = Capture::None;
        } else if (name == "resourcetype") {
            in_resourcetype = false;
        } else if (name == "propstat") {
            merge_propstat();
        } else if (name == "response") {
            // Only merge_propstat sets open_succeeded, so a response carrying just a status of its
            // own, with no propstat, is handed on as failed. One without an href names nothing and
            // is dropped.
            if (open && open_succeeded && !open->href.empty())
                hand_on(std::move(*open));
            else if (open && !open->href.empty())
                hand_on_failed(std::move(open->href));
            open.reset();
            open_succeeded = false;
        }
    }

    void characters(std::string_view piece) {
        if (capture == Capture::None) return;
        // Checked before appending, so the refused piece is never stored. With 65,000 bytes held,
        // a piece of 600 makes 65,600, past the 65,536 allowed.
        if (text.size() + piece.size() + captured_before() > TEXT_LIMIT) {
            refuse(fmt::format("The WebDAV listing holds a text longer than {} KiB", TEXT_LIMIT / 1024));
            return;
        }
        text.append(piece);
    }

    // Stops the parser for good with `message` as the whole error.
    void refuse(std::string message) {
        // The first failure wins: a limit hit later does not replace an error already recorded.
        if (failed) return;
        failed = true;
        over_limit = std::move(message);
        // This may run inside a parser callback, so the parser is only told to stop here; the
        // destructor frees it.
        if (ctxt) xmlStopParser(ctxt);
    }

private:
    bool m_skip_end = false;

    void hand_on(RawResponse response) {
        if (!handlers.response) {
            responses.push_back(std::move(response));
        } else if (auto refused = handlers.response(std::move(response))) {
            refuse(std::move(*refused));
        }
    }

    void hand_on_failed(std::string href) {
        // With a `response` handler but no `failed` one, the href is dropped rather than stored.
        if (handlers.failed)
            handlers.failed(std::string(trim(href)));
        else if (!handlers.response)
            failed_hrefs.push_back(std::move(href));
    }

    // What the captured element already holds from earlier pieces.
    std::size_t captured_before() const {
        switch (capture) {
        case Capture::Href: return open ? open->href.size() : 0;
        case Capture::Status: return status_text.size();
        case Capture::Etag: return scratch.etag.size();
        // Length and date replace their field instead of adding to it, so only `text` counts
        // towards their limit.
        default: return 0;
        }
    }

    void begin_capture(Capture what) {
        // Text gathered so far belongs to the previous capture and has to be stored before
        // `capture` changes.
        flush_capture();
        capture = what;
        text.clear();
    }

    // Hands the captured text to its field. Length and date read the
    // whole text; href, ETag and status append.
    void flush_capture() {
        // An element without text leaves its field as it was.
        if (capture == Capture::None || text.empty()) {
            text.clear();
            return;
        }
        switch (capture) {
        case Capture::Href:
            if (open) open->href += text;
            break;
        case Capture::Status: status_text += text; break;
        case Capture::Length: scratch.size = parse_length(text); break;
        case Capture::Modified: scratch.last_modified = std::string(trim(text)); break;
        case Capture::Etag: scratch.etag += text; break;
        case Capture::None: break;
        }
        text.clear();
    }

    void merge_propstat() {
        // Values under a 404, or under a status that could not be read, are thrown away with the
        // scratch. A field missing from this propstat keeps what an earlier one gave: a size from
        // a first 200 propstat survives a second that holds only an ETag.
        if (scratch.status && *scratch.status >= 200 && *scratch.status <= 299) {
            open_succeeded = true;
            if (open) {
                if (scratch.collection) open->is_collection = true;
                if (scratch.size) open->size = scratch.size;
                if (scratch.last_modified) open->last_modified = scratch.last_modified;
                if (std::string_view etag = trim(scratch.etag); !etag.empty()) open->etag = std::string(etag);
            }
        }
        scratch = {};
    }
};

namespace {

using State = MultistatusReader::State;

std::string_view as_view(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Local names only: namespace prefixes and declarations play no part.
std::string_view local_name(std::string_view name) {
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void on_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
              const xmlChar**) {
    static_cast<State*>(ctx)->start(local_name(as_view(localname)));
}

void on_end(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
    static_cast<State*>(ctx)->end(local_name(as_view(localname)));
}

void on_characters(void* ctx, const xmlChar* text, int length) {
    static_cast<State*>(ctx)->characters({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)});
}

// libxml2 would pass CDATA to the characters callback if this one were null; as it stands, CDATA
// text reaches no field.
void on_cdata(void*, const xmlChar*, int) {}

xmlEntityPtr on_entity(void*, const xmlChar* name) {
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
    return &dropped_entity();
}

bool is_decoding_error(int code) {
    return code == XML_ERR_INVALID_CHAR || code == XML_ERR_INVALID_ENCODING || code == XML_ERR_UNKNOWN_ENCODING ||
           code == XML_ERR_UNSUPPORTED_ENCODING;
}

void on_error(void* ctx, const xmlError* error) {
    auto* state = static_cast<State*>(ctx);
    // Only fatal errors end the body here, and only the first is kept. A refusal has already set
    // `failed`, so its message is not overwritten by what the parser reports afterwards.
    if (!error || error->level != XML_ERR_FATAL || state->failed) return;
    state->failed = true;
    state->undecodable = is_decoding_error(error->code);
    std::string message = error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    state->reason = message + " at line " + std::to_string(error->line);
}

xmlSAXHandler make_handler() {
    xmlSAXHandler sax;
    // Callbacks left null do nothing, which is why no tree is built. The magic value below makes
    // libxml2 use the namespace-aware callbacks and `serror`.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_start;
    sax.endElementNs = on_end;
    sax.characters = on_characters;
    // White space goes the same way as other text, so a captured value keeps its inner blanks
    // until it is trimmed.
    sax.ignorableWhitespace = on_characters;
    sax.cdataBlock = on_cdata;
    sax.getEntity = on_entity;
    sax.serror = reinterpret_cast<xmlStructuredErrorFunc>(on_error);
    return sax;
}

} // namespace

MultistatusReader::MultistatusReader() : MultistatusReader(ResponseHandlers{}) {}

MultistatusReader::MultistatusReader(ResponseHandlers handlers) : m_state(std::make_unique<State>()) {
    m_state->handlers = std::move(handlers);
    xmlInitParser();
    xmlSAXHandler sax = make_handler();
    // No bytes are passed yet, so no callback can run before `ctxt` is stored. libxml2 copies the
    // handler table, so the local `sax` may go out of scope.
    m_state->ctxt = xmlCreatePushParserCtxt(&sax, m_state.get(), nullptr, 0, nullptr);
    if (!m_state->ctxt) {
        // Marking the reader failed keeps feed() and finish() from ever using the null parser.
        m_state->failed = true;
        m_state->reason = "the XML parser could not be created";
        return;
    }
    xmlCtxtUseOptions(m_state->ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

MultistatusReader::~MultistatusReader() {
    if (m_state->ctxt) xmlFreeParserCtxt(m_state->ctxt);
}

bool MultistatusReader::feed(std::string_view chunk) {
    if (m_state->failed) return false;
    // Counts the bytes of all chunks together; the chunk that crosses the limit is not parsed.
    m_state->fed += chunk.size();
    if (m_state->fed > BODY_LIMIT) {
        m_state->refuse(fmt::format("The WebDAV listing is larger than {} MiB", BODY_LIMIT / (1024 * 1024)));
        return false;
    }
    // The limit check above also keeps the size within an int: 256 MiB is 268,435,456 bytes.
    int code = xmlParseChunk(m_state->ctxt, chunk.data(), static_cast<int>(chunk.size()), 0);
    // A nonzero code fails the body even if on_error recorded nothing; the number then stands in
    // for the reason.
    if (code != 0 && !m_state->failed) {
        m_state->failed = true;
        m_state->reason = "parser error " + std::to_string(code);
    }
    return !m_state->failed;
}

types::Result<std::vector<RawResponse>> MultistatusReader::finish() {
    if (!m_state->failed) feed({});
    if (!m_state->failed) {
        // Ending the input is what turns a document cut off halfway, or an empty one, into an
        // error.
        int code = xmlParseChunk(m_state->ctxt, nullptr, 0, 1);
        if (code != 0 && !m_state->failed) {
            m_state->failed = true;
            m_state->reason = "parser error " + std::to_string(code);
        }
    }
    if (m_state->failed) {
        // A refusal's message is the whole error and gets no prefix, unlike the two parser
        // failures below.
        if (m_state->over_limit) return std::unexpected(NetworkError::other(*m_state->over_limit));
        if (m_state->undecodable)
            return std::unexpected(NetworkError::other("Malformed WebDAV XML: " + m_state->reason));
        return std::unexpected(NetworkError::other("Malformed WebDAV multistatus response: " + m_state->reason));
    }
    return std::move(m_state->responses);
}

bool MultistatusReader::failed() const { return m_state->failed; }

std::vector<std::string> MultistatusReader::take_failed_hrefs() {
    // Moves the list out, so a second call answers none.
    std::vector<std::string> hrefs = std::move(m_state->failed_hrefs);
    for (auto& href : hrefs) href = std::string(trim(href));
    return hrefs;
}

types::Result<std::vector<RawResponse>> parse_multistatus(std::string_view body) {
    MultistatusReader reader;
    // In pieces, as a body arrives, so that both paths are one.
    constexpr std::size_t PIECE = 64 * 1024;
    // Leaving early loses nothing, as finish() reports the recorded failure.
    for (std::size_t at = 0; at < body.size(); at += PIECE)
        if (!reader.feed(body.substr(at, PIECE))) break;
    return reader.finish();
}

std::optional<std::uint16_t> parse_status_code(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view piece = text.substr(at, end - at);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        std::uint16_t value = 0;
        auto [stop, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The whole piece must be a number in range: in "HTTP/1.1 200 OK" the first piece fails at
        // 'H' and 200 is taken. A piece such as 70000 overflows 16 bits and is passed over.
        if (!piece.empty() && ec == std::errc() && stop == piece.data() + piece.size() && value >= 100 && value <= 599)
            return value;
        at = end;
    }
    return std::nullopt;
}

namespace {

struct DepthProbe {
    bool found = false;
};

void on_probe_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                    const xmlChar**) {
    if (local_name(as_view(localname)) == "propfind-finite-depth") static_cast<DepthProbe*>(ctx)->found = true;
}

// Errors are ignored because the body may not be XML at all; the probe then just finds nothing.
void on_probe_error(void*, const xmlError*) {}

} // namespace

bool is_finite_depth_rejection(std::string_view body) {
    xmlInitParser();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_probe_start;
    sax.getEntity = on_entity;
    sax.serror = reinterpret_cast<xmlStructuredErrorFunc>(on_probe_error);
    DepthProbe probe;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &probe, nullptr, 0, nullptr);
    if (!ctxt) return false;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The whole body goes in as one final chunk. An element seen before a syntax error still
    // counts.
    xmlParseChunk(ctxt, body.data(), static_cast<int>(body.size()), 1);
    xmlFreeParserCtxt(ctxt);
    return probe.found;
}

} // namespace quillmoor::network::webdav::propfind
