/*
 * Gives tests plain file access, a Trash home of their own and a way to act as a user without
 * root's rights. For permission tests, give_to_unprivileged() first hands over a tree while the
 * process is still root, then run_unprivileged() forks a child that drops its rights and runs the
 * body. The parent keeps its own rights throughout.
 */
#include "helpers/fs_fixtures.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmoor::testing {

namespace {
constexpr uid_t NOBODY = 65534;
}

// The path is never destroyed: the clean-up registered while it is made
// runs after static objects are gone.
const std::filesystem::path& isolated_trash_home() {
    static const std::filesystem::path* home = [] {
        // mkdtemp replaces the X characters in place, so from here on `pattern` holds the real
        // folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qmtrash-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(isolated_trash_home(), ec);
        });
        return new std::filesystem::path(pattern);
    }();
    return *home;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int run_unprivileged(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Status 99 marks a failed drop, so a body should not return it.
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and is reported as 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void give_to_unprivileged(const std::string& path) {
    ::chmod(path.c_str(), 0777);
    // lchown changes a symbolic link itself, so targets outside the tree keep their owner.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        (void)::lchown(entry.path().c_str(), NOBODY, NOBODY);
    (void)::lchown(path.c_str(), NOBODY, NOBODY);
}

} // namespace quillmoor::testing
