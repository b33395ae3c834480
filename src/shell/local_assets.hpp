#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmoor::shell {

// The folders the page may load local files from through the "asset" scheme:
// fixed ones (the data folder, our private temporary folder) plus those a
// provider reports on each request (the roots of registered sources).
class LocalAssetRoots {
public:
    using Provider = std::function<std::vector<std::filesystem::path>()>;

    void add_fixed_root(std::filesystem::path root);
    void set_provider(Provider provider);
    std::vector<std::filesystem::path> current() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_fixed;
    Provider m_provider;
};

// The file an "asset" request path names ("/%2Fhome%2Fme%2Fa.png"), resolved
// through links, when it lies at or below one of `roots`; nothing otherwise.
std::optional<std::filesystem::path> local_asset_path(std::string_view raw_path,
                                                      const std::vector<std::filesystem::path>& roots);

// True when `path` is `root` or lies below it, comparing whole components exactly.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

} // namespace quillmoor::shell
