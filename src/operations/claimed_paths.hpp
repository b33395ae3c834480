#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::operations::lock {

// The paths whose rows a running file operation writes itself. What the
// folder watcher reports of them while the claim lasts is the operation's
// own work seen from outside: applied before the operation's rows are
// written, a rename would come back as a deleted file and a new one, losing
// the file's id, tags and colour label.
class ClaimedPaths {
public:
    // Keeps its paths claimed until dropped.
    class Claim {
    public:
        Claim(ClaimedPaths& owner, std::vector<std::string> files, std::vector<std::string> trees);
        ~Claim();
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;

        // Claims one more file path for as long as this claim lasts.
        void add_file(std::string path);

    private:
        ClaimedPaths* m_owner;
        std::vector<std::string> m_files;
        std::vector<std::string> m_trees;
    };

    // `files` are claimed as they are; each of `trees` with everything below it.
    Claim claim(std::vector<std::string> files, std::vector<std::string> trees = {});

    bool claimed(std::string_view path) const;
    bool empty() const;

    // Every path claimed now, the trees apart.
    struct Snapshot {
        std::vector<std::string> files;
        std::vector<std::string> trees;
    };
    Snapshot snapshot() const;

private:
    void release(const std::vector<std::string>& files, const std::vector<std::string>& trees);

    mutable std::mutex m_mutex;
    std::multiset<std::string, std::less<>> m_files;
    std::multiset<std::string, std::less<>> m_trees;
};

} // namespace quillmoor::operations::lock
