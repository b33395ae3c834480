#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "previews/office/zip_package.hpp"
#include "previews/sheets/shared_strings.hpp"

// The binary records of an Excel binary workbook part (MS-XLSB 2.1.4): a
// type and a size, each a little-endian run of 7-bit groups, then the payload.
namespace quillmoor::previews::sheets::xlsb {

struct Record {
    std::uint32_t type = 0;
    std::string_view payload;
};

// Reads the records of one part as it streams out of the package.
class RecordReader {
public:
    explicit RecordReader(office::ZipMember member) : m_member(std::move(member)) {}
    // The next record, none at the end of the part, or the reading error.
    std::expected<std::optional<Record>, std::string> next();

private:
    std::expected<bool, std::string> ensure(std::size_t bytes);
    std::expected<std::optional<std::uint32_t>, std::string> varint(int max_bytes);

    office::ZipMember m_member;
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_ended = false;
};

// Reads the fields of one payload front to back; a read past its end fails
// every later read.
class Fields {
public:
    explicit Fields(std::string_view payload) : m_rest(payload) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16();
    std::optional<std::uint32_t> u32();
    std::optional<double> f64();
    // XLWideString: a 32-bit count of UTF-16 code units, then the units; as UTF-8.
    std::optional<std::string> wide_string();
    // The next `count` bytes as they stand.
    std::optional<std::string_view> bytes(std::size_t count) { return take(count); }
    bool skip(std::size_t bytes);

private:
    std::optional<std::string_view> take(std::size_t bytes);
    std::string_view m_rest;
};

// Keeps the items of the package's shared-string part that `picks` wants;
// the others are counted, never decoded, and the reading stops past the last
// one wanted. A part that breaks off keeps what came before.
void read_shared_strings(const office::ZipPackage& package, SharedStringPicks& picks);

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

// The value of an RkNumber: a 30-bit integer or the top bits of a double,
// divided by 100 when its low bit says so.
double rk_value(std::uint32_t rk);

} // namespace quillmoor::previews::sheets::xlsb
