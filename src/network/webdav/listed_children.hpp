#pragma once

// A folder's children in the order its listing named them. The first few
// thousand are held in memory; past that they go to an unnamed file in the
// private temporary folder, so that a folder of any size is checked whole
// and then handed on in batches without ever being held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/connector/connector.hpp"

namespace quillmoor::network::webdav {

// One entry of a PROPFIND answer with the ETag the server gave it.
struct TaggedEntry {
    connector::RemoteEntry entry;
    std::optional<std::string> etag;
    bool operator==(const TaggedEntry&) const = default;
};

class ListedChildren {
public:
    // Children held past this many go to the file.
    static constexpr std::size_t HELD_LIMIT = 4096;

    ListedChildren() = default;
    // These children, held in memory.
    ListedChildren(std::vector<TaggedEntry> children);

    // Appends one child; fails when the file cannot be written.
    types::Result<void> add(TaggedEntry child);
    // After the last add: writes out what is still buffered.
    types::Result<void> seal();

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Whether the children went to the file.
    bool spilled() const { return m_spill != nullptr; }

    // Reads the children back in order, from the first. Any number of
    // readers may run; none may outlive the children, nor run before seal().
    class Reader {
    public:
        // The next children, at most `at_most`; none once all were read.
        types::Result<std::vector<TaggedEntry>> next(std::size_t at_most);

    private:
        friend class ListedChildren;
        explicit Reader(const ListedChildren& children) : m_children(&children) {}
        const ListedChildren* m_children;
        std::size_t m_index = 0;     // held children handed out
        std::uint64_t m_offset = 0;  // file bytes read
        std::string m_buffer;        // read, not yet decoded
        std::size_t m_buffer_at = 0; // decoded up to here
    };
    Reader read() const { return Reader(*this); }

    // Every child at once, for callers that answer the whole folder.
    types::Result<std::vector<TaggedEntry>> all() const;

    struct Spill;

private:
    types::Result<void> write_out();

    std::vector<TaggedEntry> m_held;
    std::shared_ptr<Spill> m_spill;
    std::string m_pending; // encoded children not yet written
    std::size_t m_count = 0;
};

} // namespace quillmoor::network::webdav
