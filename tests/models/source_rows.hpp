#pragma once

// Builds `sources` rows as plain values for the row-mapping tests.

#include <initializer_list>
#include <utility>
#include <vector>

#include "models/sql_row.hpp"

namespace quillmoor::testing {

using models::row::Value;

// A readable row of the given type; `changes` replace single columns.
inline std::vector<Value> source_row(const char* type,
                                     std::initializer_list<std::pair<std::size_t, Value>> changes = {}) {
    std::vector<Value> row = {
        Value{std::int64_t{7}},
        Value{std::string(type)},
        Value{std::string("Share")},
        Value{std::string("/data")},
        Value{std::string("webdav")},
        Value{std::string("acct-1")},
        Value{std::string("a@b.c")},
        Value{std::string("cursor")},
        Value{std::string("syncing")},
        Value{std::int64_t{12}},
        Value{std::int64_t{1700000100}},
        Value{std::int64_t{1700000000}},
        Value{std::string("[\"*.tmp\"]")},
        Value{std::int64_t{250}},
        Value{std::string("{\"root\":\"/\"}")},
        Value{std::string("network:7")},
    };
    for (const auto& [index, value] : changes) row[index] = value;
    return row;
}

inline const Value SQL_NULL{std::monostate{}};

} // namespace quillmoor::testing
