// Extracts arbitrary archives (tar, zip, 7z, gzip'd tar: the first byte
// picks) into a fresh folder and checks what landed: nothing beside it, no
// symbolic link that resolves outside it, no hard link to a file outside,
// no special file and no set-id or sticky bit.

#include <sys/stat.h>

#include "archives/full_extraction.hpp"
#include "fuzz_support.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace fs = std::filesystem;

namespace {

constexpr const char* KINDS[] = {"in.tar", "in.zip", "in.7z", "in.tar.gz"};

bool inside(const fs::path& root, const fs::path& path) {
    auto relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

void check_entry(const fs::path& root, const fs::directory_entry& entry) {
    struct stat st {};
    require(::lstat(entry.path().c_str(), &st) == 0);
    require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
    require((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0);
    if (!S_ISLNK(st.st_mode)) return;
    std::error_code ec;
    auto target = fs::read_symlink(entry.path());
    auto joined = fs::canonical(entry.path().parent_path()) / target;
    auto resolved = fs::weakly_canonical(joined, ec);
    // A target no call can follow (a name longer than the system allows)
    // leads nowhere; it is judged by its text.
    if (ec) resolved = joined.lexically_normal();
    require(!target.is_absolute() && (resolved == root || inside(root, resolved)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    fuzzing::CaseFolder folder;
    std::string archive = folder.write(KINDS[choice % 4], bytes);
    std::string outside = folder.write("outside.txt", "untouched");
    fs::create_directory(folder / "out");
    archives::ExtractionLimits limits{
        .max_member_bytes = 4 << 20, .max_total_bytes = 16 << 20, .max_entries = 10'000, .min_free_bytes = 0};
    (void)archives::extract_full_archive(archive, (folder / "out").string(), limits);

    auto root = fs::canonical(folder / "out");
    for (const auto& entry : fs::recursive_directory_iterator(root)) check_entry(root, entry);
    std::size_t beside = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        (void)entry;
        ++beside;
    }
    require(beside == 3);
    struct stat st {};
    require(::lstat(outside.c_str(), &st) == 0 && st.st_nlink == 1 && S_ISREG(st.st_mode));
    return 0;
}
