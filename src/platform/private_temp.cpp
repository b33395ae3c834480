#include "platform/private_temp.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmoor::platform {

namespace fs = std::filesystem;

namespace {

support::Error io_error(std::string_view what, const fs::path& path, int err) {
    return support::make_error(support::ErrorKind::Io,
                               support::failed_to(fmt::format("{} {}", what, path.string()), std::strerror(err)), err);
}

} // namespace

// The shared temporary folder lets anyone create names in it, so ours must be
// made with mkdir (which fails on an existing name) or be verified to be a real
// folder owned by us with no access for others before anything goes inside.
support::Result<fs::path> private_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
    fs::path dir = base / fmt::format("quillmoor-{}", getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_error("create", dir, errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return std::unexpected(io_error("inspect", dir, errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(support::make_error(
            support::ErrorKind::Io, support::failed_to("use temporary folder " + dir.string(), "it is not ours")));
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(io_error("protect", dir, errno));
    return dir;
}

support::Result<fs::path> make_private_temp_folder(std::string_view prefix) {
    auto dir = private_temp_dir();
    if (!dir) return std::unexpected(dir.error());
    std::string pattern = (*dir / fmt::format("{}XXXXXX", prefix)).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(io_error("create", pattern, errno));
    return fs::path(pattern);
}

} // namespace quillmoor::platform
