/*
 * Turns the browse arguments into typed fields, checks that they name one container, and puts a
 * folder's files in order. Decoding looks at each key by itself; target() then judges the
 * combination, so its messages can say which key is missing. Sorting is a separate step over
 * records already fetched.
 */
#include "mcp/map/browse_input.hpp"

#include "mcp/map/decoding.hpp"

#include <algorithm>

namespace quillmoor::mcp::map {

namespace json = support::json;
using models::indexed_file::IndexedFile;

json::DecodeResult<BrowseInput> BrowseInput::decode(const json::Json& value) {
    if (auto object = json::expect_object(value, "BrowseInput"); !object) return std::unexpected(object.error());
    BrowseInput in;
    // The braced list runs every read, left to right, before the loop looks at a result; with
    // several bad keys the first in this order is reported.
    for (auto step :
         {read_field(value, in.source_id, "source_id"), read_field(value, in.folder_path, "folder_path"),
          read_field(value, in.archive_id, "archive_id"), read_field(value, in.include_hidden, "include_hidden"),
          read_field(value, in.sort_by, "sort_by"), read_field(value, in.sort_dir, "sort_dir")})
        if (!step) return std::unexpected(step.error());
    return in;
}

std::expected<BrowseTarget, std::string> BrowseInput::target() const {
    static constexpr const char* ONE_CONTAINER =
        "specify exactly one container: a folder (source_id + folder_path) or an archive (archive_id)";
    // Either folder key alone picks this branch, so source_id 3 with archive_id 9 gives the "not
    // both" message, not the one about folder_path.
    if (source_id || folder_path) {
        if (archive_id) return std::unexpected(std::string(ONE_CONTAINER) + ", not both");
        if (source_id && folder_path) return FolderTarget{*source_id, *folder_path};
        if (source_id)
            return std::unexpected(std::string("folder browse requires folder_path together with source_id"));
        return std::unexpected(std::string("folder browse requires source_id together with folder_path"));
    }
    if (archive_id) return ArchiveTarget{*archive_id};
    return std::unexpected(std::string(ONE_CONTAINER));
}

namespace {

// Folds A-Z only: other bytes, UTF-8 included, compare as they are.
int compare_names(const std::string& a, const std::string& b) {
    // Working on unsigned char puts bytes above 127 after ASCII whatever the signedness of char.
    // 'B' (66) folds to 98 and so falls between 'a' and 'c'.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = fold(static_cast<unsigned char>(a[i]));
        auto y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class T> int compare_values(T a, T b) { return a == b ? 0 : (a < b ? -1 : 1); }

int compare_files(const IndexedFile& a, const IndexedFile& b, SearchSortInput key) {
    switch (key) {
    case SearchSortInput::Size: return compare_values(a.size, b.size);
    case SearchSortInput::Modified:
    case SearchSortInput::DateModified: return compare_values(a.modified_at, b.modified_at);
    case SearchSortInput::Name: break;
    }
    return compare_names(a.name, b.name);
}

} // namespace

std::vector<IndexedFile> order_folder_files(std::vector<IndexedFile> files, std::vector<IndexedFile> bundles,
                                            SearchSortInput key, bool descending) {
    files.insert(files.end(), std::make_move_iterator(bundles.begin()), std::make_move_iterator(bundles.end()));
    // Descending flips the comparison instead of reversing the result, so files with equal keys
    // keep their input order both ways, files before bundles.
    std::ranges::stable_sort(files, [&](const IndexedFile& a, const IndexedFile& b) {
        int c = compare_files(a, b, key);
        return descending ? c > 0 : c < 0;
    });
    return files;
}

} // namespace quillmoor::mcp::map
