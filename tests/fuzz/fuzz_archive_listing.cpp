// Lists arbitrary archives (the first byte picks the kind) and reads the
// first members listed into the extraction store: no crash, each listed
// member has a name that is the last component of its path (trailing
// separators and "." left aside, as "a/b/." names "b"), and what a member
// read writes lies inside the store.

#include "archives/extraction_store.hpp"
#include "archives/listing.hpp"
#include "fuzz_support.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace fs = std::filesystem;

namespace {

constexpr const char* LISTED_KINDS[] = {"in.zip", "in.tar", "in.7z", "in.tar.gz", "in.tar.bz2", "in.tar.xz"};
constexpr std::size_t MEMBERS_READ = 4;

bool names_last_component(std::string_view path, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
    for (;;) {
        if (path.ends_with('/'))
            path.remove_suffix(1);
        else if (path.ends_with("/."))
            path.remove_suffix(2);
        else
            break;
    }
    if (!path.ends_with(name)) return false;
    path.remove_suffix(name.size());
    return path.empty() || path.ends_with('/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    fuzzing::CaseFolder folder;
    std::string archive = folder.write(LISTED_KINDS[choice % 6], bytes);
    auto listed = archives::list_archive_contents(archive);
    if (!listed) return 0;
    archives::ExtractionLimits limits{
        .max_member_bytes = 4 << 20, .max_total_bytes = 16 << 20, .max_entries = 10'000, .min_free_bytes = 0};
    auto store = archives::extraction_store_dir();
    require(store.has_value());
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto& entry = (*listed)[i];
        require(names_last_component(entry.path, entry.name));
        if (i >= MEMBERS_READ) continue;
        auto written = archives::extract_archived_file(archive, entry.path, limits);
        if (!written) continue;
        auto relative = written->lexically_normal().lexically_relative(store->lexically_normal());
        require(!relative.empty() && *relative.begin() != "..");
    }
    (void)archives::cleanup_temp_extractions();
    return 0;
}
