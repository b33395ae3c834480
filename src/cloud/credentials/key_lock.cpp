#include "cloud/credentials/key_lock.hpp"

#include <map>

namespace quillmoor::cloud::credentials {

namespace {

// One mutex per key while someone holds or waits for it; entries of keys
// nobody uses any more are dropped when a new key comes in.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> locks;

    std::shared_ptr<std::mutex> lock_for(const std::string& key) {
        std::lock_guard guard(mutex);
        if (auto existing = locks[key].lock()) return existing;
        std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
        auto created = std::make_shared<std::mutex>();
        locks[key] = created;
        return created;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

KeyLock::KeyLock(const std::string& key) : m_mutex(registry().lock_for(key)) { m_mutex->lock(); }

KeyLock::~KeyLock() { m_mutex->unlock(); }

} // namespace quillmoor::cloud::credentials
