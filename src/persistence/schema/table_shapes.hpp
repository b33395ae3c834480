#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::persistence::shapes {

// One column of a table, as written in its CREATE TABLE statement. "{self}"
// in a definition stands for the table's own name (a self-reference).
struct Column {
    std::string_view name;
    std::string_view definition;
};

// The final form of a table: its columns in order and its table constraints.
struct TableShape {
    std::span<const Column> columns;
    std::span<const std::string_view> constraints;
};

enum class Creation { IfNotExists, Plain };

// "CREATE TABLE [IF NOT EXISTS] {name} (...)" with the shape's columns that
// `keep` accepts (every column when empty), in shape order, then its constraints.
std::string create_table_sql(const TableShape& shape, std::string_view name, Creation creation,
                             const std::function<bool(std::string_view)>& keep = {});

// `files`: id to is_bundle, then parent_path and index_generation.
const TableShape& files_shape();
// `sources`: id to credential_key, then current_generation and root_volume.
const TableShape& sources_shape();
// `tabs` in its final form (view modes with 'grid') or the earlier one without 'grid'.
enum class TabViewModes { WithoutGrid, WithGrid };
const TableShape& tabs_shape(TabViewModes modes);

} // namespace quillmoor::persistence::shapes
