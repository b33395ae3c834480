#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reading the XML of office packages, which is untrusted: no network, no DTD
// loading, no entity substitution, and the parser's default size and depth
// limits. Elements and attributes come with their prefix as written (namespace
// declarations are not consulted); a structural error ends the reading as if
// the input ended there.
namespace quillmoor::previews::office {

// An element or attribute name: the prefix (empty when none) and the local name.
struct XmlName {
    std::string_view prefix;
    std::string_view local;

    // True for `local` with no prefix or the prefix `allowed`.
    bool is(std::string_view name, std::string_view allowed) const {
        return local == name && (prefix.empty() || prefix == allowed);
    }
};

// The attributes of one element start.
class XmlAttributes {
public:
    XmlAttributes(const unsigned char** raw, int count) : m_raw(raw), m_count(count) {}
    // The value of the first attribute with this local name, any prefix.
    std::optional<std::string_view> get(std::string_view local) const;
    // The value of the attribute written exactly `name`, without a prefix.
    std::optional<std::string_view> get_unprefixed(std::string_view name) const;

private:
    const unsigned char** m_raw; // libxml2's (local, prefix, uri, value, end) quintuples
    int m_count;
};

// What a reader reports. An element written empty (`<a/>`) arrives as its
// start followed by its end. Text comes decoded, with line ends normalised;
// references that stand for nothing contribute nothing; CDATA sections,
// comments and processing instructions are skipped.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void on_start(const XmlName& name, const XmlAttributes& attributes) = 0;
    virtual void on_end(const XmlName& name) = 0;
    virtual void on_text(std::string_view text) = 0;
    // Polled between chunks: true ends the reading early.
    virtual bool wants_stop() const { return false; }
    // The parser's message for the error that ended the reading.
    virtual void on_malformed(std::string_view /*message*/) {}
};

// The next chunk of the input: empty at its end, or a failure message.
using ChunkSource = std::function<std::expected<std::string_view, std::string>()>;

// How a reading ended: the input's end, an XML error, the handler's request,
// or a failure of the source (its message).
enum class XmlEnd { Complete, Malformed, Stopped };
std::expected<XmlEnd, std::string> read_xml(const ChunkSource& source, XmlHandler& handler);

// Reads a whole buffer.
XmlEnd read_xml(std::string_view bytes, XmlHandler& handler);

} // namespace quillmoor::previews::office
