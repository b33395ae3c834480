#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys.hpp"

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

// A local file the page may read, already open: it is served from this
// descriptor, never opened again by its name.
struct LocalAsset {
    platform::sys::Fd fd;
    std::uint64_t size = 0;
    std::string name; // the file's name, for its content type
};

// Opens the regular file an "asset" request path names ("/%2Fhome%2Fme%2Fa.png")
// when it lies below one of `roots`, reached from the root's own descriptor
// through no symbolic link and no ".." above it, so that a folder swapped for
// a link between a check and the open cannot lead outside; nothing otherwise.
std::optional<LocalAsset> open_local_asset(std::string_view raw_path, const std::vector<std::filesystem::path>& roots);

// True when `path` is `root` or lies below it, comparing whole components exactly.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

} // namespace quillmoor::shell
