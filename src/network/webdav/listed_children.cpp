/*
 * Collects a folder's entries in memory and, past HELD_LIMIT, as binary records in a file. add()
 * encodes into m_pending, write_out() moves that to the file and raises Spill::size, and a Reader
 * takes this size as the end of the data. So seal() has to follow the last add, or the records
 * still pending are not read back. Each Reader keeps its own position and reads by offset, which
 * lets several go over the same children independently.
 */
#include "network/webdav/listed_children.hpp"

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "platform/private_temp.hpp"

namespace quillmoor::network::webdav {

namespace {

using types::NetworkError;

// What is written at a time, and read back at a time.
constexpr std::size_t WRITE_AT = 1024 * 1024;
constexpr std::size_t READ_AT = 256 * 1024;

// Each flag has its own bit, so they add up: a folder with an ETag but no size or time is 1 + 8 =
// 9.
enum Flag : std::uint8_t { IS_DIR = 1, HAS_SIZE = 2, HAS_MODIFIED = 4, HAS_ETAG = 8 };

NetworkError spill_error(const std::string& cause) {
    return NetworkError::other(
        fmt::format("A large WebDAV listing could not be kept aside while it is read: {}", cause));
}

// Writes the raw bytes in the machine's own order, with no padding between values. The type fixes
// the width, so the Decoder must read back the same types.
template <class T> void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// The length goes first, in four bytes, so a text may hold any byte: "ab" takes 4 + 2 = 6 bytes.
void put_text(std::string& out, const std::string& text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// One child as a record: its texts with their lengths, then its flags and numbers.
void encode(std::string& out, const TaggedEntry& child) {
    const auto& e = child.entry;
    put_text(out, e.path);
    put_text(out, e.name);
    put_text(out, child.etag.value_or(std::string()));
    std::uint8_t flags = (e.is_dir ? IS_DIR : 0) | (e.size ? HAS_SIZE : 0) | (e.modified ? HAS_MODIFIED : 0) |
                         (child.etag ? HAS_ETAG : 0);
    put(out, flags);
    // Absent numbers are still written, as 0, so that a record has the same fields each time; the
    // flags tell an absent size from a real 0.
    put(out, e.size.value_or(0));
    put(out, e.modified.value_or(0));
}

// Reads from `text` at `at` and moves past what it read; false when the
// record is not whole there yet.
class Decoder {
public:
    Decoder(std::string_view text, std::size_t at) : m_text(text), m_at(at) {}
    std::size_t at() const { return m_at; }

    // Reads the fields in the order encode() wrote them. When it fails, m_at may stand in the
    // middle of the record, so the caller must drop this Decoder and start again from its own
    // saved position.
    std::optional<TaggedEntry> record() {
        TaggedEntry child;
        std::string etag;
        std::uint8_t flags = 0;
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        if (!get_text(child.entry.path) || !get_text(child.entry.name) || !get_text(etag) || !get(flags) ||
            !get(size) || !get(modified))
            return std::nullopt;
        child.entry.is_dir = flags & IS_DIR;
        if (flags & HAS_SIZE) child.entry.size = size;
        if (flags & HAS_MODIFIED) child.entry.modified = modified;
        if (flags & HAS_ETAG) child.etag = std::move(etag);
        return child;
    }

private:
    template <class T> bool get(T& value) {
        // Compares with what is left, which cannot wrap as m_at never passes the end: at 4 of 10
        // bytes, 6 are left and an eight-byte number has to wait.
        if (m_text.size() - m_at < sizeof value) return false;
        std::memcpy(&value, m_text.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    bool get_text(std::string& text) {
        std::uint32_t length = 0;
        if (!get(length) || m_text.size() - m_at < length) return false;
        text.assign(m_text.data() + m_at, length);
        m_at += length;
        return true;
    }

    std::string_view m_text;
    std::size_t m_at;
};

} // namespace

// The file: written through one descriptor, read through another, its name
// removed at once so that nothing is left behind whatever becomes of us.
struct ListedChildren::Spill {
    platform::sys::Fd writer;
    platform::sys::Fd reader;
    // Bytes written in full so far; readers stop here.
    std::uint64_t size = 0;
};

namespace {

types::Result<std::shared_ptr<ListedChildren::Spill>> open_spill() {
    auto folder = platform::private_temp_dir();
    if (!folder) return std::unexpected(spill_error(folder.error().display()));
    auto made = platform::file_io::create_temp_beside((*folder / "webdav-listing").string());
    if (!made) return std::unexpected(spill_error(made.error().display()));
    // Opened before the name is removed, as there is no path to open afterwards. The result is
    // checked only after the removal, so a failure here does not skip the removal.
    auto reader = platform::file_io::open_for_reading(made->path);
    std::error_code ignored;
    std::filesystem::remove(made->path, ignored);
    if (!reader) return std::unexpected(spill_error(reader.error().display()));
    auto spill = std::make_shared<ListedChildren::Spill>();
    spill->writer = std::move(made->fd);
    spill->reader = std::move(*reader);
    return spill;
}

} // namespace

ListedChildren::ListedChildren(std::vector<TaggedEntry> children)
    : m_held(std::move(children)), m_count(m_held.size()) {}

// The first 4096 children stay in m_held. The next one opens the file, and from then on each child
// is encoded and m_held stays empty.
types::Result<void> ListedChildren::add(TaggedEntry child) {
    ++m_count;
    if (!m_spill && m_held.size() < HELD_LIMIT) {
        m_held.push_back(std::move(child));
        return {};
    }
    if (!m_spill) {
        auto opened = open_spill();
        if (!opened) return std::unexpected(opened.error());
        m_spill = *std::move(opened);
        // The held children are encoded ahead of the new one, which keeps the listing's order
        // across the switch.
        for (const auto& held : m_held) encode(m_pending, held);
        m_held.clear();
        m_held.shrink_to_fit();
    }
    encode(m_pending, child);
    if (m_pending.size() >= WRITE_AT) return write_out();
    return {};
}

types::Result<void> ListedChildren::seal() {
    // Does nothing for children held in memory or when all is written, so a second call is
    // harmless.
    if (!m_spill || m_pending.empty()) return {};
    auto written = write_out();
    m_pending.shrink_to_fit();
    return written;
}

types::Result<void> ListedChildren::write_out() {
    auto written = platform::file_io::write_all(m_spill->writer.get(), m_pending);
    if (!written) return std::unexpected(spill_error(written.error().display()));
    // Raised only after the whole write succeeded, so readers are never sent past it.
    m_spill->size += m_pending.size();
    m_pending.clear();
    return {};
}

// An empty batch means the end, so `at_most` must be above 0. From memory, 2500 children read 1024
// at a time come as 1024, 1024, 452 and then none. From the file, it decodes what is buffered and
// reads more whenever the next record is incomplete.
types::Result<std::vector<TaggedEntry>> ListedChildren::Reader::next(std::size_t at_most) {
    const ListedChildren& children = *m_children;
    std::vector<TaggedEntry> batch;
    if (!children.m_spill) {
        std::size_t end = std::min(children.m_held.size(), m_index + at_most);
        batch.assign(children.m_held.begin() + static_cast<std::ptrdiff_t>(m_index),
                     children.m_held.begin() + static_cast<std::ptrdiff_t>(end));
        m_index = end;
        return batch;
    }
    const Spill& spill = *children.m_spill;
    while (batch.size() < at_most) {
        // Each try gets a fresh Decoder; m_buffer_at moves on only after a whole record, so a
        // partial one is decoded again from its start.
        Decoder decoder(m_buffer, m_buffer_at);
        if (auto child = decoder.record()) {
            batch.push_back(*std::move(child));
            m_buffer_at = decoder.at();
            continue;
        }
        if (m_offset >= spill.size) {
            // Every byte was read, so what is left can never become a whole record.
            if (m_buffer_at < m_buffer.size()) return std::unexpected(spill_error("the kept listing ends mid-entry"));
            break;
        }
        // Drops the decoded bytes and keeps the start of the partial record; the next bytes go
        // right behind it. If 44 bytes are left over, the read lands at position 44.
        m_buffer.erase(0, m_buffer_at);
        m_buffer_at = 0;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(READ_AT, spill.size - m_offset));
        std::size_t had = m_buffer.size();
        m_buffer.resize(had + want);
        auto got = platform::file_io::read_at(spill.reader.get(), m_buffer.data() + had, want,
                                              static_cast<std::int64_t>(m_offset));
        if (!got) return std::unexpected(spill_error(got.error().display()));
        // Nothing more would arrive, and without this the loop would not end.
        if (*got == 0) return std::unexpected(spill_error("the kept listing is shorter than written"));
        // A read may bring less than was asked for; the unfilled rest must go, or its zeros would
        // be decoded as data.
        m_buffer.resize(had + *got);
        m_offset += *got;
    }
    return batch;
}

types::Result<std::vector<TaggedEntry>> ListedChildren::all() const {
    if (!m_spill) return m_held;
    std::vector<TaggedEntry> every;
    every.reserve(m_count);
    Reader reader = read();
    for (;;) {
        // Here the constant is a number of children, not of bytes.
        auto batch = reader.next(READ_AT);
        if (!batch) return std::unexpected(batch.error());
        if (batch->empty()) return every;
        std::move(batch->begin(), batch->end(), std::back_inserter(every));
    }
}

} // namespace quillmoor::network::webdav
