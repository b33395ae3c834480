/*
 * Pins the exact SQL text and bound values that the listing builders give for a folder's files,
 * its subfolders, folder sizes, flat pages and scope updates, with no database opened. A path and
 * source type first go through listed_folder, and the folder it returns feeds the statement
 * builders together with a plan or query kind. Text and values are compared separately, so where
 * placeholders are bare question marks the rendered values must follow their order in the text.
 * Whole strings are compared, so a changed space or clause order fails too.
 */
#include <gtest/gtest.h>

#include "models/ids.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "persistence/scopes/store.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence::listings;
using persistence::SqlParam;

namespace {

// Flattens bound values into one comparable line: the integer 1 and the string /r give 1, '/r'.
// Quotes inside a string are not escaped and other types collapse to a question mark, so the
// result suits comparison, not execution.
std::string render(const std::vector<SqlParam>& params) {
    std::string out;
    for (const auto& p : params) {
        if (!out.empty()) out += ", ";
        if (auto* i = std::get_if<std::int64_t>(&p))
            out += std::to_string(*i);
        else if (auto* s = std::get_if<std::string>(&p))
            out += "'" + *s + "'";
        else
            out += "?";
    }
    return out;
}

// What the filter builder gives for {"typeFilters": ["pdf"]} without hidden files.
persistence::scopes::FilterConditions pdf_filter() {
    persistence::scopes::FilterConditions filter;
    filter.conditions = {"f.archive_id IS NULL", "LOWER(f.extension) IN (?)"};
    // Binds the one placeholder in the conditions above; the archive condition takes no value.
    // Naming the string alternative keeps the literal's conversion out of overload resolution.
    filter.params.emplace_back(std::in_place_type<std::string>, "pdf");
    return filter;
}

} // namespace

TEST(ListingStatements, FilesOfAFolderInEachPlan) {
    // An underscore matches any character in a LIKE pattern; both plans compare with equality or a
    // range, so here it stands for itself.
    auto folder = listed_folder("/r/a_b", "local");
    auto indexed = files_statement(ListingPlan::Indexed, 1, folder, pdf_filter(), models::SortColumn::Size,
                                   models::SortDirection::Desc);
    EXPECT_EQ(indexed.sql,
              "SELECT f.id, f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, f.archive_id, "
              "f.archive_path, f.remote_id, f.mime_type, f.is_bundle FROM files f INDEXED BY "
              "idx_files_source_parent_name INNER JOIN sources s ON f.source_id = s.id WHERE f.source_id = ? AND "
              "f.parent_path = ? AND f.archive_id IS NULL AND LOWER(f.extension) IN (?) ORDER BY f.size DESC");
    EXPECT_EQ(render(indexed.params), "1, '/r/a_b', 'pdf'");
    // The range relies on '0' being the character right after '/' in ASCII: from /r/a_b/ up to but
    // excluding /r/a_b0 lie the paths that start with /r/a_b/, while a sibling such as /r/a_bc/x
    // falls outside.
    auto prefix = files_statement(ListingPlan::PathPrefix, 1, folder, pdf_filter(), models::SortColumn::Name,
                                  models::SortDirection::Asc);
    EXPECT_EQ(prefix.sql,
              "SELECT f.id, f.source_id, f.name, f.extension, f.path, f.size, f.modified_at, f.archive_id, "
              "f.archive_path, f.remote_id, f.mime_type, f.is_bundle FROM files f INNER JOIN sources s ON "
              "f.source_id = s.id WHERE f.source_id = ? AND f.path >= ? AND f.path < ? AND f.archive_id IS NULL AND "
              "LOWER(f.extension) IN (?) ORDER BY f.name COLLATE NOCASE ASC");
    EXPECT_EQ(render(prefix.params), "1, '/r/a_b/', '/r/a_b0', 'pdf'");
}

TEST(ListingStatements, SubfoldersFromTheFoldersTable) {
    auto root = listed_folder("/cloud-source/2", "cloud");
    EXPECT_TRUE(root.remote);
    // For the root the prefix is a single slash, bound once as the lower bound and again for its
    // length. Cutting it from /Photos leaves no slash, so the row stays; /Photos/2024 leaves
    // Photos/2024 and is dropped. EXISTS then keeps a folder when a matching file lies at any
    // depth below it.
    auto narrowed = subfolders_statement(SubfolderQuery::Narrowed, 2, root, pdf_filter());
    EXPECT_EQ(narrowed.sql,
              "SELECT fo.name FROM folders fo WHERE fo.source_id = ? AND fo.path >= ? AND fo.path < ? AND "
              "instr(substr(fo.path, length(?) + 1), '/') = 0 AND EXISTS (SELECT 1 FROM files f INNER JOIN sources s "
              "ON f.source_id = s.id WHERE f.source_id = fo.source_id AND f.path >= fo.path || '/' AND "
              "f.path < fo.path || '0' AND f.archive_id IS NULL AND LOWER(f.extension) IN (?))");
    EXPECT_EQ(render(narrowed.params), "2, '/', '0', '/', 'pdf'");
    auto by_parent = subfolders_statement(SubfolderQuery::ParentIndex, 2, root, {});
    EXPECT_EQ(by_parent.sql, "SELECT name FROM folders INDEXED BY idx_folders_source_parent_name "
                             "WHERE source_id = ? AND parent_path = ?");
    EXPECT_EQ(render(by_parent.params), "2, '/'");
    // The folder itself stays out of its own listing, because /Photos sorts before the lower bound
    // /Photos/.
    auto by_range = subfolders_statement(SubfolderQuery::PathRange, 2, listed_folder("/Photos", "cloud"), {});
    EXPECT_EQ(by_range.sql, "SELECT name FROM folders WHERE source_id = ? AND path >= ? AND path < ? AND "
                            "instr(substr(path, length(?) + 1), '/') = 0");
    EXPECT_EQ(render(by_range.params), "2, '/Photos/', '/Photos0', '/Photos/'");
}

TEST(ListingStatements, FolderSizesAndTheRootOfASource) {
    auto docs = listed_folder("/r/Docs", "local");
    // One branch takes files directly in the folder, the other those whose parent lies deeper. The
    // two cannot overlap, and UNION ALL keeps files of equal size apart, which UNION would merge
    // into one. COALESCE turns the NULL sum of an empty folder into 0.
    EXPECT_EQ(folder_size_sql(ListingPlan::Indexed, false),
              "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM ( SELECT size FROM files INDEXED BY "
              "idx_files_source_parent_name WHERE source_id = ?1 AND archive_id IS NULL AND parent_path = ?2 UNION ALL "
              "SELECT size FROM files INDEXED BY idx_files_source_parent_name WHERE source_id = ?1 AND archive_id IS "
              "NULL AND parent_path >= ?3 AND parent_path < ?4 )");
    EXPECT_EQ(render(folder_size_params(ListingPlan::Indexed, 1, docs)), "1, '/r/Docs', '/r/Docs/', '/r/Docs0'");
    EXPECT_EQ(folder_size_sql(ListingPlan::PathPrefix, false),
              "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM files WHERE source_id = ?1 AND archive_id IS NULL AND "
              "path >= ?2 AND path < ?3");
    EXPECT_EQ(render(folder_size_params(ListingPlan::PathPrefix, 1, docs)), "1, '/r/Docs/', '/r/Docs0'");
    // For the whole source the folder conditions vanish and both plans share one text, so the
    // parameter list must shrink to the source id alone to match its single placeholder.
    for (auto plan : {ListingPlan::Indexed, ListingPlan::PathPrefix}) {
        EXPECT_EQ(folder_size_sql(plan, true),
                  "SELECT COALESCE(SUM(size), 0), COUNT(*) FROM files WHERE source_id = ?1 AND archive_id IS NULL");
        EXPECT_EQ(render(folder_size_params(plan, 1, listed_folder("/", "local"))), "1");
    }
    // An id past the rowid range comes in as one no row has, and so names no source.
    EXPECT_EQ(render({source_id_param(models::row_id_from_wire(9223372036854775808ull))}), "-1");
}

TEST(ListingStatements, FlatPagesAndScopeUpdates) {
    // A file without a colour label gets NULL from the subquery and sorts last; names break ties,
    // which keeps pages steadier between offsets.
    EXPECT_EQ(file_page_sql(models::SortColumn::ColorLabel, models::SortDirection::Asc),
              "SELECT id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, remote_id, "
              "mime_type, is_bundle\nFROM files\nWHERE source_id = ?1 AND archive_id IS NULL AND (is_hidden = 0 OR "
              "?2 = 1)\nORDER BY (SELECT cl.sort_order FROM file_color_labels fcl JOIN color_labels cl ON cl.id = "
              "fcl.color_label_id WHERE fcl.file_id = files.id) ASC NULLS LAST, files.name COLLATE NOCASE ASC\n"
              "LIMIT ?3 OFFSET ?4");
    using persistence::scopes::update_scope_sql;
    // A field passed as nullopt is left out of SET, and the id placeholder comes after the fields
    // that are written.
    EXPECT_EQ(update_scope_sql({std::nullopt, std::nullopt, models::scope::ViewMode::Grid}),
              "UPDATE scopes SET view = ? WHERE id = ?");
    EXPECT_EQ(update_scope_sql({"n", "{}", models::scope::ViewMode::Grid}),
              "UPDATE scopes SET name = ?, filters = ?, view = ? WHERE id = ?");
}

TEST(ListingStatements, OnlyRemoteSourcesAliasTheirRoot) {
    struct Case {
        const char* path;
        std::optional<std::string_view> type;
        const char* folder;
        // Follows the source type, not the path: /Photos/2024 on a cloud source is remote though
        // it has no alias to strip, while /cloud-source/7 on a local one is an ordinary folder.
        bool remote;
    } cases[] = {
        {"/cloud-source/7", "cloud", "/", true},
        {"/cloud-source/", "network", "/", true},
        {"/cloud-source", "cloud", "/cloud-source", true},
        {"/cloud-source/7/inbox", "network", "/inbox", true},
        {"/cloud-source/7/inbox/deep/", "cloud", "/inbox/deep", true},
        {"/cloud-source/7//inbox", "network", "/inbox", true},
        {"/cloud-source/7/", "network", "/", true},
        {"/cloud-source/7/inbox", "local", "/cloud-source/7/inbox", false},
        {"/Photos/2024", "cloud", "/Photos/2024", true},
        {"/cloud-source/7", "local", "/cloud-source/7", false},
        {"/cloud-source/7", std::nullopt, "/cloud-source/7", false},
        {"\\r\\Docs", "local", "\\r\\Docs", false},
    };
    for (const auto& c : cases) {
        auto folder = listed_folder(c.path, c.type);
        EXPECT_EQ(folder.path, c.folder) << c.path;
        EXPECT_EQ(folder.remote, c.remote) << c.path;
    }
}
