#pragma once

// Values of any length over a keychain of single items: a long value goes
// into chunk items with a count item beside them, a short one into one item
// named by the key. The caller holds the key's KeyLock around each call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/credentials/keychain.hpp"

namespace quillmoor::cloud::credentials {

// A value longer than this is stored in chunks of this many bytes, cut at
// byte boundaries (a chunk alone need not be UTF-8).
inline constexpr std::size_t CHUNK_SIZE = 100'000;

// The item names of one key.
std::string chunk_count_name(const std::string& key);
std::string chunk_name(const std::string& key, std::uint64_t index);

class ValueStore {
public:
    explicit ValueStore(Keychain& keychain) : m_keychain(keychain) {}

    // The value of the key: joined from its chunks when a count item is
    // there, else the whole-value item. Values are UTF-8 text.
    KeychainResult<std::string> read_credential(const std::string& key);

    // Stores the value in the form its length calls for and removes the
    // items of the other form and any chunks past the new count.
    KeychainResult<void> store_credential(const std::string& key, std::string_view bytes);

    // Removes the chunks, the count and the whole-value item; failures,
    // missing items included, are ignored.
    void delete_credential(const std::string& key);

    // One item's value, which must be UTF-8.
    KeychainResult<std::string> read_text_item(const std::string& account);

    // The key's chunk count. A missing or unreadable count item means the
    // value is not chunked, but a keychain that is locked or unreachable
    // is an error: it must not pass for "no chunks" and then "no value".
    KeychainResult<std::optional<std::uint64_t>> try_read_chunk_count(const std::string& key);

private:
    void delete_chunk_entries(const std::string& key, std::uint64_t from, std::uint64_t count);

    Keychain& m_keychain;
};

// An unsigned decimal number: an optional "+", then digits, nothing else.
std::optional<std::uint64_t> parse_chunk_count(std::string_view text);

// Where `bytes` stops being UTF-8, in words ("invalid utf-8 sequence from
// index 7"), or nothing when they are valid.
std::optional<std::string> utf8_problem(std::string_view bytes);

} // namespace quillmoor::cloud::credentials
