#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace quillmoor::cloud::credentials {

// Holds the process-wide lock of one key while it lives. A value is several
// items (a count and its chunks), so two writers of one key, or a reader
// beside a writer, would otherwise mix the items of two values.
class KeyLock {
public:
    explicit KeyLock(const std::string& key);
    ~KeyLock();
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

private:
    std::shared_ptr<std::mutex> m_mutex;
};

} // namespace quillmoor::cloud::credentials
