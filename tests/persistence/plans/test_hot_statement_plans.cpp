// The statements a sync, the watcher, a name query, a listing or an MCP tool
// runs per item or per page keep one plan whatever statistics the catalogue
// holds: none (a new catalogue), the sampled ones of the periodic optimize,
// or a full ANALYZE. Each course below runs the program's own calls on a
// catalogue they built; every statement it ran is then planned in the
// three states. With sampled statistics every source looked like 401 rows
// and a name query walked the whole catalogue through a source's index.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/built_catalogue.hpp"
#include "models/change_item.hpp"
#include "models/file_entry.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/index_writes.hpp"
#include "persistence/files/indexed_entries.hpp"
#include "persistence/files/lookups.hpp"
#include "persistence/files/remote_changes.hpp"
#include "persistence/files/reported_changes.hpp"
#include "persistence/files/share_rows.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/listings/folder_listing.hpp"
#include "persistence/listings/folder_sizes.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/query_language_cases.hpp"
#include "persistence/sources/sources.hpp"
#include "persistence/tags/tags.hpp"
#include "support/error.hpp"

namespace {

using namespace quillmoor;
namespace files = persistence::files;
namespace scopes = persistence::scopes;
using persistence::Connection;
using persistence::DbResult;
using quillmoor::testing::BuiltCatalogue;
using quillmoor::testing::Statistics;

constexpr std::int64_t ROWS = 6000;

template <class T> void ok(const DbResult<T>& result, std::string_view what) {
    ASSERT_TRUE(result.has_value()) << what << ": " << result.error().display();
}

template <class T> void ok(const std::expected<T, std::string>& result, std::string_view what) {
    ASSERT_TRUE(result.has_value()) << what << ": " << result.error();
}

models::file_entry::FileEntry local_entry(std::int64_t i, std::string_view suffix = "") {
    bool hidden = i % 10 == 0;
    std::string name = fmt::format("{}report {} draft{}.txt", hidden ? "." : "", i, suffix);
    return {
        name, fmt::format("/home/u/d{}/{}", i / 50, name), "txt", static_cast<std::uint64_t>(i), 1700000000 + i, hidden,
        false};
}

// A refresh of the local source: unchanged rows noted, changed and new ones
// written, the kept rows stamped, then the sweep of the stale.
void local_refresh(BuiltCatalogue& c) {
    auto& db = c.db();
    auto id = c.sources().local;
    auto mark = files::read_generation_watermark(db, id);
    ok(mark, "watermark");
    std::vector<models::file_entry::FileEntry> entries;
    for (std::int64_t i = 0; i < 300; ++i) entries.push_back(local_entry(i));
    entries[5].size += 1;
    entries.push_back(local_entry(ROWS + 1));
    files::UnchangedRows unchanged;
    ok(files::upsert_files_into_db(db, id, entries, mark->generation, unchanged), "upsert");
    std::vector<std::string> paths{local_entry(400).path, "/home/u/nowhere"};
    ok(files::stamp_rows_at(db, id, paths, mark->generation), "stamp");
    ok(files::sweep_stale_files(db, id, mark->generation, mark->watermark, unchanged,
                                [] {
                                    return files::KeptPaths{{local_entry(500).path}, {"/home/u/d20"}};
                                }),
       "sweep");
}

files::ReportedChange reported(files::ReportedAction action, std::string path) {
    files::ReportedChange change;
    change.action = action;
    change.path = std::move(path);
    return change;
}

// What a folder watch reports: files written, a folder made, paths gone.
void watcher_batch(BuiltCatalogue& c) {
    auto& db = c.db();
    auto id = c.sources().local;
    std::vector<files::ReportedChange> changes;
    changes.push_back(reported(files::ReportedAction::WriteFile, local_entry(7).path));
    changes.back().file = local_entry(7);
    changes.back().file.size = 99;
    changes.push_back(reported(files::ReportedAction::WriteFile, local_entry(ROWS + 2).path));
    changes.back().file = local_entry(ROWS + 2);
    changes.push_back(reported(files::ReportedAction::RecordFolder, "/home/u/new"));
    changes.back().folder_name = "new";
    changes.push_back(reported(files::ReportedAction::Delete, "/home/u/d3"));
    changes.back().parent_is_directory = true;
    ok(files::apply_reported_changes(db, id, "/home/u", changes), "reported changes");
    auto one = reported(files::ReportedAction::WriteFile, local_entry(8).path);
    one.file = local_entry(8, " v2");
    one.file.path = one.path;
    ok(files::write_reported_file(db, id, one), "reported file");
    ok(files::delete_reported_path(db, id, local_entry(9).path), "reported deletion");
}

models::change_item::ChangeItem cloud_item(std::int64_t i, std::string_view folder = "") {
    models::change_item::ChangeItem item;
    item.remote_id = fmt::format("id:{:08}", i);
    item.name = fmt::format("photo {}.jpg", i);
    item.path = fmt::format("/Photos/{}{}/{}", folder, i / 100, item.name);
    item.size = i;
    item.modified_at = 1700000000 + i;
    return item;
}

// One page of a cloud delta: changes, moves, adoptions, new files, deletions
// by id and by path, a case-blind path, folders.
void cloud_page(BuiltCatalogue& c) {
    auto id = c.sources().cloud;
    auto written = c.db().with_connection_mut([&](Connection& conn) -> DbResult<void> {
        auto tx = TRY(persistence::Transaction::begin(conn));
        {
            using persistence::store::CloudWriteStatements;
            auto writes = TRY(CloudWriteStatements::create(conn, persistence::store::CountUpdates::PerBatch));
            auto changed = cloud_item(10);
            changed.size = 5;
            TRY(writes.upsert_cloud_file(id, changed));
            TRY(writes.upsert_cloud_file(id, cloud_item(11, "moved/")));
            TRY(writes.upsert_cloud_file(id, cloud_item(ROWS)));
            auto adopted = cloud_item(12);
            adopted.remote_id = "id:adopted";
            adopted.path = cloud_item(13).path;
            TRY(writes.upsert_cloud_file(id, adopted));
            TRY(writes.delete_file_by_remote_id(id, cloud_item(14).remote_id));
            TRY(writes.delete_file_at_path(id, cloud_item(15).path));
            TRY(writes.stored_path_ignoring_case(id, "/photos/0/PHOTO 16.JPG"));
            TRY(writes.delete_files_under_path(id, "/Photos/2"));
            TRY(writes.delete_folders_under_path(id, "/Photos/2"));
            TRY(writes.insert_folder(id, "/Photos/new", "new", 0));
            TRY(writes.flush_counts());
        }
        return tx.commit();
    });
    ok(written, "cloud page");
}

// A share's rows after changes on the share, and the reads of a reconciliation.
void share_changes(BuiltCatalogue& c) {
    auto& db = c.db();
    auto id = c.sources().share;
    auto row = db.with_connection([&](Connection& conn) {
        return conn.query_value<std::int64_t>("SELECT id FROM files WHERE source_id = ?1 LIMIT 1", id);
    });
    ok(row, "a share row");
    ok(files::update_share_file_row(db, *row, {"renamed.jpg", "/Photos/0/renamed.jpg", 3, 4}), "share rename");
    ok(files::delete_share_file_row(db, id, "/Photos/1/photo 101.jpg"), "share deletion");
    ok(files::move_share_subtree_rows(db, id, "/Photos/3", "/Photos/three"), "share move");
    auto read = db.with_connection([&](Connection& conn) -> DbResult<void> {
        TRY(files::for_each_indexed_remote_file(conn, id, [](std::string_view, std::string_view) {}));
        return files::for_each_folder_path(conn, id, [](std::string_view) {});
    });
    ok(read, "reconciliation reads");
}

// Every query of the query language's table, and words of the catalogue's
// own names, rare and broad.
std::vector<std::string> name_query_texts() {
    std::vector<std::string> texts = {"report", "draft", "re", "\"report 12\"", "report draft", "photo 4_", "zzzz"};
    for (const auto& c : quillmoor::testing::query_language_cases())
        if (c.expected.state == search::boolean::validity::ValidityState::Valid) texts.push_back(c.query);
    return texts;
}

// Each one alone and beside the filters a scope adds (a source, a folder, a
// date window, a tag), as pages by name both ways, by size and by date, and counted.
std::vector<models::scope::FilterCriteria> name_query_filters(BuiltCatalogue& c) {
    std::vector<models::scope::FilterCriteria> out;
    for (const auto& text : name_query_texts()) {
        models::scope::FilterCriteria alone;
        alone.search_text = text;
        out.push_back(alone);
    }
    for (const char* text : {"report", "re", "\"report 12\""}) {
        models::scope::FilterCriteria base;
        base.search_text = text;
        auto by_source = base;
        by_source.source_ids = {static_cast<std::uint64_t>(c.sources().local)};
        auto by_folder = by_source;
        by_folder.path_prefixes = {"/home/u/d7"};
        auto by_date = base;
        by_date.date_range = models::scope::DateRange{};
        by_date.date_range->start_date = 1700000000;
        by_date.date_range->end_date = 1700000100;
        auto by_tag = base;
        by_tag.tag_filter = models::tag::TagFilter{{1}, models::tag::TagFilterMode::Or};
        for (auto* filters : {&by_source, &by_folder, &by_date, &by_tag}) out.push_back(*filters);
    }
    return out;
}

void name_queries(BuiltCatalogue& c) {
    using models::SortColumn;
    using models::SortDirection;
    for (const auto& filters : name_query_filters(c)) {
        for (bool show_hidden : {false, true}) {
            auto where = scopes::build_where_conditions(filters, show_hidden);
            ok(where, filters.search_text.value_or(""));
            auto read = c.db().with_connection([&](Connection& conn) -> DbResult<void> {
                for (auto sort : {SortColumn::Name, SortColumn::Size, SortColumn::ModifiedAt})
                    for (auto dir : {SortDirection::Asc, SortDirection::Desc})
                        TRY(scopes::read_filtered_files(conn, *where, 100, 0, sort, dir));
                TRY(scopes::read_filtered_files(conn, *where, 100, 200, SortColumn::Name, SortDirection::Asc));
                TRY(scopes::read_filtered_count(conn, *where));
                TRY(scopes::read_filtered_counts_by_source(conn, *where));
                return {};
            });
            ok(read, filters.search_text.value_or(""));
        }
    }
}

// What the MCP tools read besides the filtered pages: a file, its marks,
// the overview.
void mcp_reads(BuiltCatalogue& c) {
    auto read = c.db().with_connection([&](Connection& conn) -> DbResult<void> {
        std::vector<std::int64_t> ids{7, 14, 21};
        TRY(files::get_file_by_id(conn, 14));
        TRY(persistence::tags::get_file_tags(conn, ids));
        if (!persistence::color_labels::get_file_color_labels(conn, ids)) ADD_FAILURE() << "colour labels";
        TRY(persistence::tags::get_tags_with_counts(conn));
        TRY(persistence::listings::read_distinct_extensions(conn));
        TRY(persistence::sources::list_sources(conn));
        return {};
    });
    ok(read, "mcp reads");
}

// A pane's pages: a folder listed (with a name filter too), its sizes, and
// the source's files page after page in each order.
void listings(BuiltCatalogue& c) {
    namespace listings = persistence::listings;
    for (bool show_hidden : {false, true}) {
        for (auto sort : {models::SortColumn::Name, models::SortColumn::Size, models::SortColumn::ModifiedAt}) {
            listings::FolderListingRequest request;
            request.source_id = c.sources().local;
            request.folder_path = "/home/u/d12";
            request.sort_by = sort;
            request.show_hidden = show_hidden;
            ok(listings::folder_contents_read(c.db(), request), "folder listing");
            request.filters.search_text = "report";
            ok(listings::folder_contents_read(c.db(), request), "filtered folder listing");
            request.source_id = c.sources().cloud;
            request.folder_path = "/Photos";
            ok(listings::folder_contents_read(c.db(), request), "cloud folder listing");
            auto pages = c.db().with_connection([&](Connection& conn) -> DbResult<void> {
                for (std::uint64_t offset : {0, 100, 2000}) {
                    listings::FilePageRequest page{c.sources().local,          100,        offset, sort,
                                                   models::SortDirection::Asc, show_hidden};
                    TRY(listings::read_file_page(conn, page));
                }
                TRY(listings::read_file_count(conn, c.sources().local, show_hidden));
                return {};
            });
            ok(pages, "file pages");
        }
    }
    ok(persistence::listings::folder_sizes_read(c.db(), c.sources().local, {"/home/u/d1", "/home/u/d2"}, {}),
       "folder sizes");
}

struct Course {
    const char* what;
    void (*run)(BuiltCatalogue&);
};

const std::vector<Course> COURSES = {
    {"local refresh", local_refresh}, {"watcher", watcher_batch},     {"cloud sync", cloud_page},
    {"share sync", share_changes},    {"name queries", name_queries}, {"mcp tools", mcp_reads},
    {"listings", listings},
};

bool planned(const std::string& sql) {
    for (const char* verb : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"})
        if (sql.starts_with(verb)) return true;
    return false;
}

// A Bloom filter in front of a lookup is a choice of execution, not of the
// access path, and comes and goes with the row estimates. The tags table
// holds a handful of rows: read whole or by id, a tag costs the same.
std::string access_path(const std::string& plan) {
    std::string out;
    std::size_t at = 0;
    while (at < plan.size()) {
        auto end = plan.find('\n', at);
        auto line = plan.substr(at, end - at);
        if (line == "SEARCH t USING INTEGER PRIMARY KEY (rowid=?)") line = "SCAN t";
        if (line.find("BLOOM FILTER") == std::string::npos) out += line + "\n";
        at = end == std::string::npos ? plan.size() : end + 1;
    }
    return out;
}

TEST(HotStatementPlans, OnePlanInEveryStatisticsState) {
    BuiltCatalogue catalogue(ROWS);
    catalogue.set_statistics(Statistics::None);
    std::vector<std::pair<const char*, std::string>> statements;
    for (const auto& course : COURSES) {
        for (auto& sql : catalogue.statements_run_by([&] { course.run(catalogue); }))
            if (planned(sql)) statements.emplace_back(course.what, std::move(sql));
    }
    ASSERT_GT(statements.size(), 40u);
    std::map<std::size_t, std::string> first_plans;
    for (auto statistics : {Statistics::None, Statistics::Optimize, Statistics::Full}) {
        catalogue.set_statistics(statistics);
        for (std::size_t i = 0; i < statements.size(); ++i) {
            auto plan = access_path(catalogue.plan(statements[i].second));
            auto [first, fresh] = first_plans.emplace(i, plan);
            if (fresh) continue;
            EXPECT_EQ(plan, first->second)
                << statements[i].first << ", " << quillmoor::testing::statistics_name(statistics) << ":\n"
                << statements[i].second;
        }
    }
}

} // namespace
