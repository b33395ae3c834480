/*
 * Cuts the byte stream of a binary workbook part into records and decodes the fields inside them.
 * RecordReader::next() reads a type and a size through varint(), has ensure() buffer the payload
 * and returns a view of it. Fields then consumes that view from the front. read_shared_strings()
 * combines the two to collect the wanted texts.
 */
#include "previews/sheets/xlsb_records.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "previews/office/entities.hpp"

namespace quillmoor::previews::sheets::xlsb {

namespace {

// No record of a preview part comes near this; a larger size is a broken file.
constexpr std::uint32_t LARGEST_RECORD = 64u << 20;

} // namespace

// Loops because one chunk may hold fewer bytes than asked for. Consumed bytes are erased before
// appending, which keeps the buffer small but invalidates views into it. False means the part
// ended first, even if a few unread bytes remain.
std::expected<bool, std::string> RecordReader::ensure(std::size_t bytes) {
    while (m_buffer.size() - m_offset < bytes) {
        if (m_ended) return false;
        auto chunk = m_member.next_chunk();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) m_ended = true;
        m_buffer.erase(0, m_offset);
        m_offset = 0;
        m_buffer.append(*chunk);
    }
    return true;
}

// The low group comes first and a set high bit announces another byte: 0x9C 0x01 gives 28 + (1 <<
// 7) = 156. Reading stops after `max_bytes` whatever the last high bit says; four groups fill at
// most 28 bits, so the shift cannot overflow.
std::expected<std::optional<std::uint32_t>, std::string> RecordReader::varint(int max_bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
        auto available = ensure(1);
        if (!available) return std::unexpected(available.error());
        if (!*available) return std::optional<std::uint32_t>{};
        auto byte = static_cast<std::uint8_t>(m_buffer[m_offset++]);
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return std::optional<std::uint32_t>(value);
    }
    return value;
}

std::expected<std::optional<Record>, std::string> RecordReader::next() {
    auto type = varint(2);
    if (!type) return std::unexpected(type.error());
    // An end before the type is complete counts as the end of the part, while an end anywhere
    // later in the record is an error.
    if (!*type) return std::optional<Record>{};
    auto size = varint(4);
    if (!size) return std::unexpected(size.error());
    if (!*size) return std::unexpected(std::string("record cut off after its type"));
    // Four size bytes can claim almost 256 MiB, so the claim is tested before ensure() starts
    // buffering it.
    if (**size > LARGEST_RECORD) return std::unexpected(fmt::format("record of {} bytes is too large", **size));
    auto available = ensure(**size);
    if (!available) return std::unexpected(available.error());
    if (!*available) return std::unexpected(std::string("record cut off before its end"));
    // The payload points into m_buffer and holds until the next call of next(), which may erase or
    // reallocate the buffer.
    Record record{**type, std::string_view(m_buffer).substr(m_offset, **size)};
    m_offset += **size;
    return record;
}

std::optional<std::string_view> Fields::take(std::size_t bytes) {
    if (m_rest.size() < bytes) {
        // Dropping the remainder makes later reads of one or more bytes fail too, instead of
        // picking up misaligned data.
        m_rest = {};
        return std::nullopt;
    }
    auto out = m_rest.substr(0, bytes);
    m_rest.remove_prefix(bytes);
    return out;
}

bool Fields::skip(std::size_t bytes) { return take(bytes).has_value(); }

std::optional<std::uint8_t> Fields::u8() {
    auto b = take(1);
    return b ? std::optional<std::uint8_t>(static_cast<std::uint8_t>((*b)[0])) : std::nullopt;
}

std::optional<std::uint16_t> Fields::u16() {
    auto b = take(2);
    if (!b) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>((*b)[0]) | (static_cast<std::uint8_t>((*b)[1]) << 8));
}

std::optional<std::uint32_t> Fields::u32() {
    auto b = take(4);
    if (!b) return std::nullopt;
    std::uint32_t value = 0;
    // Builds the number from the last byte down, so the result does not depend on the host's byte
    // order.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>((*b)[i]);
    return value;
}

std::optional<double> Fields::f64() {
    auto b = take(8);
    if (!b) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>((*b)[i]);
    return std::bit_cast<double>(bits);
}

std::optional<std::string> Fields::wide_string() {
    auto count = u32();
    // Halving what is left, rather than doubling the count, keeps a huge count from overflowing.
    if (!count || *count > m_rest.size() / 2) return std::nullopt;
    auto units = take(std::size_t{*count} * 2);
    if (!units) return std::nullopt;
    return utf16le_to_utf8(*units);
}

std::string utf16le_to_utf8(std::string_view bytes) {
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    };
    std::string out;
    std::size_t count = bytes.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // Each half of the pair supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        office::append_utf8(out, c);
    }
    return out;
}

// Bit 1 selects the integer form, whose arithmetic shift keeps the sign, and bit 0 the division.
// 4939 is (1234 << 2) | 3 and gives 12.34; 0x3FF00000 has both bits clear and gives 1.0.
double rk_value(std::uint32_t rk) {
    double value = 0;
    if (rk & 2)
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    else
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    return (rk & 1) ? value / 100 : value;
}

void read_shared_strings(const office::ZipPackage& package, SharedStringPicks& picks) {
    constexpr std::uint32_t STRING_ITEM_RECORD = 19; // BrtSSTItem
    auto member = package.find("xl/sharedStrings.bin");
    if (!member) return;
    RecordReader reader(std::move(*member));
    for (std::uint64_t index = 0; !picks.past_last(index);) {
        auto record = reader.next();
        // A read error ends the loop quietly; a wanted index not reached by then is left for
        // SharedStringPicks::resolve to report.
        if (!record || !*record) return;
        // Other records do not advance the index, which counts string items alone.
        if ((*record)->type != STRING_ITEM_RECORD) continue;
        if (picks.wants(index)) {
            Fields fields((*record)->payload);
            fields.skip(1);
            // An item whose text cannot be decoded is kept as empty text, not left out.
            picks.keep(index, fields.wide_string().value_or(""));
        }
        ++index;
    }
}

} // namespace quillmoor::previews::sheets::xlsb
