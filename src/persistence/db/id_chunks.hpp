#pragma once

// Statements over a list of ids bind at most MAX_IDS_PER_STATEMENT of them
// each, so a selection of any size stays below SQLite's bound-value limit.
//
//   TRY(for_each_row_in_chunks(conn, "SELECT ... WHERE file_id IN ({})", ids,
//       [&](const Statement& row) -> DbResult<void> { ... }));

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence::id_chunks {

inline constexpr std::size_t MAX_IDS_PER_STATEMENT = 500;

// "?, ?, ?" with `count` placeholders.
std::string placeholders(std::size_t count);

// Prepares `sql_template` with one placeholder per id of the chunk in place of
// its "{}" and binds the chunk's ids in order.
template <class Id>
DbResult<Statement> prepare_chunk(Connection& conn, std::string_view sql_template, std::span<const Id> chunk) {
    auto stmt = conn.prepare(fmt::format(fmt::runtime(sql_template), placeholders(chunk.size())));
    if (!stmt) return stmt;
    for (std::size_t i = 0; i < chunk.size(); ++i)
        if (auto bound = stmt->bind(static_cast<int>(i + 1), chunk[i]); !bound) return std::unexpected(bound.error());
    return stmt;
}

// Runs the statement once per chunk of `ids`, in list order, calling
// `on_row(const Statement&) -> DbResult<void>` for every row; the first
// failure ends the walk. An empty list runs nothing.
template <class Id, class F> DbResult<void> for_each_row_in_chunks(Connection& conn, std::string_view sql_template,
                                                                   std::span<const Id> ids, F&& on_row) {
    for (std::size_t start = 0; start < ids.size(); start += MAX_IDS_PER_STATEMENT) {
        auto chunk = ids.subspan(start, std::min(MAX_IDS_PER_STATEMENT, ids.size() - start));
        auto stmt = prepare_chunk(conn, sql_template, chunk);
        if (!stmt) return std::unexpected(std::move(stmt).error());
        for (;;) {
            auto more = stmt->step();
            if (!more) return std::unexpected(std::move(more).error());
            if (!*more) break;
            if (auto done = on_row(static_cast<const Statement&>(*stmt)); !done) return done;
        }
    }
    return {};
}

// "SELECT value FROM json_each(?1)": the whole list as one bound JSON array.
inline constexpr const char* ID_LIST_SUBQUERY = "SELECT value FROM json_each(?1)";

// The ids as a JSON array, "[1,2,3]".
std::string id_list_json(std::span<const std::int64_t> ids);

// Runs `sql_template` once with ID_LIST_SUBQUERY in place of its "{}" and
// the list bound as ?1, calling `on_row` for every row. For lookups of a
// page of ids: the statement is short to prepare whatever the list's length,
// where one placeholder per id costs more to prepare than the lookups do to
// run, and the connection keeps it for the next list. An empty list runs nothing.
template <class F> DbResult<void> for_each_row_of_id_list(Connection& conn, std::string_view sql_template,
                                                          std::span<const std::int64_t> ids, F&& on_row) {
    if (ids.empty()) return {};
    auto cached = conn.prepare_cached(fmt::format(fmt::runtime(sql_template), ID_LIST_SUBQUERY));
    if (!cached) return std::unexpected(std::move(cached).error());
    Statement& stmt = **cached;
    if (auto bound = stmt.bind(1, id_list_json(ids)); !bound) return std::unexpected(bound.error());
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return {};
        if (auto done = on_row(static_cast<const Statement&>(stmt)); !done) return done;
    }
}

// for_each_row_of_id_list over each id once, in ascending order, for a
// template that walks the list and looks each id up ("FROM ({}) j CROSS JOIN
// t ON t.file_id = j.value"): a page's ids then cost one index probe each
// instead of a list built and searched first, and an id listed twice still
// matches its rows once.
template <class F> DbResult<void> for_each_row_of_distinct_ids(Connection& conn, std::string_view sql_template,
                                                               std::span<const std::int64_t> ids, F&& on_row) {
    std::vector<std::int64_t> distinct(ids.begin(), ids.end());
    std::ranges::sort(distinct);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    return for_each_row_of_id_list(conn, sql_template, distinct, std::forward<F>(on_row));
}

// Runs a statement that returns no rows (a DELETE) once per chunk of `ids`.
template <class Id>
DbResult<void> execute_in_chunks(Connection& conn, std::string_view sql_template, std::span<const Id> ids) {
    return for_each_row_in_chunks(conn, sql_template, ids, [](const Statement&) -> DbResult<void> { return {}; });
}

} // namespace quillmoor::persistence::id_chunks
