/*
 * Writes the PNG to a temporary file beside the target and renames it into place. The temporary's
 * path is kept in a mutex-guarded global while the write is under way, so that another thread can
 * remove the file when the run is given up on.
 */
#include "png_output.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel {

namespace {

std::mutex g_partial_mutex;
std::string g_partial_path;

// "a.png" gives ".", "/a.png" gives "/", and "/tmp/a.png" gives "/tmp".
std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& path, int code) { return "write failed: " + path + ": " + std::strerror(code); }

void set_partial(const std::string& path) {
    std::lock_guard lock(g_partial_mutex);
    g_partial_path = path;
}

// mkstemp makes the file private; give it the mode a plain create would.
void give_default_mode(int fd) {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 yields
    // mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop carries on from what was accepted.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string write_png(const std::string& output_path, const std::string& png) {
    std::string temp = folder_of(output_path) + "/.vistrel-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return failure(output_path, errno);
    set_partial(temp);
    give_default_mode(fd);
    bool written = write_all(fd, png);
    // Saved now because close may overwrite errno.
    int code = errno;
    if (::close(fd) != 0 && written) written = false, code = errno;
    if (written && ::rename(temp.c_str(), output_path.c_str()) == 0) {
        // The temporary name no longer exists after the rename, so there is nothing left to
        // abandon.
        set_partial("");
        return "";
    }
    if (written) code = errno;
    abandon_partial_output();
    return failure(output_path, code);
}

void abandon_partial_output() {
    std::lock_guard lock(g_partial_mutex);
    if (!g_partial_path.empty()) ::unlink(g_partial_path.c_str());
    g_partial_path.clear();
}

} // namespace vistrel
