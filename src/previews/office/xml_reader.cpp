#include "previews/office/xml_reader.hpp"

#include <cstring>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include "previews/office/entities.hpp"
#include "previews/office/utf8_filter.hpp"

namespace quillmoor::previews::office {

namespace {

// Office parts are UTF-8; the declared encoding is ignored and bytes that are
// not UTF-8 are dropped before the parser sees them. DTDLOAD, NOENT and HUGE
// stay off: nothing is fetched, declared entities are never expanded, and
// libxml2's limits on text, names and depth hold. OLDSAX makes the parser ask
// our getEntity for every entity, predefined ones included (see below).
constexpr int PARSER_OPTIONS = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_OLDSAX | XML_PARSE_IGNORE_ENC;

struct ReadState {
    XmlHandler* handler = nullptr;
    xmlParserCtxtPtr context = nullptr;
    bool malformed = false;
};

ReadState& state_of(void* user) { return *static_cast<ReadState*>(user); }

std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

void on_start(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
              int attribute_count, int, const xmlChar** attributes) {
    auto& state = state_of(user);
    if (state.malformed) return;
    state.handler->on_start({view(prefix), view(local)}, XmlAttributes(attributes, attribute_count));
}

void on_end(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto& state = state_of(user);
    if (!state.malformed) state.handler->on_end({view(prefix), view(local)});
}

void on_characters(void* user, const xmlChar* text, int length) {
    auto& state = state_of(user);
    if (!state.malformed)
        state.handler->on_text({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)});
}

void ignore_cdata(void*, const xmlChar*, int) {}

// Called for a reference to an entity the document may declare in an external
// subset we never load: it stands for what resolve_entity says, usually nothing.
void on_reference(void* user, const xmlChar* name) {
    auto& state = state_of(user);
    if (auto text = resolve_entity(view(name)); text && !state.malformed) state.handler->on_text(*text);
}

// Only the five predefined entities exist: declared ones are never found, so
// their expansion cannot be abused. An earlier reference error marks the
// document not well-formed, after which libxml2 would drop even &amp;; such
// references are recoverable here, so the mark is cleared first.
xmlEntityPtr get_entity(void* user, const xmlChar* name) {
    state_of(user).context->wellFormed = 1;
    return xmlGetPredefinedEntity(name);
}

// References that stand for nothing and characters XML forbids are passed
// over; any other fatal error (a mismatched end tag, a broken name) ends the
// reading where it happened.
bool is_recoverable(int code) {
    switch (code) {
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY: return true;
    default: return false;
    }
}

void on_error(void* user, xmlErrorPtr error) {
    auto& state = state_of(user);
    if (error->level < XML_ERR_FATAL || is_recoverable(error->code) || state.malformed) return;
    state.malformed = true;
    std::string_view message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    state.handler->on_malformed(message);
    xmlStopParser(state.context);
}

xmlSAXHandler make_handler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_start;
    sax.endElementNs = on_end;
    sax.characters = on_characters;
    sax.ignorableWhitespace = on_characters;
    sax.cdataBlock = ignore_cdata;
    sax.reference = on_reference;
    sax.getEntity = get_entity;
    sax.serror = on_error;
    return sax;
}

struct ContextGuard {
    xmlParserCtxtPtr context;
    ~ContextGuard() { xmlFreeParserCtxt(context); }
};

bool feed(ReadState& state, std::string_view bytes, bool last) {
    xmlParseChunk(state.context, bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0);
    return !state.malformed;
}

} // namespace

std::optional<std::string_view> XmlAttributes::get(std::string_view local) const {
    for (int i = 0; i < m_count; ++i) {
        const unsigned char** a = m_raw + 5 * i;
        if (view(a[0]) == local)
            return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::get_unprefixed(std::string_view name) const {
    for (int i = 0; i < m_count; ++i) {
        const unsigned char** a = m_raw + 5 * i;
        if (a[1] == nullptr && view(a[0]) == name)
            return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return std::nullopt;
}

std::expected<XmlEnd, std::string> read_xml(const ChunkSource& source, XmlHandler& handler) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    xmlSAXHandler sax = make_handler();
    ReadState state{&handler};
    state.context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (!state.context) return std::unexpected(std::string("cannot create an XML parser"));
    ContextGuard guard{state.context};
    xmlCtxtUseOptions(state.context, PARSER_OPTIONS);
    Utf8Filter filter;
    for (;;) {
        if (handler.wants_stop()) return XmlEnd::Stopped;
        auto chunk = source();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) break;
        if (!feed(state, filter.pass(*chunk), false)) return XmlEnd::Malformed;
    }
    if (!feed(state, filter.finish(), true)) return XmlEnd::Malformed;
    return XmlEnd::Complete;
}

XmlEnd read_xml(std::string_view bytes, XmlHandler& handler) {
    bool given = false;
    ChunkSource once = [&]() -> std::expected<std::string_view, std::string> {
        if (given) return std::string_view();
        given = true;
        return bytes;
    };
    return read_xml(once, handler).value_or(XmlEnd::Malformed);
}

} // namespace quillmoor::previews::office
