/*
 * Keeps a value of any length in a keychain of single items, and reads it back. The count item
 * decides the form: reading, storing and deleting all look it up first, then work on either the
 * chunks or the item named by the key. Storing also clears what the previous value left behind, so
 * the old count has to be read before anything is written.
 */
#include "cloud/credentials/value_store.hpp"

#include <charconv>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace quillmoor::cloud::credentials {

namespace {

SecretError not_utf8() { return {SecretErrorKind::Failed, "Data is not UTF-8 encoded"}; }

} // namespace

std::string chunk_count_name(const std::string& key) { return key + "_chunks"; }

std::string chunk_name(const std::string& key, std::uint64_t index) { return fmt::format("{}_chunk_{}", key, index); }

std::optional<std::uint64_t> parse_chunk_count(std::string_view text) {
    // from_chars takes no plus sign, so one is dropped here: "+12" gives 12, while "++12" is
    // refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses a number too large for 64 bits, and text with anything after the digits, such as
    // "3x".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> utf8_problem(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = support::utf8::valid_sequence_length(bytes, at);
        if (length == 0) {
            // An ill-formed run that reaches the end is reported as a cut-off sequence; one with
            // more bytes behind it is invalid.
            if (at + support::utf8::ill_formed_length(bytes, at) >= bytes.size())
                return fmt::format("incomplete utf-8 byte sequence from index {}", at);
            return fmt::format("invalid utf-8 sequence from index {}", at);
        }
        at += length;
    }
    return std::nullopt;
}

KeychainResult<std::optional<std::uint64_t>> ValueStore::try_read_chunk_count(const std::string& key) {
    auto bytes = m_keychain.read(chunk_count_name(key));
    if (!bytes) {
        if (bytes.error().kind == SecretErrorKind::NotFound) return std::nullopt;
        return std::unexpected(bytes.error());
    }
    if (!support::utf8::is_valid_utf8(*bytes)) return std::nullopt;
    return parse_chunk_count(*bytes);
}

KeychainResult<std::string> ValueStore::read_text_item(const std::string& account) {
    auto bytes = m_keychain.read(account);
    if (!bytes) return std::unexpected(bytes.error());
    if (!support::utf8::is_valid_utf8(*bytes)) return std::unexpected(not_utf8());
    return bytes;
}

KeychainResult<std::string> ValueStore::read_credential(const std::string& key) {
    auto count = try_read_chunk_count(key);
    if (!count) return std::unexpected(count.error());
    // The outer result is already known to be good; an empty inner one means no usable count. A
    // count of 0 is not empty and yields an empty string.
    if (!*count) return read_text_item(key);
    std::string joined;
    for (std::uint64_t index = 0; index < **count; ++index) {
        auto chunk = m_keychain.read(chunk_name(key, index));
        if (!chunk) return std::unexpected(chunk.error());
        joined += *chunk;
    }
    // Checked only after joining, because a cut between chunks can fall inside a character.
    if (auto problem = utf8_problem(joined))
        return std::unexpected(
            SecretError{SecretErrorKind::Failed, fmt::format("Invalid UTF-8 in chunked credential: {}", *problem)});
    return joined;
}

KeychainResult<void> ValueStore::store_credential(const std::string& key, std::string_view bytes) {
    auto count = try_read_chunk_count(key);
    // Gives up before touching an item: without the old count, stale chunks could not be found.
    if (!count) return std::unexpected(count.error());
    std::uint64_t old_count = count->value_or(0);
    if (bytes.size() <= CHUNK_SIZE) {
        // The count goes before the whole value is written: a reader that
        // finds both forms takes the chunks.
        delete_chunk_entries(key, 0, old_count);
        (void)m_keychain.remove(chunk_count_name(key));
        return m_keychain.write(key, bytes);
    }
    (void)m_keychain.remove(key);
    // Rounds up: 250,000 bytes give 349,999 / 100,000 = 3 chunks.
    std::uint64_t chunks = (bytes.size() + CHUNK_SIZE - 1) / CHUNK_SIZE;
    if (auto written = m_keychain.write(chunk_count_name(key), std::to_string(chunks)); !written) return written;
    for (std::uint64_t index = 0; index < chunks; ++index) {
        // substr stops at the end of the value, so the third chunk of 250,000 bytes holds the last
        // 50,000.
        auto written = m_keychain.write(chunk_name(key, index), bytes.substr(index * CHUNK_SIZE, CHUNK_SIZE));
        if (!written) return written;
    }
    // Going from 5 chunks to 3 removes indexes 3 and 4; when the count has not shrunk, the loop
    // does nothing.
    delete_chunk_entries(key, chunks, old_count);
    return {};
}

void ValueStore::delete_credential(const std::string& key) {
    auto count = try_read_chunk_count(key);
    delete_chunk_entries(key, 0, count ? count->value_or(0) : 0);
    (void)m_keychain.remove(chunk_count_name(key));
    (void)m_keychain.remove(key);
}

// Chunks are written from index 0 up, so the first missing one ends the
// stale run; that also bounds the work when a count item holds nonsense.
void ValueStore::delete_chunk_entries(const std::string& key, std::uint64_t from, std::uint64_t count) {
    for (std::uint64_t index = from; index < count; ++index) {
        auto removed = m_keychain.remove(chunk_name(key, index));
        // Other failures do not end the loop; it goes on to the next chunk.
        if (!removed && removed.error().kind == SecretErrorKind::NotFound) break;
    }
}

} // namespace quillmoor::cloud::credentials
